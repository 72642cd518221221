// A saved tolvarin output, parsed: the messages printed before the report,
// the window, and the report's blocks, with every number kept as the exact
// text the tool printed, so the parsed form renders back byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/power/power_estimate.h"

namespace tolvarin_report {

// One number of the report, printed by the tool through "%0.2f": the text
// exactly as printed ("12.50", "-3.00", "-nan", "inf") and its value.
struct FIGURE {
    std::string text;
    double value = 0;

    bool finite() const;
};

// The messages the tool can print ahead of its report, in the tool's words.
enum class MESSAGE_KIND {
    chip,             // a recognised chip's banner from chipTable ("||  Testing vr5521  ||")
    noDeviceId,       // "Error: There isn't deviceId.txt"
    projectNotFound,  // "ERR:project no find!"
    cpuCap,           // "Warning: only the first %d CPUs are measured"
    noTimeInState,    // "Error: Cannot get cpu time_in_state information"
    cpuInfoMissing,   // "cpuInfo does not exist", printed without line end
    noIdleInfo,       // "Warning: Cannot get cpu's idletime information"
    idleInfoMissing,  // "cpu's idletime information not exist", without line end
    window,           // "testing %ds"
    testFail,         // "Test fail!"
    lostWindow,       // "lost -t parameter"
    invalidWindow,    // "invalid -t parameter"
    usage,            // the three lines of the usage text, with the invocation name
    noPolicy,         // "Warning: no cpufreq policy found"
    cpuOffline,       // "Warning: cpu%d went offline during the window"
    ticksBack,        // "Warning: cpu%d ticks went back during the window"
    residencyBack,    // "Warning: policy%d residency went back during the window"
    // Written to standard error, so found only in logs saved with 2>&1:
    writeError,             // "tolvarin: write error: <strerror text>", at exit
    identificationSkipped,  // "tolvarin: identification skipped: <reason>"
};

// Which step of the run printed a message. The two snapshots print the same
// texts; the one before the "testing" line is the start snapshot.
enum class STAGE { commandLine, identification, discovery, startSnapshot, window, endSnapshot, analysis, exit };

struct MESSAGE {
    MESSAGE_KIND kind{};
    STAGE stage{};
    // The number in "testing %ds", in the CPU cap warning and in the CPU
    // and policy warnings, the chip's name, the invocation name of the usage
    // text, or the text after the prefix of a standard-error line; empty
    // otherwise.
    std::string argument;
    std::size_t line = 0;  // 1-based line of the input where the message starts
};

struct STEP {
    std::int64_t khz = 0;  // printed through "%d", so its text is canonical
};

struct CPU_ROW {
    std::int64_t cpu = 0;
    bool online = false;
    std::vector<FIGURE> busyAtStep;  // residency share times busy share, per step
    FIGURE busy;                     // busy percentage ("online" column)
    FIGURE idle;                     // idle percentage
    std::size_t line = 0;
    // Named by a warning of the run: its figures rest on counters that
    // cannot be trusted.
    bool wentOffline = false;    // "cpuK went offline during the window"
    bool ticksWentBack = false;  // "cpuK ticks went back during the window"

    bool flagged() const { return wentOffline || ticksWentBack; }
};

struct CLUSTER {
    std::vector<STEP> steps;
    std::vector<CPU_ROW> cpus;      // consecutive CPU numbers
    std::vector<FIGURE> residency;  // the "Freq" row: plain residency per step
    FIGURE sumKhz;
    FIGURE power;
    std::size_t line = 0;  // line of the "cpuN" header
    // "policyF residency went back during the window", F the first CPU.
    bool residencyWentBack = false;
};

struct REPORT {
    std::vector<CLUSTER> clusters;
    FIGURE sumTotalKhz;
    FIGURE powerTotal;
    std::size_t line = 0;  // line of the report's first line end
    // Set once --power-model replaced the power figures with an estimate.
    std::optional<POWER_ESTIMATE> powerEstimate;
};

// One run of the tool: what it printed from start to end. A run that ended
// at the command line has the usage text as last message and no report.
struct SAVED_RUN {
    std::vector<MESSAGE> messages;
    std::optional<REPORT> report;
    // Standard-error lines that came after the report in the log.
    std::vector<MESSAGE> trailing;

    // "testing %ds": the window in seconds, if the line is there.
    std::optional<std::int64_t> window_seconds() const;
    // The chip named by the identification line, or empty.
    std::string chip() const;
    bool test_failed() const;
    // Whether the figures can be taken as measured: a report, and no
    // failure message, warning or "Test fail!" anywhere in the run.
    bool trusted() const;

    // Shows `each` every message that casts doubt on the figures (all but
    // the chip line and the window), in log order: those before the report,
    // then those after it.
    template <typename EACH>
    void for_each_doubt(EACH&& each) const {
        for (const std::vector<MESSAGE>* list : {&messages, &trailing}) {
            for (const MESSAGE& m : *list) {
                if (m.kind != MESSAGE_KIND::chip && m.kind != MESSAGE_KIND::window) {
                    each(m);
                }
            }
        }
    }
};

// Where and why the input is not tolvarin output.
struct PARSE_ERROR {
    std::size_t line = 0;
    std::string message;
};

struct PARSED {
    std::vector<SAVED_RUN> runs;  // in input order; several when runs were appended to one log
    std::optional<PARSE_ERROR> error;
};

// Parses a saved output run by run, handing each run to `each` as soon as it
// is complete, so a long log need not be held parsed as a whole. The error,
// if any, names the first line that the tool cannot have printed; the runs
// handed out before it are then the caller's to drop.
std::optional<PARSE_ERROR> parse_runs(std::string_view text, const std::function<void(SAVED_RUN&&)>& each);

// Parses a whole saved output. Any text that the tool cannot have printed is
// an error naming its line; no runs are returned then.
PARSED parse_saved_output(std::string_view text);

// Whether `text` starts with something the tool prints first in a run or in
// a report: one of its messages (whole or damaged) or the empty line that
// opens the report.
bool starts_tool_output(std::string_view text);

// The bytes the tool printed for these runs.
std::string render_text(const std::vector<SAVED_RUN>& runs);
void render_run(const SAVED_RUN& run, std::string& out);

// The message as the tool prints it, without its line end.
std::string message_text(const MESSAGE& message);
// Whether the tool ends this message with a line end.
bool message_has_line_end(MESSAGE_KIND kind);
// Whether the tool writes this message to standard error.
bool message_on_stderr(MESSAGE_KIND kind);
const char* stage_name(STAGE stage);

}  // namespace tolvarin_report

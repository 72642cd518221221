// Reading: saved reports and logs as users keep them, parsed into the plain
// form every output and the comparison work from. Nothing here writes.
//
// A run of the tool (SAVED_RUN) is its messages and, unless it ended at the
// command line, its report; a log is any number of runs one after another.
// Logs are cleaned as users save them (CRLF, prompts, other tools' lines)
// and every message names the log's own lines.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin_report {

class SECTION;        // sections/section.h
struct SECTION_KIND;  // sections/section.h

// How the model's value for one step was obtained, and the value itself in
// the model's unit (POWER_ESTIMATE::modelUnit).
struct STEP_PRICE {
    double value = 0;
    // "exact" (a point at the step's kHz), "position" (a per-policy
    // profile's value for the step's place), "interpolated", "clamped" or
    // "tolerance" (the nearest point within --tolerance).
    std::string how;
};

struct CLUSTER_ESTIMATE {
    std::string domain;                 // the model's domain that holds the cluster's first CPU
    std::size_t interpolatedSteps = 0;  // steps whose power lay between two of the model's points
    std::size_t toleranceSteps = 0;     // steps priced at a point within the tolerance
    std::size_t clampedSteps = 0;       // steps outside the points, priced at the nearer end
    bool ownPowerAdded = false;         // the domain's own power (policy's, cluster's) was added
    // One per step of the cluster; empty for a model read back from a
    // saved --text output, whose line does not list them.
    std::vector<STEP_PRICE> steps = {};
};

// A devfreq device of the run's --devfreq section priced from the model:
// its domain's power at each of its frequencies weighed by the share of the
// window at it, added to the total; or why it stays unpriced.
struct DEVICE_ESTIMATE {
    std::string name;                  // the device's, and its domain's
    std::optional<std::string> power;  // as printed, "%0.2f"; none: unpriced
    std::string unpriced;              // why not, when not
};

struct POWER_ESTIMATE {
    std::string source;  // the model's path as given
    std::string kind;    // "energy model", "power profile" or "csv table"
    std::string unit;    // the unit the figures now are in: the model's, or "mW" with a voltage
    bool interpolate = false;
    std::vector<CLUSTER_ESTIMATE> clusters;                   // one per cluster of the report
    bool clamp = false;                                       // --clamp
    std::optional<std::int64_t> toleranceKhz = std::nullopt;  // --tolerance KHZ
    // --voltage V as given ("3.85"): a model's currents in mA were turned
    // into power in mW (mA times V).
    std::optional<std::string> voltage = std::nullopt;
    std::string modelUnit = {};  // the model's own unit, that of STEP_PRICE::value; empty when read back
    // The window's length in seconds as the run printed it ("60" from
    // "testing 60s", "12.345" from "measured 12.345s"), for the energy.
    std::optional<std::string> windowSeconds = std::nullopt;
    // Read back from a saved --text output: the label its power lines had,
    // "current" (or "power", as a model's currents were labelled before);
    // empty for an estimate made here, whose lines say "current" for a
    // current and "power" otherwise.
    std::string lineLabel = {};
    // The devfreq devices of the run, when it has the section (an energy
    // model's domains of devices that are no CPU price them); read back
    // from a saved --text output, the model line's part that lists them,
    // as it stands.
    std::vector<DEVICE_ESTIMATE> devices = {};
    std::string devicesNote = {};
};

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
    commandWindow,    // "testing command: <command and arguments>", for -e: the window is its lifetime
    measured,         // "measured %lld.%03llds": the -e window's length, as the argument "S.mmm"
    cutShort,         // "cut short after %lld.%03llds": a series' last window, ended by a signal
    testFail,         // "Test fail!"
    lostWindow,       // "lost -t parameter"
    invalidWindow,    // "invalid -t parameter"
    execWithWindow,   // "-t cannot be used with -e"
    execWithCount,    // "-n cannot be used with -e"
    invalidCount,     // "invalid -n parameter"
    usage,            // the three lines of the usage text, with the invocation name
    help,             // -h: the usage text, then the lines that list the options
    version,          // "tolvarin 1.0.0", for -V: the version as argument
    noPolicy,         // "Warning: no cpufreq policy found"
    cpuOffline,       // "Warning: cpu%d went offline during the window"
    cpuCameOnline,    // "Warning: cpu%d came online during the window"
    cpuOfflinePart,   // "Warning: cpu%d was offline for part of the window"
    ticksBack,        // "Warning: cpu%d ticks went back during the window"
    residencyBack,    // "Warning: policy%d residency went back during the window"
    noCpuOnline,      // "Warning: no CPU was online at both snapshots"
    // Not warnings: a policy none of whose CPUs was online at one end or
    // both, "Note: policy%d was inactive at <when> of the window (all its
    // CPUs offline)".
    policyInactiveStart,  // <when> "the start"
    policyInactiveEnd,    // "the end"
    policyInactiveBoth,   // "both ends"
    // Written to standard error, so found only in logs saved with 2>&1:
    writeError,             // "tolvarin: write error: <strerror text>", at exit
    identificationSkipped,  // "tolvarin: identification skipped: <reason>"
    identificationFailed,   // "tolvarin: identification failed: <reason>"
    identificationNotRun,   // "tolvarin: identification not run: <reason>; the line an earlier run left is read"
    // After a window's report and its sections: "tolvarin: policyN: steps A
    // B kHz have no power coefficient; they hold P% of the cluster's busy
    // time, priced as 0" (or "step A kHz has ...; it holds"); the argument is
    // the text after "tolvarin: ". The outputs mark the same clusters'
    // power as partial from the report itself (SAVED_RUN::unpriced_steps).
    unpricedSteps,
    // Printed in the sections after the report (--idle, --limits); each
    // gives status 1. The argument is the text between "Warning: cpu" or
    // "Warning: policy" and the rest: "6", or "2 state0" for the counters.
    // Their section (MESSAGE::section) words them.
    idleWentOffline,    // "Warning: cpu%d went offline during the window, its idle states cover part of it"
    idleCameOnline,     // "Warning: cpu%d came online during the window, its idle states cover part of it"
    idleStatesChanged,  // "Warning: cpu%d idle states changed during the window"
    idleCountersBack,   // "Warning: cpu%d state%d idle counters went back during the window"
    transitionsBack,    // "Warning: policy%d transitions went back during the window"
    // A warning of a later section, worded by MESSAGE::section; it gives
    // status 1 as the others do.
    sectionWarning,
};

// Whether a message of this kind made the tool exit with status 1, the
// status of a measurement that cannot be trusted: a snapshot failure
// (including its messages without line end), "Test fail!", or a warning
// about the counters or the policies. Nothing else casts doubt on a run.
bool casts_doubt(MESSAGE_KIND kind);

// The states of a run beyond trusted or not, which every output shows. Each
// leaves the run trusted.
//
// Power unavailable: the identification did not name a chip of the tool's
// table ("ERR:project no find!", "Error: There isn't deviceId.txt", a chip
// without a banner, a "tolvarin: identification ..." line on standard
// error), so the tool's power figures rest on no chip's coefficients. A
// power model applied to the run (--power-model, or the model line of a
// saved --text output) makes its figures available again.
//
// No busy time measured: every busy figure of every online CPU (the share
// at each step and the busy column) is not a number, as when no counter
// moved during the window. There is nothing to compare such a run on.
constexpr const char* noBusyTimeText = "no busy time measured";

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
    // The section a warning printed within a section belongs to.
    const SECTION_KIND* section = nullptr;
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
    bool wentOffline = false;     // "cpuK went offline during the window"
    bool cameOnline = false;      // "cpuK came online during the window" (the row is unplugged)
    bool offlineForPart = false;  // "cpuK was offline for part of the window"
    bool ticksWentBack = false;   // "cpuK ticks went back during the window"

    bool flagged() const { return wentOffline || cameOnline || offlineForPart || ticksWentBack; }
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
    // The sections the tool prints after the report (--idle, --limits,
    // ...), in the order printed: each is its own room's (sections/).
    std::vector<std::shared_ptr<const SECTION>> sections;
};

// The warnings of the report's sections, in the order they are printed.
void for_each_section_warning(const REPORT& report, const std::function<void(const MESSAGE&)>& each);

// One run of the tool: what it printed from start to end. A run that ended
// at the command line has the usage text or the version line as last
// message and no report.
struct SAVED_RUN {
    std::vector<MESSAGE> messages;
    std::optional<REPORT> report;
    // Standard-error lines that came after the report in the log.
    std::vector<MESSAGE> trailing;
    // The line of the model line that heads the run in a saved --text
    // output ("# power re-estimated from the ..."), 0 when there is none.
    // The model it names is read back into the report's powerEstimate.
    std::size_t notesLine = 0;

    // "testing %ds": the window in seconds, if the line is there.
    std::optional<std::int64_t> window_seconds() const;
    // The window's length as printed: N of "testing Ns", or for a -e run
    // S.mmm of "measured S.mmms" (or of "cut short after S.mmms" for a
    // series' last window); nothing when no such line is there.
    std::optional<std::string> window_length() const;
    // The chip named by the identification line, or empty.
    std::string chip() const;
    bool test_failed() const;
    // Whether the figures can be taken as measured: a report, and no
    // message anywhere in the run that casts doubt on it (casts_doubt).
    bool trusted() const;
    // Why the report's power figures are unavailable ("no Hardware line in
    // /proc/cpuinfo"), or nothing when they are available or there is no
    // report. See the states above.
    std::optional<std::string> power_unavailable() const;
    // Whether the report measured no busy time at all (noBusyTimeText).
    bool no_busy_time() const;
    // Partial power: the steps of cluster `cluster` (indices into its
    // steps) that the recognised chip's built-in table has no coefficient
    // for, so that the tool priced them as 0 and the cluster's power figure,
    // and the total, cover only the busy time at the other steps. The table
    // is the tool's own (platform/chip_table.h): row c prices the first
    // CHIP_ROW::steps[c] steps of cluster c, for the first ratioRows
    // clusters. Nothing when the figures rest on no chip's table: with a
    // power model (which prices every step or is refused) and when the
    // power is unavailable; empty when the table prices every step.
    std::optional<std::vector<std::size_t>> unpriced_steps(std::size_t cluster) const;
    // The share of the cluster's busy time those steps hold, in percent:
    // its online CPUs' printed busy shares at them against those at every
    // step (figures that are not numbers left out), printed "%0.2f"; 0.00
    // when the cluster was not busy. Nothing where unpriced_steps gives no
    // step.
    std::optional<FIGURE> unpriced_busy_share(std::size_t cluster) const;
    // Whether any cluster's power is partial.
    bool power_partial() const;

    // Shows `each` every message that casts doubt on the figures
    // (casts_doubt), in log order: those before the report, then those
    // after it.
    template <typename EACH>
    void for_each_doubt(EACH&& each) const {
        for (const MESSAGE& m : messages) {
            if (casts_doubt(m.kind)) {
                each(m);
            }
        }
        if (report) {
            for_each_section_warning(*report, [&](const MESSAGE& m) { each(m); });
        }
        for (const MESSAGE& m : trailing) {
            if (casts_doubt(m.kind)) {
                each(m);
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

// The sections after the report (--idle, --limits, ...: the list of
// sections/sections.cpp). `text` starts after the empty line that ends the
// report, at line `line`; the sections found there go into `report`. Returns the bytes they take, or the error of the
// first line that cannot be the tool's within a section.
std::size_t parse_extra_sections(std::string_view text, std::size_t line, REPORT& report,
                                 std::optional<PARSE_ERROR>& error);
// Whether `line` opens one of those sections.
bool starts_extra_section(std::string_view line);
void render_extra_sections(const REPORT& report, std::string& out);

// A whole field as the tool prints it through "%0.2f" ("12.50", "-nan"),
// and such a figure at the start of `text` (its text says how long it is).
std::optional<FIGURE> figure_of(std::string_view text);
std::optional<FIGURE> figure_at(std::string_view text);
// message_text of the sections' warnings (worded by their section).
std::string section_warning_text(const MESSAGE& message);

// The bytes the tool printed for these runs.
std::string render_text(const std::vector<SAVED_RUN>& runs);
void render_run(const SAVED_RUN& run, std::string& out);

// The states of the runs of a log (see above), counted run by run, for the
// forms that give back the tool's bytes and so say them on standard error.
class STATE_NOTES {
public:
    void add(const SAVED_RUN& run, std::size_t number);  // `number` from 1
    // "tolvarin-report: NAME: power unavailable in 1 run (run 1: no Hardware
    // line in /proc/cpuinfo)\n", and the same for no busy time measured; empty
    // when no run is in either state.
    std::string note(const std::string& name) const;

private:
    std::size_t unavailable_ = 0;
    std::size_t idle_ = 0;
    std::string firstUnavailable_;  // "run N: <reason>"
    std::size_t firstIdle_ = 0;
};

// The message as the tool prints it, without its line end.
std::string message_text(const MESSAGE& message);
// Whether the tool ends this message with a line end.
bool message_has_line_end(MESSAGE_KIND kind);
// Whether the tool writes this message to standard error.
bool message_on_stderr(MESSAGE_KIND kind);
const char* stage_name(STAGE stage);

struct SAVED_LOG {
    std::string text;  // the cleaned text, when `changed`
    bool changed = false;
    std::size_t crlf = 0;              // CRLF line ends read as LF
    std::size_t leading = 0;           // lines before the first run that are not the tool's
    std::size_t afterReport = 0;       // lines after a report that are not the tool's (a prompt, "$ exit")
    std::size_t complaints = 0;        // "sh: ", "grep: " and other "tolvarin: " lines
    std::vector<std::size_t> removed;  // 1-based lines of the log passed over, ascending
    std::size_t lines = 1;             // 1 + the line ends of the log: where its end stands

    // The line of the log that stands at `line` of the cleaned text.
    std::size_t log_line(std::size_t line) const;
    // "passed over ..." for standard error, or empty when nothing was.
    std::string note() const;
};

// `text` as it is when there is nothing to pass over (`changed` false and no
// copy made), else cleaned into SAVED_LOG::text.
SAVED_LOG clean_saved_log(std::string_view text);

// Closes a descriptor on every path out of a scope.
class DESCRIPTOR {
public:
    explicit DESCRIPTOR(int fd) : fd_(fd) {}
    DESCRIPTOR(const DESCRIPTOR&) = delete;
    DESCRIPTOR& operator=(const DESCRIPTOR&) = delete;
    ~DESCRIPTOR();
    int get() const { return fd_; }
    // Closes now, so that an error of the close (a delayed write error on
    // some file systems) is seen.
    bool close();

private:
    int fd_;
};

// Appends what `fd` gives up to its end to `text`, retrying reads that a
// signal interrupted. False with "name: reason" in `error` when a read
// fails; false with `error` untouched as soon as `text` holds more than
// `limit` bytes, so that each caller words its own size limit.
bool read_all(int fd, const std::string& name, std::size_t limit, std::string& text, std::string& error);

// The whole content of `path`, "-" meaning standard input. False with a
// message in `error` ("run.txt: Is a directory") when it cannot be read.
bool read_input(const std::string& path, std::string& text, std::string& error);

struct POWER;  // a power model to apply (power/power.h)

// A saved log as the command line names it.
struct LOG_FILE {
    std::string name;  // for messages: the path, or "standard input"
    std::string text;
    std::size_t run = 0;  // the run picked with --run, from 1; 0 for every run
    // The log as the tool printed it (see clean_saved_log); when it had to
    // be cleaned, `text` is left empty and the cleaned text is parsed.
    SAVED_LOG cleaned;
    // Applied to every run that is charted or compared (--power-model), if
    // any; it outlives the log.
    const POWER* power = nullptr;

    std::string_view body() const { return cleaned.changed ? std::string_view(cleaned.text) : std::string_view(text); }
    // The log's own line for a line of body().
    std::size_t log_line(std::size_t line) const { return cleaned.changed ? cleaned.log_line(line) : line; }
    // A parse error as "NAME:LINE: message", at the log's own line.
    std::string where(const PARSE_ERROR& problem) const {
        return name + ":" + std::to_string(log_line(problem.line)) + ": " + problem.message;
    }
};

// Parses the whole log run by run. Keeps the picked run, or the first when
// none is picked, with the log's power model applied, and shows each run to
// `each` before dropping it. False with a message for bad input and for a
// pick past the last run.
// `unpicked` says which run is kept when --run picked none.
enum class UNPICKED { first, last };
bool read_runs(const LOG_FILE& log, std::optional<SAVED_RUN>& kept, std::size_t& count, std::string& error,
               const std::function<void(const SAVED_RUN&, std::size_t)>& each, UNPICKED unpicked = UNPICKED::first);

// The run as it is charted or compared: with the log's power model applied.
// False with the reason when the model does not cover the run.
bool prepared(const LOG_FILE& log, SAVED_RUN& run, std::string& error);

// "1 run", "3 runs".
std::string runs_text(std::size_t count);

// The line where a run's output starts: its model line (notesLine), else
// its first message, or the report's opening line end when it printed none
// before the report.
std::size_t first_line(const SAVED_RUN& run);

// True when the run has a report; else false with a message naming the
// run's last line.
bool has_report(const LOG_FILE& log, const SAVED_RUN& run, std::string& error);

// Reads the log at `path` ("-": standard input) into `log`, cleaned as users
// save logs (see clean_saved_log), with `run` picked (0: every run) and
// `power` to be applied to the runs that are charted or compared; `power`
// must outlive `log`. False with a message when it cannot be read or holds
// nothing of the tool's.
bool read_log(const std::string& path, std::size_t run, const POWER& power, LOG_FILE& log, std::string& error);

// What was passed over in the log, as a line for standard error, or empty.
std::string log_note(const LOG_FILE& log);

}  // namespace tolvarin_report

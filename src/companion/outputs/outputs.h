// Outputs: the parsed runs in the forms that scripts and eyes use (JSON,
// CSV, the SVG chart and the timeline of a log), and the writer that puts
// a file in place whole or not at all.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "companion/reading/reading.h"

namespace safe_files {
struct REPLACEMENT;
}

namespace tolvarin_report {

// printf-style formatting appended to a string, so the chart and the diff
// print numbers exactly as the tool's own printf does. A C-style variadic
// function on purpose: it forwards to vsnprintf, and the format attribute
// has the compiler check every call's arguments against its format.
void appendf(std::string& out, const char* format, ...)  // NOLINT(cert-dcl50-cpp)
    __attribute__((format(printf, 2, 3)));

// "cpu4" for one CPU, else "cpu4", `dash`, "cpu7": the chart, which is
// read, takes an en dash; text for a terminal or a script takes "-".
inline std::string cpu_span(std::int64_t first, std::int64_t last, std::string_view dash) {
    std::string name = "cpu" + std::to_string(first);
    if (last != first) {
        name += dash;
        name += "cpu" + std::to_string(last);
    }
    return name;
}
// The CPUs of a cluster (whose rows number its CPUs without gaps).
inline std::string cpu_span(const CLUSTER& cluster, std::string_view dash) {
    return cpu_span(cluster.cpus.front().cpu, cluster.cpus.back().cpu, dash);
}

// "nan", "inf" or "-inf": how a value that is not finite is named wherever
// a number cannot stand.
std::string non_finite_name(double value);

// A number in JSON: the printed text for a finite value (the tool prints two
// decimals, so no digit is invented or lost), else null; the object that
// holds it names the value in its "non_finite" field.
std::string json_figure(const FIGURE& figure);
// The same for CSV cells.
std::string csv_figure(const FIGURE& figure);

// The text as valid UTF-8: each byte that does not belong to a well-formed
// UTF-8 sequence (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a code point past U+10FFFF) becomes U+FFFD, the replacement
// character; everything else is kept as it is.
std::string valid_utf8(const std::string& text);

// One JSON document for any number of runs, followed by a line end: an
// object whose "runs" array holds one object per run, in log order.
std::string render_json(const std::vector<SAVED_RUN>& runs);
// The same document a run at a time: json_open(), then each run with its
// index from 0, then json_close() with the number of runs.
std::string json_open();
void render_json_run(const SAVED_RUN& run, std::size_t index, std::string& out);
std::string json_close(std::size_t runs);

// One row per run, cluster, CPU and step, and per row of the sections
// after the report (--idle, --limits, ...), under a header. The columns
// (doc/tolvarin-report.1, CSV) are fixed for the report and the sections
// of the first version; a later section's columns follow them only when a
// run of the input carries it. Each row kind, named in row_kind, fills its
// own set of them and leaves the rest empty.
std::string render_csv(const std::vector<SAVED_RUN>& runs);
class CSV_LAYOUT;  // outputs/section_outputs.h
// The header of the fixed columns, and of a layout.
std::string csv_header();
std::string csv_header(const CSV_LAYOUT& layout);
// The rows of one run, numbered `index`, in the fixed columns or a layout's.
void render_csv_run(const SAVED_RUN& run, std::size_t index, std::string& out);
void render_csv_run(const SAVED_RUN& run, std::size_t index, const CSV_LAYOUT& layout, std::string& out);
// The later sections the run carries, whose columns its rows need; and
// whether any section known here has such columns (when none has, the
// columns are fixed and a stream of runs needs no first look at them).
std::vector<const SECTION_KIND*> csv_sections(const SAVED_RUN& run);
bool csv_columns_grow();

// The chart of one run as an SVG document.
std::string render_svg(const SAVED_RUN& run);

// What the timeline draws of one cluster in one run.
struct CLUSTER_POINT {
    std::int64_t firstCpu = 0;
    std::int64_t lastCpu = 0;
    // The mean busy percentage of the cluster's online CPUs; NaN when none
    // is online or none has a finite figure.
    double busy = NAN;
    // The cluster's steps weighted by its online CPUs' busy shares at each
    // step: the frequency the cluster ran at while busy. NaN when no busy
    // time was seen at any step.
    double averageKhz = NAN;
    bool flagged = false;  // a warning named one of its CPUs or its policy
    // The cluster's power as the run's power model estimates it (--power-model),
    // in RUN_POINT::powerUnit; NaN without a model or a finite estimate.
    double power = NAN;
};

// What the timeline draws of one run.
struct RUN_POINT {
    std::size_t number = 0;  // from 1
    std::size_t line = 0;    // the run's first line in the log
    bool report = false;     // false: the run ended at the command line
    bool trusted = false;
    std::string chip;
    std::optional<std::int64_t> window;
    // The window's length as printed (SAVED_RUN::window_length): N of
    // "testing Ns", or what -e measured, or where a series' window was cut
    // short; with the command of -e, and whether it was cut short.
    std::optional<std::string> windowLength;
    std::string command;
    bool cutShort = false;
    // The names of the sections the run printed after its report ("idle",
    // "limits"), which the timeline does not draw.
    std::vector<std::string> sections;
    // For a run that is not trusted: the first message that makes it so,
    // as "stage: text", with how many more there are.
    std::string reason;
    std::vector<CLUSTER_POINT> clusters;
    // With a power model: its label (power_model_label) and unit, or why it
    // does not cover the run.
    std::string powerModel;
    std::string powerUnit;
    std::string powerError;
};

RUN_POINT run_point(const SAVED_RUN& run, std::size_t number);

// The timeline chart: per cluster, one column per run with the run's busy
// share and average busy frequency, as an SVG document.
std::string render_timeline(const std::vector<RUN_POINT>& runs);

// --svg: the chart of the picked run, of the only run, or the timeline of
// several. False with a message in `error` (bad input, a --run past the last
// run, a run without a report).
bool chart_of_log(const LOG_FILE& log, std::string& chart, std::string& error);

// The window's length in microseconds from its text as printed
// (SAVED_RUN::window_length): "60" of "testing 60s", "1.250" of "measured
// 1.250s" or of "cut short after 1.250s". Nothing for a text that is not one
// of those, or that has more than windowSecondsDigits digits of seconds.
constexpr std::size_t windowSecondsDigits = 12;
std::optional<std::int64_t> window_length_us(const std::string& text);
// Whether `text` is a window's length of more than windowSecondsDigits
// digits of seconds, which the report's reader takes but no microsecond
// count holds laid end to end with others.
bool window_too_long(const std::string& text);

// Shows `each` the run's warnings and failure messages in log order: every
// message but the chip line, the window's own lines (testing Ns, testing
// command:, measured) and the command line's, whether it casts doubt on the
// run or not (the identification's). A series' "cut short after" is one.
void for_each_warning(const SAVED_RUN& run, const std::function<void(const MESSAGE&)>& each);

// --prom: one run in the Prometheus text exposition format (version 0.0.4):
// gauges named tolvarin_..., shares as ratios, frequencies in hertz; a
// figure that is not finite is left out.
std::string render_prom(const SAVED_RUN& run);
// The export of the log's run picked with --run, else of its last run, with
// the log's power model applied. False with a message in `error`. `more`,
// when given, is shown the run and may add to the export (its last
// families); false from it is the export's failure.
using PROM_MORE = std::function<bool(const SAVED_RUN& run, std::string& out, std::string& error)>;
bool prom_of_log(const LOG_FILE& log, std::string& out, std::string& error, const PROM_MORE& more = {});

// --energy-total STATE (outputs/energy_total.cpp): the run's energy (or,
// for a model's currents, its charge) added to the counters kept in the
// file STATE, which are appended to `out` as counters
// (tolvarin_energy_joules_total or tolvarin_charge_coulombs_total, per
// cluster too, with the windows and seconds added). A trusted run with a
// finite power figure is added once; another boot or another model starts
// a new series (its `series` label). What was not added, and why, goes to
// `note`; false with `error` when STATE cannot be read or written.
bool add_energy_total(const SAVED_RUN& run, const std::string& statePath, std::string& out, std::string& note,
                      std::string& error);

// --trace: the runs as a Trace Event Format JSON object, the windows laid
// end to end: a slice per window with its warnings, and counter tracks per
// cluster (average busy frequency, power) and per CPU (busy share).
// False with "LINE: message" in `error` for a window whose length, or whose
// end after the windows before it, does not fit the trace's timestamps
// (microseconds in a signed 64-bit count).
bool render_trace(const std::vector<SAVED_RUN>& runs, std::string& out, std::string& error, bool cpuTracks = false);
// The same for every run of a log, each with the log's power model applied;
// the error then names the log ("NAME:LINE: message").
// With `cpuTracks` (--trace-cpu-tracks) the object also holds
// "systemTraceEvents": the windows' CPU tracks (CPU_TRACKS) as ftrace text.
bool trace_of_log(const LOG_FILE& log, std::string& out, std::string& error, bool cpuTracks = false);

// The kernel's cpu_frequency and cpu_idle events that a window's report
// stands for, per CPU, as ftrace text lines (outputs/cpu_tracks.cpp): each
// CPU's time at each step, and in each idle state, is the share of the
// window the report measured; the order inside a window is made up.
struct CPU_TRACK_LINE {
    std::int64_t ts = 0;  // microseconds
    std::int64_t cpu = 0;
    const char* event = "";
    std::int64_t state = 0;
    std::string clock;  // clock_set_rate: the clock's name; empty for the CPU events
};

class CPU_TRACKS {
public:
    // The window of `report` from `start` for `length` microseconds.
    void add(const REPORT& report, std::int64_t start, std::int64_t length);
    // The lines in time order, each track's last state repeated at the end
    // of the last window added.
    std::string text() const;

private:
    std::vector<CPU_TRACK_LINE> lines_;
    // (event, clock, cpu): the track's last state
    std::map<std::tuple<std::string, std::string, std::int64_t>, std::int64_t> last_;
    std::int64_t end_ = 0;
};

// A file written whole or not at all, through the shared writer
// (posix/safe_files.h): under a temporary name in the target's folder, which
// is reached without following symbolic links and must be root's or the
// caller's and writable by nobody else unless sticky, then renamed over the
// target (whose owner and mode it takes), so that a failure or a signal
// leaves an existing file as it was. A target that is not a regular file, or
// is another user's, is refused. Each call is false with a message in
// `error` ("chart.svg: No space left on device"); a file begun and not
// finished is removed when the object goes.
class OUTPUT_FILE {
public:
    OUTPUT_FILE();
    OUTPUT_FILE(const OUTPUT_FILE&) = delete;
    OUTPUT_FILE& operator=(const OUTPUT_FILE&) = delete;
    ~OUTPUT_FILE();

    bool begin(const std::string& path, std::string& error);
    bool write(std::string_view piece, std::string& error);
    // Renames the whole file over the target.
    bool finish(std::string& error);
    bool pending() const { return pending_; }

private:
    std::unique_ptr<safe_files::REPLACEMENT> file_;
    bool pending_ = false;
};

// The whole of `content` to `path` through an OUTPUT_FILE.
bool write_output(const std::string& path, std::string_view content, std::string& error);

}  // namespace tolvarin_report

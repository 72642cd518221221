// Logs that hold several runs of the tool one after another (a shell loop
// piped into one file): picking one run, the timeline chart of all runs, and
// comparing two such logs run by run. Runs are numbered from 1 in log order.
//
// Memory stays within the log's text and a few runs: the chart keeps a small
// summary of each run, and the comparison keeps where each run starts and
// parses each pair again from its own stretch of text.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/power/power_table.h"
#include "companion/saved_log.h"
#include "companion/saved_report.h"

namespace tolvarin_report {

// A power model to re-estimate every run with (--power-model), if any.
struct POWER {
    const POWER_TABLE* table = nullptr;
    bool interpolate = false;

    // Replaces the run's power figures by the model's estimate; false, with
    // the reason in `error`, when the model does not cover the run.
    bool apply(SAVED_RUN& run, const std::string& inputName, std::string& error) const;
};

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
};

// What the timeline draws of one run.
struct RUN_POINT {
    std::size_t number = 0;  // from 1
    std::size_t line = 0;    // the run's first line in the log
    bool report = false;     // false: the run ended at the command line
    bool trusted = false;
    std::string chip;
    std::optional<std::int64_t> window;
    // For a run that is not trusted: the first message that makes it so,
    // as "stage: text", with how many more there are.
    std::string reason;
    std::vector<CLUSTER_POINT> clusters;
};

RUN_POINT run_point(const SAVED_RUN& run, std::size_t number);

// The timeline chart: per cluster, one column per run with the run's busy
// share and average busy frequency, as an SVG document.
std::string render_timeline(const std::vector<RUN_POINT>& runs);

// render_diff, also giving the largest ranked shift as its line of the list
// ("+2.00  cpu4 busy"), or empty when no shift reaches 1 point.
std::string render_pair_diff(const SAVED_RUN& before, const SAVED_RUN& after, std::string& error, std::string& largest);

// --svg: the chart of the picked run, of the only run, or the timeline of
// several. False with a message in `error` (bad input, a --run past the last
// run, a run without a report).
bool chart_of_log(const LOG_FILE& log, std::string& chart, std::string& error);

// --diff: one run against one (picked with --run or the only run of its
// log), or two logs of several runs run by run. False with a message in
// `error`.
bool diff_of_logs(const LOG_FILE& before, const LOG_FILE& after, std::string& out, std::string& error);

}  // namespace tolvarin_report

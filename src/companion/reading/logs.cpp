/*
 * Loads a saved log and walks its runs, turning each failure into a message that names the log.
 * read_log fills a LOG_FILE with cleaned text, the picked run and the power model; read_runs then
 * parses that, counts the runs and keeps one. Line numbers from parsing refer to the cleaned text,
 * so messages map them back to the log's own lines.
 */
#include "companion/reading/reading.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "companion/power/power.h"
namespace tolvarin_report {

namespace {

// The run's own number in its log, for messages when it was picked.
std::string picked_name(const LOG_FILE& log) {
    return log.run != 0 ? "run " + std::to_string(log.run) + " " : std::string();
}

}  // namespace

bool prepared(const LOG_FILE& log, SAVED_RUN& run, std::string& error) {
    return log.power == nullptr || log.power->apply(run, log.name, error);
}

std::string runs_text(std::size_t count) { return std::to_string(count) + (count == 1 ? " run" : " runs"); }

std::size_t first_line(const SAVED_RUN& run) {
    if (run.notesLine != 0) {
        return run.notesLine;  // the notes come first
    }
    std::size_t line = run.report ? run.report->line : 0;
    for (const MESSAGE& m : run.messages) {
        line = line == 0 ? m.line : std::min(line, m.line);
    }
    return line;
}

bool read_runs(const LOG_FILE& log, std::optional<SAVED_RUN>& kept, std::size_t& count, std::string& error,
               const std::function<void(const SAVED_RUN&, std::size_t)>& each, UNPICKED unpicked) {
    count = 0;
    const std::optional<PARSE_ERROR> problem = parse_runs(log.body(), [&](SAVED_RUN&& run) {
        ++count;
        // Must come before the move below, which empties `run`; `each` sees the run without the
        // power model applied.
        if (each) {
            each(run, count);
        }
        // A pick decides alone. Of three runs, pick 2 keeps the second; without a pick, `last`
        // overwrites `kept` until the third, and `first` stops at count 1.
        if (log.run != 0 ? count == log.run : unpicked == UNPICKED::last || count == 1) {
            kept = std::move(run);
        }
    });
    // `kept` and `count` may already be set here, so they mean nothing after a false return.
    if (problem) {
        error = log.where(*problem);
        return false;
    }
    if (count == 0) {
        error = log.name + ": holds no run of tolvarin";
        return false;
    }
    if (log.run > count) {
        error = log.name + ": holds " + runs_text(count) + "; there is no run " + std::to_string(log.run);
        return false;
    }
    // The model is applied once, to the kept run only, after the whole log has parsed.
    return !kept || prepared(log, *kept, error);
}

bool has_report(const LOG_FILE& log, const SAVED_RUN& run, std::string& error) {
    if (run.report) {
        return true;
    }
    error = log.name + ":" + std::to_string(log.log_line(run.messages.back().line)) + ": " + picked_name(log) +
            (log.run != 0 ? "" : "the run ") + "ended at the command line and printed no report";
    return false;
}

bool read_log(const std::string& path, std::size_t run, const POWER& power, LOG_FILE& log, std::string& error) {
    log.name = path == "-" ? "standard input" : path;
    log.run = run;
    if (!read_input(path, log.text, error)) {
        return false;
    }
    log.cleaned = clean_saved_log(log.text);
    if (log.cleaned.changed) {
        log.text = std::string();  // only the cleaned text is parsed: hold one copy
    }
    // An empty log with nothing removed passes here and is left to read_runs.
    if (log.body().empty() && !log.cleaned.removed.empty()) {
        error = log.name + ": holds no output of tolvarin (" + log.cleaned.note() + ")";
        return false;
    }
    log.power = &power;
    return true;
}

std::string log_note(const LOG_FILE& log) {
    const std::string note = log.cleaned.note();
    return note.empty() ? std::string() : "tolvarin-report: " + log.name + ": " + note + "\n";
}

}  // namespace tolvarin_report

#include "companion/inputs.h"

#include "companion/files.h"
#include "companion/formats.h"
#include "companion/power/estimate.h"
#include "companion/saved_log.h"

namespace tolvarin_report {

namespace {

// A saved log read and cleaned (see clean_saved_log), ready to parse.
struct LOG_TEXT {
    std::string raw;
    SAVED_LOG log;

    std::string_view text() const { return log.changed ? std::string_view(log.text) : std::string_view(raw); }
};

bool read_log(const std::string& path, const std::string& name, LOG_TEXT& input, std::string& error) {
    if (!read_input(path, input.raw, error)) {
        return false;
    }
    input.log = clean_saved_log(input.raw);
    if (input.log.changed) {
        input.raw = std::string();  // only the cleaned text is parsed: hold one copy
    }
    if (input.text().empty() && !input.log.removed.empty()) {
        error = name + ": holds no output of tolvarin (" + input.log.note() + ")";
        return false;
    }
    return true;
}

std::string located(const std::string& name, const LOG_TEXT& input, const PARSE_ERROR& e) {
    return name + ":" + std::to_string(input.log.log_line(e.line)) + ": " + e.message;
}

std::string note_line(const std::string& name, const SAVED_LOG& log) {
    const std::string note = log.note();
    return note.empty() ? std::string() : "tolvarin-report: " + name + ": " + note + "\n";
}

}  // namespace

bool POWER::apply(SAVED_RUN& run, const std::string& inputName, std::string& error) const {
    return table == nullptr || apply_power_model(run, *table, interpolate, inputName, error);
}

// Reads a saved output for --svg and --diff, which take one run: a second
// run is only counted, so a long log is never held parsed as a whole.
std::optional<INPUT> load(const std::string& path, const POWER& power, std::string& error) {
    INPUT input;
    input.name = path == "-" ? "standard input" : path;
    LOG_TEXT text;
    if (!read_log(path, input.name, text, error)) {
        return std::nullopt;
    }
    std::string modelError;
    const std::optional<PARSE_ERROR> parseError = parse_runs(text.text(), [&](SAVED_RUN&& run) {
        if (input.runs.empty()) {
            input.runs.push_back(std::move(run));
            power.apply(input.runs.front(), input.name, modelError);
        }
        ++input.runCount;
    });
    if (parseError) {
        error = located(input.name, text, *parseError);
        return std::nullopt;
    }
    if (!modelError.empty()) {
        error = modelError;
        return std::nullopt;
    }
    input.note = note_line(input.name, text.log);
    return input;
}

// --json, --csv and --text: each run is rendered as soon as it is parsed and
// then dropped. Nothing is output unless the whole input parses: the output
// is collected whole, or, with a sink, the input is checked in a first pass
// and each run's output handed to the sink in a second, so memory stays
// within the input and one run.
std::optional<std::string> convert(const std::string& path, FORMAT format, const POWER& power, const OUTPUT_SINK& sink,
                                   std::string& note, std::string& error) {
    const std::string name = path == "-" ? "standard input" : path;
    LOG_TEXT log;
    if (!read_log(path, name, log, error)) {
        return std::nullopt;
    }
    const std::string_view text = log.text();
    const auto parse_error = [&](const PARSE_ERROR& e) {
        error = located(name, log, e);
        return std::nullopt;
    };
    note = note_line(name, log.log);
    // A model that does not cover a run is an error like a parse error. Its
    // messages name the saved report's own lines; those of a cleaned log
    // are the cleaned text's.
    std::string modelError;
    if (sink) {
        bool covered = true;
        if (const std::optional<PARSE_ERROR> parseError =
                parse_runs(text, [&](SAVED_RUN&& run) { covered = covered && power.apply(run, name, modelError); })) {
            return parse_error(*parseError);
        }
        if (!modelError.empty()) {
            error = modelError;
            return std::nullopt;
        }
    }
    std::string out = format == FORMAT::csv ? csv_header(power.table != nullptr) : std::string();
    bool written = true;
    std::size_t index = 0;
    const std::optional<PARSE_ERROR> parseError = parse_runs(text, [&](SAVED_RUN&& run) {
        if (!modelError.empty() || !power.apply(run, name, modelError)) {
            return;
        }
        if (format == FORMAT::json) {
            render_json_run(run, out);
        } else if (format == FORMAT::csv) {
            render_csv_run(run, index, power.table != nullptr, out);
        } else {
            // With a model, each estimated run is headed by the line naming it.
            if (run.report && run.report->powerEstimate) {
                out += power_model_comment(*run.report->powerEstimate);
            }
            render_run(run, out);
        }
        ++index;
        if (sink && written) {
            written = sink(out);
            out.clear();
        }
    });
    if (parseError) {
        return parse_error(*parseError);
    }
    if (!modelError.empty()) {
        error = modelError;
        return std::nullopt;
    }
    if (sink && written && !out.empty()) {
        written = sink(out);
        out.clear();
    }
    if (!written) {
        error = "standard output: cannot be written";
        return std::nullopt;
    }
    return out;
}

}  // namespace tolvarin_report

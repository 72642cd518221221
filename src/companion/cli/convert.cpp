#include <algorithm>

#include "companion/cli/cli.h"
#include "companion/outputs/outputs.h"
#include "companion/outputs/section_outputs.h"
#include "companion/power/power.h"

namespace tolvarin_report {

// --json, --csv and --text: each run is rendered as soon as it is parsed and
// then dropped. Nothing is output unless the whole input parses: the output
// is collected whole, or, with a sink, the input is checked in a first pass
// and each run's output handed to the sink in a second, so memory stays
// within the input and one run.
std::optional<std::string> convert(const std::string& path, FORMAT format, const POWER& power, const OUTPUT_SINK& sink,
                                   std::string& note, std::string& error) {
    LOG_FILE log;
    if (!read_log(path, 0, power, log, error)) {
        return std::nullopt;
    }
    const std::string& name = log.name;
    const std::string_view text = log.body();
    const auto parse_error = [&](const PARSE_ERROR& e) {
        error = log.where(e);
        return std::nullopt;
    };
    note = log_note(log);
    // A model that does not cover a run is an error like a parse error. Its
    // messages name the saved report's own lines; those of a cleaned log
    // are the cleaned text's.
    std::string modelError;
    // Only the first run the model does not cover is named; no run after it
    // is estimated.
    const auto estimated = [&](SAVED_RUN& run) { return modelError.empty() && power.apply(run, name, modelError); };
    // The CSV's columns follow the sections the runs carry: when a section
    // known here adds columns, the first pass also notes which are there.
    std::vector<const SECTION_KIND*> present;
    const bool csvGrows = format == FORMAT::csv && csv_columns_grow();
    const auto note_sections = [&](const SAVED_RUN& run) {
        for (const SECTION_KIND* kind : csv_sections(run)) {
            if (std::find(present.begin(), present.end(), kind) == present.end()) {
                present.push_back(kind);
            }
        }
    };
    if (sink || csvGrows) {
        if (const std::optional<PARSE_ERROR> parseError = parse_runs(text, [&](SAVED_RUN&& run) {
                static_cast<void>(sink && estimated(run));
                note_sections(run);
            })) {
            return parse_error(*parseError);
        }
        if (!modelError.empty()) {
            error = modelError;
            return std::nullopt;
        }
    }
    const CSV_LAYOUT layout(present);
    std::string out = format == FORMAT::csv ? csv_header(layout) : format == FORMAT::json ? json_open() : std::string();
    bool written = true;
    std::size_t index = 0;
    // --text gives back the tool's bytes: the runs' states go to standard
    // error.
    STATE_NOTES states;
    const std::optional<PARSE_ERROR> parseError = parse_runs(text, [&](SAVED_RUN&& run) {
        // After a failed write nothing more is rendered: the rest of the log
        // would only pile up unsent.
        if (!written || !estimated(run)) {
            return;
        }
        if (format == FORMAT::json) {
            render_json_run(run, index, out);
        } else if (format == FORMAT::csv) {
            render_csv_run(run, index, layout, out);
        } else {
            // With a model, each estimated run is headed by the line naming it
            // and the line of its energy over the window.
            if (run.report && run.report->powerEstimate) {
                out += power_model_comment(*run.report->powerEstimate);
                out += energy_comment(*run.report);
            }
            states.add(run, index + 1);
            render_run(run, out);
        }
        ++index;
        if (sink) {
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
    if (format == FORMAT::json) {
        out += json_close(index);
    }
    if (sink && written && !out.empty()) {
        written = sink(out);
        out.clear();
    }
    if (!written) {
        error = "standard output: cannot be written";
        return std::nullopt;
    }
    note += states.note(name);
    return out;
}

}  // namespace tolvarin_report

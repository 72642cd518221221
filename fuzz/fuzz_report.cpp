// tolvarin-report's parser and every renderer on arbitrary bytes, as a saved
// log or a hostile file hands them to it. Whatever the parser accepts must
// come out right in every form:
//   --text rebuilds the input byte for byte;
//   the JSON parses, and is valid UTF-8;
//   each CSV row has its header's fields;
//   each run's SVG chart is well-formed XML;
//   --diff of a run with itself shows no shift;
//   the timeline of all runs is well-formed XML, and the run-by-run --diff
//   of the log with itself, which reads each run again from its own lines,
//   finds each run as the whole parse did.
// A rejected input must name a line inside the input and return no runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/comparison/comparison.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "format_checks.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // A log as users save it is cleaned first: whatever it holds, the
    // cleaning ends, and the line it maps a parse error to is in the log.
    const tolvarin_report::SAVED_LOG log = tolvarin_report::clean_saved_log(text);
    const tolvarin_report::PARSED cleaned = tolvarin_report::parse_saved_output(log.changed ? log.text : text);
    if (cleaned.error) {
        FUZZ_CHECK(log.log_line(cleaned.error->line) <= lines);
    }

    const tolvarin_report::PARSED parsed = tolvarin_report::parse_saved_output(text);
    if (parsed.error) {
        FUZZ_CHECK(parsed.runs.empty());
        FUZZ_CHECK(parsed.error->line >= 1);
        FUZZ_CHECK(parsed.error->line <= lines);
        return 0;
    }
    FUZZ_CHECK(!parsed.runs.empty());
    FUZZ_CHECK(tolvarin_report::render_text(parsed.runs) == text);
    FUZZ_CHECK(format_checks::json_documents(tolvarin_report::render_json(parsed.runs)));
    FUZZ_CHECK(format_checks::csv_rows_match_header(tolvarin_report::render_csv(parsed.runs)));
    for (const tolvarin_report::SAVED_RUN& run : parsed.runs) {
        if (!run.report) {
            continue;
        }
        FUZZ_CHECK(format_checks::xml_document(tolvarin_report::render_svg(run)));
        std::string error;
        const std::string diff = tolvarin_report::render_diff(run, run, error);
        FUZZ_CHECK(error.empty());
        // A run compared with itself shifts nothing; one without busy time
        // is not ranked at all.
        FUZZ_CHECK(diff.find("\nNo shift of 1 point or more.\n") != std::string::npos ||
                   (run.no_busy_time() && diff.find("\nNot ranked: no busy time measured") != std::string::npos));
        FUZZ_CHECK(diff.find("Largest shifts") == std::string::npos);
    }
    if (parsed.runs.size() > 1) {
        std::vector<tolvarin_report::RUN_POINT> points;
        bool reported = false;
        for (const tolvarin_report::SAVED_RUN& run : parsed.runs) {
            points.push_back(tolvarin_report::run_point(run, points.size() + 1));
            reported = reported || run.report.has_value();
        }
        if (reported) {
            FUZZ_CHECK(format_checks::xml_document(tolvarin_report::render_timeline(points)));
        }
        tolvarin_report::LOG_FILE log;
        log.name = "log";
        log.text = std::string(text);
        std::string out;
        std::string error;
        FUZZ_CHECK(tolvarin_report::diff_of_logs(log, log, out, error) == reported);
        std::size_t at = 0;
        for (std::size_t i = 0; i < parsed.runs.size(); ++i) {
            if (!parsed.runs[i].report) {
                continue;
            }
            const std::string section = "\n== run " + std::to_string(i + 1) + " of OLD against run " +
                                        std::to_string(i + 1) + " of NEW ==\n" +
                                        tolvarin_report::render_diff(parsed.runs[i], parsed.runs[i], error);
            const std::size_t found = out.find(section, at);
            FUZZ_CHECK(found != std::string::npos);
            at = found + section.size();
        }
    }
    return 0;
}

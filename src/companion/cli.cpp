#include "companion/cli.h"

#include <exception>
#include <new>
#include <optional>

#include "companion/files.h"
#include "companion/formats.h"
#include "companion/saved_log.h"
#include "companion/saved_report.h"

namespace tolvarin_report {

namespace {

constexpr const char* usageText =
    "Usage: tolvarin-report MODE [FILE]\n"
    "Reads output saved from tolvarin (FILE, or standard input when FILE is\n"
    "missing or \"-\") and converts it.\n"
    "  --json            one JSON document per run\n"
    "  --csv             one row per cluster, CPU and step\n"
    "  --svg OUT.svg     a chart of the run, written to OUT.svg (- for standard output)\n"
    "  --diff OLD NEW    two runs of the same machine side by side\n"
    "  --text            the report as tolvarin printed it, rebuilt from the parsed form\n"
    "Exit status: 0 on success, 2 on bad input or a bad command line.\n";

struct INPUT {
    std::string name;             // as shown in messages
    std::vector<SAVED_RUN> runs;  // the first run only
    std::size_t runCount = 0;
    std::string note;  // what was passed over, for standard error
};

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

CLI_RESULT failure(const std::string& message) {
    CLI_RESULT result;
    result.status = exitError;
    result.err = "tolvarin-report: " + message + "\n";
    return result;
}

CLI_RESULT usage_failure(const std::string& message) {
    CLI_RESULT result = failure(message);
    result.err += usageText;
    return result;
}

// Reads a saved output for --svg and --diff, which take one run: a second
// run is only counted, so a long log is never held parsed as a whole.
std::optional<INPUT> load(const std::string& path, std::string& error) {
    INPUT input;
    input.name = path == "-" ? "standard input" : path;
    LOG_TEXT text;
    if (!read_log(path, input.name, text, error)) {
        return std::nullopt;
    }
    const std::optional<PARSE_ERROR> parseError = parse_runs(text.text(), [&](SAVED_RUN&& run) {
        if (input.runs.empty()) {
            input.runs.push_back(std::move(run));
        }
        ++input.runCount;
    });
    if (parseError) {
        error = located(input.name, text, *parseError);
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
std::optional<std::string> convert(const std::string& path, const std::string& mode, const OUTPUT_SINK& sink,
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
    if (sink) {
        if (const std::optional<PARSE_ERROR> parseError = parse_runs(text, [](SAVED_RUN&&) {})) {
            return parse_error(*parseError);
        }
    }
    std::string out = mode == "--csv" ? csv_header() : std::string();
    bool written = true;
    std::size_t index = 0;
    const std::optional<PARSE_ERROR> parseError = parse_runs(text, [&](SAVED_RUN&& run) {
        if (mode == "--json") {
            render_json_run(run, out);
        } else if (mode == "--csv") {
            render_csv_run(run, index, out);
        } else {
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

// --svg and --diff work on one measured run.
const SAVED_RUN* single_report(const INPUT& input, const char* mode, std::string& error) {
    if (input.runCount != 1) {
        error = input.name + ": holds " + std::to_string(input.runCount) + " runs, and " + mode +
                " takes one; save each run to its own file";
        return nullptr;
    }
    const SAVED_RUN& run = input.runs.front();
    if (!run.report) {
        error = input.name + ":" + std::to_string(run.messages.back().line) +
                ": the run ended at the command line and printed no report";
        return nullptr;
    }
    return &run;
}

CLI_RESULT run_modes(const std::vector<std::string>& args, const OUTPUT_SINK& sink) {
    if (args.empty()) {
        return usage_failure("no mode given");
    }
    const std::string& mode = args[0];
    if (mode == "--help" || mode == "-h") {
        return {exitOk, usageText, {}};
    }
    std::string error;
    if (mode == "--diff") {
        if (args.size() != 3) {
            return usage_failure("--diff takes two files, OLD and NEW");
        }
        if (args[1] == "-" && args[2] == "-") {
            return usage_failure("--diff can read only one of its files from standard input");
        }
        const std::optional<INPUT> before = load(args[1], error);
        if (!before) {
            return failure(error);
        }
        const std::optional<INPUT> after = load(args[2], error);
        if (!after) {
            return failure(error);
        }
        const SAVED_RUN* old = single_report(*before, "--diff", error);
        const SAVED_RUN* now = old ? single_report(*after, "--diff", error) : nullptr;
        if (now == nullptr) {
            return failure(error);
        }
        std::string text = render_diff(*old, *now, error);
        if (!error.empty()) {
            return failure(before->name + " and " + after->name + ": " + error);
        }
        return {exitOk, std::move(text), before->note + after->note};
    }

    std::size_t fileAt = 1;
    std::string svgPath;
    if (mode == "--svg") {
        if (args.size() < 2 || args[1].empty()) {
            return usage_failure("--svg takes the name of the chart file to write");
        }
        svgPath = args[1];
        fileAt = 2;
    } else if (mode != "--json" && mode != "--csv" && mode != "--text") {
        return usage_failure("unknown mode \"" + mode + "\"");
    }
    if (args.size() > fileAt + 1) {
        return usage_failure(mode + " reads one file");
    }
    const std::string path = args.size() > fileAt ? args[fileAt] : "-";
    if (mode != "--svg") {
        std::string note;
        std::optional<std::string> out = convert(path, mode, sink, note, error);
        if (!out) {
            return failure(error);
        }
        return {exitOk, std::move(*out), note};
    }
    const std::optional<INPUT> input = load(path, error);
    if (!input) {
        return failure(error);
    }
    const SAVED_RUN* run = single_report(*input, "--svg", error);
    if (run == nullptr) {
        return failure(error);
    }
    std::string chart = render_svg(*run);
    if (svgPath == "-") {
        return {exitOk, std::move(chart), input->note};
    }
    if (!write_chart(svgPath, chart, error)) {
        return failure(error);
    }
    return {exitOk, {}, input->note};
}

}  // namespace

CLI_RESULT run_cli(const std::vector<std::string>& args, const OUTPUT_SINK& sink) {
    // Hostile input can ask for more memory than there is; that, like any
    // other failure, ends with a message and status 2, never a crash.
    try {
        return run_modes(args, sink);
    } catch (const std::bad_alloc&) {
        return failure("out of memory");
    } catch (const std::exception& problem) {
        return failure(problem.what());
    }
}

}  // namespace tolvarin_report

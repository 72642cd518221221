#include "companion/cli.h"

#include <exception>
#include <new>
#include <optional>

#include "companion/files.h"
#include "companion/formats.h"
#include "companion/inputs.h"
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
        const FORMAT format = mode == "--json" ? FORMAT::json : mode == "--csv" ? FORMAT::csv : FORMAT::text;
        std::optional<std::string> out = convert(path, format, sink, note, error);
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

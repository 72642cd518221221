#include "companion/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "companion/formats.h"
#include "companion/power/estimate.h"
#include "companion/saved_report.h"

namespace tolvarin_report {

namespace {

constexpr const char* usageText =
    "Usage: tolvarin-report MODE [FILE]\n"
    "Reads output saved from tolvarin (FILE, or standard input when FILE is\n"
    "missing or \"-\") and converts it.\n"
    "  --json            one JSON document per run\n"
    "  --csv             one row per cluster, CPU and step\n"
    "  --svg OUT.svg     a chart of the run, written to OUT.svg\n"
    "  --diff OLD NEW    two runs of the same machine side by side\n"
    "  --text            the report as tolvarin printed it, rebuilt from the parsed form\n"
    "With any mode:\n"
    "  --power-model MODEL  re-estimate the power figures from MODEL: the kernel's energy\n"
    "                       model (/sys/kernel/debug/energy_model or a copy), an Android\n"
    "                       power_profile.xml, or a CSV table first_cpu,khz,power\n"
    "  --interpolate        join the model's neighbouring points for steps it lacks\n"
    "Exit status: 0 on success, 2 on bad input or a bad command line.\n";

struct INPUT {
    std::string name;  // as shown in messages
    std::vector<SAVED_RUN> runs;
};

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

std::optional<std::string> read_all(const std::string& path, std::string& error) {
    if (path == "-") {
        std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            error = "standard input: cannot be read";
            return std::nullopt;
        }
        return text;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    return text.str();
}

std::optional<INPUT> load(const std::string& path, std::string& error) {
    INPUT input;
    input.name = path == "-" ? "standard input" : path;
    const std::optional<std::string> text = read_all(path, error);
    if (!text) {
        return std::nullopt;
    }
    PARSED parsed = parse_saved_output(*text);
    if (parsed.error) {
        error = input.name + ":" + std::to_string(parsed.error->line) + ": " + parsed.error->message;
        return std::nullopt;
    }
    input.runs = std::move(parsed.runs);
    return input;
}

// --svg and --diff work on one measured run.
const SAVED_RUN* single_report(const INPUT& input, const char* mode, std::string& error) {
    if (input.runs.size() != 1) {
        error = input.name + ": holds " + std::to_string(input.runs.size()) + " runs, and " + mode +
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

bool write_file_atomically(const std::string& path, const std::string& content, std::string& error) {
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// --power-model MODEL and --interpolate, wherever they stand; the rest of
// the command line is left as it was.
struct POWER_OPTIONS {
    std::optional<std::string> model;
    bool interpolate = false;
    std::optional<POWER_TABLE> table;
};

bool take_power_options(std::vector<std::string>& args, POWER_OPTIONS& options, std::string& error) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--interpolate") {
            options.interpolate = true;
        } else if (args[i] == "--power-model") {
            if (i + 1 == args.size() || args[i + 1].empty() || options.model) {
                error = options.model ? "--power-model is given twice" : "--power-model takes the model to read";
                return false;
            }
            options.model = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (options.interpolate && !options.model) {
        error = "--interpolate needs --power-model";
        return false;
    }
    args = std::move(rest);
    return true;
}

bool estimate_power(INPUT& input, const POWER_OPTIONS& options, std::string& error) {
    return !options.table || apply_power_model(input.runs, *options.table, options.interpolate, input.name, error);
}

// The modes, once the power options are taken out of the command line.
CLI_RESULT run_mode(const std::vector<std::string>& args, POWER_OPTIONS& power) {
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
        if (power.model && !(power.table = load_power_model(*power.model, error))) {
            return failure(error);
        }
        std::optional<INPUT> before = load(args[1], error);
        if (!before || !estimate_power(*before, power, error)) {
            return failure(error);
        }
        std::optional<INPUT> after = load(args[2], error);
        if (!after || !estimate_power(*after, power, error)) {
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
        if (old->report->powerEstimate) {
            text = power_model_comment(*old->report->powerEstimate) + text;
        }
        return {exitOk, std::move(text), {}};
    }

    std::size_t fileAt = 1;
    std::string svgPath;
    if (mode == "--svg") {
        if (args.size() < 2 || args[1].empty() || args[1] == "-") {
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
    if (power.model && !(power.table = load_power_model(*power.model, error))) {
        return failure(error);
    }
    std::optional<INPUT> input = load(path, error);
    if (!input || !estimate_power(*input, power, error)) {
        return failure(error);
    }
    if (mode == "--json") {
        return {exitOk, render_json(input->runs), {}};
    }
    if (mode == "--csv") {
        return {exitOk, render_csv(input->runs), {}};
    }
    if (mode == "--text" && power.table) {
        // Each estimated run is headed by the line naming its model.
        std::string text;
        for (const SAVED_RUN& run : input->runs) {
            text += run.report ? power_model_comment(*run.report->powerEstimate) : std::string();
            render_run(run, text);
        }
        return {exitOk, std::move(text), {}};
    }
    if (mode == "--text") {
        return {exitOk, render_text(input->runs), {}};
    }
    const SAVED_RUN* run = single_report(*input, "--svg", error);
    if (run == nullptr) {
        return failure(error);
    }
    if (!write_file_atomically(svgPath, render_svg(*run), error)) {
        return failure(error);
    }
    return {};
}

}  // namespace

CLI_RESULT run_cli(const std::vector<std::string>& args) {
    std::vector<std::string> modeArgs = args;
    POWER_OPTIONS power;
    std::string error;
    if (!take_power_options(modeArgs, power, error)) {
        return usage_failure(error);
    }
    return run_mode(modeArgs, power);
}

}  // namespace tolvarin_report

#include "companion/cli.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "companion/formats.h"
#include "companion/saved_report.h"
#include "version.h"

namespace tolvarin_report {

namespace {

enum class MODE { none, json, csv, svg, diff, text, help, version };

// What the command line asks for.
struct COMMAND {
    MODE mode = MODE::none;
    std::string modeName;            // "--json", ..., for messages
    std::string svgPath;             // --svg's file, "-" for standard output
    std::vector<std::string> files;  // the arguments that are not options
};

bool set_mode(COMMAND& command, MODE mode, const char* name, std::string& error) {
    // A request for help anywhere on the line is answered, whatever else
    // the line holds.
    if (command.mode == MODE::help) {
        return true;
    }
    if (command.mode != MODE::none && command.mode != mode && mode != MODE::help) {
        error = "give one mode only, not " + command.modeName + " and " + name;
        return false;
    }
    command.mode = mode;
    command.modeName = name;
    return true;
}

// Every option, one row each: getopt_long's table and the usage text are
// both made from these rows. `value` names the option's argument (nullptr
// for none); `apply` records the option in the command.
struct OPTION_ROW {
    const char* name;
    const char* value;
    const char* help;
    bool (*apply)(COMMAND& command, const char* value, std::string& error);
};

constexpr OPTION_ROW optionRows[] = {
    {"json", nullptr, "one JSON document per run",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::json, "--json", e); }},
    {"csv", nullptr, "one row per cluster, CPU and step",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::csv, "--csv", e); }},
    {"svg", "OUT.svg", "a chart of the run, written to OUT.svg (\"-\": standard output)",
     [](COMMAND& c, const char* v, std::string& e) {
         c.svgPath = v;
         return set_mode(c, MODE::svg, "--svg", e);
     }},
    {"diff", nullptr, "two runs of the same machine side by side: --diff OLD NEW",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::diff, "--diff", e); }},
    {"text", nullptr, "the report as tolvarin printed it, rebuilt from the parsed form",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::text, "--text", e); }},
    {"help", nullptr, "this text (also -h)",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::help, "--help", e); }},
    {"version", nullptr, "the version of tolvarin-report",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::version, "--version", e); }},
};

std::string usage_text() {
    std::string text =
        "Usage: tolvarin-report MODE [OPTION]... [FILE]\n"
        "Reads output saved from tolvarin (FILE, or standard input when FILE is\n"
        "missing or \"-\") and converts it.\n";
    for (const OPTION_ROW& row : optionRows) {
        std::string name = std::string("  --") + row.name;
        if (row.value != nullptr) {
            name += std::string("=") + row.value;
        }
        name.resize(std::max<std::size_t>(name.size() + 2, 20), ' ');
        text += name + row.help + "\n";
    }
    text +=
        "\"--\" ends the options, so a FILE after it may begin with \"-\".\n"
        "Exit status: 0 on success, 2 on bad input or a bad command line.\n";
    return text;
}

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
    result.err += usage_text();
    return result;
}

// The command line through the C library's getopt_long: "--svg FILE" and
// "--svg=FILE", "--" before a file that begins with "-", options given as any
// unambiguous prefix. False, with `error` set, when it is not one mode.
bool parse_command(const std::vector<std::string>& args, COMMAND& command, std::string& error) {
    // getopt_long returns the row's index; rows start above 'h'.
    constexpr int shortHelp = 'h';
    constexpr int firstRow = 256;
    std::vector<option> options;
    options.reserve(std::size(optionRows) + 1);
    for (const OPTION_ROW& row : optionRows) {
        options.push_back({row.name, row.value != nullptr ? required_argument : no_argument, nullptr,
                           firstRow + static_cast<int>(&row - optionRows)});
    }
    options.push_back({nullptr, 0, nullptr, 0});

    // getopt_long reorders its argv, so it gets copies.
    std::vector<std::string> storage{"tolvarin-report"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    opterr = 0;  // messages of our own, below
    optind = 0;  // a full rescan on every call
    int index = 0;
    while ((index = getopt_long(argc, argv.data(), ":h", options.data(), nullptr)) != -1) {
        if (index == '?' || index == ':') {
            // optopt holds the row of a known long option used wrongly, the
            // letter of an unknown short one, and 0 for an unknown long one.
            if (optopt >= firstRow) {
                const std::string name = std::string("--") + optionRows[optopt - firstRow].name;
                error = name + (index == ':' ? " takes a value" : " takes no value");
            } else {
                const std::string given = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
                error = "unknown option \"" + given + "\"";
            }
            return false;
        }
        const bool applied = index == shortHelp ? set_mode(command, MODE::help, "-h", error)
                                                : optionRows[index - firstRow].apply(command, optarg, error);
        if (!applied) {
            return false;
        }
    }
    command.files.assign(argv.begin() + optind, argv.end() - 1);
    if (command.mode == MODE::none) {
        error = command.files.empty() ? "no mode given" : "no mode given before \"" + command.files.front() + "\"";
        return false;
    }
    return true;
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

}  // namespace

CLI_RESULT run_cli(const std::vector<std::string>& args) {
    COMMAND command;
    std::string error;
    if (!parse_command(args, command, error)) {
        return usage_failure(error);
    }
    const MODE mode = command.mode;
    const std::vector<std::string>& files = command.files;
    if (mode == MODE::help) {
        return {exitOk, usage_text(), {}};
    }
    if (mode == MODE::version) {
        return {exitOk, std::string("tolvarin-report ") + tolvarinVersion + "\n", {}};
    }
    if (mode == MODE::diff) {
        if (files.size() != 2) {
            return usage_failure("--diff takes two files, OLD and NEW");
        }
        if (files[0] == "-" && files[1] == "-") {
            return usage_failure("--diff can read only one of its files from standard input");
        }
        const std::optional<INPUT> before = load(files[0], error);
        if (!before) {
            return failure(error);
        }
        const std::optional<INPUT> after = load(files[1], error);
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
        return {exitOk, std::move(text), {}};
    }

    const std::string& modeName = command.modeName;
    if (mode == MODE::svg && command.svgPath.empty()) {
        return usage_failure("--svg takes the name of the chart file to write, or \"-\"");
    }
    if (files.size() > 1) {
        return usage_failure(modeName + " reads one file");
    }
    const std::string path = files.empty() ? "-" : files.front();
    const std::optional<INPUT> input = load(path, error);
    if (!input) {
        return failure(error);
    }
    if (mode == MODE::json) {
        return {exitOk, render_json(input->runs), {}};
    }
    if (mode == MODE::csv) {
        return {exitOk, render_csv(input->runs), {}};
    }
    if (mode == MODE::text) {
        return {exitOk, render_text(input->runs), {}};
    }
    const SAVED_RUN* run = single_report(*input, "--svg", error);
    if (run == nullptr) {
        return failure(error);
    }
    if (command.svgPath == "-") {
        return {exitOk, render_svg(*run), {}};
    }
    if (!write_file_atomically(command.svgPath, render_svg(*run), error)) {
        return failure(error);
    }
    return {};
}

}  // namespace tolvarin_report

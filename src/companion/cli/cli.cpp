#include "companion/cli/cli.h"

#include "companion/comparison/comparison.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"
#include "sampling/char_class.h"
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
    std::string powerModel;          // --power-model's model, empty for none
    bool interpolate = false;        // --interpolate
    // The run that --run picks from each file (from 1; 0: every run), and
    // the one given for the file that comes next on the line.
    std::vector<std::size_t> runs;
    std::size_t pendingRun = 0;
};

// --run N: a decimal run number from 1, for the file that follows it. Any
// number a run counter can hold is taken; whether the log holds that many
// runs is known only once it is read.
bool set_run(COMMAND& command, const char* value, std::string& error) {
    const std::string_view text = value;
    std::size_t run = 0;
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
    const std::errc status = digits ? std::from_chars(text.data(), text.data() + text.size(), run).ec : std::errc{};
    if (!digits || status != std::errc{} || run == 0) {
        const std::string range = status == std::errc::result_out_of_range
                                      ? " to " + std::to_string(std::numeric_limits<std::size_t>::max())
                                      : std::string();
        error = "--run takes a run number from 1" + range + ", not \"" + std::string(text) + "\"";
        return false;
    }
    if (command.pendingRun != 0) {
        error = "--run is given twice before one file";
        return false;
    }
    command.pendingRun = run;
    return true;
}

void add_file(COMMAND& command, const char* path) {
    command.files.emplace_back(path);
    command.runs.push_back(command.pendingRun);
    command.pendingRun = 0;
}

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
    // The same mode twice is a slip, and for --svg one of two charts would
    // go unwritten.
    if (command.mode == mode && mode != MODE::help) {
        error = std::string(name) + " is given twice";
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
    {"svg", "OUT.svg", "a chart of the run, of several a timeline, to OUT.svg (\"-\": standard output)",
     [](COMMAND& c, const char* v, std::string& e) {
         c.svgPath = v;
         return set_mode(c, MODE::svg, "--svg", e);
     }},
    {"diff", nullptr, "two runs of one machine side by side, or two logs run by run: --diff OLD NEW",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::diff, "--diff", e); }},
    {"run", "N", "for --svg and --diff: only run N (from 1) of the FILE after it",
     [](COMMAND& c, const char* v, std::string& e) { return set_run(c, v, e); }},
    {"text", nullptr, "the report as tolvarin printed it, rebuilt from the parsed form",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::text, "--text", e); }},
    {"power-model", "MODEL",
     "with any mode: re-estimate the power figures from MODEL, the kernel's energy model "
     "(/sys/kernel/debug/energy_model or a copy), an Android power_profile.xml, or a CSV table "
     "first_cpu,khz,power",
     [](COMMAND& c, const char* v, std::string& e) {
         if (!c.powerModel.empty() || *v == '\0') {
             e = c.powerModel.empty() ? "--power-model takes the model to read" : "--power-model is given twice";
             return false;
         }
         c.powerModel = v;
         return true;
     }},
    {"interpolate", nullptr, "with --power-model: join the model's neighbouring points for steps it lacks",
     [](COMMAND& c, const char*, std::string&) {
         c.interpolate = true;
         return true;
     }},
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
// unambiguous prefix. Files come back in their place among the options (the
// leading "-" of the option string), so a --run applies to the file after
// it. False, with `error` set, when it is not one mode.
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
    constexpr int file = 1;  // a file, in its place on the line
    while ((index = getopt_long(argc, argv.data(), "-:h", options.data(), nullptr)) != -1) {
        if (index == file) {
            add_file(command, optarg);
            continue;
        }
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
    for (int i = optind; i < argc; ++i) {  // after "--"
        add_file(command, argv[i]);
    }
    if (command.mode == MODE::none) {
        error = command.files.empty() ? "no mode given" : "no mode given before \"" + command.files.front() + "\"";
        return false;
    }
    // With no file at all, the run is picked from standard input.
    if (command.pendingRun != 0 && !command.files.empty() && command.mode != MODE::help) {
        error = "--run " + std::to_string(command.pendingRun) + " is not followed by the file it picks from";
        return false;
    }
    return true;
}

CLI_RESULT run_modes(const std::vector<std::string>& args, const OUTPUT_SINK& sink) {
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
    if (command.interpolate && command.powerModel.empty()) {
        return usage_failure("--interpolate needs --power-model");
    }
    std::optional<POWER_TABLE> table;
    if (!command.powerModel.empty() && !(table = load_power_model(command.powerModel, error))) {
        return failure(error);
    }
    const POWER power{table ? &*table : nullptr, command.interpolate};
    if (mode == MODE::diff) {
        if (files.size() != 2) {
            return usage_failure("--diff takes two files, OLD and NEW");
        }
        if (files[0] == "-" && files[1] == "-") {
            return usage_failure("--diff can read only one of its files from standard input");
        }
        LOG_FILE before;
        LOG_FILE after;
        std::string text;
        if (!read_log(files[0], command.runs[0], power, before, error) ||
            !read_log(files[1], command.runs[1], power, after, error) || !diff_of_logs(before, after, text, error)) {
            return failure(error);
        }
        return {exitOk, std::move(text), log_note(before) + log_note(after)};
    }

    const std::string& modeName = command.modeName;
    if (mode == MODE::svg && command.svgPath.empty()) {
        return usage_failure("--svg takes the name of the chart file to write, or \"-\"");
    }
    if (files.size() > 1) {
        return usage_failure(modeName + " reads one file");
    }
    const std::string path = files.empty() ? "-" : files.front();
    const std::size_t run = files.empty() ? command.pendingRun : command.runs.front();
    if (mode != MODE::svg) {
        if (run != 0) {
            return usage_failure("--run goes with --svg and --diff; " + modeName + " converts every run");
        }
        std::string note;
        const FORMAT format = mode == MODE::json ? FORMAT::json : mode == MODE::csv ? FORMAT::csv : FORMAT::text;
        std::optional<std::string> out = convert(path, format, power, sink, note, error);
        if (!out) {
            return failure(error);
        }
        return {exitOk, std::move(*out), note};
    }
    LOG_FILE log;
    std::string chart;
    if (!read_log(path, run, power, log, error) || !chart_of_log(log, chart, error)) {
        return failure(error);
    }
    if (command.svgPath == "-") {
        return {exitOk, std::move(chart), log_note(log)};
    }
    if (!write_chart(command.svgPath, chart, error)) {
        return failure(error);
    }
    return {exitOk, {}, log_note(log)};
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

/*
 * Turns a command line into a CLI_RESULT: an exit status, output text and messages. run_cli wraps
 * run_modes, which has parse_command fill a COMMAND and then checks the combination of options
 * before it loads the inputs. The table of option rows drives both the parsing and the usage text,
 * and each row's apply function writes into the COMMAND. Errors travel back as a false or empty
 * result plus an error string, which failure or usage_failure turns into the final message.
 */
#include "companion/cli.h"

#include <getopt.h>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "companion/files.h"
#include "companion/formats.h"
#include "companion/inputs.h"
#include "companion/power/estimate.h"
#include "companion/saved_report.h"
#include "version.h"

namespace tolvarin_report {

namespace {

enum class MODE { none, json, csv, svg, diff, text, help, version };

// What the command line asks for.
struct COMMAND {
    // Still none after parsing means that no mode option was given, which parse_command refuses.
    MODE mode = MODE::none;
    std::string modeName;            // "--json", ..., for messages
    std::string svgPath;             // --svg's file, "-" for standard output
    std::vector<std::string> files;  // the arguments that are not options
    std::string powerModel;          // --power-model's model, empty for none
    bool interpolate = false;        // --interpolate
};

// Records the mode unless a different one is already set. "--json --json" passes, "--json --csv"
// fails with both names in the message, and "--json --help" switches to help because a later help
// replaces an earlier mode.
bool set_mode(COMMAND& command, MODE mode, const char* name, std::string& error) {
    // A request for help anywhere on the line is answered, whatever else
    // the line holds.
    if (command.mode == MODE::help) {
        // Once help is set, later modes are accepted but leave it in place.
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
    // Returns false with error set to stop the parse. Its value argument is getopt_long's optarg,
    // so it is null for options that take none; a row that reads it must name a value above.
    bool (*apply)(COMMAND& command, const char* value, std::string& error);
};

// A row's position is its identity during parsing, and the order here is also the order of the
// usage text. A new mode needs handling in run_modes too, where a mode with no branch of its own
// is converted as text.
constexpr OPTION_ROW optionRows[] = {
    {"json", nullptr, "one JSON document per run",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::json, "--json", e); }},
    {"csv", nullptr, "one row per cluster, CPU and step",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::csv, "--csv", e); }},
    {"svg", "OUT.svg", "a chart of the run, written to OUT.svg (\"-\": standard output)",
     [](COMMAND& c, const char* v, std::string& e) {
         // Stored even when set_mode then fails, which does no harm because the parse ends there.
         // An empty path gets through here and is refused in run_modes.
         c.svgPath = v;
         return set_mode(c, MODE::svg, "--svg", e);
     }},
    {"diff", nullptr, "two runs of the same machine side by side: --diff OLD NEW",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::diff, "--diff", e); }},
    {"text", nullptr, "the report as tolvarin printed it, rebuilt from the parsed form",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::text, "--text", e); }},
    {"power-model", "MODEL",
     "with any mode: re-estimate the power figures from MODEL, the kernel's energy model "
     "(/sys/kernel/debug/energy_model or a copy), an Android power_profile.xml, or a CSV table "
     "first_cpu,khz,power",
     [](COMMAND& c, const char* v, std::string& e) {
         // An empty powerModel means that none was given, so an empty value has to be refused here
         // or it would pass for a missing option.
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
        // Pads the name to column 20, or by two spaces when it is too long for that: "  --json"
        // grows from 8 to 20 characters, "  --power-model=MODEL" from 21 to 23.
        name.resize(std::max<std::size_t>(name.size() + 2, 20), ' ');
        text += name + row.help + "\n";
    }
    text +=
        "\"--\" ends the options, so a FILE after it may begin with \"-\".\n"
        "Exit status: 0 on success, 2 on bad input or a bad command line.\n";
    return text;
}

// For errors in the inputs or the processing: the message alone, with no output text.
CLI_RESULT failure(const std::string& message) {
    CLI_RESULT result;
    result.status = exitError;
    result.err = "tolvarin-report: " + message + "\n";
    return result;
}

// For errors in the command line itself, where the list of options helps the user.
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
    // Above any character code, so a row's value cannot be mistaken for 'h', '?' or ':'. The first
    // row returns 256, the second 257, and subtracting firstRow gives the index back.
    constexpr int firstRow = 256;
    std::vector<option> options;
    options.reserve(std::size(optionRows) + 1);
    for (const OPTION_ROW& row : optionRows) {
        // The null flag pointer makes getopt_long return the last field instead of storing it
        // somewhere.
        options.push_back({row.name, row.value != nullptr ? required_argument : no_argument, nullptr,
                           firstRow + static_cast<int>(&row - optionRows)});
    }
    // getopt_long finds the end of the table by this all-zero row.
    options.push_back({nullptr, 0, nullptr, 0});

    // getopt_long reorders its argv, so it gets copies.
    std::vector<std::string> storage{"tolvarin-report"};
    // Element 0 stands for the program name, which getopt_long skips. From the loop below on, argv
    // points into these strings, so storage must not change until the files are copied out.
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
    // The leading ':' in the short options makes a missing value return ':' rather than '?', which
    // lets the messages below tell the two cases apart.
    while ((index = getopt_long(argc, argv.data(), ":h", options.data(), nullptr)) != -1) {
        if (index == '?' || index == ':') {
            // optopt holds the row of a known long option used wrongly, the
            // letter of an unknown short one, and 0 for an unknown long one.
            if (optopt >= firstRow) {
                const std::string name = std::string("--") + optionRows[optopt - firstRow].name;
                error = name + (index == ':' ? " takes a value" : " takes no value");
            } else {
                // An unknown long option has no letter to show, so the argument just scanned, the
                // one before optind, is quoted whole.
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
    // By now getopt_long has moved the other arguments behind the options, so "a.log --json" still
    // yields a.log. The end stops one short to leave out the closing null pointer.
    command.files.assign(argv.begin() + optind, argv.end() - 1);
    if (command.mode == MODE::none) {
        error = command.files.empty() ? "no mode given" : "no mode given before \"" + command.files.front() + "\"";
        return false;
    }
    return true;
}

// --svg and --diff work on one measured run.
const SAVED_RUN* single_report(const INPUT& input, const char* mode, std::string& error) {
    // Returns a pointer into input, which must outlive it, or null with error set. The count is
    // tested first because front() needs a run to be there.
    if (input.runCount != 1) {
        error = input.name + ": holds " + std::to_string(input.runCount) + " runs, and " + mode +
                " takes one; save each run to its own file";
        return nullptr;
    }
    const SAVED_RUN& run = input.runs.front();
    if (!run.report) {
        // Relies on a run without a report holding at least one message; the last one gives the
        // line to point at.
        error = input.name + ":" + std::to_string(run.messages.back().line) +
                ": the run ended at the command line and printed no report";
        return nullptr;
    }
    return &run;
}

CLI_RESULT run_modes(const std::vector<std::string>& args, const OUTPUT_SINK& sink) {
    COMMAND command;
    std::string error;
    if (!parse_command(args, command, error)) {
        return usage_failure(error);
    }
    const MODE mode = command.mode;
    const std::vector<std::string>& files = command.files;
    // Help and version are answered before any model or input is read, so a bad file name beside
    // them does not matter.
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
    // The load runs only when a model was named. Without one, table stays empty and is not an
    // error.
    if (!command.powerModel.empty() && !(table = load_power_model(command.powerModel, error))) {
        return failure(error);
    }
    // Holds a pointer into table, so table has to stay alive and unchanged for as long as power is
    // used.
    const POWER power{table ? &*table : nullptr, command.interpolate};
    if (mode == MODE::diff) {
        if (files.size() != 2) {
            return usage_failure("--diff takes two files, OLD and NEW");
        }
        // Standard input can be read through only once, so the second load would find nothing
        // left.
        if (files[0] == "-" && files[1] == "-") {
            return usage_failure("--diff can read only one of its files from standard input");
        }
        const std::optional<INPUT> before = load(files[0], power, error);
        if (!before) {
            return failure(error);
        }
        const std::optional<INPUT> after = load(files[1], power, error);
        if (!after) {
            return failure(error);
        }
        const SAVED_RUN* old = single_report(*before, "--diff", error);
        // The second file is checked only when the first passed, so the message about OLD is not
        // overwritten. A null now therefore covers a failure of either file.
        const SAVED_RUN* now = old ? single_report(*after, "--diff", error) : nullptr;
        if (now == nullptr) {
            return failure(error);
        }
        // Failure shows in error, not in the returned text, so error has to be tested before the
        // text is used.
        std::string text = render_diff(*old, *now, error);
        if (!error.empty()) {
            return failure(before->name + " and " + after->name + ": " + error);
        }
        // Both inputs were loaded with the same model, so one comment, taken from the OLD run,
        // heads the whole diff.
        if (old->report->powerEstimate) {
            text = power_model_comment(*old->report->powerEstimate) + text;
        }
        return {exitOk, std::move(text), before->note + after->note};
    }

    const std::string& modeName = command.modeName;
    // Catches "--svg=", which getopt_long accepts as a value of no characters.
    if (mode == MODE::svg && command.svgPath.empty()) {
        return usage_failure("--svg takes the name of the chart file to write, or \"-\"");
    }
    if (files.size() > 1) {
        return usage_failure(modeName + " reads one file");
    }
    const std::string path = files.empty() ? "-" : files.front();
    if (mode != MODE::svg) {
        std::string note;
        // Only json, csv and text can get this far, so the last case needs no test of its own.
        const FORMAT format = mode == MODE::json ? FORMAT::json : mode == MODE::csv ? FORMAT::csv : FORMAT::text;
        std::optional<std::string> out = convert(path, format, power, sink, note, error);
        if (!out) {
            return failure(error);
        }
        return {exitOk, std::move(*out), note};
    }
    const std::optional<INPUT> input = load(path, power, error);
    if (!input) {
        return failure(error);
    }
    // Unlike the conversions above, a chart shows a single run, so the input is loaded whole and
    // its run count checked.
    const SAVED_RUN* run = single_report(*input, "--svg", error);
    if (run == nullptr) {
        return failure(error);
    }
    std::string chart = render_svg(*run);
    if (command.svgPath == "-") {
        return {exitOk, std::move(chart), input->note};
    }
    if (!write_chart(command.svgPath, chart, error)) {
        return failure(error);
    }
    // The chart went to its file, so the output text stays empty and only the note is passed on.
    return {exitOk, {}, input->note};
}

}  // namespace

CLI_RESULT run_cli(const std::vector<std::string>& args, const OUTPUT_SINK& sink) {
    // Hostile input can ask for more memory than there is; that, like any
    // other failure, ends with a message and status 2, never a crash.
    try {
        return run_modes(args, sink);
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so this handler must stay ahead of the general one
        // to give its own message.
        return failure("out of memory");
    } catch (const std::exception& problem) {
        return failure(problem.what());
    }
}

}  // namespace tolvarin_report

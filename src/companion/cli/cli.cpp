#include "companion/cli/cli.h"

#include "companion/comparison/comparison.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "companion/fit/fit.h"
#include "companion/outputs/outputs.h"
#include "companion/power/model_text.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"
#include "parsers/char_class.h"
#include "version.h"

namespace tolvarin_report {

namespace {

enum class MODE { none, json, csv, svg, diff, text, prom, trace, fit, help, version };

// A --run as given: its run number and how many files stood before it.
struct RUN_GIVEN {
    std::size_t run = 0;
    std::size_t filesBefore = 0;
};

// What the command line asks for.
struct COMMAND {
    MODE mode = MODE::none;
    std::string modeName;                      // "--json", ..., for messages
    std::string output;                        // -o's file; empty or "-" for standard output
    bool outputBySvg = false;                  // named by --svg=FILE
    std::vector<std::string> files;            // the arguments that are not options
    std::string powerModel;                    // --power-model's model, empty for none
    bool interpolate = false;                  // --interpolate
    bool clamp = false;                        // --clamp
    std::optional<std::int64_t> toleranceKhz;  // --tolerance
    std::optional<std::string> voltage;        // --voltage
    bool cpuTracks = false;                    // --trace-cpu-tracks
    std::string energyTotal;                   // --energy-total's state file
    bool fitCsv = false;                       // --fit=csv
    std::string fitSensor;                     // --fit-sensor
    std::vector<RUN_GIVEN> runsGiven;
    // The run that --run picks from each file (from 1; 0: every run), and
    // from standard input when no file is named; see bind_runs.
    std::vector<std::size_t> runs;
    std::size_t inputRun = 0;
};

// --run N: a decimal run number from 1. Any number a run counter can hold
// is taken; whether the log holds that many runs is known only once it is
// read.
bool add_run(COMMAND& command, const char* value, std::string& error) {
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
    command.runsGiven.push_back({run, command.files.size()});
    return true;
}

// --tolerance KHZ: a whole number of kHz from 0, decimal digits only.
bool set_tolerance(COMMAND& command, const char* value, std::string& error) {
    const std::string_view text = value;
    std::int64_t khz = 0;
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
    const std::errc status = digits ? std::from_chars(text.data(), text.data() + text.size(), khz).ec : std::errc{};
    if (command.toleranceKhz) {
        error = "--tolerance is given twice";
        return false;
    }
    if (!digits || status != std::errc{}) {
        const std::string range = status == std::errc::result_out_of_range
                                      ? " to " + std::to_string(std::numeric_limits<std::int64_t>::max())
                                      : std::string();
        error = "--tolerance takes a whole number of kHz from 0" + range + ", not \"" + std::string(text) + "\"";
        return false;
    }
    command.toleranceKhz = khz;
    return true;
}

// --voltage V: a positive decimal number of volts ("3.85", "4"), digits
// with at most one point between them.
bool set_voltage(COMMAND& command, const char* value, std::string& error) {
    const std::string_view text = value;
    if (command.voltage) {
        error = "--voltage is given twice";
        return false;
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "0" : text.substr(point + 1);
    const bool digits = !whole.empty() && !fraction.empty() && std::all_of(whole.begin(), whole.end(), is_digit) &&
                        std::all_of(fraction.begin(), fraction.end(), is_digit) && whole.size() <= 6;
    const bool positive = digits && text.find_first_of("123456789") != std::string_view::npos;
    if (!positive) {
        error = "--voltage takes a positive number of volts such as 3.85, not \"" + std::string(text) + "\"";
        return false;
    }
    // Without leading zeros, so that the text is a JSON number as well.
    const std::size_t lead = std::min(whole.find_first_not_of('0'), whole.size() - 1);
    command.voltage = std::string(text.substr(lead));
    return true;
}

// Which file each --run picks from. With one file (or none: standard
// input), its --run may stand anywhere on the line. With two, a --run picks
// from the file that follows it, so OLD's stands before OLD and NEW's
// between the two; one after both files could be meant for either.
bool bind_runs(COMMAND& command, std::string& error) {
    const std::size_t files = command.files.size();
    command.runs.assign(files, 0);
    for (const RUN_GIVEN& given : command.runsGiven) {
        std::size_t* picked = &command.inputRun;
        if (files == 1) {
            picked = &command.runs.front();
        } else if (files > 1) {
            if (given.filesBefore >= files) {
                error = "--run " + std::to_string(given.run) + " is not followed by the file it picks from";
                return false;
            }
            picked = &command.runs[given.filesBefore];
        }
        if (*picked != 0) {
            error = files > 1 ? "--run is given twice before one file" : "--run is given twice";
            return false;
        }
        *picked = given.run;
    }
    return true;
}

// -o FILE and --output=FILE, and --svg=FILE, which stands for --svg -o FILE.
bool set_output(COMMAND& command, const char* value, bool bySvg, std::string& error) {
    if (*value == '\0') {
        error = bySvg ? "--svg takes the name of the chart file to write, or \"-\""
                      : "--output takes the name of the file to write, or \"-\"";
        return false;
    }
    if (!command.output.empty()) {
        error =
            bySvg || command.outputBySvg ? "--svg=FILE and --output both name the output" : "--output is given twice";
        return false;
    }
    command.output = value;
    command.outputBySvg = bySvg;
    return true;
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
    // The same mode twice is a slip, and for --svg=FILE one of two charts
    // would go unwritten.
    if (command.mode == mode && mode != MODE::help) {
        error = std::string(name) + " is given twice";
        return false;
    }
    command.mode = mode;
    command.modeName = name;
    return true;
}

// Every option, one row each: getopt_long's table and the usage text are
// both made from these rows, modes first. `letter` is the short option (0
// for none); `value` names the option's argument in the usage text (nullptr
// for none); `argument` is getopt_long's; `apply` records the option in the
// command, with its value (nullptr for none).
struct OPTION_ROW {
    char letter;
    const char* name;
    const char* value;
    int argument;
    const char* help;
    bool (*apply)(COMMAND& command, const char* value, std::string& error);
};

constexpr std::size_t modeRows = 10;

constexpr OPTION_ROW optionRows[] = {
    {'j', "json", nullptr, no_argument, "one JSON document, every run in its \"runs\" array",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::json, "--json", e); }},
    {'c', "csv", nullptr, no_argument, "one row per run, cluster, CPU and step, under a header line",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::csv, "--csv", e); }},
    {'s', "svg", nullptr, optional_argument, "a chart of the run; of a log of several runs, a timeline",
     [](COMMAND& c, const char* v, std::string& e) {
         return set_mode(c, MODE::svg, "--svg", e) && (v == nullptr || set_output(c, v, true, e));
     }},
    {0, "text", nullptr, no_argument, "the report as tolvarin printed it, rebuilt from the parsed form",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::text, "--text", e); }},
    {0, "prom", nullptr, no_argument,
     "the last run in the Prometheus text format, for node_exporter's textfile collector (with -o)",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::prom, "--prom", e); }},
    {0, "trace", nullptr, no_argument, "the runs of a log as a trace for ui.perfetto.dev (Trace Event Format JSON)",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::trace, "--trace", e); }},
    {0, "fit", nullptr, optional_argument,
     "a power model fitted from a log of windows with --energy: per cluster and step a coefficient (and a base "
     "term), as a per-policy power_profile.xml, or with --fit=csv a CSV table; the fit's quality on standard error",
     [](COMMAND& c, const char* v, std::string& e) {
         if (v != nullptr && std::string_view(v) != "csv") {
             e = "--fit takes =csv or nothing, not \"" + std::string(v) + "\"";
             return false;
         }
         c.fitCsv = v != nullptr;
         return set_mode(c, MODE::fit, "--fit", e);
     }},
    {'d', "diff", nullptr, no_argument, "OLD and NEW side by side: two runs of one machine, or two logs run by run",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::diff, "--diff", e); }},
    {'h', "help", nullptr, no_argument, "this text, on standard output",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::help, "--help", e); }},
    {'V', "version", nullptr, no_argument, "the version of tolvarin-report, on standard output",
     [](COMMAND& c, const char*, std::string& e) { return set_mode(c, MODE::version, "--version", e); }},
    {0, "fit-sensor", "SENSOR", required_argument,
     "with --fit: the sensor to fit, as the energy section names it (\"hwmon10 sq52206 energy1\"); without it the "
     "first with an energy or a charge over the window",
     [](COMMAND& c, const char* v, std::string& e) {
         if (!c.fitSensor.empty() || *v == '\0') {
             e = c.fitSensor.empty() ? "--fit-sensor takes the sensor to fit" : "--fit-sensor is given twice";
             return false;
         }
         c.fitSensor = v;
         return true;
     }},
    {'o', "output", "FILE", required_argument,
     "write the output to FILE, whole or not at all, never over an input (\"-\": standard output, as without "
     "-o); --svg=FILE stands for --svg -o FILE",
     [](COMMAND& c, const char* v, std::string& e) { return set_output(c, v, false, e); }},
    {'r', "run", "N", required_argument,
     "with --svg and --diff: only run N (from 1) of a file; with one FILE it may stand anywhere, with OLD and NEW "
     "it picks from the file that follows it",
     [](COMMAND& c, const char* v, std::string& e) { return add_run(c, v, e); }},
    {'m', "power-model", "MODEL", required_argument,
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
    {0, "interpolate", nullptr, no_argument,
     "with --power-model: join the model's neighbouring points for steps it lacks",
     [](COMMAND& c, const char*, std::string&) {
         c.interpolate = true;
         return true;
     }},
    {0, "clamp", nullptr, no_argument,
     "with --power-model: price a step below the model's first point or above its last at that point's power",
     [](COMMAND& c, const char*, std::string&) {
         c.clamp = true;
         return true;
     }},
    {0, "tolerance", "KHZ", required_argument,
     "with --power-model: price a step the model lacks at its nearest point at most KHZ kHz away",
     [](COMMAND& c, const char* v, std::string& e) { return set_tolerance(c, v, e); }},
    {0, "voltage", "V", required_argument,
     "with --power-model: turn a power profile's currents (mA) into power (mW), mA times V",
     [](COMMAND& c, const char* v, std::string& e) { return set_voltage(c, v, e); }},
    {0, "energy-total", "STATE", required_argument,
     "with --prom and --power-model: add the run's energy (charge for currents) to counters kept in the file "
     "STATE, exported as ..._joules_total (_coulombs_total)",
     [](COMMAND& c, const char* v, std::string& e) {
         if (!c.energyTotal.empty() || *v == '\0') {
             e = c.energyTotal.empty() ? "--energy-total takes the state file to keep the counters in"
                                       : "--energy-total is given twice";
             return false;
         }
         c.energyTotal = v;
         return true;
     }},
    {0, "trace-cpu-tracks", nullptr, no_argument,
     "with --trace: add per-CPU frequency and idle tracks as ftrace text (systemTraceEvents), each CPU's time at "
     "each step that of the report",
     [](COMMAND& c, const char*, std::string&) {
         c.cpuTracks = true;
         return true;
     }},
};

// getopt_long gives back a row's letter, or for a row without one this
// number plus the row's index.
constexpr int firstRow = 256;

int row_code(const OPTION_ROW& row) {
    return row.letter != 0 ? row.letter : firstRow + static_cast<int>(&row - optionRows);
}

const OPTION_ROW* row_of_code(int code) {
    for (const OPTION_ROW& row : optionRows) {
        if (row_code(row) == code) {
            return &row;
        }
    }
    return nullptr;
}

// `text` in lines of at most `width` characters, broken at spaces, each
// after `indent` (the first line's indent is the caller's).
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width) {
    std::string out;
    std::size_t column = indent;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (column > indent && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

// The usage text, every line under 80 characters.
std::string usage_text() {
    constexpr std::size_t helpColumn = 27;
    constexpr std::size_t width = 79;
    std::string text =
        "Usage: tolvarin-report MODE [OPTION]... [FILE]\n"
        "       tolvarin-report --diff [OPTION]... OLD NEW\n"
        "Reads output saved from tolvarin (FILE, or standard input when FILE is\n"
        "missing or \"-\") and converts it. Options and files may come in any order.\n"
        "Modes, one of:\n";
    for (const OPTION_ROW& row : optionRows) {
        if (&row - optionRows == modeRows) {
            text += "Options:\n";
        }
        std::string name = row.letter != 0 ? std::string("  -") + row.letter + ", --" : std::string("      --");
        name += row.name;
        if (row.value != nullptr) {
            name += std::string("=") + row.value;
        }
        name.resize(std::max<std::size_t>(name.size() + 2, helpColumn), ' ');
        text += name + wrapped(row.help, helpColumn, width) + "\n";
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

// The command line through the C library's getopt_long: short options
// ("-j", "-o FILE", "-oFILE", "-jo FILE"), long ones with their value
// joined by "=" or apart ("--output FILE"; --svg's optional FILE only
// joined), any unambiguous prefix of a long option, "--" before a file that
// begins with "-". Files come back in their place among the options (the
// leading "-" of the option string), so options and files may be mixed and
// each --run knows which files stand before it. False, with `error` set,
// when it is not one mode.
bool parse_command(const std::vector<std::string>& args, COMMAND& command, std::string& error) {
    std::vector<option> options;
    std::string shortOptions = "-:";
    options.reserve(std::size(optionRows) + 1);
    for (const OPTION_ROW& row : optionRows) {
        options.push_back({row.name, row.argument, nullptr, row_code(row)});
        if (row.letter != 0) {
            shortOptions += row.letter;
            shortOptions += row.argument == required_argument ? ":" : "";
        }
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
    int code = 0;
    constexpr int file = 1;  // a file, in its place on the line
    while ((code = getopt_long(argc, argv.data(), shortOptions.c_str(), options.data(), nullptr)) != -1) {
        if (code == file) {
            command.files.emplace_back(optarg);
            continue;
        }
        if (code == '?' || code == ':') {
            // optopt holds the code of a known option used wrongly, the
            // letter of an unknown short one, and 0 for an unknown long one.
            // The word that went wrong tells a long option from a short one.
            const OPTION_ROW* row = row_of_code(optopt);
            const std::string word = argv[optind - 1];
            if (row != nullptr) {
                const std::string name = word.rfind("--", 0) == 0 || row->letter == 0 ? std::string("--") + row->name
                                                                                      : std::string("-") + row->letter;
                error = name + (code == ':' ? " takes a value" : " takes no value");
            } else {
                const std::string given = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : word;
                error = "unknown option \"" + given + "\"";
            }
            return false;
        }
        if (!row_of_code(code)->apply(command, optarg, error)) {
            return false;
        }
    }
    for (int i = optind; i < argc; ++i) {  // after "--"
        command.files.emplace_back(argv[i]);
    }
    if (command.mode == MODE::none) {
        error = command.files.empty() ? "no mode given" : "no mode given before \"" + command.files.front() + "\"";
        return false;
    }
    return command.mode == MODE::help || bind_runs(command, error);
}

// An output that would replace one of the inputs (a saved report or the
// power model) is refused before anything is read: by name, and by device
// and inode, so another name of the same file (a hard link, "./run.txt",
// standard input redirected from it) is caught too.
bool output_is_input(const std::string& output, const std::vector<std::string>& inputs, std::string& error) {
    struct stat target {};
    const bool exists = ::fstatat(AT_FDCWD, output.c_str(), &target, 0) == 0;
    for (const std::string& input : inputs) {
        bool same = input == output;
        if (!same && exists) {
            struct stat read {};
            if (input == "-") {
                same = ::fstat(STDIN_FILENO, &read) == 0;
            } else {
                // O_PATH: no read, so a FIFO does not block and a device
                // is not touched.
                const int fd = ::open(input.c_str(), O_PATH | O_CLOEXEC);
                same = fd >= 0 && ::fstat(fd, &read) == 0;
                if (fd >= 0) {
                    ::close(fd);
                }
            }
            same = same && read.st_dev == target.st_dev && read.st_ino == target.st_ino;
        }
        if (same) {
            error = "the output " + output + " is " +
                    (input == "-"      ? std::string("standard input")
                     : input == output ? "the input " + input
                                       : "the input " + input + " (the same file)") +
                    "; nothing is written";
            return true;
        }
    }
    return false;
}

// Standard input from a terminal waits for the user: say so once.
void note_terminal_input(const std::vector<std::string>& files) {
    const bool readsStandardInput = files.empty() || std::find(files.begin(), files.end(), "-") != files.end();
    if (readsStandardInput && ::isatty(STDIN_FILENO) == 1) {
        std::fputs("tolvarin-report: reading a report from the terminal; end it with Ctrl-D\n", stderr);
        std::fflush(stderr);
    }
}

// --fit: every run of the log, the model fitted to them written whole to -o's
// file or standard output, the fit's quality to standard error.
CLI_RESULT fit_mode(const COMMAND& command) {
    std::string error;
    if (command.files.size() > 1) {
        return usage_failure("--fit reads one file");
    }
    if (!command.powerModel.empty() || command.interpolate || command.clamp || command.toleranceKhz ||
        !command.energyTotal.empty()) {
        return usage_failure(
            "--fit makes a power model; it takes no --power-model, --interpolate, --clamp, "
            "--tolerance or --energy-total");
    }
    if (!command.runs.empty() && command.runs.front() != 0) {
        return usage_failure("--run goes with --svg and --diff; --fit fits every run");
    }
    const std::string path = command.files.empty() ? "-" : command.files.front();
    const bool toFile = !command.output.empty() && command.output != "-";
    if (toFile && output_is_input(command.output, {path}, error)) {
        return failure(error);
    }
    OUTPUT_FILE output;
    if (toFile && !output.begin(command.output, error)) {
        return failure(error);
    }
    note_terminal_input(command.files);
    const POWER none;
    LOG_FILE log;
    std::vector<SAVED_RUN> runs;
    std::optional<SAVED_RUN> kept;
    std::size_t count = 0;
    if (!read_log(path, 0, none, log, error) ||
        !read_runs(log, kept, count, error, [&](const SAVED_RUN& run, std::size_t) { runs.push_back(run); })) {
        return failure(error);
    }
    FIT_OPTIONS options;
    options.sensor = command.fitSensor;
    options.voltage = command.voltage;
    options.csv = command.fitCsv;
    FIT_RESULT fitted;
    if (!fit_power_model(runs, options, fitted, error)) {
        return failure(log.name + ": " + error);
    }
    if (toFile) {
        if (!output.write(fitted.model, error) || !output.finish(error)) {
            return failure(error);
        }
        fitted.model.clear();
    }
    return {exitOk, std::move(fitted.model), log_note(log) + fitted.report};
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
    if (mode == MODE::fit) {
        return fit_mode(command);
    }
    if (!command.fitSensor.empty()) {
        return usage_failure("--fit-sensor goes with --fit");
    }
    if (command.powerModel.empty()) {
        const char* pricing = command.interpolate    ? "--interpolate"
                              : command.clamp        ? "--clamp"
                              : command.toleranceKhz ? "--tolerance"
                              : command.voltage      ? "--voltage"
                                                     : nullptr;
        if (pricing != nullptr) {
            return usage_failure(std::string(pricing) + " needs --power-model");
        }
    }
    if (!command.energyTotal.empty() && mode != MODE::prom) {
        return usage_failure("--energy-total goes with --prom");
    }
    if (!command.energyTotal.empty() && command.powerModel.empty()) {
        return usage_failure("--energy-total needs --power-model");
    }
    if (command.cpuTracks && mode != MODE::trace) {
        return usage_failure("--trace-cpu-tracks goes with --trace");
    }
    const std::string& modeName = command.modeName;
    if (mode == MODE::diff) {
        if (files.size() != 2) {
            return usage_failure("--diff takes two files, OLD and NEW");
        }
        if (files[0] == "-" && files[1] == "-") {
            return usage_failure("--diff can read only one of its files from standard input");
        }
    } else if (files.size() > 1) {
        return usage_failure(modeName + " reads one file");
    }
    const std::string path = files.empty() ? "-" : files.front();
    const std::size_t run = files.empty() ? command.inputRun : command.runs.front();
    if (mode != MODE::svg && mode != MODE::diff && run != 0) {
        return usage_failure("--run goes with --svg and --diff; " + modeName + " converts every run");
    }

    const bool toFile = !command.output.empty() && command.output != "-";
    std::vector<std::string> inputs = files.empty() ? std::vector<std::string>{"-"} : files;
    if (!command.powerModel.empty()) {
        inputs.push_back(command.powerModel);
    }
    // The state is rewritten: it is no output of the mode, but must not be an
    // input either, nor the output.
    if (!command.energyTotal.empty()) {
        if (output_is_input(command.energyTotal, inputs, error)) {
            return failure(error);
        }
        if (toFile && output_is_input(command.output, {command.energyTotal}, error)) {
            return failure(error);
        }
    }
    if (toFile && output_is_input(command.output, inputs, error)) {
        return failure(error);
    }
    std::optional<POWER_TABLE> table;
    if (!command.powerModel.empty() && !(table = load_power_model(command.powerModel, error))) {
        return failure(error);
    }
    if (table && command.voltage && !is_current_unit(table->unit)) {
        return usage_failure("--voltage turns currents into power, but the " + table->kind + " " +
                             model_text::printable(table->source) + " gives " + table->unit);
    }
    const POWER power{table ? &*table : nullptr, command.interpolate, command.clamp, command.toleranceKhz,
                      command.voltage};
    // The file is begun before the input is read, so a target the writer
    // refuses is named at once; it is put in place only once whole.
    OUTPUT_FILE output;
    if (toFile && !output.begin(command.output, error)) {
        return failure(error);
    }
    // The whole output of --svg and --diff, to the file or standard output.
    const auto done = [&](std::string&& text, std::string&& note) -> CLI_RESULT {
        if (toFile) {
            if (!output.write(text, error) || !output.finish(error)) {
                return failure(error);
            }
            text.clear();
        }
        return {exitOk, std::move(text), std::move(note)};
    };
    note_terminal_input(files);

    if (mode == MODE::diff) {
        LOG_FILE before;
        LOG_FILE after;
        std::string text;
        if (!read_log(files[0], command.runs[0], power, before, error) ||
            !read_log(files[1], command.runs[1], power, after, error) || !diff_of_logs(before, after, text, error)) {
            return failure(error);
        }
        return done(std::move(text), log_note(before) + log_note(after));
    }
    if (mode == MODE::svg) {
        LOG_FILE log;
        std::string chart;
        if (!read_log(path, run, power, log, error) || !chart_of_log(log, chart, error)) {
            return failure(error);
        }
        return done(std::move(chart), log_note(log));
    }
    if (mode == MODE::prom || mode == MODE::trace) {
        LOG_FILE log;
        std::string text;
        std::string energyNote;
        const PROM_MORE energy = [&](const SAVED_RUN& picked, std::string& out, std::string& problem) {
            return add_energy_total(picked, command.energyTotal, out, energyNote, problem);
        };
        if (!read_log(path, run, power, log, error) ||
            !(mode == MODE::prom ? prom_of_log(log, text, error, command.energyTotal.empty() ? PROM_MORE{} : energy)
                                 : trace_of_log(log, text, error, command.cpuTracks))) {
            return failure(error);
        }
        return done(std::move(text), log_note(log) + energyNote);
    }

    // --json, --csv and --text go out run by run: to the file's temporary
    // copy, or to the caller's sink.
    std::string writeError;
    const OUTPUT_SINK toOutput = [&](std::string_view piece) { return output.write(piece, writeError); };
    std::string note;
    const FORMAT format = mode == MODE::json ? FORMAT::json : mode == MODE::csv ? FORMAT::csv : FORMAT::text;
    std::optional<std::string> out = convert(path, format, power, toFile ? toOutput : sink, note, error);
    if (!out) {
        return failure(writeError.empty() ? error : writeError);
    }
    if (toFile && !output.finish(error)) {
        return failure(error);
    }
    return {exitOk, std::move(*out), note};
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

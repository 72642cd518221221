#include "run/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model/records.h"
#include "parsers/parsers.h"
#include "run/help_text.h"
#include "version.h"

namespace {

constexpr int defaultWindow = 60;
// The long options of the sections, which have no short one: the first
// section's is firstSectionOption, and so on in the list's order.
constexpr int firstSectionOption = 256;

// getopt_long's table: the options of the modes, one per section, and the
// zero entry that ends it.
constexpr std::size_t modeOptions = 4;
using LONG_OPTIONS = std::array<option, modeOptions + sectionList.size() + 1>;

LONG_OPTIONS long_options() {
    LONG_OPTIONS options{{{"help", no_argument, nullptr, 'h'},
                          {"version", no_argument, nullptr, 'V'},
                          {"output", required_argument, nullptr, 'o'},
                          {"exec", required_argument, nullptr, 'e'}}};
    for (std::size_t k = 0; k < sectionList.size(); ++k) {
        options[modeOptions + k] = {sectionList[k]->option, no_argument, nullptr,
                                    firstSectionOption + static_cast<int>(k)};
    }
    return options;
}

}  // namespace

void usage_help(const char* functionName) {
    if (functionName == nullptr) {
        return;
    }
    std::printf("--------------------------------\n");
    std::printf("%s Usage is :\n", functionName);
    std::printf("tolvarin -t 60\n");
}

namespace {

// -h and --help: the usage text, then every option and mode, one line each.
void print_help(const char* functionName) {
    usage_help(functionName);
    std::fwrite(helpOptions.data(), 1, helpOptions.size(), stdout);
}

// The word at fault on standard error; standard output keeps what it has
// always said (the usage text). Standard output is flushed first, so a log
// that takes both keeps their order.
void say_refused(int option, const char* word) {
    std::fflush(stdout);
    if (option == ':') {
        std::fprintf(stderr, "tolvarin: option %s needs a value\n", word);
    } else {
        std::fprintf(stderr, "tolvarin: unknown option %s\n", word);
    }
}

// Words that are not options, which getopt moves to the end: a command
// meant for -e, most often. Named, and passed over.
void say_ignored(int argc, char** argv, int first) {
    if (first >= argc) {
        return;
    }
    std::fflush(stdout);
    std::fputs("tolvarin: ignoring \"", stderr);
    for (int k = first; k < argc; ++k) {
        std::fprintf(stderr, "%s%s", k > first ? " " : "", argv[k]);
    }
    std::fputs("\": to measure a command, use -e\n", stderr);
}

}  // namespace

bool convert_window(const char* text, int& seconds) {
    // The kernel-file number reader converts as atoi would (leading white
    // space, a sign, the digits up to the first other character) and
    // saturates where atoi's result would be undefined. No digits at all read
    // as 0.
    TEXT_CURSOR cursor{text, text + std::strlen(text)};
    std::int64_t value = 0;
    if (scan_int64(cursor, value, 0) != SCAN_RESULT::converted) {
        value = 0;
    }
    if (value < 0 || value > INT_MAX) {
        return false;
    }
    seconds = static_cast<int>(value);
    return true;
}

RUN_OPTIONS runOptions{};

bool convert_count(const char* text, int& count) {
    // Digits only: a count is new, so unlike the window it has no atoi
    // reading to keep, and a typo must not turn into 0, "until interrupted".
    long long value = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        if (value > INT_MAX) {
            return false;
        }
    }
    if (at == text || *at != '\0') {
        return false;
    }
    count = static_cast<int>(value);
    return true;
}

COMMAND_LINE parse_command_line(int argc, char** argv) {
    const char* const name = argc > 0 ? argv[0] : nullptr;
    const char* window = nullptr;
    const char* count = nullptr;
    runOptions = RUN_OPTIONS{};
    // -h and --help (or a prefix of it, as getopt_long allows) ask for the
    // usage text, -V and --version for the version; everything else but the
    // options below is refused with the usage text.
    static const LONG_OPTIONS longOptions = long_options();
    opterr = 0;  // getopt's own diagnostics would name the program by argv[0]
    optind = 0;  // full rescan, so the parser can be run more than once
    int option = 0;
    // The leading ':' tells a missing value (':') from an unknown option ('?').
    while ((option = getopt_long(argc, argv, ":t:hVo:e:n:", longOptions.data(), nullptr)) != -1) {
        if (option == 'h') {
            print_help(name);
            return COMMAND_LINE::help;
        }
        if (option == 'V') {
            std::printf("tolvarin %s\n", tolvarinVersion);
            return COMMAND_LINE::help;
        }
        if (option == 'e') {
            // The command is its name, optarg, and every argument after it,
            // none of them read as options here. The name is the element
            // before optind, or its tail ("-emake", "--exec=make").
            argv[optind - 1] = optarg;
            runOptions.command = argv + optind - 1;
            break;
        }
        if (option == 'n') {
            count = optarg;  // a later -n replaces an earlier one
            continue;
        }
        if (option >= firstSectionOption && option < firstSectionOption + static_cast<int>(sectionList.size())) {
            runOptions.sections[static_cast<std::size_t>(option - firstSectionOption)] = true;
            continue;
        }
        if (option == 'o') {
            runOptions.output = optarg;  // a later -o replaces an earlier one
            continue;
        }
        if (option != 't') {
            // A long option by its name ("--output", "--bogus"), a short one
            // by its letter, also inside a cluster ("-tx" with no value).
            const char* const word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            std::array<char, 64> shown{};
            if (word[0] == '-' && word[1] == '-') {
                std::snprintf(shown.data(), shown.size(), "%.*s", static_cast<int>(std::strcspn(word, "=")), word);
            } else {
                std::snprintf(shown.data(), shown.size(), "-%c", optopt != 0 ? optopt : '?');
            }
            usage_help(name);
            say_refused(option, shown.data());
            return COMMAND_LINE::stop;
        }
        window = optarg;  // a later -t replaces an earlier one
    }
    if (runOptions.command != nullptr) {
        if (window != nullptr) {
            // The command's lifetime is the window.
            std::printf("-t cannot be used with -e\n");
            usage_help(name);
            return COMMAND_LINE::stop;
        }
        if (count != nullptr) {
            std::printf("-n cannot be used with -e\n");
            usage_help(name);
            return COMMAND_LINE::stop;
        }
        return COMMAND_LINE::run;
    }
    say_ignored(argc, argv, optind);
    if (window == nullptr) {
        std::printf("lost -t parameter\n");
        usage_help(name);
        return COMMAND_LINE::stop;
    }
    int seconds = 0;
    if (!convert_window(window, seconds)) {
        // A negative window would sleep for years as an unsigned count, and
        // one past INT_MAX has no defined conversion: refuse both.
        std::printf("invalid -t parameter\n");
        usage_help(name);
        return COMMAND_LINE::stop;
    }
    if (count != nullptr) {
        if (!convert_count(count, runOptions.windows)) {
            std::printf("invalid -n parameter\n");
            usage_help(name);
            return COMMAND_LINE::stop;
        }
        runOptions.series = true;
    }
    testTime = seconds == 0 ? defaultWindow : seconds;
    return COMMAND_LINE::run;
}

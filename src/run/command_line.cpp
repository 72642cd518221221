#include "run/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>

#include "model/records.h"

namespace {

constexpr int defaultWindow = 60;

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

void usage_help(const char* functionName) {
    if (functionName == nullptr) {
        return;
    }
    std::printf("--------------------------------\n");
    std::printf("%s Usage is :\n", functionName);
    std::printf("tolvarin -t 60\n");
}

bool convert_window(const char* text, int& seconds) {
    while (is_space(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    // Saturate just above INT_MAX: any longer run of digits is out of range
    // however it continues, and leading zeros cost nothing.
    constexpr std::int64_t beyond = static_cast<std::int64_t>(INT_MAX) + 1;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > beyond) {
            value = beyond;
        }
    }
    if (value > INT_MAX || (negative && value != 0)) {
        return false;
    }
    seconds = static_cast<int>(value);
    return true;
}

COMMAND_LINE parse_command_line(int argc, char** argv) {
    const char* const name = argc > 0 ? argv[0] : nullptr;
    const char* window = nullptr;
    // -h and --help (or a prefix of it, as getopt_long allows) ask for the
    // usage text; everything else but -t is refused with it.
    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    opterr = 0;  // no diagnostics of getopt's own: the usage text says it all
    optind = 0;  // full rescan, so the parser can be run more than once
    int option = 0;
    while ((option = getopt_long(argc, argv, "t:h", longOptions, nullptr)) != -1) {
        if (option == 'h') {
            usage_help(name);
            return COMMAND_LINE::help;
        }
        if (option != 't') {
            usage_help(name);
            return COMMAND_LINE::stop;
        }
        window = optarg;  // a later -t replaces an earlier one
    }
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
    testTime = seconds == 0 ? defaultWindow : seconds;
    return COMMAND_LINE::run;
}

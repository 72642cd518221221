// The command line of tolvarin-report, apart from the process, so tests can
// run it: nothing is handed out unless the whole input parses.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/power/power.h"
#include "companion/reading/reading.h"

namespace tolvarin_report {

inline constexpr int exitOk = 0;
inline constexpr int exitError = 2;

struct CLI_RESULT {
    int status = exitOk;
    std::string out;  // standard output not handed to a sink; empty on error
    std::string err;  // standard error
};

// `args` without the program name. Reads the named files, "-" or no file
// meaning standard input (from a terminal, after a note written straight to
// standard error). With -o FILE every mode's output goes to FILE through
// OUTPUT_FILE (outputs/outputs.h), whole or not at all; otherwise it is
// handed out as standard output.
// Takes the output of --json, --csv and --text in pieces as it is made,
// only once the whole input has parsed; false when it cannot be written.
using OUTPUT_SINK = std::function<bool(std::string_view)>;

// `sink`, when given, takes that output in place of CLI_RESULT::out, unless
// it goes to -o's file.
CLI_RESULT run_cli(const std::vector<std::string>& args, const OUTPUT_SINK& sink = {});

enum class FORMAT { json, csv, text };

// The whole output of --json, --csv or --text for the log at `path`, or,
// with a sink, the output handed to it run by run (see run_cli); `note`
// says what was passed over.
std::optional<std::string> convert(const std::string& path, FORMAT format, const POWER& power, const OUTPUT_SINK& sink,
                                   std::string& note, std::string& error);

}  // namespace tolvarin_report

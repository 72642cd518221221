// The command line of tolvarin-report, apart from the process, so tests can
// run it: every output is built in memory and handed out only on success.
#pragma once

#include <string>
#include <vector>

namespace tolvarin_report {

inline constexpr int exitOk = 0;
inline constexpr int exitError = 2;

struct CLI_RESULT {
    int status = exitOk;
    std::string out;  // standard output, whole; empty on error
    std::string err;  // standard error
};

// `args` without the program name. Reads the named files, "-" or no file
// meaning standard input; --svg writes its file (via a temporary file and a
// rename, so a failed run leaves no partial chart).
CLI_RESULT run_cli(const std::vector<std::string>& args);

}  // namespace tolvarin_report

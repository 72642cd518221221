/*
 * Runs the command line through run_cli, which can write pieces to standard output as it goes,
 * then prints the remaining output and errors and returns the status.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "companion/cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Long logs are written run by run, not collected whole first.
    const auto sink = [](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    };
    const tolvarin_report::CLI_RESULT result = tolvarin_report::run_cli(args, sink);
    const bool written = std::fwrite(result.out.data(), 1, result.out.size(), stdout) == result.out.size();
    // Output is buffered, so a failed write may show only at the flush.
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("tolvarin-report: cannot write standard output\n", stderr);
        return tolvarin_report::exitError;
    }
    std::fputs(result.err.c_str(), stderr);
    return result.status;
}

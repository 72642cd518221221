#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "companion/cli/cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The reason the first write to standard output failed, kept before any
    // later call can change errno.
    int writeError = 0;
    const auto keep_error = [&writeError] {
        if (writeError == 0) {
            writeError = errno != 0 ? errno : EIO;
        }
    };
    // Long logs are written run by run, not collected whole first.
    const auto sink = [&keep_error](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) {
            return true;
        }
        keep_error();
        return false;
    };
    const tolvarin_report::CLI_RESULT result = tolvarin_report::run_cli(args, sink);
    const bool written = sink(result.out);
    if (std::fflush(stdout) != 0) {
        keep_error();
    }
    if (!written || writeError != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "tolvarin-report: cannot write standard output: %s\n",
                     std::strerror(writeError != 0 ? writeError : EIO));
        return tolvarin_report::exitError;
    }
    std::fputs(result.err.c_str(), stderr);
    return result.status;
}

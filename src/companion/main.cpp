#include <cstdio>
#include <string>
#include <vector>

#include "companion/cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tolvarin_report::CLI_RESULT result = tolvarin_report::run_cli(args);
    if (!result.out.empty() && (std::fwrite(result.out.data(), 1, result.out.size(), stdout) != result.out.size() ||
                                std::fflush(stdout) != 0)) {
        std::fputs("tolvarin-report: cannot write standard output\n", stderr);
        return tolvarin_report::exitError;
    }
    std::fputs(result.err.c_str(), stderr);
    return result.status;
}

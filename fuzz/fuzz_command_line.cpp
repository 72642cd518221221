// parse_command_line with an argv built from the input: the bytes split on
// NUL into arguments after a fixed invocation name.
//
// Standard output goes into a memory file, so what the parser printed can be
// compared with the only texts it may print. The reference below models the
// GNU getopt_long rules for the option string "t:hV" and the long options
// "help" and "version" (non-options are passed over and may stand anywhere, "--" ends the
// options, options may be grouped, the value of -t is the rest of its
// argument or else the next argument whatever it holds, a long option may be
// shortened to any prefix and takes no "=value") and converts the last value
// with strtoll, so both the outcome and testTime are predicted for every argv.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "model/records.h"
#include "run/command_line.h"
#include "version.h"

namespace {

constexpr std::size_t maxArguments = 64;
constexpr const char* invocation = "tolvarin";
constexpr const char* usage = "--------------------------------\ntolvarin Usage is :\ntolvarin -t 60\n";

enum class OUTCOME { usage, help, version, lost, invalid, run };

struct EXPECTED {
    OUTCOME outcome;
    int window;
};

EXPECTED reference(const std::vector<std::string>& args) {
    bool given = false;
    std::string last;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            continue;  // not an option
        }
        if (a[1] == '-') {
            const std::string longName = a.substr(2);
            const bool plain = longName.find('=') == std::string::npos;
            if (plain && std::string("help").starts_with(longName)) {
                return {OUTCOME::help, 0};
            }
            return {plain && std::string("version").starts_with(longName) ? OUTCOME::version : OUTCOME::usage, 0};
        }
        for (std::size_t j = 1; j < a.size(); ++j) {
            if (a[j] == 'h') {
                return {OUTCOME::help, 0};
            }
            if (a[j] == 'V') {
                return {OUTCOME::version, 0};
            }
            if (a[j] != 't') {
                return {OUTCOME::usage, 0};
            }
            if (j + 1 < a.size()) {
                last = a.substr(j + 1);  // "-t5": the rest of the argument
            } else if (i + 1 < args.size()) {
                last = args[++i];  // "-t 5", even when "5" begins with '-'
            } else {
                return {OUTCOME::usage, 0};
            }
            given = true;
            break;
        }
    }
    if (!given) {
        return {OUTCOME::lost, 0};
    }
    errno = 0;
    const long long value = std::strtoll(last.c_str(), nullptr, 10);
    if (errno == ERANGE || value < 0 || value > INT_MAX) {
        return {OUTCOME::invalid, 0};
    }
    return {OUTCOME::run, value == 0 ? 60 : static_cast<int>(value)};
}

std::string captured() {
    std::fflush(stdout);
    std::string text;
    char chunk[4096];
    off_t at = 0;
    for (ssize_t got; (got = pread(STDOUT_FILENO, chunk, sizeof chunk, at)) > 0; at += got) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

void clear_capture() {
    std::fflush(stdout);
    FUZZ_CHECK(ftruncate(STDOUT_FILENO, 0) == 0);
    FUZZ_CHECK(lseek(STDOUT_FILENO, 0, SEEK_SET) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libFuzzer reports on standard error; standard output is ours.
    const int memory = memfd_create("tolvarin-stdout", 0);
    FUZZ_CHECK(memory >= 0);
    FUZZ_CHECK(dup2(memory, STDOUT_FILENO) == STDOUT_FILENO);
    close(memory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{invocation};
    std::size_t from = 0;
    for (std::size_t i = 0; i <= size && args.size() <= maxArguments; ++i) {
        if (i == size || data[i] == 0) {
            if (i > 0 || size > 0) {
                args.emplace_back(reinterpret_cast<const char*>(data) + from, i - from);
            }
            from = i + 1;
        }
    }
    const EXPECTED expected = reference(args);

    // getopt may reorder argv, so it gets its own array of pointers.
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (std::string& a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    clear_capture();
    testTime = -12345;
    const COMMAND_LINE result = parse_command_line(static_cast<int>(args.size()), argv.data());
    const std::string out = captured();

    switch (expected.outcome) {
    case OUTCOME::run:
        FUZZ_CHECK(result == COMMAND_LINE::run);
        FUZZ_CHECK(out.empty());
        FUZZ_CHECK(testTime >= 1 && testTime <= INT_MAX);
        FUZZ_CHECK(testTime == expected.window);
        break;
    case OUTCOME::usage:
        FUZZ_CHECK(result == COMMAND_LINE::stop);
        FUZZ_CHECK(out == usage);
        break;
    case OUTCOME::help:
        FUZZ_CHECK(result == COMMAND_LINE::help);
        FUZZ_CHECK(out == usage);
        break;
    case OUTCOME::version:
        FUZZ_CHECK(result == COMMAND_LINE::help);
        FUZZ_CHECK(out == std::string("tolvarin ") + tolvarinVersion + "\n");
        break;
    case OUTCOME::lost:
        FUZZ_CHECK(result == COMMAND_LINE::stop);
        FUZZ_CHECK(out == std::string("lost -t parameter\n") + usage);
        break;
    case OUTCOME::invalid:
        FUZZ_CHECK(result == COMMAND_LINE::stop);
        FUZZ_CHECK(out == std::string("invalid -t parameter\n") + usage);
        break;
    }
    if (result != COMMAND_LINE::run) {
        // A run that ends at the command line sets no window.
        FUZZ_CHECK(testTime == -12345);
    }
    return 0;
}

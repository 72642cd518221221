// parse_command_line with an argv built from the input: the bytes split on
// NUL into arguments after a fixed invocation name.
//
// Standard output goes into a memory file, so what the parser printed can be
// compared with the only texts it may print. The reference below models the
// GNU getopt_long rules for the option string "t:hVo:e:n:" and the long options
// "help", "version", "output", "exec" and each section's ("idle", "limits", ...,
// from the list of sections) (non-options are passed over and may
// stand anywhere, "--" ends the options, options may be grouped, the value of
// an option that takes one is the rest of its argument or else the next
// argument whatever it holds, a long option may be shortened to any prefix and
// only "output" and "exec" take "=value"), stops at -e, whose value and every
// argument after it are the command, and converts the last -t value with
// strtoll and the last -n value as digits only, so the outcome, testTime, the
// count of windows, the output file and the command are predicted for every
// argv.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "model/records.h"
#include "run/command_line.h"
#include "sections/sections.h"
#include "version.h"

namespace {

constexpr std::size_t maxArguments = 64;
constexpr const char* invocation = "tolvarin";
constexpr const char* usage = "--------------------------------\ntolvarin Usage is :\ntolvarin -t 60\n";

enum class OUTCOME { usage, help, version, lost, invalid, invalidCount, windowWithCommand, countWithCommand, run };

struct EXPECTED {
    OUTCOME outcome;
    int window;
    std::string output;                // the last -o value, "" without
    std::vector<std::string> command;  // -e and what follows it, empty without
    int windows = -1;                  // -n, or -1 without
};

// The long options without a short form, the sections' (--idle, --limits,
// ... from sections/sections.h), marked by a byte no short option is.
constexpr char sectionMark = '\x01';

// The long option a "--name" or "--name=value" argument stands for, as
// getopt_long finds it: the one named exactly `name`, else the only one whose
// name starts with `name`; 0 when none does or several do (an ambiguous
// prefix, which getopt_long refuses).
char long_option(const std::string& name) {
    std::vector<std::pair<std::string, char>> options = {
        {"help", 'h'}, {"version", 'V'}, {"output", 'o'}, {"exec", 'e'}};
    for (const SECTION* section : sectionList) {
        options.emplace_back(section->option, sectionMark);
    }
    char found = 0;
    int matches = 0;
    for (const auto& [full, letter] : options) {
        if (full == name) {
            return letter;
        }
        if (!name.empty() && full.starts_with(name)) {
            found = letter;
            ++matches;
        }
    }
    return matches == 1 ? found : '\0';
}

EXPECTED reference(const std::vector<std::string>& args) {
    bool given = false;
    std::string last;
    bool counted = false;
    std::string count;
    EXPECTED expected{OUTCOME::run, 0, "", {}};
    // The value of an option that takes one: the rest of its argument, or
    // else the next argument whatever it holds; false when there is none.
    const auto value = [&](const std::string& rest, std::size_t& i, std::string& into) {
        if (!rest.empty()) {
            into = rest;
            return true;
        }
        if (i + 1 < args.size()) {
            into = args[++i];
            return true;
        }
        return false;
    };
    // What an option does; false when it ends the parse with `expected` set.
    const auto take = [&](char letter, const std::string& rest, std::size_t& i) {
        std::string text;
        switch (letter) {
        case 'h':
            expected.outcome = OUTCOME::help;
            return false;
        case 'V':
            expected.outcome = OUTCOME::version;
            return false;
        case sectionMark:
            return true;  // a section after the report; nothing to predict here
        case 't':
        case 'o':
        case 'e':
        case 'n':
            if (!value(rest, i, text)) {
                expected.outcome = OUTCOME::usage;
                return false;
            }
            break;
        default:
            expected.outcome = OUTCOME::usage;
            return false;
        }
        if (letter == 't') {
            last = text;
            given = true;
        } else if (letter == 'n') {
            count = text;
            counted = true;
        } else if (letter == 'o') {
            expected.output = text;
        } else {
            expected.command.push_back(text);
            expected.command.insert(expected.command.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                    args.end());
        }
        return true;
    };
    for (std::size_t i = 1; i < args.size() && expected.command.empty(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            continue;  // not an option
        }
        if (a[1] == '-') {
            const std::size_t equals = a.find('=');
            const char letter = long_option(a.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
            const bool takesValue = letter == 'o' || letter == 'e';
            if (equals != std::string::npos && !takesValue) {
                return {OUTCOME::usage, 0, "", {}};  // --help=1: no value allowed
            }
            if (equals != std::string::npos && equals + 1 == a.size()) {
                // "--output=": an empty value, which is a value.
                if (letter == 'e') {
                    expected.command = {""};
                    expected.command.insert(expected.command.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                            args.end());
                    continue;
                }
                expected.output = "";
                continue;
            }
            if (!take(letter, equals == std::string::npos ? "" : a.substr(equals + 1), i)) {
                return expected;
            }
            continue;
        }
        for (std::size_t j = 1; j < a.size(); ++j) {
            const char letter = a[j];
            if (letter == sectionMark) {
                return {OUTCOME::usage, 0, "", {}};  // not a short option
            }
            if (letter == 't' || letter == 'o' || letter == 'e' || letter == 'n') {
                if (!take(letter, a.substr(j + 1), i)) {
                    return expected;
                }
                break;
            }
            if (!take(letter, "", i)) {
                return expected;
            }
        }
    }
    if (!expected.command.empty()) {
        expected.outcome = given ? OUTCOME::windowWithCommand : counted ? OUTCOME::countWithCommand : OUTCOME::run;
        return expected;
    }
    if (!given) {
        return {OUTCOME::lost, 0, "", {}};
    }
    errno = 0;
    const long long window = std::strtoll(last.c_str(), nullptr, 10);
    if (errno == ERANGE || window < 0 || window > INT_MAX) {
        return {OUTCOME::invalid, 0, "", {}};
    }
    expected.window = window == 0 ? 60 : static_cast<int>(window);
    if (counted) {
        // Digits only, at most INT_MAX.
        const bool digits = !count.empty() && count.find_first_not_of("0123456789") == std::string::npos;
        const std::size_t significant = count.find_first_not_of('0');
        const std::string value = significant == std::string::npos ? "0" : count.substr(significant);
        if (!digits || value.size() > 10 || std::stoll(value) > INT_MAX) {
            return {OUTCOME::invalidCount, 0, "", {}};
        }
        expected.windows = static_cast<int>(std::stoll(value));
    }
    return expected;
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
    case OUTCOME::run: {
        FUZZ_CHECK(result == COMMAND_LINE::run);
        FUZZ_CHECK(out.empty());
        FUZZ_CHECK(expected.output == (runOptions.output == nullptr ? "" : runOptions.output));
        std::vector<std::string> command;
        for (char** arg = runOptions.command; arg != nullptr && *arg != nullptr; ++arg) {
            command.emplace_back(*arg);
        }
        FUZZ_CHECK(command == expected.command);
        FUZZ_CHECK(runOptions.series == (expected.windows >= 0));
        FUZZ_CHECK(!runOptions.series || runOptions.windows == expected.windows);
        if (command.empty()) {
            FUZZ_CHECK(testTime >= 1 && testTime <= INT_MAX);
            FUZZ_CHECK(testTime == expected.window);
        } else {
            FUZZ_CHECK(testTime == -12345);  // the window is the command's
        }
        break;
    }
    case OUTCOME::invalidCount:
        FUZZ_CHECK(result == COMMAND_LINE::stop);
        FUZZ_CHECK(out == std::string("invalid -n parameter\n") + usage);
        break;
    case OUTCOME::countWithCommand:
        FUZZ_CHECK(result == COMMAND_LINE::stop);
        FUZZ_CHECK(out == std::string("-n cannot be used with -e\n") + usage);
        break;
    case OUTCOME::windowWithCommand:
        FUZZ_CHECK(result == COMMAND_LINE::stop);
        FUZZ_CHECK(out == std::string("-t cannot be used with -e\n") + usage);
        break;
    case OUTCOME::usage:
        FUZZ_CHECK(result == COMMAND_LINE::stop);
        FUZZ_CHECK(out == usage);
        break;
    case OUTCOME::help:
        // The usage text, unchanged, then the lines that list the options.
        FUZZ_CHECK(result == COMMAND_LINE::help);
        FUZZ_CHECK(out.rfind(usage, 0) == 0 &&
                   out.find("\n  -h, --help ", std::strlen(usage) - 1) != std::string::npos);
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
    if (result != COMMAND_LINE::run || !expected.command.empty()) {
        // A run that ends at the command line sets no window.
        FUZZ_CHECK(testTime == -12345);
    }
    return 0;
}

#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/records.h"

namespace {

const std::string usage =
    "--------------------------------\n"
    "tolvarin Usage is :\n"
    "tolvarin -t 60\n";

struct CommandLineCase {
    std::vector<std::string> args;  // after argv[0]
    COMMAND_LINE result;
    int window;  // testTime when the run goes on
    std::string output;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Parses) {
    const CommandLineCase& c = GetParam();
    reset_run_state();
    std::vector<std::string> storage{"tolvarin"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    COMMAND_LINE result{};
    const std::string output =
        captured_stdout([&] { result = parse_command_line(static_cast<int>(storage.size()), argv.data()); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, c.output);
    if (c.result == COMMAND_LINE::run) {
        EXPECT_EQ(testTime, c.window);
    }
}

const auto run = COMMAND_LINE::run;
const auto stop = COMMAND_LINE::stop;
const auto help = COMMAND_LINE::help;

const CommandLineCase commandLineCases[] = {
    CommandLineCase{{"-t", "10"}, run, 10, ""}, CommandLineCase{{"-t10"}, run, 10, ""},
    CommandLineCase{{"-t", "0"}, run, 60, ""}, CommandLineCase{{"-t", "-0"}, run, 60, ""},
    CommandLineCase{{"-t", "abc"}, run, 60, ""}, CommandLineCase{{"-t", ""}, run, 60, ""},
    CommandLineCase{{"-t", "5x"}, run, 5, ""}, CommandLineCase{{"-t", " \t+007"}, run, 7, ""},
    CommandLineCase{{"-t", "0000000000000000000000003"}, run, 3, ""},
    CommandLineCase{{"-t", "2147483647"}, run, 2147483647, ""}, CommandLineCase{{"-t", "3", "-t", "7"}, run, 7, ""},
    CommandLineCase{{"stray", "-t", "4", "words"}, run, 4, ""},
    // The value of -t is simply the next argument.
    CommandLineCase{{"-t", "-x"}, run, 60, ""}, CommandLineCase{{}, stop, 0, "lost -t parameter\n" + usage},
    CommandLineCase{{"words"}, stop, 0, "lost -t parameter\n" + usage}, CommandLineCase{{"-t"}, stop, 0, usage},
    CommandLineCase{{"-x"}, stop, 0, usage}, CommandLineCase{{"-t", "5", "-x"}, stop, 0, usage},
    CommandLineCase{{"-x", "-t", "-5"}, stop, 0, usage},
    CommandLineCase{{"-t", "-5"}, stop, 0, "invalid -t parameter\n" + usage},
    CommandLineCase{{"-t", "2147483648"}, stop, 0, "invalid -t parameter\n" + usage},
    CommandLineCase{{"-t", "99999999999999999999999"}, stop, 0, "invalid -t parameter\n" + usage},
    CommandLineCase{{"-t", "-2147483648"}, stop, 0, "invalid -t parameter\n" + usage},
    // Judged on the last value only.
    CommandLineCase{{"-t", "-5", "-t", "2"}, run, 2, ""},
    CommandLineCase{{"-t", "2", "-t", "-5"}, stop, 0, "invalid -t parameter\n" + usage},
    // -h and --help (and its prefixes) print the usage text and end the run
    // successfully; the first decisive option wins.
    CommandLineCase{{"-h"}, help, 0, usage}, CommandLineCase{{"--help"}, help, 0, usage},
    CommandLineCase{{"--he"}, help, 0, usage}, CommandLineCase{{"-t", "5", "-h"}, help, 0, usage},
    CommandLineCase{{"-hx"}, help, 0, usage}, CommandLineCase{{"-x", "--help"}, stop, 0, usage},
    CommandLineCase{{"--help=1"}, stop, 0, usage}, CommandLineCase{{"--version"}, stop, 0, usage},
    CommandLineCase{{"--", "-h"}, stop, 0, "lost -t parameter\n" + usage},
    CommandLineCase{{"-t", "--help"}, run, 60, ""}};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(commandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST(Usage, NothingWithoutAName) {
    EXPECT_EQ(captured_stdout([] { usage_help(nullptr); }), "");
    EXPECT_EQ(captured_stdout([] { usage_help("./bin/t"); }),
              "--------------------------------\n./bin/t Usage is :\ntolvarin -t 60\n");
}

}  // namespace

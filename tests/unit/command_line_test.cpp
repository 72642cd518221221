#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/records.h"
#include "sections/sections.h"

namespace {

// The tables below copy this text while the program starts. Objects of one file are initialised in
// the order of their definitions, so it must stay above them. Its second line carries the name
// from argv[0], which PARSED sets to tolvarin; the last line is fixed.
const std::string usage =
    "--------------------------------\n"
    "tolvarin Usage is :\n"
    "tolvarin -t 60\n";

// -h and --help: the usage text first, unchanged, then a line per option.
const std::string helpText = usage +
                             "Options (in any order; everything after -e COMMAND is the command's):\n"
                             "  -t SECONDS              one window of SECONDS (0, or no digits: 60)\n"
                             "  -n COUNT                with -t: COUNT windows back to back (0: until interrupted)\n"
                             "  -e, --exec COMMAND [ARG]...  the window is COMMAND's lifetime, not with -t or -n\n"
                             "  -o, --output=FILE       write the report to FILE, put in place whole at the end\n"
                             "      --idle              add the cpuidle states' shares over the window\n"
                             "      --limits            add the cpufreq limits, governors and transitions\n"
                             "      --delivered         add the frequency each CPU delivered, from its counters\n"
                             "      --thermal           add the thermal zones and cooling devices\n"
                             "      --devfreq           add the devfreq devices' governors, limits and residency\n"
                             "      --energy            add what the machine's own energy sensors measured\n"
                             "  -V, --version           print the version and exit\n"
                             "  -h, --help              print this help and exit\n"
                             "See tolvarin(1) for the report, the warnings and the exit statuses.\n";

// The command line parsed as the tool's main() gets it (argv[0], the
// arguments, a null pointer), with what it printed. The arguments live as
// long as this, since the run options point into them.
class PARSED {
public:
    explicit PARSED(const std::vector<std::string>& args) : storage_{"tolvarin"} {
        reset_run_state();
        // All strings must be in place before the loop takes their addresses: a vector that grows
        // moves its strings, and the pointers in argv_ would dangle.
        storage_.insert(storage_.end(), args.begin(), args.end());
        for (std::string& arg : storage_) {
            argv_.push_back(arg.data());
        }
        // The closing null pointer is not counted in argc, which is the size of storage_.
        argv_.push_back(nullptr);
        printed =
            captured_stdout([&] { result = parse_command_line(static_cast<int>(storage_.size()), argv_.data()); });
    }
    // A copy would have its own strings while its argv_ still pointed into those of the source.
    PARSED(const PARSED&) = delete;
    PARSED& operator=(const PARSED&) = delete;

    COMMAND_LINE result{};
    std::string printed;

private:
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

struct CommandLineCase {
    std::string name;
    std::vector<std::string> args;  // after argv[0]
    COMMAND_LINE result;
    int window;  // testTime when the run goes on
    std::string output;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Parses) {
    const CommandLineCase& c = GetParam();
    const PARSED parsed(c.args);
    const COMMAND_LINE result = parsed.result;
    const std::string& output = parsed.printed;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, c.output);
    // The window of a stop or help row is not compared; its 0 only fills the field.
    if (c.result == COMMAND_LINE::run) {
        EXPECT_EQ(testTime, c.window);
    }
}

const auto run = COMMAND_LINE::run;
const auto stop = COMMAND_LINE::stop;
const auto help = COMMAND_LINE::help;

const CommandLineCase commandLineCases[] = {
    {"separate_value", {"-t", "10"}, run, 10, ""},
    {"attached_value", {"-t10"}, run, 10, ""},
    {"zero_means_60", {"-t", "0"}, run, 60, ""},
    {"minus_zero_means_60", {"-t", "-0"}, run, 60, ""},
    {"no_digits_means_60", {"-t", "abc"}, run, 60, ""},
    {"empty_value_means_60", {"-t", ""}, run, 60, ""},
    {"digits_up_to_the_first_other", {"-t", "5x"}, run, 5, ""},
    {"space_sign_and_leading_zeros", {"-t", " \t+007"}, run, 7, ""},
    {"many_leading_zeros", {"-t", "0000000000000000000000003"}, run, 3, ""},
    {"int_max", {"-t", "2147483647"}, run, 2147483647, ""},
    {"later_t_wins", {"-t", "3", "-t", "7"}, run, 7, ""},
    {"stray_words_ignored", {"stray", "-t", "4", "words"}, run, 4, ""},
    // The value of -t is simply the next argument.
    {"option_like_value", {"-t", "-x"}, run, 60, ""},
    {"no_arguments", {}, stop, 0, "lost -t parameter\n" + usage},
    {"no_t", {"words"}, stop, 0, "lost -t parameter\n" + usage},
    {"t_without_value", {"-t"}, stop, 0, usage},
    {"unknown_option", {"-x"}, stop, 0, usage},
    {"unknown_option_after_t", {"-t", "5", "-x"}, stop, 0, usage},
    {"unknown_option_before_negative_t", {"-x", "-t", "-5"}, stop, 0, usage},
    {"negative", {"-t", "-5"}, stop, 0, "invalid -t parameter\n" + usage},
    {"int_max_plus_one", {"-t", "2147483648"}, stop, 0, "invalid -t parameter\n" + usage},
    {"beyond_64_bits", {"-t", "99999999999999999999999"}, stop, 0, "invalid -t parameter\n" + usage},
    {"int_min", {"-t", "-2147483648"}, stop, 0, "invalid -t parameter\n" + usage},
    // Judged on the last value only.
    {"negative_then_valid", {"-t", "-5", "-t", "2"}, run, 2, ""},
    {"valid_then_negative", {"-t", "2", "-t", "-5"}, stop, 0, "invalid -t parameter\n" + usage},
    // -h and --help (and its prefixes) print the usage text and end the run
    // successfully; the first decisive option wins.
    {"short_help", {"-h"}, help, 0, helpText},
    {"long_help", {"--help"}, help, 0, helpText},
    {"help_prefix", {"--he"}, help, 0, helpText},
    {"help_after_a_window", {"-t", "5", "-h"}, help, 0, helpText},
    {"help_with_a_stray_letter", {"-hx"}, help, 0, helpText},
    {"unknown_option_before_help", {"-x", "--help"}, stop, 0, usage},
    {"help_with_a_value", {"--help=1"}, stop, 0, usage},
    {"short_version", {"-V"}, help, 0, "tolvarin " TOLVARIN_TEST_VERSION "\n"},
    {"long_version_prefix", {"-t", "5", "--vers"}, help, 0, "tolvarin " TOLVARIN_TEST_VERSION "\n"},
    {"help_before_version", {"-hV"}, help, 0, helpText},
    {"version_with_a_value", {"--version=1"}, stop, 0, usage},
    {"help_after_the_end_of_options", {"--", "-h"}, stop, 0, "lost -t parameter\n" + usage},
    {"help_as_the_window_text", {"-t", "--help"}, run, 60, ""},
};

// The name of a row becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores and wants no duplicates within a suite.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(commandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// The options beyond the window: where the output goes and the command
// whose lifetime is the window.
struct OptionsCase {
    std::string name;
    std::vector<std::string> args;  // after argv[0]
    COMMAND_LINE result;
    std::string output;                // "" for standard output
    std::vector<std::string> command;  // empty without -e
    std::string printed;
};

class Options : public testing::TestWithParam<OptionsCase> {};

TEST_P(Options, Parses) {
    const OptionsCase& c = GetParam();
    const PARSED parsed(c.args);
    const COMMAND_LINE result = parsed.result;
    const std::string& printed = parsed.printed;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed, c.printed);
    if (c.result != COMMAND_LINE::run) {
        return;
    }
    // A null output means standard output. It is mapped to an empty string first because a
    // std::string must not be built from a null pointer.
    EXPECT_EQ(runOptions.output == nullptr ? "" : std::string(runOptions.output), c.output);
    std::vector<std::string> command;
    // The command is a list ended by a null pointer, like argv. Without -e the pointer itself is
    // null and the vector stays empty.
    for (char** arg = runOptions.command; arg != nullptr && *arg != nullptr; ++arg) {
        command.emplace_back(*arg);
    }
    EXPECT_EQ(command, c.command);
}

const OptionsCase optionsCases[] = {
    {"output", {"-t", "3", "-o", "run.txt"}, run, "run.txt", {}, ""},
    {"long_output", {"--output=run.txt", "-t", "3"}, run, "run.txt", {}, ""},
    {"later_output_wins", {"-o", "a", "-t", "3", "--output", "b"}, run, "b", {}, ""},
    {"output_without_value", {"-t", "3", "-o"}, stop, "", {}, usage},
    {"exec_takes_the_rest", {"-e", "make", "-j8", "-t", "5"}, run, "", {"make", "-j8", "-t", "5"}, ""},
    {"exec_attached", {"-emake", "-h"}, run, "", {"make", "-h"}, ""},
    {"long_exec", {"--exec", "ls", "-o", "x"}, run, "", {"ls", "-o", "x"}, ""},
    {"long_exec_equals", {"--exec=ls", "--", "-V"}, run, "", {"ls", "--", "-V"}, ""},
    {"options_before_exec_in_any_order", {"stray", "-o", "r.txt", "-e", "cmd"}, run, "r.txt", {"cmd"}, ""},
    {"exec_of_an_option_like_name", {"-e", "-x"}, run, "", {"-x"}, ""},
    {"exec_without_command", {"-e"}, stop, "", {}, usage},
    {"window_before_exec", {"-t", "5", "-e", "true"}, stop, "", {}, "-t cannot be used with -e\n" + usage},
    {"help_before_exec", {"-h", "-e", "true"}, help, "", {}, helpText},
    {"unknown_option_before_exec", {"-x", "-e", "true"}, stop, "", {}, usage},
};

INSTANTIATE_TEST_SUITE_P(Cases, Options, testing::ValuesIn(optionsCases),
                         [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// -n COUNT: back-to-back windows of -t seconds.
struct SeriesCase {
    std::string name;
    std::vector<std::string> args;  // after argv[0]
    COMMAND_LINE result;
    int windows;  // -1: a single window
    std::string printed;
};

class Series : public testing::TestWithParam<SeriesCase> {};

TEST_P(Series, Parses) {
    const SeriesCase& c = GetParam();
    const PARSED parsed(c.args);
    const COMMAND_LINE result = parsed.result;
    const std::string& printed = parsed.printed;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed, c.printed);
    if (c.result == COMMAND_LINE::run) {
        // The series flag separates no -n at all from -n 0, which asks for windows until
        // interrupted. The table writes the former as -1, so windows is read only when the flag is
        // set.
        EXPECT_EQ(runOptions.series, c.windows >= 0);
        EXPECT_EQ(runOptions.series ? runOptions.windows : -1, c.windows);
    }
}

const std::string invalidCount = "invalid -n parameter\n" + usage;

// A count is stricter than a window: "+3", "3x" and an empty text are refused here, though -t
// takes the first two forms and turns an empty text into 60. Valid counts run from 0 to
// 2147483647, and the last one given wins. When both -n and -t stand before -e, the message names
// -t even if -n came first.
const SeriesCase seriesCases[] = {
    {"count", {"-t", "1", "-n", "3"}, run, 3, ""},
    {"attached_count_before_t", {"-n60", "-t", "1"}, run, 60, ""},
    {"zero_is_until_interrupted", {"-t", "1", "-n", "0"}, run, 0, ""},
    {"int_max", {"-t", "1", "-n", "2147483647"}, run, 2147483647, ""},
    {"later_count_wins", {"-t", "1", "-n", "2", "-n", "5"}, run, 5, ""},
    {"no_count_is_one_window", {"-t", "1"}, run, -1, ""},
    {"int_max_plus_one", {"-t", "1", "-n", "2147483648"}, stop, 0, invalidCount},
    {"negative", {"-t", "1", "-n", "-1"}, stop, 0, invalidCount},
    {"sign", {"-t", "1", "-n", "+3"}, stop, 0, invalidCount},
    {"trailing_letter", {"-t", "1", "-n", "3x"}, stop, 0, invalidCount},
    {"empty", {"-t", "1", "-n", ""}, stop, 0, invalidCount},
    {"count_without_value", {"-t", "1", "-n"}, stop, 0, usage},
    {"count_without_window", {"-n", "3"}, stop, 0, "lost -t parameter\n" + usage},
    {"count_with_exec", {"-n", "3", "-e", "true"}, stop, 0, "-n cannot be used with -e\n" + usage},
    {"window_and_count_with_exec",
     {"-n", "3", "-t", "1", "-e", "true"},
     stop,
     0,
     "-t cannot be used with -e\n" + usage},
    {"count_after_exec_is_the_commands", {"-e", "true", "-n", "3"}, run, -1, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, Series, testing::ValuesIn(seriesCases),
                         [](const testing::TestParamInfo<SeriesCase>& info) { return info.param.name; });

// A section's long option, whole or shortened as getopt_long allows, asks
// for it; it takes no value.
TEST(CommandLine, TakesASectionsOptionAndItsPrefixes) {
    std::size_t delivered = 0;
    while (delivered < sectionList.size() && sectionList[delivered] != &deliveredSection) {
        ++delivered;
    }
    ASSERT_LT(delivered, sectionList.size());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-t", "1", "--delivered"}, std::vector<std::string>{"--deli", "-t", "1"}}) {
        const PARSED parsed(args);
        EXPECT_EQ(parsed.result, run) << args.back();
        EXPECT_TRUE(runOptions.sections[delivered]) << args.back();
    }
    const PARSED valued({"-t", "1", "--delivered=yes"});
    EXPECT_EQ(valued.result, stop);
}

// A null name prints nothing at all. Otherwise the name appears only in the second line; the
// example in the last line does not follow it.
TEST(Usage, NothingWithoutAName) {
    EXPECT_EQ(captured_stdout([] { usage_help(nullptr); }), "");
    EXPECT_EQ(captured_stdout([] { usage_help("./bin/t"); }),
              "--------------------------------\n./bin/t Usage is :\ntolvarin -t 60\n");
}

// A refused command line keeps its standard output; standard error names the
// option or the word at fault. Words that are not options are named too, and
// the run goes on without them.
TEST(CommandLine, NamesWhatItRefusesOrIgnoresOnStandardError) {
    const struct {
        std::vector<std::string> args;
        COMMAND_LINE result;
        std::string stderrText;
    } cases[] = {
        {{"-t", "1", "-x"}, COMMAND_LINE::stop, "tolvarin: unknown option -x\n"},
        {{"-x5"}, COMMAND_LINE::stop, "tolvarin: unknown option -x\n"},
        {{"-t", "1", "--bogus=3"}, COMMAND_LINE::stop, "tolvarin: unknown option --bogus\n"},
        {{"-t"}, COMMAND_LINE::stop, "tolvarin: option -t needs a value\n"},
        {{"-t", "1", "--output"}, COMMAND_LINE::stop, "tolvarin: option --output needs a value\n"},
        {{"-t1", "-e"}, COMMAND_LINE::stop, "tolvarin: option -e needs a value\n"},
        {{"-t", "1", "echo", "hi"},
         COMMAND_LINE::run,
         "tolvarin: ignoring \"echo hi\": to measure a command, use -e\n"},
        {{"--", "sleep", "1"}, COMMAND_LINE::stop, "tolvarin: ignoring \"sleep 1\": to measure a command, use -e\n"},
        {{"-e", "echo", "hi"}, COMMAND_LINE::run, ""},
        {{"-t", "1"}, COMMAND_LINE::run, ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const PARSED parsed(c.args);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string line = c.args.empty() ? "" : c.args.back();
        EXPECT_EQ(parsed.result, c.result) << line;
        EXPECT_EQ(said, c.stderrText) << line;
    }
}

}  // namespace

// The sections' options, --thermal among them, as getopt_long takes long
// options: whole, or shortened to a prefix no other option shares.
TEST(SectionOptions, ThermalWholeOrByPrefix) {
    struct Case {
        std::vector<std::string> args;
        COMMAND_LINE result;
        bool thermal;
    };
    const Case cases[] = {{{"-t", "1", "--thermal"}, COMMAND_LINE::run, true},
                          {{"--t", "-t", "1"}, COMMAND_LINE::run, true},
                          {{"-t", "1", "--limits", "--th"}, COMMAND_LINE::run, true},
                          {{"-t", "1"}, COMMAND_LINE::run, false},
                          {{"-t", "1", "--thermal=1"}, COMMAND_LINE::stop, false},
                          {{"-t", "1", "--thermals"}, COMMAND_LINE::stop, false}};
    std::size_t thermal = 0;
    while (thermal < sectionList.size() && sectionList[thermal] != &thermalSection) {
        ++thermal;
    }
    ASSERT_LT(thermal, sectionList.size());
    for (const Case& c : cases) {
        const PARSED parsed(c.args);
        EXPECT_EQ(parsed.result, c.result) << c.args.back();
        if (c.result == COMMAND_LINE::run) {
            EXPECT_EQ(runOptions.sections[thermal], c.thermal) << c.args.back();
        }
    }
}

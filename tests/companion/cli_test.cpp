#include "companion/cli/cli.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;
using test_files::goodRun;

// dir_ and file() come from TEMP_DIR. googletest builds a new fixture for each test, so a test can
// compare the entries of dir_ with the files it made itself; a helper that saved another file
// there would upset those counts.
class Cli : public test_files::TEMP_DIR {
protected:
    Cli() : TEMP_DIR("tolvarin-report-cli-") {}

    // The program with `args` (shell words and redirections): its exit
    // status, or -1 when it did not exit.
    static int run_program(const std::string& args) {
        // The shell expands TOLVARIN_EMULATOR unquoted: unset or empty, it vanishes and the
        // program is the command; set, its words come first and the program's path becomes their
        // argument. args is pasted in as shell text, so callers must quote paths themselves.
        const int status = std::system(("${TOLVARIN_EMULATOR-} '" TOLVARIN_REPORT_PROGRAM "' " + args).c_str());
        // WEXITSTATUS has a meaning only after a normal exit. A -1 from system() itself also ends
        // in the -1 branch, so a shell that could not be started is not taken for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(Cli, BadInputGivesStatusTwoTheLineAndNoOutput) {
    const std::string truncated = file("cut.txt", goodRun.substr(0, goodRun.find("Freq")));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", truncated},
                                                 {"--csv", truncated},
                                                 {"--text", truncated},
                                                 {"--diff", truncated, truncated}}) {
        const CLI_RESULT result = run_cli(args);
        EXPECT_EQ(result.status, exitError) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        // The whole of standard error is compared, so --diff, which gets the broken file twice,
        // must still report it only once.
        EXPECT_EQ(result.err, "tolvarin-report: " + truncated +
                                  ":5: the output ends early (truncated): expected a CPU row \"cpu1\" or the "
                                  "\"Freq\" row\n")
            << args[0];
    }
}

TEST_F(Cli, SvgIsWrittenWholeOrNotAtAll) {
    const std::string chart = (dir_ / "chart.svg").string();
    const CLI_RESULT bad = run_cli({"--svg", "-o", chart, file("bad.txt", "hello\n")});
    EXPECT_EQ(bad.status, exitError);
    EXPECT_FALSE(fs::exists(chart));

    const CLI_RESULT good = run_cli({"-s", file("good.txt", goodRun), "-o", chart});
    EXPECT_EQ(good.status, exitOk) << good.err;
    EXPECT_EQ(good.out, "");
    // With bad.txt and good.txt the chart makes the three entries counted below; a temporary file
    // that outlived the write would make four.
    EXPECT_GT(fs::file_size(chart), 0u);
    // Only the chart is left behind, no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3);
}

TEST_F(Cli, CommandLineMistakes) {
    const std::string good = file("good.txt", goodRun);
    struct CASE {
        std::vector<std::string> args;
        std::string says;
    };
    // The file() calls in this list run while it is built, so log.txt, usage.txt and version.txt
    // exist before the first case. Two numbers sit one past a limit, 18446744073709551616 (2^64)
    // and 9223372036854775808 (2^63), and their messages also name the upper bound; 1000000000 is
    // a valid number and fails only because the file holds one run. For --diff a --run belongs to
    // the file after it, so one behind the last file has nothing to pick from; with --svg it may
    // follow the file.
    for (const CASE& c :
         {CASE{{}, "no mode given"},
          CASE{{"--xml", good}, "unknown option \"--xml\""},
          CASE{{"--json", good, good}, "--json reads one file"},
          CASE{{"-o"}, "-o takes a value"},
          CASE{{"--json", good, "--output"}, "--output takes a value"},
          CASE{{"--json", "-o", "", good}, "--output takes the name of the file to write"},
          CASE{{"-j", "-o", "a", "--output=b", good}, "--output is given twice"},
          CASE{{"--svg=a.svg", "-o", "b.svg", good}, "--svg=FILE and --output both name the output"},
          CASE{{"-j", "-c", good}, "give one mode only, not --json and --csv"},
          CASE{{"-jV"}, "give one mode only, not --json and --version"},
          CASE{{"--version=1"}, "--version takes no value"},
          CASE{{"-q", good}, "unknown option \"-q\""},
          CASE{{"-s", good, "-r", "3"}, "good.txt: holds 1 run; there is no run 3"},
          CASE{{"-s", "-r", "1", good, "--run=1"}, "--run is given twice"},
          CASE{{"-d", good, "-r", "1", good, "-r", "1"}, "--run 1 is not followed by the file it picks from"},
          CASE{{"-j", good, "-r", "1"}, "--run goes with --svg and --diff; --json converts every run"},
          CASE{{"-c", "-m", good, "-o", good, good}, "the output " + good + " is the input " + good},
          CASE{{"-c", "-o", good, "-m", good}, "the output " + good + " is the input " + good},
          CASE{{"--svg="}, "--svg takes the name"},
          CASE{{"--json=yes", good}, "--json takes no value"},
          CASE{{"-x", good}, "unknown option \"-x\""},
          CASE{{good}, "no mode given before"},
          CASE{{"--json", "--csv", good}, "give one mode only, not --json and --csv"},
          CASE{{"--json", "--", "--csv"}, "--csv: No such file"},
          CASE{{"--diff", good}, "--diff takes two files"},
          CASE{{"--diff", "-", "-"}, "only one of its files"},
          CASE{{"--json", (dir_ / "missing").string()}, "No such file"},
          CASE{{"--svg", "-o", (dir_ / "c.svg").string(), "--run", "3", file("log.txt", goodRun + goodRun)},
               "log.txt: holds 2 runs; there is no run 3"},
          CASE{{"--svg=-", "--run", "0", good}, "--run takes a run number from 1, not \"0\""},
          CASE{{"--svg=-", "--run=2x", good}, "--run takes a run number from 1, not \"2x\""},
          CASE{{"--svg=-", "--run", "-1", good}, "--run takes a run number from 1"},
          CASE{{"--diff", "--run", "1", "--run", "2", good, good}, "--run is given twice before one file"},
          CASE{{"--svg=-", "--run", "1000000000", good}, "good.txt: holds 1 run; there is no run 1000000000"},
          CASE{{"--svg=-", "--run", "18446744073709551616", good},
               "--run takes a run number from 1 to 18446744073709551615, not \"18446744073709551616\""},
          CASE{{"--svg=" + (dir_ / "a.svg").string(), "-s", good}, "--svg is given twice"},
          CASE{{"--svg=-", "--sv=-", good}, "--svg is given twice"},
          CASE{{"--json", good, "--json"}, "--json is given twice"},
          CASE{{"--power-model", good, "--power-model", good, "--text", good}, "--power-model is given twice"},
          CASE{{"--clamp", "--text", good}, "--clamp needs --power-model"},
          CASE{{"--text", "--tolerance=500", good}, "--tolerance needs --power-model"},
          CASE{{"--interpolate", "--clamp", "--text", good}, "--interpolate needs --power-model"},
          CASE{{"--text", "-m", good, good, "--clamp=yes"}, "--clamp takes no value"},
          CASE{{"--text", "-m", good, good, "--tolerance"}, "--tolerance takes a value"},
          CASE{{"--text", "-m", good, good, "--tolerance="},
               "--tolerance takes a whole number of kHz from 0, not \"\""},
          CASE{{"--text", "-m", good, good, "--tolerance", "-1"},
               "--tolerance takes a whole number of kHz from 0, not \"-1\""},
          CASE{{"--text", "-m", good, good, "--tolerance=5k"},
               "--tolerance takes a whole number of kHz from 0, not \"5k\""},
          CASE{{"--text", "-m", good, good, "--tolerance=+5"},
               "--tolerance takes a whole number of kHz from 0, not \"+5\""},
          CASE{{"--text", "-m", good, good, "--tolerance", "9223372036854775808"},
               "--tolerance takes a whole number of kHz from 0 to 9223372036854775807, not \"9223372036854775808\""},
          CASE{{"--text", "-m", good, good, "--tolerance=1", "--tolerance=2"}, "--tolerance is given twice"},
          CASE{{"--diff", good, good, "--run", "2"}, "--run 2 is not followed by the file it picks from"},
          CASE{{"--json", "--run", "1", good}, "--run goes with --svg and --diff; --json converts every run"},
          CASE{{"--diff", good,
                file("usage.txt",
                     "--------------------------------\ntolvarin "
                     "Usage is :\ntolvarin -t 60\n")},
               "usage.txt:1: the run ended at the command line"},
          CASE{{"--diff", good, file("version.txt", "tolvarin 1.0.0\n")},
               "version.txt:1: the run ended at the command line"}}) {
        const CLI_RESULT result = run_cli(c.args);
        EXPECT_EQ(result.status, exitError) << c.says;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    // Only the four saved reports: no chart, no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 4);
    // good.txt was also named as the output in two cases, which must have been refused without
    // touching it.
    EXPECT_EQ(test_files::read_bytes(good), goodRun);
}

TEST_F(Cli, ModesSucceed) {
    const std::string good = file("good.txt", goodRun);
    EXPECT_EQ(run_cli({"--text", good}).out, goodRun);
    EXPECT_EQ(run_cli({"--json", good}).status, exitOk);
    const CLI_RESULT diff = run_cli({"--diff", good, good});
    EXPECT_EQ(diff.status, exitOk);
    EXPECT_NE(diff.out.find("No shift of 1 point or more."), std::string::npos) << diff.out;
}

// --clamp and --tolerance change what a model prices: the small board's
// report (models/board-2x2) with a table whose first domain stops at 1000000
// kHz, below the board's 1500000, and whose second lists 1200500 for the
// board's 1200000 (as the power room's own test works it: 69.00 and 400.00
// once both are allowed).
TEST_F(Cli, ClampAndToleranceChangeTheEstimate) {
    const std::string report = (fs::path(TOLVARIN_MODELS_DIR) / "board-2x2" / "report.txt").string();
    // Domains are keyed by their first CPU, 0 and 2. The board's 1500000 lies above domain 0's
    // last point, and its 1200000 is 500 kHz away from domain 2's 1200500, so the first needs
    // --clamp and the second a --tolerance of at least 500.
    const std::string model = file("m.csv",
                                   "first_cpu,khz,power\nunit,mW\n0,500000,60\n0,1000000,150\n"
                                   "2,600000,200\n2,1200500,600\n2,2000000,1400\n");
    struct CASE {
        std::vector<std::string> pricing;
        std::string says;  // on standard output with status 0, else on standard error with 2
    };
    // Without --clamp domain 0 is the one named, whatever the tolerance; with it the complaint
    // moves on to domain 2. There 499 misses the gap of 500 kHz and 500 meets it, so the bound is
    // inclusive. The flags stand in cluster order: clamped 1 0, matched 0 1. A tolerance of 100000
    // does not reach across domain 0's gap of 500000, so that step is still clamped. With
    // tolerance 0, --interpolate prices 1200000 from between 600000 and 1200500. The total is
    // 69.00 + 400.00 = 469.00.
    for (const CASE& c : {
             CASE{{}, "has no power for 1500000 kHz: it is above every point of domain first_cpu 0"},
             CASE{{"--tolerance=500"}, "has no power for 1500000 kHz: it is above every point of domain first_cpu 0"},
             CASE{{"--clamp"}, "has no power for 1200000 kHz: it is not a point of domain first_cpu 2"},
             CASE{{"--clamp", "--tolerance", "499"},
                  "has no power for 1200000 kHz: it is not a point of domain first_cpu 2"},
             CASE{{"--clamp", "--tolerance", "500"},
                  "; unit: mW; steps matched within 500 kHz per cluster: 0 1; steps clamped per cluster: 1 0\n"},
             CASE{{"--tolerance=100000", "--clamp"}, "power:\t69.00\n"},
             CASE{{"--clamp", "--tolerance=500"}, "power:\t400.00\n"},
             CASE{{"--clamp", "--tolerance=500"}, "power_total:\t469.00\n"},
             CASE{{"--clamp", "--tolerance=0", "--interpolate"},
                  "steps interpolated per cluster: 0 1; steps "
                  "matched within 0 kHz per cluster: 0 0; steps "
                  "clamped per cluster: 1 0\n"},
         }) {
        std::vector<std::string> args{"--text", "--power-model", model, report};
        args.insert(args.end(), c.pricing.begin(), c.pricing.end());
        const CLI_RESULT result = run_cli(args);
        // The expected text decides the outcome: one with "has no power" stands for failure and is
        // sought on standard error, another is sought on standard output with status 0. The stream
        // that is not searched must be empty.
        const bool priced = c.says.find("has no power") == std::string::npos;
        EXPECT_EQ(result.status, priced ? exitOk : exitError) << c.says << result.err;
        EXPECT_NE((priced ? result.out : result.err).find(c.says), std::string::npos) << c.says << "\n"
                                                                                      << result.out << result.err;
        EXPECT_EQ(priced ? result.err : result.out, "");
    }
}

TEST_F(Cli, GetoptForms) {
    const std::string good = file("good.txt", goodRun);
    // The chart to standard output, with the value joined or apart.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--svg", "-o", "-", good}, {"--svg=-", good}, {good, "--svg"}, {"-s", good}}) {
        const CLI_RESULT result = run_cli(args);
        EXPECT_EQ(result.status, exitOk) << result.err;
        // rfind with position 0 can match only at the start, so this is a prefix test: nothing may
        // come before the XML declaration.
        EXPECT_EQ(result.out.rfind("<?xml", 0), 0u) << args[0];
    }
    const std::string chart = (dir_ / "joined.svg").string();
    EXPECT_EQ(run_cli({"--svg=" + chart, good}).status, exitOk);
    EXPECT_TRUE(fs::exists(chart));
    // After "--" a file may begin with "-".
    const std::string dashed = file("-dashed.txt", goodRun);
    // The full path starts with a slash, so only a relative name can begin with a dash, and the
    // test has to move into dir_. The working directory belongs to the whole process and must be
    // put back; EXPECT_EQ carries on after a mismatch, so the line that restores it is still
    // reached.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(run_cli({"--text", "--", "-dashed.txt"}).out, goodRun);
    fs::current_path(before);
    // Shortened long options, as getopt_long allows.
    EXPECT_EQ(run_cli({"--te", good}).out, goodRun);
}

TEST_F(Cli, HelpAndVersionSucceedOnStandardOutput) {
    // Help takes precedence over a mode on either side of it, and missing.txt, which was not
    // created, draws no complaint. --he is enough because getopt_long accepts an unambiguous
    // prefix.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"--he"}, {"--json", "--help", "missing.txt"}, {"-h", "--csv"}}) {
        const std::string& option = args.front();
        const CLI_RESULT help = run_cli(args);
        EXPECT_EQ(help.status, exitOk) << option;
        EXPECT_EQ(help.err, "") << option;
        EXPECT_EQ(help.out.rfind("Usage: tolvarin-report MODE", 0), 0u) << help.out;
        // Every option has its line in the usage text.
        for (const char* line :
             {"  -j, --json ", "  -c, --csv ", "  -s, --svg ", "  -d, --diff ", "  -r, --run=N ", "      --text ",
              "  -V, --version ", "  -o, --output=FILE ", "  -m, --power-model=MODEL ", "      --interpolate ",
              "      --clamp ", "      --tolerance=KHZ ", "  -h, --help "}) {
            EXPECT_NE(help.out.find(line), std::string::npos) << line;
        }
        // Every line fits a terminal of 80 columns.
        std::size_t start = 0;
        // The body moves start past the newline just found, and the next search begins there. end
        // - start leaves the newline out, so the longest line allowed is 79 bytes.
        for (std::size_t end = help.out.find('\n'); end != std::string::npos; end = help.out.find('\n', start)) {
            EXPECT_LT(end - start, 80u) << help.out.substr(start, end - start);
            start = end + 1;
        }
    }
    for (const char* option : {"--version", "-V"}) {
        const CLI_RESULT version = run_cli({option});
        EXPECT_EQ(version.status, exitOk);
        EXPECT_EQ(version.out, std::string("tolvarin-report ") + TOLVARIN_PROJECT_VERSION + "\n");
    }
}

// The program itself, its standard output unwritable: closed (the flush
// fails), or /dev/full for a log long enough that writes fail as it is
// converted. Each failure is named with the system's reason.
TEST_F(Cli, StandardOutputThatCannotBeWrittenIsNamedWithTheReason) {
    std::string log;
    for (int i = 0; i < 100; ++i) {
        log += goodRun;
    }
    const std::string saved = file("long.txt", log);
    const std::string err = (dir_ / "stderr").string();
    struct CASE {
        std::string args;
        const char* reason;
    };
    // ">&-" closes descriptor 1 before the program starts, so writing gives EBADF; /dev/full can
    // be opened but fails writes with ENOSPC. The reasons are the C library's texts for those two
    // errors.
    for (const CASE& c : {CASE{"--version >&-", "Bad file descriptor"},
                          CASE{"--json '" + saved + "' >/dev/full", "No space left on device"}}) {
        SCOPED_TRACE(c.args);
        // The shell empties the stderr file for each case, so the comparison below sees this run's
        // message alone and would also catch a failure reported twice.
        const int status =
            std::system(("${TOLVARIN_EMULATOR-} '" TOLVARIN_REPORT_PROGRAM "' " + c.args + " 2>'" + err + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), exitError);
        EXPECT_EQ(test_files::read_bytes(err),
                  std::string("tolvarin-report: cannot write standard output: ") + c.reason + "\n");
    }
}

// The program itself, through the shell. "--svg run.txt" reads run.txt, as
// any mode reads the word after it, and leaves it as it was; -o holds every
// mode's output whole, the very bytes of standard output, for a log long
// enough to be written in many pieces.
TEST_F(Cli, OutputFileHoldsWhatStandardOutputWould) {
    std::string log;
    for (int i = 0; i < 40; ++i) {
        log += goodRun;
    }
    const std::string saved = file("log.txt", log);
    const std::string out = (dir_ / "out").string();
    const std::string shown = (dir_ / "stdout").string();
    // Both files are reused: the shell empties stdout on each round, while out still holds the
    // previous mode's result, which -o must replace whole. ASSERT_EQ stops at a failed run, so
    // leftovers are not compared.
    for (const std::string mode : {"--json", "--csv", "--text", "--svg", "--diff", "-s"}) {
        SCOPED_TRACE(mode);
        const std::string files = "'" + saved + "'" + (mode == "--diff" ? " '" + saved + "'" : "");
        ASSERT_EQ(run_program(mode + " " + files + " >'" + shown + "'"), exitOk);
        ASSERT_EQ(run_program(mode + " " + files + " -o '" + out + "'"), exitOk);
        EXPECT_FALSE(test_files::read_bytes(shown).empty());
        EXPECT_EQ(test_files::read_bytes(out), test_files::read_bytes(shown));
    }
    // The file still holds the output of the last mode in the list, -s, so it must begin as XML;
    // adding another mode behind -s would break this check.
    EXPECT_EQ(test_files::read_bytes(shown).rfind("<?xml", 0), 0u);
    EXPECT_EQ(test_files::read_bytes(saved), log);
}

// An output onto an input is refused before anything is read or written:
// by its own name, by another name of the same file, and as standard input.
TEST_F(Cli, OutputOntoAnInputIsRefusedAndWritesNothing) {
    const std::string saved = file("run.txt", goodRun);
    const std::string link = (dir_ / "link.txt").string();
    // A hard link gives the same file a second name, so comparing paths would miss the clash; the
    // two must be recognised as one file.
    fs::create_hard_link(saved, link);
    const std::string err = (dir_ / "stderr").string();
    struct CASE {
        std::string args;
        std::string says;
    };
    // "(the same file)" is added where the two names differ. In the last case the output is both
    // operands of -d, the link and standard input, and the link, which comes first, is the one
    // named.
    for (const CASE& c :
         {CASE{"--json '" + saved + "' -o '" + saved + "'", "the output " + saved + " is the input " + saved},
          CASE{"-s -o '" + link + "' '" + saved + "'",
               "the output " + link + " is the input " + saved + " (the same file)"},
          CASE{"--text -o '" + saved + "' <'" + saved + "'", "the output " + saved + " is standard input"},
          CASE{"-d '" + link + "' - -o '" + saved + "' <'" + saved + "'",
               "the output " + saved + " is the input " + link + " (the same file)"}}) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run_program(c.args + " 2>'" + err + "'"), exitError);
        EXPECT_EQ(test_files::read_bytes(err), "tolvarin-report: " + c.says + "; nothing is written\n");
        EXPECT_EQ(test_files::read_bytes(saved), goodRun);
        // run.txt, its link and stderr: no temporary file was left.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3);
    }
}

// Standard input from a terminal: the program says once what it waits for,
// then reads the report typed, up to Ctrl-D.
TEST_F(Cli, ReadingFromATerminalSaysSoOnce) {
    int master = -1;
    int slave = -1;
    // What is written to master arrives on slave as if typed, and slave is a terminal device,
    // which a pipe would not be.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    const std::string out = (dir_ / "stdout").string();
    const std::string err = (dir_ / "stderr").string();
    // exec replaces the shell, so the pid from fork becomes that of the command itself and waitpid
    // reports its exit status directly.
    const std::string command =
        "exec ${TOLVARIN_EMULATOR-} '" TOLVARIN_REPORT_PROGRAM "' --text >'" + out + "' 2>'" + err + "'";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child keeps the slave only as its standard input and drops master, which belongs to the
    // parent. _exit is reached only if execl fails; it ends the child without running the test
    // process's exit handlers or flushing its copied buffers.
    if (child == 0) {
        ::dup2(slave, STDIN_FILENO);
        ::close(master);
        ::close(slave);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    // The report, then Ctrl-D at the start of a line: the end of the input.
    const std::string typed = goodRun + "\x04";
    // A terminal in line mode takes \x04 as the end of input only when no unfinished line is
    // pending, so goodRun has to end in a newline. A short write would lose the Ctrl-D and leave
    // the child waiting, hence the check of the full size.
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // The terminal echoes what is typed; it is read off so it never fills up.
    std::thread drain([master] {
        char buffer[4096];
        // Once the child has exited, nobody holds the slave side, since the parent closed its copy
        // above; Linux then fails the read with EIO and the loop ends. If the parent kept its
        // copy, this read would block and the join would hang.
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    });
    int status = 0;
    // The order matters: the thread can end only after the child has exited, and master must stay
    // open until the thread has finished with it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    drain.join();  // the terminal's last user is gone: its reads fail
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), exitOk);
    EXPECT_EQ(test_files::read_bytes(err),
              "tolvarin-report: reading a report from the terminal; end it with Ctrl-D\n"
              "tolvarin-report: standard input: power unavailable in 1 run (run 1: chip not recognised: no built-in "
              "power table)\n");
    EXPECT_EQ(test_files::read_bytes(out), goodRun);
}

// "%d" prints the steps: a kernel listing 3000000000 kHz shows as a negative
// step, and every int the tool can print must round-trip and convert.
TEST_F(Cli, StepsAtBothEndsOfTheIntRangeConvert) {
    const std::string run =
        "testing 1s\n\ncpuN    -2147483648\t2147483647\tonline\tidle\ncpu0\t5.00%\t1.00%\t10.00%\t90.00%\n"
        "Freq\t50.00%\t10.00%\nsum:\t15000.00kHZ\npower:\t0.00\n\n"
        "\nsum_total:\t15000.00KHZ\npower_total:\t0.00\n\n";
    const std::string saved = file("range.txt", run);
    const std::string chart = (dir_ / "range.svg").string();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--text", saved},
                                                 {"--json", saved},
                                                 {"--csv", saved},
                                                 {"--svg", "-o", chart, saved},
                                                 {"--diff", saved, saved}}) {
        const CLI_RESULT result = run_cli(args);
        EXPECT_EQ(result.status, exitOk) << args[0] << ": " << result.err;
        // --text gives back the tool's bytes and says the run's state on
        // standard error.
        EXPECT_EQ(result.err, args[0] == "--text" ? "tolvarin-report: " + saved +
                                                        ": power unavailable in 1 run (run 1: chip not recognised: no "
                                                        "built-in power table)\n"
                                                  : "")
            << args[0];
    }
    EXPECT_EQ(run_cli({"--text", saved}).out, run);
    EXPECT_NE(run_cli({"--json", saved}).out.find("\"steps_khz\": [-2147483648, 2147483647]"), std::string::npos);
    EXPECT_NE(run_cli({"--csv", saved}).out.find("\n0,0,0,online,1,2147483647,1.00,"), std::string::npos);
    // Against itself every step is unchanged, and left out.
    EXPECT_NE(run_cli({"--diff", saved, saved}).out.find("\n            (2 unchanged steps left out)\n"),
              std::string::npos)
        << run_cli({"--diff", saved, saved}).out;
}

// Logs as users save them: CRLF line ends, a prompt or a header above the
// first run, and other programs' complaints from 2>&1. They are passed over
// with a note on standard error; a run's own damaged lines are still refused,
// named by the log's own line numbers.
TEST_F(Cli, LogsAsUsersSaveThem) {
    std::string crlf;
    for (const char c : goodRun) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // The grep line falls inside the run, between cpu0 and Freq. Three lines are passed over by
    // their prefixes, but "Error: There isn't deviceId.txt" counts as the tool's own output and
    // stays in the expected text.
    const std::string twoStreams =
        "sh: 1: cannot create /mnt/data/deviceId.txt: Directory nonexistent\n"
        "Error: There isn't deviceId.txt\n" +
        goodRun.substr(0, goodRun.find("Freq")) + "grep: /proc/cpuinfo: No such file or directory\n" +
        goodRun.substr(goodRun.find("Freq")) + "tolvarin: something else\n";
    struct CASE {
        const char* name;
        std::string log;
        std::string text;  // what --text gives
        std::string note;
    };
    // The counts can be followed by hand: goodRun has 12 line ends, and all_at_once adds a prompt
    // and a sh: line, both with CRLF, which makes 14. In after_a_report the last prompt has no
    // newline and still counts, so with "$ exit" there are 2. "tolvarin: write error" after a
    // report is kept in the text, whereas "tolvarin: something else" is passed over.
    for (const CASE& c : {
             CASE{"crlf", crlf, goodRun, "read 12 CRLF line ends as LF"},
             CASE{"prompt_and_header", "root@phone:/ # tolvarin -t 1\n== phone-4x4: a 4+4 phone\n" + goodRun, goodRun,
                  "passed over 2 lines before the first run that are not tolvarin's"},
             CASE{"two_streams", twoStreams, "Error: There isn't deviceId.txt\n" + goodRun,
                  "passed over 3 lines of the shell or other programs (sh:, grep:, tolvarin:)"},
             CASE{"all_at_once", "$ tolvarin -t 1\r\n" + crlf + "sh: 1: oops\r\n", goodRun,
                  "passed over 1 line before the first run that is not tolvarin's, 1 line of the shell or another "
                  "program (sh:, grep:, tolvarin:); read 14 CRLF line ends as LF"},
             CASE{"after_a_report", goodRun + "$ exit\n" + goodRun + "root@phone:/ # ", goodRun + goodRun,
                  "passed over 2 lines after a report that are not tolvarin's"},
             CASE{"after_a_write_error", goodRun + "tolvarin: write error: Broken pipe\n$ exit\n",
                  goodRun + "tolvarin: write error: Broken pipe\n",
                  "passed over 1 line after a report that is not tolvarin's"},
         }) {
        SCOPED_TRACE(c.name);
        const std::string log = file(std::string(c.name) + ".txt", c.log);
        const CLI_RESULT text = run_cli({"--text", log});
        EXPECT_EQ(text.status, exitOk) << text.err;
        EXPECT_EQ(text.out, c.text);
        // Then, as these runs name no chip, that their power is unavailable.
        const std::string note = "tolvarin-report: " + log + ": " + c.note + "\n";
        EXPECT_EQ(text.err.substr(0, note.size()), note);
        // Searching from the note's end must succeed at that very position, so the power message
        // follows the note with nothing in between.
        EXPECT_EQ(text.err.find("tolvarin-report: " + log + ": power unavailable in ", note.size()), note.size())
            << text.err;
        // The same with output handed out run by run, as the program does.
        std::string streamed;
        const CLI_RESULT json = run_cli({"--json", log}, [&](std::string_view piece) {
            streamed += piece;
            return true;
        });
        EXPECT_EQ(json.status, exitOk) << json.err;
        // With --json the note is all of standard error: the unavailable power is not mentioned
        // there, as it is with --text.
        EXPECT_EQ(json.err, note);
        EXPECT_NE(streamed.find("\"window_s\": 1,"), std::string::npos);
    }

    struct BAD {
        const char* name;
        std::string log;
        std::string says;
    };
    for (const BAD& c : {
             BAD{"row_cut_after_a_header", "== phone\r\n" + goodRun.substr(0, goodRun.find("%\t90.00")),
                 ":5: the output ends early"},
             BAD{"row_damaged_after_complaints",
                 "sh: 1: x\n" + goodRun.substr(0, goodRun.find("Freq")) + "grep: y\nFreq\t50.0%\n",
                 ":7: expected a residency percentage"},
             BAD{"log_lost_its_beginning", goodRun.substr(goodRun.find("cpu0")), ":1: expected tolvarin output"},
             BAD{"another_program", "total 8\ndrwxr-xr-x 2 root root\n",
                 ": holds no output of tolvarin (passed over 2 lines before the first run that are not tolvarin's)"},
         }) {
        SCOPED_TRACE(c.name);
        const std::string log = file(std::string(c.name) + ".txt", c.log);
        const CLI_RESULT result = run_cli({"--csv", log});
        EXPECT_EQ(result.status, exitError);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("tolvarin-report: " + log + c.says), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace tolvarin_report

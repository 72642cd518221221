// Logs of several runs: the timeline chart, picking a run with --run, and
// comparing two logs run by run. The logs are made of the end-to-end
// fixtures' goldens, appended as a shell loop appends runs to one file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "companion/comparison/comparison.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "format_checks.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

using test_files::read_bytes;
using test_files::under_ci;

std::string golden(const std::string& fixture) {
    return test_files::read_golden(fs::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / "stdout");
}

// The goldens of these fixtures, one after another.
std::string log_of(const std::vector<std::string>& fixtures) {
    std::string log;
    for (const std::string& fixture : fixtures) {
        log += golden(fixture);
    }
    return log;
}

std::string repeated(const std::string& fixture, std::size_t times) {
    return log_of(std::vector<std::string>(times, fixture));
}

class MultiRun : public test_files::TEMP_DIR {
protected:
    MultiRun() : TEMP_DIR("tolvarin-report-multi-") {}
};

// The value of the first `name="..."` attribute.
std::string attribute(const std::string& svg, const std::string& name) {
    const std::size_t at = svg.find(" " + name + "=\"") + name.size() + 3;
    return svg.substr(at, svg.find('"', at) - at);
}

// Whether every number in the chart's coordinates is finite: printf writes
// "nan" and "inf" for the others.
bool coordinates_finite(const std::string& svg) {
    for (const char* bad : {"=\"nan", "=\"-nan", "=\"inf", "=\"-inf", ",nan", ",inf", ",-nan", ",-inf", "(nan", "(inf",
                            "(-nan", "(-inf", "(-90 nan", "(-90 inf", "(-90 -"}) {
        if (svg.find(bad) != std::string::npos) {
            return false;
        }
    }
    return true;
}

struct TIMELINE_CASE {
    const char* name;
    std::vector<std::string> fixtures;
    std::size_t times;  // the whole list, this many times over
};

TEST_F(MultiRun, TimelinesAreWellFormedAndShowEveryRun) {
    const std::vector<TIMELINE_CASE> cases = {
        // Trusted, two runs with a CPU that went offline, one that ended
        // at the command line, and an idle window whose figures are NaN.
        {"one phone, five runs",
         {"phone-4x4", "phone-4x4-core-control", "hotplug-unplug", "cmdline-help", "idle-window"},
         1},
        {"no run trusted", {"residency-reset", "freq-table-change", "hostile-counters-backwards"}, 1},
        {"runs of other machines", {"phone-4x4", "tri-4-3-1", "phone-3-4-1", "phone-4x4"}, 1},
        {"huge figures", {"hostile-huge-numbers", "phone-4x4"}, 1},
        {"one policy per CPU", {"server-128", "server-128"}, 1},
        {"no cpufreq", {"server-64-no-cpufreq", "no-cpufreq"}, 1},
        {"no cpufreq, then clusters", {"no-cpufreq", "phone-4x4", "phone-4x4"}, 1},
        // Columns narrower than a label, and more untrusted runs than
        // the notes under the title list.
        {"four hundred runs", {"phone-4x4", "phone-4x4-core-control"}, 200},
    };
    const bool render = std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
    if (!render && under_ci()) {
        FAIL() << "rsvg-convert is missing (Debian package librsvg2-bin)";
    }
    for (const TIMELINE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        for (std::size_t i = 0; i < c.times; ++i) {
            log += log_of(c.fixtures);
        }
        const std::string saved = file("log.txt", log);
        const CLI_RESULT result = run_cli({"--svg", saved});
        ASSERT_EQ(result.status, exitOk) << result.err;
        const std::string& svg = result.out;
        EXPECT_TRUE(format_checks::xml_document(svg));
        EXPECT_TRUE(coordinates_finite(svg));
        EXPECT_LE(std::stod(attribute(svg, "width")), 32767);
        EXPECT_LE(std::stod(attribute(svg, "height")), 32767);

        // Every run has its column in every panel, and every run that is
        // not trusted or has no report is named under the title up to the
        // notes' limit.
        std::size_t runs = 0;
        ASSERT_FALSE(parse_runs(log, [&](SAVED_RUN&& run) {
            ++runs;
            const std::string column = "<title>run " + std::to_string(runs) + " (line ";
            if (svg.find("id=\"cluster0\"") != std::string::npos) {
                EXPECT_NE(svg.find(column), std::string::npos) << "run " << runs;
            }
            if (!run.trusted() && runs <= 12) {
                EXPECT_NE(svg.find("class=\"warn\">run " + std::to_string(runs) + " (line "), std::string::npos)
                    << "run " << runs;
            }
        }));
        EXPECT_NE(svg.find(", " + std::to_string(runs) + " runs"), std::string::npos);

        if (render) {
            const std::string svgFile = file("chart.svg", svg);
            const std::string pngFile = (dir_ / "chart.png").string();
            const std::string command = "rsvg-convert -o '" + pngFile + "' '" + svgFile + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            unsigned width = 0;
            unsigned height = 0;
            ASSERT_TRUE(test_files::png_size(read_bytes(pngFile), width, height));
            EXPECT_EQ(std::to_string(width), attribute(svg, "width"));
            EXPECT_EQ(std::to_string(height), attribute(svg, "height"));
        }
    }
}

TEST_F(MultiRun, TimelineMarksEachKindOfRun) {
    const std::string saved =
        file("log.txt", log_of({"phone-4x4", "phone-4x4-core-control", "cmdline-help", "tri-4-3-1"}));
    const std::string svg = run_cli({"--svg", saved}).out;
    EXPECT_NE(svg.find("tolvarin: vr5521 and "), std::string::npos) << svg.substr(0, 400);
    EXPECT_NE(svg.find("2 trusted, 2 not trusted (1 without a report)"), std::string::npos);
    EXPECT_NE(svg.find("not trusted: end snapshot: Warning: cpu5 went offline during the window"), std::string::npos);
    EXPECT_NE(svg.find("run 3 (line 55), ended at the command line: no report"), std::string::npos);
    // The trusted run is solid, the untrusted one pale and dashed with a
    // hollow marker, and the runs without the panel's cluster are grey.
    const std::string cluster0 =
        svg.substr(svg.find("id=\"cluster0\""), svg.find("id=\"cluster1\"") - svg.find("id=\"cluster0\""));
    EXPECT_NE(
        cluster0.find("class=\"busy\"><title>run 1 (line 1): busy 34.67%, average busy frequency 910633 kHz</title>"),
        std::string::npos);
    EXPECT_NE(cluster0.find("class=\"untrusted\"><title>run 2 (line 27)"), std::string::npos);
    EXPECT_NE(cluster0.find("fill=\"#ffffff\" stroke=\"#009E73\" stroke-width=\"1.5\"><title>run 2 (line 27)"),
              std::string::npos);
    EXPECT_NE(cluster0.find("class=\"gap\"><title>run 3 (line 55): ended at the command line, no report</title>"),
              std::string::npos);
    // Cluster 0 of the last run covers the same CPUs, its cluster 1 others.
    EXPECT_NE(cluster0.find("class=\"busy\"><title>run 4 (line 72): busy 32.75%"), std::string::npos);
    EXPECT_NE(svg.find("class=\"gap\"><title>run 4 (line 72): its report has other clusters</title>",
                       svg.find("id=\"cluster1\"")),
              std::string::npos);
}

// The average busy frequency weighs each step by the busy shares at it, and
// the busy share is the mean over the online CPUs.
TEST(RunPoint, AveragesOverOnlineCpusAndBusyTime) {
    const std::string text =
        "testing 1s\n\ncpuN    100000\t300000\tonline\tidle\n"
        "cpu0\t30.00%\t10.00%\t40.00%\t60.00%\n"
        "cpu1\t10.00%\t10.00%\t20.00%\t80.00%\n"
        "cpu2   unplugged\n"
        "Freq\t50.00%\t50.00%\nsum:\t100000.00kHZ\npower:\t0.00\n\n"
        "\ncpuN    500000\tonline\tidle\ncpu3\t0.00%\t0.00%\t100.00%\nFreq\t0.00%\nsum:\t0.00kHZ\npower:\t0.00\n\n"
        "\nsum_total:\t100000.00KHZ\npower_total:\t0.00\n\n";
    const PARSED parsed = parse_saved_output(text);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    const RUN_POINT point = run_point(parsed.runs.front(), 1);
    ASSERT_EQ(point.clusters.size(), 2u);
    EXPECT_DOUBLE_EQ(point.clusters[0].busy, 30);
    // (100000 * 40 + 300000 * 20) / 60
    EXPECT_NEAR(point.clusters[0].averageKhz, 166666.67, 0.01);
    EXPECT_EQ(point.clusters[0].lastCpu, 2);
    EXPECT_DOUBLE_EQ(point.clusters[1].busy, 0);
    EXPECT_TRUE(std::isnan(point.clusters[1].averageKhz));  // no busy time at any step
    EXPECT_TRUE(point.trusted);
}

TEST_F(MultiRun, RunPicksOneRunForTheSingleChartAndTheDiff) {
    const std::string saved = file("log.txt", log_of({"phone-4x4", "tri-4-3-1", "cmdline-help"}));
    const PARSED parsed = parse_saved_output(read_bytes(saved));
    ASSERT_FALSE(parsed.error);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--svg", "--run", "2", saved}, {"--run=2", saved, "--svg=-"}}) {
        const CLI_RESULT chart = run_cli(args);
        EXPECT_EQ(chart.status, exitOk) << chart.err;
        EXPECT_EQ(chart.out, render_svg(parsed.runs[1]));
    }
    // A single-run log keeps the chart of one run.
    const std::string single = file("one.txt", golden("phone-4x4"));
    EXPECT_EQ(run_cli({"--svg", single}).out, render_svg(parsed.runs[0]));

    const std::string other = file("other.txt", golden("tri-4-3-1"));
    std::string error;
    const CLI_RESULT diff = run_cli({"--diff", "--run", "2", saved, other});
    EXPECT_EQ(diff.status, exitOk) << diff.err;
    EXPECT_EQ(diff.out, "Run 2 of " + saved + " (OLD) against run 1 of " + other + " (NEW).\n" +
                            render_diff(parsed.runs[1], parsed.runs[1], error));
}

// A --run that names no run, or a run without a report, is an error with
// status 2, and nothing is written: no chart file, no output.
TEST_F(MultiRun, RunOutOfRangeWritesNothing) {
    const std::string five =
        file("five.txt", log_of({"phone-4x4", "phone-4x4", "cmdline-help", "phone-4x4", "phone-4x4"}));
    const std::string three = file("three.txt", repeated("phone-4x4", 3));
    const std::string chart = (dir_ / "chart.svg").string();
    const std::string kept = file("kept.svg", "<svg/>\n");
    struct CASE {
        std::vector<std::string> args;
        std::string says;
    };
    for (const CASE& c : std::vector<CASE>{
             {{"--svg", "-o", chart, "--run", "6", five}, five + ": holds 5 runs; there is no run 6"},
             {{"--svg", "-o", kept, "--run", "9", five}, five + ": holds 5 runs; there is no run 9"},
             {{"--svg", "-o", chart, "--run", "3", five}, five + ":53: run 3 ended at the command line"},
             {{"--diff", "--run", "6", five, three}, five + ": holds 5 runs; there is no run 6"},
             {{"--diff", five, "--run", "4", three}, three + ": holds 3 runs; there is no run 4"},
             {{"--diff", "--run", "1", three, "--run", "99999999", three},
              three + ": holds 3 runs; there is no run 99999999"},
         }) {
        SCOPED_TRACE(c.says);
        const CLI_RESULT result = run_cli(c.args);
        EXPECT_EQ(result.status, exitError);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("tolvarin-report: " + c.says, 0), 0u) << result.err;
    }
    EXPECT_FALSE(fs::exists(chart));
    EXPECT_EQ(read_bytes(kept), "<svg/>\n");
}

// A small log made by hand: one cluster of two CPUs and two steps.
std::string hand_run(const char* warnings, const char* cpu0, const char* cpu1, const char* freq) {
    return std::string("testing 1s\n") + warnings + "\ncpuN    300000\t600000\tonline\tidle\n" + "cpu0\t" + cpu0 +
           "\ncpu1\t" + cpu1 + "\nFreq\t" + freq + "\nsum:\t1000.00kHZ\npower:\t0.00\n\n" +
           "\nsum_total:\t1000.00KHZ\npower_total:\t0.00\n\n";
}

TEST_F(MultiRun, RunByRunDiffOfASmallLog) {
    const std::string quiet =
        hand_run("", "5.00%\t5.00%\t10.00%\t90.00%", "5.00%\t5.00%\t10.00%\t90.00%", "50.00%\t50.00%");
    const std::string busier =
        hand_run("", "5.00%\t25.00%\t30.00%\t70.00%", "5.00%\t5.00%\t10.00%\t90.00%", "30.00%\t70.00%");
    // cpu1's ticks went back: its shift stays out of the ranking.
    const std::string flagged =
        hand_run("Warning: cpu1 ticks went back during the window\n", "5.00%\t7.00%\t12.00%\t88.00%",
                 "5.00%\t45.00%\t50.00%\t50.00%", "50.00%\t50.00%");
    const std::string old = file("old.txt", quiet + quiet + quiet);
    const std::string now = file("new.txt", busier + flagged);
    const CLI_RESULT result = run_cli({"--diff", old, now});
    ASSERT_EQ(result.status, exitOk) << result.err;
    const std::string& out = result.out;
    const std::string head = out.substr(0, out.find("\n== "));
    EXPECT_EQ(head, "OLD: " + old + ", 3 runs; NEW: " + now +
                        ", 2 runs.\n"
                        "Run N of OLD is compared with run N of NEW up to run 2; the counts differ, so run 3 of OLD "
                        "has no partner.\n"
                        "\n"
                        "Largest ranked shift of each pair (percentage points, NEW - OLD):\n"
                        "  run 1        -20.00  cluster 0 residency at 300000 kHz\n"
                        "  run 2         +2.00  cpu0 busy share at 600000 kHz  (NEW not trusted)\n");
    // Each pair's section is the diff of those two runs.
    const PARSED a = parse_saved_output(quiet);
    const PARSED b = parse_saved_output(busier);
    const PARSED c = parse_saved_output(flagged);
    std::string error;
    EXPECT_EQ(out.substr(head.size()),
              "\n== run 1 of OLD against run 1 of NEW ==\n" + render_diff(a.runs[0], b.runs[0], error) +
                  "\n== run 2 of OLD against run 2 of NEW ==\n" + render_diff(a.runs[0], c.runs[0], error));
    EXPECT_NE(out.find("  cpu1: ticks went back during the window of NEW\n"), std::string::npos);

    // One run against each run of the other log, either way round.
    const CLI_RESULT baseline = run_cli({"--diff", "--run", "2", old, now});
    EXPECT_NE(baseline.out.find("OLD: run 2 of " + old + "; NEW: " + now +
                                ", 2 runs.\nRun 2 of OLD is compared with each run of NEW.\n"),
              std::string::npos)
        << baseline.out;
    const CLI_RESULT against = run_cli({"--diff", old, "--run", "1", now});
    EXPECT_NE(against.out.find("Each run of OLD is compared with run 1 of NEW.\n"), std::string::npos);
    EXPECT_NE(against.out.find("\n  run 3        -20.00  cluster 0 residency at 300000 kHz\n"), std::string::npos)
        << against.out;
}

// Pairs that cannot be compared are named in the summary; only when no pair
// can be compared is it an error.
TEST_F(MultiRun, PairsThatCannotBeComparedAreNamed) {
    const std::string old = file("old.txt", log_of({"phone-4x4", "phone-4x4", "cmdline-help"}));
    const std::string now = file("new.txt", log_of({"phone-4x4", "tri-4-3-1", "phone-4x4"}));
    const CLI_RESULT result = run_cli({"--diff", old, now});
    EXPECT_EQ(result.status, exitOk) << result.err;
    EXPECT_NE(result.out.find("\n  run 2      not compared: not the same machine: OLD has 2 clusters and NEW 3\n"
                              "  run 3      not compared: run 3 of OLD ended at the command line and printed no "
                              "report\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("== run 2 of OLD"), std::string::npos);

    const std::string usage = file("usage.txt", repeated("cmdline-help", 2));
    const CLI_RESULT none = run_cli({"--diff", usage, usage});
    EXPECT_EQ(none.status, exitError);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no pair of runs can be compared; the first: not compared: run 1 of OLD ended"),
              std::string::npos)
        << none.err;
}

// The comparison reads each run again from its own stretch of the log: for
// a log of every fixture, each run read that way is the run read whole.
TEST_F(MultiRun, EveryFixtureRunReadApartFromItsLogIsTheSame) {
    std::vector<std::string> fixtures;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(TOLVARIN_FIXTURES_DIR, error)) {
        if (fs::is_regular_file(entry.path() / "expected" / "stdout") && !fs::exists(entry.path() / "stdout-to") &&
            entry.path().filename() != "hostile-100mb" && !test_files::report_in_a_file(entry.path()) &&
            fs::file_size(entry.path() / "expected" / "stdout") != 0) {
            fixtures.push_back(entry.path().filename().string());
        }
    }
    if (fixtures.empty() && under_ci()) {
        FAIL() << "no fixtures under " << TOLVARIN_FIXTURES_DIR;
    }
    std::sort(fixtures.begin(), fixtures.end());
    const std::string log = log_of(fixtures);
    const PARSED parsed = parse_saved_output(log);
    ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    // A fixture of several windows (-n) holds several runs: each is named
    // after its fixture.
    std::vector<std::string> names;
    for (const std::string& fixture : fixtures) {
        names.insert(names.end(), parse_saved_output(golden(fixture)).runs.size(), fixture);
    }
    ASSERT_EQ(names.size(), parsed.runs.size());
    const std::string saved = file("all.txt", log);
    const CLI_RESULT result = run_cli({"--diff", saved, saved});
    ASSERT_EQ(result.status, exitOk) << result.err;
    std::string diffError;
    for (std::size_t i = 0; i < parsed.runs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string heading =
            "\n== run " + std::to_string(i + 1) + " of OLD against run " + std::to_string(i + 1) + " of NEW ==\n";
        const std::size_t at = result.out.find(heading);
        if (!parsed.runs[i].report) {
            EXPECT_EQ(at, std::string::npos);
            continue;
        }
        ASSERT_NE(at, std::string::npos);
        const std::string expected = render_diff(parsed.runs[i], parsed.runs[i], diffError);
        EXPECT_EQ(result.out.compare(at + heading.size(), expected.size(), expected), 0);
    }
}

}  // namespace
}  // namespace tolvarin_report

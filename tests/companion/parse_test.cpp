/*
 * Checks the parser of saved tool output from both sides: text it must accept and give back
 * unchanged, and text it must refuse at an exact line. Accepted text goes through
 * parse_saved_output and then render_text, and the bytes are compared; further tests look at the
 * parsed values and at the model line, which render_text leaves out and render_json repeats. Logs
 * with foreign lines first pass through clean_saved_log, whose text is then parsed. Refused inputs
 * are short, many of them built on a shared three-line header, so the expected line numbers can be
 * counted by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"

namespace tolvarin_report {
namespace {

// A two-cluster report as the tool prints it, with an unplugged CPU, a
// cluster without steps and the figures of an idle window.
const std::string twoClusters =
    "\ncpuN    300000\t576000\tonline\tidle\n"
    "cpu0\t0.00%\t9.98%\t42.00%\t58.00%\n"
    "cpu1   unplugged\n"
    "Freq\t0.00%\t23.76%\n"
    "sum:\t57484.80kHZ\n"
    "power:\t-0.50\n\n"
    "\ncpuN    online\tidle\n"
    "cpu2\t-nan%\tnan%\n"
    "cpu3\tinf%\t-inf%\n"
    "Freq\n"
    "sum:\t0.00kHZ\n"
    "power:\t0.00\n\n"
    "\nsum_total:\t57484.80KHZ\n"
    "power_total:\t-0.50\n\n";

const std::string noClusters = "\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n";

struct ROUND_TRIP_CASE {
    const char* name;
    std::string text;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type. A
// failing case is then shown by its name instead of as a dump of the struct's contents.
void PrintTo(const ROUND_TRIP_CASE& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public testing::TestWithParam<ROUND_TRIP_CASE> {};

// Compares whole strings rather than fields, so a lost blank line, a changed number format or a
// message moved to another place fails here even where the parsed values would look right.
TEST_P(RoundTrip, RendersBackTheSameBytes) {
    const PARSED parsed = parse_saved_output(GetParam().text);
    // ASSERT stops the test before an unusable result is rendered. The streamed message is
    // evaluated only when the assertion fails, which is when the error holds a value, so reading
    // through it is valid there.
    ASSERT_FALSE(parsed.error) << "line " << parsed.error->line << ": " << parsed.error->message;
    EXPECT_EQ(render_text(parsed.runs), GetParam().text);
}

// The cases run from a lone report without any "testing" line to several runs in one log and a
// command-line message with no report. In "both_snapshots_fail" the last message has no line end,
// so the report's own leading newline closes that line. In "stderr_lines_anywhere" the space after
// \xff ends the hex escape, and that byte, which is not valid UTF-8, must come back as it is. The
// last argument turns each name into a test suffix, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Outputs, RoundTrip,
    testing::Values(ROUND_TRIP_CASE{"chip_and_report", "||  Testing vr5521  ||\ntesting 1s\n" + twoClusters},
                    ROUND_TRIP_CASE{"report_alone", twoClusters},
                    ROUND_TRIP_CASE{"no_clusters", "testing 60s\n" + noClusters},
                    // The two messages without line end run into whatever follows.
                    ROUND_TRIP_CASE{"cpuinfo_glued_to_window", "cpuInfo does not existtesting 1s\n" + noClusters},
                    ROUND_TRIP_CASE{
                        "both_snapshots_fail",
                        "ERR:project no find!\ncpuInfo does not existtesting 1s\ncpuInfo does not exist" + noClusters},
                    ROUND_TRIP_CASE{"messages_back_to_back",
                                    "cpuInfo does not existcpuInfo does not existtesting 2s\n" + noClusters},
                    ROUND_TRIP_CASE{"idle_glued_to_test_fail",
                                    "testing 1s\ncpu's idletime information not existTest fail!\n" + twoClusters},
                    ROUND_TRIP_CASE{"every_line_message",
                                    "||  Testing ktl908  ||\nWarning: only the first 1024 CPUs are measured\n"
                                    "Error: Cannot get cpu time_in_state information\ntesting 5s\n"
                                    "Warning: Cannot get cpu's idletime information\nTest fail!\n" +
                                        noClusters},
                    ROUND_TRIP_CASE{"no_device_id", "Error: There isn't deviceId.txt\ntesting 1s\n" + noClusters},
                    ROUND_TRIP_CASE{"command_line",
                                    "invalid -t parameter\n--------------------------------\n"
                                    "./bin/tol varin Usage is :\ntolvarin -t 60\n"},
                    ROUND_TRIP_CASE{"every_window_warning",
                                    "Warning: only the first 1024 CPUs are measured\nWarning: no cpufreq policy found\n"
                                    "testing 1s\nError: Cannot get cpu time_in_state information\n"
                                    "Warning: cpu2 went offline during the window\n"
                                    "Warning: cpu7 went offline during the window\n"
                                    "Warning: cpu0 ticks went back during the window\n"
                                    "Warning: policy0 residency went back during the window\n"
                                    "Warning: policy2147483647 residency went back during the window\nTest fail!\n" +
                                        noClusters},
                    ROUND_TRIP_CASE{"stderr_lines_anywhere",
                                    "tolvarin: identification skipped: /mnt/data is writable by others\n"
                                    "Error: There isn't deviceId.txt\ntesting 1s\n"
                                    "tolvarin: write error: \xff odd bytes\n" +
                                        twoClusters + "tolvarin: write error: Broken pipe\ntesting 2s\n" + noClusters},
                    ROUND_TRIP_CASE{"runs_appended_to_a_log",
                                    "lost -t parameter\n--------------------------------\n"
                                    "tolvarin Usage is :\ntolvarin -t 60\ntesting 1s\n" +
                                        twoClusters + "testing 3s\n" + noClusters}),
    [](const testing::TestParamInfo<ROUND_TRIP_CASE>& info) { return std::string(info.param.name); });

TEST(Parse, KeepsWhatEachFigureMeans) {
    const PARSED parsed = parse_saved_output(
        "||  Testing vr5521  ||\ncpuInfo does not existtesting 7s\n"
        "cpu's idletime information not existTest fail!\n" +
        twoClusters);
    ASSERT_FALSE(parsed.error);
    // Must stop the test on a mismatch, because the next line takes a reference to the first run.
    ASSERT_EQ(parsed.runs.size(), 1u);
    const SAVED_RUN& run = parsed.runs[0];
    EXPECT_EQ(run.chip(), "vr5521");
    EXPECT_EQ(run.window_seconds(), 7);
    EXPECT_TRUE(run.test_failed());
    ASSERT_EQ(run.messages.size(), 5u);
    // The stage follows from the place relative to "testing": message 1 stands before it and
    // belongs to the first snapshot, message 3 stands after it and belongs to the second.
    EXPECT_EQ(run.messages[1].stage, STAGE::startSnapshot);
    EXPECT_EQ(run.messages[3].stage, STAGE::endSnapshot);
    EXPECT_EQ(run.messages[3].line, 3u);

    const REPORT& report = *run.report;
    ASSERT_EQ(report.clusters.size(), 2u);
    const CLUSTER& little = report.clusters[0];
    EXPECT_EQ(little.line, 5u);
    ASSERT_EQ(little.steps.size(), 2u);
    EXPECT_EQ(little.steps[1].khz, 576000);
    // A CPU row holds one cell for each step of the header and then busy and idle. With two steps,
    // 0.00 and 9.98 are the step cells, 42.00 is busy and 58.00 is idle.
    EXPECT_DOUBLE_EQ(little.cpus[0].busyAtStep[1].value, 9.98);
    EXPECT_DOUBLE_EQ(little.cpus[0].busy.value, 42.0);
    // The "unplugged" row has no cells, yet the CPU keeps its place in the list, so index 1 is
    // still cpu1.
    EXPECT_FALSE(little.cpus[1].online);
    EXPECT_DOUBLE_EQ(little.power.value, -0.5);
    const CLUSTER& noSteps = report.clusters[1];
    // This header goes straight from "cpuN" to "online", so there are no steps and the two cells
    // of each row are busy and idle.
    EXPECT_TRUE(noSteps.steps.empty());
    // NaN compares unequal even to itself, so the value needs isnan. The sign shows only in the
    // kept text, which is what lets "-nan" be printed back as it was read. Infinities do compare
    // equal and are checked directly below.
    EXPECT_TRUE(std::isnan(noSteps.cpus[0].busy.value));
    EXPECT_EQ(noSteps.cpus[0].busy.text, "-nan");
    EXPECT_EQ(noSteps.cpus[1].busy.value, INFINITY);
    EXPECT_EQ(noSteps.cpus[1].idle.value, -INFINITY);
}

// A saved --text output of a run whose power a model gave: the line that
// names the model comes back as the run's estimate, with its kind, path,
// unit and interpolated steps; the model's domains are not in the line.
TEST(Parse, TheModelLineOfATextOutputIsReadBack) {
    struct CASE {
        std::string line;
        // Filled by position: path, kind, unit, then whether steps were interpolated. The
        // per-cluster counts are expected through the next field instead.
        POWER_ESTIMATE estimate;
        // One count for each of the two clusters of the report, since the loop below indexes it
        // with 0 and 1.
        std::vector<std::size_t> steps;
    };
    for (const CASE& c : {
             CASE{"energy model /m/em; unit: mW", {"/m/em", "energy model", "mW", false, {}}, {0, 0}},
             CASE{"power profile p.xml; unit: mA; steps interpolated per cluster: 0 2",
                  {"p.xml", "power profile", "mA", true, {}},
                  {0, 2}},
             // A path may hold "; unit: " itself; parts the line may gain
             // later are passed over.
             CASE{"csv table a; unit: b.csv; unit: abstract scale; policy or cluster power added per cluster: no no",
                  {"a; unit: b.csv", "csv table", "abstract scale", false, {}},
                  {0, 0}},
             // A count for each cluster or none.
             CASE{"csv table t.csv; unit: mW; steps interpolated per cluster: 1",
                  {"t.csv", "csv table", "mW", true, {}},
                  {0, 0}},
         }) {
        SCOPED_TRACE(c.line);
        const std::string text = "# power re-estimated from the " + c.line + "\ntesting 1s\n" + twoClusters;
        // The same text twice shows that a model line after a finished report opens a new run and
        // that each run gets its own estimate.
        const PARSED parsed = parse_saved_output(text + text);
        ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
        ASSERT_EQ(parsed.runs.size(), 2u);
        for (const SAVED_RUN& run : parsed.runs) {
            ASSERT_TRUE(run.report->powerEstimate);
            const POWER_ESTIMATE& e = *run.report->powerEstimate;
            EXPECT_EQ(e.source, c.estimate.source);
            EXPECT_EQ(e.kind, c.estimate.kind);
            EXPECT_EQ(e.unit, c.estimate.unit);
            EXPECT_EQ(e.interpolate, c.estimate.interpolate);
            ASSERT_EQ(e.clusters.size(), 2u);
            for (std::size_t k = 0; k < 2; ++k) {
                // The model line names no domain, so the name stays empty; render_json writes such
                // a name as null, which is checked further down.
                EXPECT_EQ(e.clusters[k].domain, "");
                EXPECT_EQ(e.clusters[k].interpolatedSteps, c.steps[k]);
            }
            // The model's figures stand: the power is available though no
            // chip is named.
            EXPECT_FALSE(run.power_unavailable());
        }
        // JSON says the model again; the domains it cannot know are null.
        const std::string json = render_json(parsed.runs);
        // The pattern stops at the quote that closes the unit, so fields that follow it in the
        // object do not matter here.
        EXPECT_NE(json.find(R"("power_model": {"source": ")" + c.estimate.source + R"(", "kind": ")" + c.estimate.kind +
                            R"(", "unit": ")" + c.estimate.unit + "\""),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find("\"power_domain\": null,"), std::string::npos);
        EXPECT_EQ(parsed.runs[0].notesLine, 1u);
        // The second run starts at its model line.
        EXPECT_EQ(first_line(parsed.runs[1]), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        // The tool's own bytes stay the same.
        EXPECT_EQ(render_text(parsed.runs),
                  (text + text).substr(text.find('\n') + 1, text.size() - text.find('\n') - 1) +
                      text.substr(text.find('\n') + 1));
    }
}

// Logs as users save them: a line that is not the tool's after a report (a
// prompt, "$ exit") is passed over with a note, up to the next of the
// tool's lines; within a run every line stays for the parser to judge.
TEST(SavedLog, LinesAfterAReportArePassedOver) {
    const std::string run = "testing 1s\n" + noClusters;  // 5 lines
    struct CASE {
        const char* name;
        std::string log;
        std::vector<std::size_t> removed;
        std::size_t afterReport;
    };
    for (const CASE& c : {
             CASE{"prompt at the end", run + "root@phone:/ # ", {6}, 1},
             CASE{"exit and a prompt between runs", run + "$ exit\n$ tolvarin -t 1\n" + run, {6, 7}, 2},
             CASE{"after a write error", run + "tolvarin: write error: Broken pipe\n$ exit\n", {7}, 1},
             CASE{"inside a report", "testing 1s\n\n$ exit\n" + noClusters.substr(1), {}, 0},
             CASE{"a run with no messages next", run + "$ exit\n" + noClusters, {6}, 1},
         }) {
        SCOPED_TRACE(c.name);
        const SAVED_LOG log = clean_saved_log(c.log);
        EXPECT_EQ(log.removed, c.removed);
        EXPECT_EQ(log.afterReport, c.afterReport);
        EXPECT_EQ(log.leading, 0u);
        // A count of zero marks the case inside a report, where the foreign line stays in the
        // text; the note and the clean parse are expected only where lines were passed over.
        if (c.afterReport != 0) {
            EXPECT_NE(log.note().find("passed over " + std::to_string(c.afterReport) +
                                      (c.afterReport == 1 ? " line after a report that is not tolvarin's"
                                                          : " lines after a report that are not tolvarin's")),
                      std::string::npos)
                << log.note();
            EXPECT_FALSE(parse_saved_output(log.text).error);
        }
    }
}

struct BAD_INPUT_CASE {
    const char* name;
    std::string text;
    // Counted from 1. For text that ends too early it is the line after the last one: two complete
    // lines of messages give 3.
    std::size_t line;
    // A part of the message, so the rest of its wording may change without touching the case.
    const char* says;
};

void PrintTo(const BAD_INPUT_CASE& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<BAD_INPUT_CASE> {};

TEST_P(BadInput, NamesTheLineAndReturnsNothing) {
    const PARSED parsed = parse_saved_output(GetParam().text);
    ASSERT_TRUE(parsed.error);
    EXPECT_TRUE(parsed.runs.empty());
    EXPECT_EQ(parsed.error->line, GetParam().line) << parsed.error->message;
    EXPECT_NE(parsed.error->message.find(GetParam().says), std::string::npos) << parsed.error->message;
}

const std::string header = "testing 1s\n\ncpuN    300000\t576000\tonline\tidle\n";

INSTANTIATE_TEST_SUITE_P(
    Outputs, BadInput,
    testing::Values(
        BAD_INPUT_CASE{"empty", "", 1, "empty"},
        BAD_INPUT_CASE{"another_program", "total 8\ndrwxr-xr-x 2 root root\n", 1, "found \"total 8\""},
        BAD_INPUT_CASE{"messages_only", "||  Testing vr5521  ||\ntesting 1s\n", 3, "ends before the report"},
        BAD_INPUT_CASE{"cut_inside_a_row", header + "cpu0\t0.00%\t9.9", 4, "no line end (truncated?)"},
        BAD_INPUT_CASE{"cut_before_totals",
                       header + "cpu0\t0.00%\t9.98%\t42.00%\t58.00%\nFreq\t0.00%\t23.76%\n"
                                "sum:\t1.00kHZ\npower:\t0.00\n\n",
                       9, "truncated"},
        BAD_INPUT_CASE{"row_shorter_than_header", header + "cpu0\t9.98%\t42.00%\t58.00%\n", 4, "lists 2 steps"},
        BAD_INPUT_CASE{"freq_row_longer_than_header",
                       header + "cpu0\t0.00%\t9.98%\t42.00%\t58.00%\n"
                                "Freq\t0.00%\t23.76%\t1.00%\n",
                       5, "\"Freq\" row holds 3"},
        BAD_INPUT_CASE{"cpu_missing", header + "cpu0\t0.00%\t9.98%\t42.00%\t58.00%\ncpu2   unplugged\n", 5,
                       "where cpu1 belongs"},
        BAD_INPUT_CASE{"not_a_printed_number", header + "cpu0\t0.00%\t9.98%\t42%\t58.00%\n", 4, "%0.2f"},
        BAD_INPUT_CASE{"leading_zero_step", "\ncpuN    0300000\tonline\tidle\n", 2, "frequency step"},
        BAD_INPUT_CASE{"lost_report", "testing 1s\ntesting 1s\n", 2, "second \"testing\""},
        BAD_INPUT_CASE{"usage_mid_run",
                       "testing 1s\n--------------------------------\ntolvarin Usage is :\n"
                       "tolvarin -t 60\n",
                       2, "command-line message"},
        BAD_INPUT_CASE{"message_with_lost_line_end", "Test fail!testing 1s\n", 1, "found \"Test fail!testing 1s\""},
        BAD_INPUT_CASE{"garbage_after_report", "testing 1s\n" + noClusters + "hello\n", 6, "found \"hello\""},
        // The warnings about the window stand after the second snapshot's
        // own messages and before "Test fail!", in the tool's order.
        BAD_INPUT_CASE{"window_warning_before_the_window", "Warning: cpu1 went offline during the window\ntesting 1s\n",
                       1, "outside its place"},
        BAD_INPUT_CASE{"window_warning_after_test_fail",
                       "testing 1s\nTest fail!\nWarning: cpu1 went offline during the window\n", 3,
                       "outside its place"},
        BAD_INPUT_CASE{"ticks_before_offline",
                       "testing 1s\nWarning: cpu1 ticks went back during the window\n"
                       "Warning: cpu0 went offline during the window\n",
                       3, "out of the tool's order"},
        BAD_INPUT_CASE{"cpus_descending",
                       "testing 1s\nWarning: cpu2 went offline during the window\n"
                       "Warning: cpu1 went offline during the window\n",
                       3, "out of the tool's order"},
        BAD_INPUT_CASE{"policy_twice",
                       "testing 1s\nWarning: policy4 residency went back during the window\n"
                       "Warning: policy4 residency went back during the window\n",
                       3, "out of the tool's order"},
        BAD_INPUT_CASE{"snapshot_message_after_the_warnings",
                       "testing 1s\nWarning: cpu1 went offline during the window\n"
                       "Error: Cannot get cpu time_in_state information\n",
                       3, "after the warnings"},
        BAD_INPUT_CASE{"no_policy_after_the_window", "testing 1s\nWarning: no cpufreq policy found\n", 2,
                       "after the first snapshot had started"},
        BAD_INPUT_CASE{"warning_cut_short", "testing 1s\nWarning: cpu1 went offline\n", 2,
                       "found \"Warning: cpu1 went offline\""},
        BAD_INPUT_CASE{"stderr_line_cut", "testing 1s\ntolvarin: write error: No space", 2, "expected a line end"},
        // The model line of a saved --text output heads its run.
        BAD_INPUT_CASE{"model_line_of_no_kind", "# power re-estimated from the abacus m; unit: mW\ntesting 1s\n", 1,
                       "power model line"},
        BAD_INPUT_CASE{"model_line_without_unit", "# power re-estimated from the csv table m\ntesting 1s\n", 1,
                       "power model line"},
        BAD_INPUT_CASE{"model_line_mid_run", "testing 1s\n# power re-estimated from the csv table m; unit: mW\n", 2,
                       "found \"# power re-estimated"}),
    [](const testing::TestParamInfo<BAD_INPUT_CASE>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvarin_report

// Runs whose figures the tool flagged: CPUs that went offline or whose ticks
// went back, residency that went back, no cpufreq at all, and the tool's
// standard-error lines in logs saved with 2>&1. Every form says which runs
// can be trusted and marks what the warnings name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "companion/comparison/comparison.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "format_checks.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so line ends reach the parser unchanged and the byte-for-byte comparisons
// mean what they say. A file that cannot be opened gives an empty string and no error of its own;
// the caller's checks on the parsed text have to notice it.
std::string read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The build passes the directory in as a macro, so the tests do not depend on the working
// directory.
const fs::path savedDir = fs::path(TOLVARIN_COMPANION_SAVED_DIR);

// Parses one saved log by its file name. The check is an EXPECT because gtest's ASSERT macros
// return without a value and so cannot stand in a function that returns one; a parse error is
// reported with its line and the runs parsed so far are still handed back.
std::vector<SAVED_RUN> parse_file(const std::string& name) {
    PARSED parsed = parse_saved_output(read_bytes(savedDir / name));
    // The streamed message is evaluated on failure only, so parsed.error is dereferenced just when
    // it holds an error.
    EXPECT_FALSE(parsed.error) << name << ":" << parsed.error->line << ": " << parsed.error->message;
    // A member of a local is not moved implicitly on return; without std::move the whole vector
    // would be copied.
    return std::move(parsed.runs);
}

// Each saved log with the new lines goes back byte for byte and converts;
// none of them is a run to trust but the one whose report was written whole
// before the write error at the tool's exit.
TEST(Trust, SavedLogsWithWarningsRoundTripAndAreNotTrusted) {
    std::vector<fs::path> logs;
    for (const fs::directory_entry& entry : fs::directory_iterator(savedDir)) {
        logs.push_back(entry.path());
    }
    std::sort(logs.begin(), logs.end());
    ASSERT_GE(logs.size(), 4u);
    for (const fs::path& log : logs) {
        SCOPED_TRACE(log.string());
        const std::string bytes = read_bytes(log);
        const PARSED parsed = parse_saved_output(bytes);
        ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
        EXPECT_EQ(render_text(parsed.runs), bytes);
        const std::string json = render_json(parsed.runs);
        EXPECT_TRUE(format_checks::json_document(json));
        if (log.filename() == "write-error-after-report.txt") {
            EXPECT_TRUE(parsed.runs.at(0).trusted());
            continue;
        }
        EXPECT_NE(json.find("\"trusted\": false"), std::string::npos);
        EXPECT_EQ(json.find("\"trusted\": true"), std::string::npos);
        const std::string csv = render_csv(parsed.runs);
        EXPECT_TRUE(format_checks::csv_rows_match_header(csv));
        // No row's run_trusted cell (the 14th) says true.
        for (std::size_t at = csv.find('\n') + 1; at < csv.size(); at = csv.find('\n', at) + 1) {
            std::size_t cellAt = at;
            for (int k = 0; k < 13; ++k) {
                cellAt = csv.find(',', cellAt) + 1;
            }
            EXPECT_NE(csv.compare(cellAt, 5, "true,"), 0) << csv.substr(at, csv.find('\n', at) - at);
        }
        for (const SAVED_RUN& run : parsed.runs) {
            EXPECT_FALSE(run.trusted());
            EXPECT_TRUE(format_checks::xml_document(render_svg(run)));
            EXPECT_NE(render_svg(run).find("(not trusted"), std::string::npos);
        }
    }
}

// A run is untrusted exactly when a line of it made the tool exit with
// status 1. The identification's messages leave it trusted but make the
// built-in power figures unavailable.
TEST(Trust, OnlyWhatMadeTheToolExitOneMakesARunUntrusted) {
    // The smallest complete report: no clusters, just the totals. Its leading line break matters,
    // because a message such as "cpu's idletime information not exist" is written without one and
    // is ended by the report's.
    const std::string report = "\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n";
    const std::string banner = "||  Testing vr5521  ||\n";
    struct CASE {
        std::string text;
        bool trusted;
        std::string powerUnavailable;  // empty: available
    };
    // The cases vary one message at a time around the same banner and report. Where two
    // identification messages meet, the more specific one gives the reason: "identification
    // skipped" wins over the missing deviceId.txt. A failed or omitted identification is given as
    // the reason even when the banner names a chip. "cpuInfo does not existtesting 1s" is
    // intended: that message has no line end, so the next line runs straight on from it. The last
    // case is a usage message with no report at all, which is untrusted yet gives no reason about
    // power.
    for (const CASE& c : {
             CASE{banner + "testing 1s\n" + report, true, ""},
             CASE{"testing 1s\n" + report, true, "chip not recognised: no built-in power table"},
             CASE{"||  Testing ktl908  ||\ntesting 1s\nTest fail!\n" + report, false, ""},
             CASE{"Error: There isn't deviceId.txt\ntesting 1s\n" + report, true,
                  "no deviceId.txt: /mnt/data is missing or the file was refused"},
             CASE{"ERR:project no find!\ntesting 1s\n" + report, true, "no Hardware line in /proc/cpuinfo"},
             CASE{banner + "Warning: only the first 1024 CPUs are measured\ntesting 1s\n" + report, true, ""},
             CASE{banner + "Warning: no cpufreq policy found\ntesting 1s\n" + report, false, ""},
             CASE{banner + "cpuInfo does not existtesting 1s\n" + report, false, ""},
             CASE{banner + "Error: Cannot get cpu time_in_state information\ntesting 1s\n" + report, false, ""},
             CASE{banner + "testing 1s\ncpu's idletime information not exist" + report, false, ""},
             CASE{banner + "testing 1s\nWarning: Cannot get cpu's idletime information\n" + report, false, ""},
             CASE{banner + "testing 1s\nWarning: cpu3 went offline during the window\n" + report, false, ""},
             CASE{banner + "testing 1s\nWarning: cpu3 ticks went back during the window\n" + report, false, ""},
             CASE{banner + "testing 1s\nWarning: policy0 residency went back during the window\n" + report, false, ""},
             CASE{"tolvarin: identification skipped: /mnt/data is writable by others\nError: There isn't "
                  "deviceId.txt\ntesting 1s\n" +
                      report,
                  true, "identification skipped: /mnt/data is writable by others"},
             CASE{"tolvarin: identification failed: cannot run the command\n" + banner + "testing 1s\n" + report, true,
                  "identification failed: cannot run the command"},
             CASE{"tolvarin: identification not run: deviceId.txt is read-only; the line an earlier run left is "
                  "read\n" +
                      banner + "testing 1s\n" + report,
                  true, "identification not run: deviceId.txt is read-only; the line an earlier run left is read"},
             CASE{banner + "testing 1s\n" + report + "tolvarin: write error: No space left on device\n", true, ""},
             CASE{"lost -t parameter\n--------------------------------\ntolvarin Usage is :\ntolvarin -t 60\n", false,
                  ""},
         }) {
        SCOPED_TRACE(c.text);
        const PARSED parsed = parse_saved_output(c.text);
        ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
        // A message before, inside or after the report must not be taken for the start of another
        // run.
        ASSERT_EQ(parsed.runs.size(), 1u);
        EXPECT_EQ(parsed.runs[0].trusted(), c.trusted);
        // An absent reason becomes the empty string, which is how the table above writes
        // "available".
        EXPECT_EQ(parsed.runs[0].power_unavailable().value_or(""), c.powerUnavailable);
        EXPECT_EQ(render_text(parsed.runs), c.text);
        const std::string json = render_json(parsed.runs);
        EXPECT_NE(json.find(c.trusted ? "\"trusted\": true" : "\"trusted\": false"), std::string::npos);
    }
}

TEST(Trust, JsonListsTheWarningsAndFlagsTheirCpusAndClusters) {
    const std::string json = render_json(parse_file("core-control-4x4.txt"));
    EXPECT_NE(json.find(R"(      "trusted": false,
      "power_unavailable": null,
      "no_busy_time": false,
      "warnings": [
        {"kind": "cpu_went_offline", "cpu": 5, "policy": null, "state": null, "cpus": null},
        {"kind": "cpu_ticks_went_back", "cpu": 6, "policy": null, "state": null, "cpus": null},
        {"kind": "policy_residency_went_back", "cpu": null, "policy": 4, "state": null, "cpus": null}
      ],
)"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"({"stage": "end snapshot", "text": "Warning: cpu5 went offline during the window", )"
                        R"("line_end": true, "stream": "stdout"})"),
              std::string::npos);
    EXPECT_NE(json.find(R"("busy_pct": 76.97, "idle_pct": 23.03, "flags": ["went_offline"], "non_finite": null})"),
              std::string::npos);
    EXPECT_NE(json.find(R"("idle_pct": 90.00, "flags": ["ticks_went_back"], "non_finite": null})"), std::string::npos)
        << json;
    // vr5521's table prices 5 and 6 of the clusters' 8 and 9 steps.
    EXPECT_NE(json.find(R"("power": 32.03,
            "power_partial": true,
            "unpriced_steps_khz": [2016000, 2208000, 2400000],
            "unpriced_busy_pct": 9.91,
            "power_domain": null,
            "interpolated_steps": null,
            "energy": null,
            "model_steps": null,
            "residency_went_back": true)"),
              std::string::npos);
    EXPECT_NE(json.find(R"("power": 41.79,
            "power_partial": true,
            "unpriced_steps_khz": [1401600, 1612800, 1766400],
            "unpriced_busy_pct": 13.87,
            "power_domain": null,
            "interpolated_steps": null,
            "energy": null,
            "model_steps": null,
            "residency_went_back": false)"),
              std::string::npos);

    const std::string noCpufreq = render_json(parse_file("no-cpufreq-deviceid-symlink.txt"));
    EXPECT_NE(noCpufreq.find(R"(      "warnings": [
        {"kind": "no_cpufreq_policy", "cpu": null, "policy": null, "state": null, "cpus": null}
      ],)"),
              std::string::npos)
        << noCpufreq;
    EXPECT_NE(noCpufreq.find(R"({"stage": "chip identification", "text": "tolvarin: identification skipped: )"
                             R"(/mnt/data/deviceId.txt is a symbolic link", "line_end": true, "stream": "stderr"})"),
              std::string::npos)
        << noCpufreq;
    const std::string writeError = render_json(parse_file("write-error-after-report.txt"));
    EXPECT_NE(writeError.find(R"({"stage": "exit", "text": "tolvarin: write error: Broken pipe", )"
                              R"("line_end": true, "stream": "stderr"}
      ],)"),
              std::string::npos)
        << writeError;
}

TEST(Trust, CsvHasTheRunsVerdictAndEachRowsFlag) {
    const std::string csv = render_csv(parse_file("core-control-4x4.txt"));
    EXPECT_EQ(csv.substr(0, csv.find(",power_source,")),
              "run,cluster,cpu,state,step,freq_khz,busy_share_pct,residency_pct,cpu_busy_pct,cpu_idle_pct,"
              "cluster_sum_khz,cluster_power,chip,run_trusted,cpu_flag,cluster_flag");
    // After the flags: no model's cells, power available, busy time, no
    // command, a 1 s window, a step row; then no section's cells and the
    // partial power of the cluster.
    const std::string rest = std::string(10, ',') + ",,false,,1,false,step" + std::string(33, ',');
    EXPECT_NE(csv.find("\n0,0,0,online,0,300000,0.00,0.00,42.00,58.00,1262903.39,41.79,vr5521,false,," + rest +
                       ",true,1401600 1612800 1766400,13.87\n"),
              std::string::npos)
        << csv;
    const std::string partial = rest + ",true,2016000 2208000 2400000,9.91\n";
    EXPECT_NE(csv.find(",76.97,23.03,656263.23,32.03,vr5521,false,went_offline,residency_went_back" + partial),
              std::string::npos);
    EXPECT_NE(csv.find(",10.00,90.00,656263.23,32.03,vr5521,false,ticks_went_back,residency_went_back" + partial),
              std::string::npos);
    EXPECT_NE(csv.find(",25.00,75.00,656263.23,32.03,vr5521,false,,residency_went_back" + partial), std::string::npos);
}

TEST(Trust, DiffMarksFlaggedFiguresAndLeavesThemOutOfTheRanking) {
    PARSED clean = parse_saved_output(read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / "phone-4x4/expected/stdout"));
    ASSERT_FALSE(clean.error);
    const std::vector<SAVED_RUN> flagged = parse_file("core-control-4x4.txt");
    std::string error;
    const std::string text = render_diff(clean.runs[0], flagged[0], error);
    EXPECT_EQ(error, "");
    // cpu5's busy figure jumped by 64 points and cluster 1's residency by
    // 14, but only cpu4's 2-point shift is ranked.
    EXPECT_NE(text.find("OLD: vr5521, 1 s window, trusted, power partial\nNEW: vr5521, 1 s window, not trusted, power "
                        "partial\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nLargest shifts:\n     +2.00  cpu4 busy\n\n"
                        "Not ranked, marked ! below: the tool flagged their counters as not to be trusted.\n"
                        "  cluster 1 residency: went back during the window of NEW\n"
                        "  cpu5: went offline during the window of NEW\n"
                        "  cpu6: ticks went back during the window of NEW\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ncluster 1: cpu4-cpu7 !\n"), std::string::npos);
    EXPECT_NE(text.find("        cpu4       cpu5!       cpu6!        cpu7\n"), std::string::npos);
    EXPECT_NE(text.find("    652800    45.54    60.00   +14.46***"), std::string::npos);
    EXPECT_NE(text.find("\ncluster 0: cpu0-cpu3\n"), std::string::npos);

    // The same flags in OLD are named as OLD's.
    const std::string reverse = render_diff(flagged[0], clean.runs[0], error);
    EXPECT_NE(reverse.find("  cpu5: went offline during the window of OLD\n"), std::string::npos) << reverse;
    const std::string both = render_diff(flagged[0], flagged[0], error);
    EXPECT_NE(both.find("  cpu6: ticks went back during the window of OLD and NEW\n"), std::string::npos);
    EXPECT_NE(both.find("\nNo shift of 1 point or more.\n"), std::string::npos);
}

TEST(Trust, ChartMarksFlaggedCpusAndClusters) {
    const std::vector<SAVED_RUN> runs = parse_file("core-control-4x4.txt");
    const std::string svg = render_svg(runs[0]);
    EXPECT_TRUE(format_checks::xml_document(svg));
    EXPECT_NE(svg.find("<title>tolvarin: vr5521, 1 s window (not trusted: see the messages below)</title>"),
              std::string::npos);
    EXPECT_NE(svg.find("end snapshot: Warning: cpu5 went offline during the window</text>"), std::string::npos);
    // The escape is the warning sign, which the chart puts before whatever is flagged, here the
    // cluster's residency.
    EXPECT_NE(svg.find("<tspan class=\"warn\">\u26a0 residency went back during the window</tspan>"),
              std::string::npos);
    EXPECT_NE(svg.find(">\u26a0 cpu5 busy 76.97% idle 23.03%</text>"), std::string::npos);
    EXPECT_NE(svg.find("class=\"legend warn\">went offline during the window</text>"), std::string::npos);
    EXPECT_NE(svg.find(">\u26a0 cpu6 busy 10.00% idle 90.00%</text>"), std::string::npos);
    EXPECT_NE(svg.find("class=\"legend warn\">ticks went back during the window</text>"), std::string::npos);
    // The bracket directly before cpu4 shows that no warning sign stands there, though its cluster
    // is flagged.
    EXPECT_NE(svg.find(">cpu4 busy 25.00% idle 75.00%</text>"), std::string::npos);
    // Cluster 0 is not flagged.
    const std::size_t cluster0 = svg.find("<g id=\"cluster0\"");
    // The slice runs from cluster 0's opening tag to the first closing tag after it, so a group
    // nested inside would shorten what is searched. If the cluster is missing, substr throws and
    // the test fails instead of passing on empty text.
    EXPECT_EQ(svg.substr(cluster0, svg.find("</g>", cluster0) - cluster0).find("warn"), std::string::npos);
}

// One cluster of one CPU: busy at its only step, or with no busy time.
std::string one_cpu_report(bool busy) {
    // In the busy form the figures agree with each other: the CPU spent all its time at 300000 kHz
    // and was busy for 5%, so the sum is 300000 x 5 / 100 = 15000.00. The other form mixes "nan"
    // and "-nan", so the parser has to accept both signs.
    return std::string("\ncpuN    300000\tonline\tidle\n") +
           (busy ? "cpu0\t5.00%\t5.00%\t95.00%\nFreq\t100.00%\nsum:\t15000.00kHZ\npower:\t1.50\n\n"
                   "\nsum_total:\t15000.00KHZ\npower_total:\t1.50\n\n"
                 : "cpu0\t-nan%\tnan%\t-nan%\nFreq\t0.00%\nsum:\t-nankHZ\npower:\t-nan\n\n"
                   "\nsum_total:\t-nanKHZ\npower_total:\t-nan\n\n");
}

// Unavailable power figures are null in JSON with the reason beside them,
// empty in CSV with the reason in its column, and named by --diff, which
// gives no change of them.
TEST(Trust, EveryFormatSaysWhyThePowerIsUnavailable) {
    const std::string banner = "||  Testing vr5521  ||\n";
    struct CASE {
        std::string head;
        std::string json;  // the value of "power_unavailable"
        std::string csv;   // its cell
    };
    for (const CASE& c : {
             CASE{"ERR:project no find!\n", R"("no Hardware line in /proc/cpuinfo")",
                  "no Hardware line in /proc/cpuinfo"},
             CASE{"", R"("chip not recognised: no built-in power table")",
                  "chip not recognised: no built-in power table"},
             CASE{
                 "tolvarin: identification skipped: /mnt/data is \"odd\", see below\nError: There isn't deviceId.txt\n",
                 R"("identification skipped: /mnt/data is \"odd\", see below")",
                 R"("identification skipped: /mnt/data is ""odd"", see below")"},
             CASE{banner, "null", ""},
         }) {
        SCOPED_TRACE(c.head);
        const std::vector<SAVED_RUN> runs = parse_saved_output(c.head + "testing 1s\n" + one_cpu_report(true)).runs;
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(runs[0].trusted());
        const bool available = c.json == "null";
        const std::string json = render_json(runs);
        EXPECT_TRUE(format_checks::json_document(json)) << json;
        EXPECT_NE(json.find("      \"trusted\": true,\n      \"power_unavailable\": " + c.json + ",\n"),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find(available ? "\"power\": 1.50,\n" : "\"power\": null,\n"), std::string::npos) << json;
        EXPECT_NE(json.find(available ? R"("totals": {"sum_khz": 15000.00, "power": 1.50, "power_partial": false, )"
                                        R"("energy": null, "non_finite": null})"
                                      : R"("totals": {"sum_khz": 15000.00, "power": null, "power_partial": null, )"
                                        R"("energy": null, "non_finite": null})"),
                  std::string::npos)
            << json;
        const std::string csv = render_csv(runs);
        EXPECT_TRUE(format_checks::csv_rows_match_header(csv)) << csv;
        EXPECT_NE(csv.find(",15000.00," + std::string(available ? "1.50" : "") + ","), std::string::npos) << csv;
        EXPECT_NE(csv.find(",true,," + std::string(10, ',') + "," + c.csv + ",false,"), std::string::npos) << csv;

        std::string error;
        const std::string diff = render_diff(runs[0], runs[0], error);
        EXPECT_EQ(error, "");
        if (available) {
            EXPECT_EQ(diff.find("unavailable"), std::string::npos) << diff;
            continue;
        }
        EXPECT_NE(diff.find(", trusted, power unavailable: " + c.csv.substr(c.csv[0] == '"' ? 1 : 0, 22)),
                  std::string::npos)
            << diff;
        EXPECT_NE(diff.find("\npower      unavailable in OLD and NEW\n\ntotals\n"), std::string::npos) << diff;
        EXPECT_EQ(diff.find("1.50"), std::string::npos) << diff;
    }
}

// A power model gives the run power figures again: the model's.
TEST(Trust, APowerModelMakesThePowerAvailable) {
    SAVED_RUN run = parse_saved_output("ERR:project no find!\ntesting 1s\n" + one_cpu_report(true)).runs.at(0);
    // Shows that the reason is there before the model is added; without this the check after it
    // could pass for nothing.
    ASSERT_TRUE(run.power_unavailable());
    // Only the estimate is set on the parsed run, so the reason has to be worked out at each call
    // and not stored when the text is parsed.
    run.report->powerEstimate = POWER_ESTIMATE{"m.csv", "csv table", "mW", false, {CLUSTER_ESTIMATE{"0", 0}}};
    EXPECT_FALSE(run.power_unavailable());
    EXPECT_NE(render_json({run}).find("\"power_unavailable\": null,"), std::string::npos);
}

// A window in which no counter moved: every busy figure is not a number.
// The run stays trusted; every format says so, and --diff ranks nothing.
TEST(Trust, NoBusyTimeIsShownAndRanksNothing) {
    const std::string banner = "||  Testing vr5521  ||\ntesting 1s\n";
    const SAVED_RUN busy = parse_saved_output(banner + one_cpu_report(true)).runs.at(0);
    const SAVED_RUN idle = parse_saved_output(banner + one_cpu_report(false)).runs.at(0);
    EXPECT_FALSE(busy.no_busy_time());
    EXPECT_TRUE(idle.no_busy_time());
    EXPECT_TRUE(idle.trusted());
    // One busy figure that is a number, or one CPU of another cluster, is
    // busy time measured; a report of no online CPU measured nothing.
    for (const auto& [text, none] : std::vector<std::pair<std::string, bool>>{
             {"\ncpuN    300000\tonline\tidle\ncpu0\t-nan%\t0.00%\t100.00%\nFreq\t0.00%\nsum:\t0.00kHZ\n"
              "power:\t0.00\n\n\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n",
              false},
             {"\ncpuN    300000\tonline\tidle\ncpu0   unplugged\nFreq\t0.00%\nsum:\t0.00kHZ\n"
              "power:\t0.00\n\n\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n",
              false},
             {"\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n", false},
         }) {
        EXPECT_EQ(parse_saved_output(banner + text).runs.at(0).no_busy_time(), none) << text;
    }
    const PARSED fixture =
        parse_saved_output(read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / "idle-window/expected/stdout"));
    ASSERT_FALSE(fixture.error);
    EXPECT_TRUE(fixture.runs.at(0).no_busy_time());

    const std::string json = render_json({idle});
    EXPECT_NE(json.find("      \"power_unavailable\": null,\n      \"no_busy_time\": true,\n"), std::string::npos)
        << json;
    EXPECT_NE(render_json({busy}).find("      \"no_busy_time\": false,\n"), std::string::npos);
    const std::string csv = render_csv({idle});
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), "0,0,0,online,0,300000,nan,0.00,nan,nan,nan,nan,vr5521,true,," +
                                                  std::string(10, ',') + ",,true,,1,false,step" + std::string(33, ',') +
                                                  ",false,,\n");

    std::string error;
    std::string largest;
    for (const auto& [before, after, who] : std::vector<std::tuple<SAVED_RUN, SAVED_RUN, std::string>>{
             {busy, idle, "NEW"}, {idle, busy, "OLD"}, {idle, idle, "OLD and NEW"}}) {
        const std::string diff = render_pair_diff(before, after, error, largest);
        EXPECT_EQ(error, "");
        EXPECT_NE(diff.find(who.substr(0, 3) + ": vr5521, 1 s window, trusted, no busy time measured\n"),
                  std::string::npos)
            << diff;
        EXPECT_NE(diff.find("\nNot ranked: no busy time measured in " + who + ".\n"), std::string::npos) << diff;
        EXPECT_EQ(diff.find("Largest shifts"), std::string::npos) << diff;
        EXPECT_EQ(diff.find("No shift of 1 point"), std::string::npos) << diff;
        EXPECT_EQ(largest, "not ranked: no busy time measured in " + who);
    }
}

// --text gives back the tool's bytes, so it says the runs' states on
// standard error: how many runs are in each, and the first.
TEST(Trust, TextSaysTheStatesOfTheRunsOnStandardError) {
    const std::string banner = "||  Testing vr5521  ||\ntesting 1s\n";
    const SAVED_RUN busy = parse_saved_output(banner + one_cpu_report(true)).runs.at(0);
    const SAVED_RUN idle = parse_saved_output(banner + one_cpu_report(false)).runs.at(0);
    // In both states at once: no chip for the power figures and no busy time, so it must be
    // counted in each note.
    const SAVED_RUN noChip =
        parse_saved_output("ERR:project no find!\ntesting 1s\n" + one_cpu_report(false)).runs.at(0);
    struct CASE {
        // Pointers let one parsed run stand at several places in a log without copies.
        std::vector<const SAVED_RUN*> runs;
        std::string note;
    };
    // In the last case runs 1 and 3 lack power figures, which makes 2, and all 3 measured no busy
    // time. A single run is named directly, "(run 2)"; several are given as a count with the first
    // of them, and its reason where there is one. Runs with nothing to say give an empty note.
    for (const CASE& c : {
             CASE{{&busy, &busy}, ""},
             CASE{{&busy, &idle}, "tolvarin-report: log: no busy time measured in 1 run (run 2)\n"},
             CASE{{&noChip, &idle, &noChip},
                  "tolvarin-report: log: power unavailable in 2 runs (the first, run 1: no Hardware line in "
                  "/proc/cpuinfo)\n"
                  "tolvarin-report: log: no busy time measured in 3 runs (the first, run 1)\n"},
         }) {
        // The notes add up over the runs, so each case needs a fresh object.
        STATE_NOTES notes;
        for (std::size_t r = 0; r < c.runs.size(); ++r) {
            // Runs are numbered from 1 here, as the notes print them, while the CSV's run column
            // starts at 0.
            notes.add(*c.runs[r], r + 1);
        }
        EXPECT_EQ(notes.note("log"), c.note);
    }
}

}  // namespace
}  // namespace tolvarin_report

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "companion/comparison/comparison.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "format_checks.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

// A log with many edge cases at once: a message with no line end that runs into "testing 1s", an
// unplugged CPU, a negative power, and a second cluster with no steps whose only CPU printed nan
// figures. The exact JSON and CSV below depend on every figure in it, so changing one means
// changing both.
const std::string smallRun =
    "||  Testing vr5521  ||\ncpuInfo does not existtesting 1s\n"
    "\ncpuN    300000\t576000\tonline\tidle\n"
    "cpu0\t0.00%\t9.98%\t42.00%\t58.00%\n"
    "cpu1   unplugged\n"
    "Freq\t0.00%\t23.76%\n"
    "sum:\t57484.80kHZ\n"
    "power:\t-0.50\n\n"
    "\ncpuN    online\tidle\n"
    "cpu2\t-nan%\tnan%\n"
    "Freq\n"
    "sum:\t0.00kHZ\n"
    "power:\t0.00\n\n"
    "\nsum_total:\t57484.80KHZ\n"
    "power_total:\t-0.50\n\n";

// Turns a log into its runs and fails the calling test if the parser reports an error. The failure
// is not fatal, so the caller still gets whatever runs there are.
std::vector<SAVED_RUN> parse(const std::string& text) {
    PARSED parsed = parse_saved_output(text);
    // The streamed message is evaluated only when the check fails, so parsed.error is dereferenced
    // only when it holds an error.
    EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    // A member of a local is not moved implicitly on return; without std::move the vector would be
    // copied.
    return std::move(parsed.runs);
}

TEST(Json, OneDocumentWithNonFiniteValuesAsNullAndNamed) {
    EXPECT_EQ(render_json(parse(smallRun)), R"({
  "runs": [
    {
      "chip": "vr5521",
      "window_s": 1,
      "window_seconds": 1,
      "command": null,
      "cut_short": false,
      "test_fail": false,
      "trusted": false,
      "power_unavailable": null,
      "no_busy_time": false,
      "warnings": [],
      "messages": [
        {"stage": "chip identification", "text": "||  Testing vr5521  ||", "line_end": true, "stream": "stdout"},
        {"stage": "start snapshot", "text": "cpuInfo does not exist", "line_end": false, "stream": "stdout"},
        {"stage": "window", "text": "testing 1s", "line_end": true, "stream": "stdout"}
      ],
      "report": {
        "power_unit": null,
        "power_model": null,
        "idle": null,
        "limits": null,
        "clusters": [
          {
            "cluster": 0,
            "first_cpu": 0,
            "steps_khz": [300000, 576000],
            "cpus": [
              {"cpu": 0, "state": "online", "busy_share_pct": [0.00, 9.98], "busy_pct": 42.00, "idle_pct": 58.00, "flags": [], "non_finite": null},
              {"cpu": 1, "state": "unplugged", "busy_share_pct": null, "busy_pct": null, "idle_pct": null, "flags": [], "non_finite": null}
            ],
            "residency_pct": [0.00, 23.76],
            "sum_khz": 57484.80,
            "power": -0.50,
            "power_partial": false,
            "unpriced_steps_khz": [],
            "unpriced_busy_pct": null,
            "power_domain": null,
            "interpolated_steps": null,
            "energy": null,
            "model_steps": null,
            "residency_went_back": false,
            "non_finite": null
          },
          {
            "cluster": 1,
            "first_cpu": 2,
            "steps_khz": [],
            "cpus": [
              {"cpu": 2, "state": "online", "busy_share_pct": [], "busy_pct": null, "idle_pct": null, "flags": [], "non_finite": {"busy_share_pct": null, "busy_pct": "nan", "idle_pct": "nan"}}
            ],
            "residency_pct": [],
            "sum_khz": 0.00,
            "power": 0.00,
            "power_partial": false,
            "unpriced_steps_khz": [],
            "unpriced_busy_pct": null,
            "power_domain": null,
            "interpolated_steps": null,
            "energy": null,
            "model_steps": null,
            "residency_went_back": false,
            "non_finite": null
          }
        ],
        "totals": {"sum_khz": 57484.80, "power": -0.50, "power_partial": false, "energy": null, "non_finite": null}
      }
    }
  ]
}
)");
}

// Python's json module, when python3 is there: how most scripts read the
// output. Gives the number of runs it read, or -1 when it refused the text.
int python_run_count(const std::string& json) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const std::string file = ::testing::TempDir() + "tolvarin-report-json-" + std::to_string(getpid()) + ".json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before python3 opens it.
    std::ofstream(file, std::ios::binary) << json;
    const std::string command =
        "python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))[\"runs\"]))' '" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    char line[32] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose waits for python3 to end, so the file may be removed only after it. It is also what
    // gives the exit status.
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    std::remove(file.c_str());
    // Both a printed line and a zero exit status are required. -1 keeps a refused text apart from
    // a valid document with no runs, for which python3 prints 0.
    return read && status == 0 ? std::atoi(line) : -1;
}

// Any number of runs is one document: an object whose "runs" array holds
// each run's object in log order, printed in the same style.
TEST(Json, AnyNumberOfRunsIsOneDocument) {
    // A run that ended at the command line: it counts as a run of its own but has no report.
    const std::string usage =
        "lost -t parameter\n--------------------------------\ntolvarin Usage is :\ntolvarin -t 60\n";
    const bool python = std::system("command -v python3 >/dev/null 2>&1") == 0;
    // The failure is recorded without leaving the test, so the checks that do not need python3
    // still run.
    if (!python && test_files::under_ci()) {
        ADD_FAILURE() << "python3 is missing: the JSON output cannot be read as scripts read it";
    }
    for (const auto& [text, runs] : std::vector<std::pair<std::string, int>>{
             {"", 0}, {smallRun, 1}, {usage, 1}, {smallRun + usage + smallRun, 3}}) {
        SCOPED_TRACE(runs);
        // The case of no runs goes to the renderer as an empty vector, without passing an empty
        // text through the parser.
        const std::vector<SAVED_RUN> parsed = text.empty() ? std::vector<SAVED_RUN>{} : parse(text);
        const std::string json = render_json(parsed);
        EXPECT_TRUE(format_checks::json_document(json)) << json;
        EXPECT_EQ(json.substr(0, 13), "{\n  \"runs\": [");
        // The tail differs with the number of runs: an empty array closes right after its bracket,
        // 4 characters from the end, while a filled one closes on its own indented line, so the
        // last run's brace is 8 characters from the end.
        EXPECT_EQ(json.substr(json.size() - (runs == 0 ? 4 : 8)), runs == 0 ? "]\n}\n" : "}\n  ]\n}\n") << json;
        std::size_t objects = 0;
        // Counts the run objects by their layout: a brace alone on a line after exactly four
        // spaces. Cluster objects are indented deeper and messages stay on one line, so neither is
        // counted.
        for (std::size_t at = json.find("\n    {\n"); at != std::string::npos; at = json.find("\n    {\n", at + 1)) {
            ++objects;
        }
        EXPECT_EQ(objects, static_cast<std::size_t>(runs));
        // Streamed a run at a time, it is the same document.
        std::string streamed = json_open();
        // render_json_run appends to the string it is given and is told the run's place, and
        // json_close is told how many runs went before. The pieces must therefore be joined in
        // this order, with the same count.
        for (std::size_t r = 0; r < parsed.size(); ++r) {
            render_json_run(parsed[r], r, streamed);
        }
        EXPECT_EQ(streamed + json_close(parsed.size()), json);
        if (python) {
            EXPECT_EQ(python_run_count(json), runs) << json;
        }
    }
}

TEST(Json, CommandLineRunHasNoReport) {
    // The double quote in the program name tests the escaping. In the raw string searched for
    // below, \n and \" are the two-character escapes as they stand in the JSON text.
    const std::string json =
        render_json(parse("lost -t parameter\n--------------------------------\n"
                          "a\"b Usage is :\ntolvarin -t 60\n"));
    EXPECT_NE(json.find(R"("text": "--------------------------------\na\"b Usage is :\ntolvarin -t 60")"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"window_s\": null"), std::string::npos);
    // The search runs on to the end of the document, which also shows that "report" is the run's
    // last member and that no other run follows.
    EXPECT_NE(json.find("\"report\": null\n    }\n  ]\n}\n"), std::string::npos);
}

TEST(Figures, NonFiniteValuesAreNamedWithoutTheSignOfNan) {
    struct CASE {
        const char* printed;
        const char* json;       // the totals object's sum_khz
        const char* nonFinite;  // and its non_finite
        const char* csv;
    };
    constexpr const char* rest = R"("power": 0.00, "power_partial": false, "energy": null, )";
    for (const CASE c : {CASE{"-nan", R"("sum_khz": null, )", R"({"sum_khz": "nan", "power": null})", "nan"},
                         CASE{"nan", R"("sum_khz": null, )", R"({"sum_khz": "nan", "power": null})", "nan"},
                         CASE{"inf", R"("sum_khz": null, )", R"({"sum_khz": "inf", "power": null})", "inf"},
                         CASE{"-inf", R"("sum_khz": null, )", R"({"sum_khz": "-inf", "power": null})", "-inf"},
                         CASE{"-0.00", R"("sum_khz": -0.00, )", "null", "-0.00"},
                         CASE{"1234567.89", R"("sum_khz": 1234567.89, )", "null", "1234567.89"}}) {
        const std::vector<SAVED_RUN> runs =
            parse("||  Testing vr5521  ||\n\nsum_total:\t" + std::string(c.printed) + "KHZ\npower_total:\t0.00\n\n");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NE(render_json(runs).find(std::string("\"totals\": {") + c.json + rest +
                                         "\"non_finite\": " + c.nonFinite + "}\n"),
                  std::string::npos)
            << c.printed << "\n"
            << render_json(runs);
        EXPECT_EQ(csv_figure(runs[0].report->sumTotalKhz), c.csv) << c.printed;
    }
}

// A list keeps its length; its names stand in a list of the same length.
TEST(Json, NonFiniteFiguresInListsAreNamedByPlace) {
    const std::string json = render_json(parse(
        "||  Testing vr5521  ||\n\ncpuN    "
        "300000\t576000\t600000\tonline\tidle\ncpu0\t1.00%\t-nan%\tinf%\t5.00%\t95.00%\n"
        "Freq\t-inf%\t2.00%\t3.00%\nsum:\t1.00kHZ\npower:\tnan\n\n\nsum_total:\t1.00KHZ\npower_total:\t0.00\n\n"));
    EXPECT_NE(
        json.find(R"("busy_share_pct": [1.00, null, null], "busy_pct": 5.00, "idle_pct": 95.00, "flags": [], )"
                  R"("non_finite": {"busy_share_pct": [null, "nan", "inf"], "busy_pct": null, "idle_pct": null}})"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find(R"(            "residency_pct": [null, 2.00, 3.00],
            "sum_khz": 1.00,
            "power": null,
            "power_partial": false,
            "unpriced_steps_khz": [],
            "unpriced_busy_pct": null,
            "power_domain": null,
            "interpolated_steps": null,
            "energy": null,
            "model_steps": null,
            "residency_went_back": false,
            "non_finite": {"residency_pct": ["-inf", null, null], "sum_khz": null, "power": "nan"}
)"),
              std::string::npos)
        << json;
}

// The CSV's one header, whatever the input (doc/tolvarin-report.1, CSV).
const std::string csvHeader =
    "run,cluster,cpu,state,step,freq_khz,busy_share_pct,residency_pct,cpu_busy_pct,cpu_idle_pct,cluster_sum_khz,"
    "cluster_power,chip,run_trusted,cpu_flag,cluster_flag,power_source,power_kind,power_unit,power_domain,"
    "interpolated_steps,voltage_v,cluster_energy,energy_unit,model_value,model_value_how,power_unavailable,"
    "no_busy_time,command,window_length_s,window_cut_short,row_kind,idle_window_s,idle_driver,idle_governor,"
    "idle_cpu_kind,idle_state,idle_state_name,idle_time_pct,idle_entries_per_s,idle_too_deep_pct,"
    "idle_too_shallow_pct,idle_sum_pct,idle_stat_idle_pct,idle_flag,limits_window_s,policy,"
    "scaling_min_freq_start_khz,scaling_min_freq_end_khz,scaling_max_freq_start_khz,scaling_max_freq_end_khz,"
    "cpuinfo_min_freq_start_khz,cpuinfo_min_freq_end_khz,cpuinfo_max_freq_start_khz,cpuinfo_max_freq_end_khz,"
    "scaling_governor_start,scaling_governor_end,transitions_per_s,unreachable_whole_window_khz,"
    "unreachable_part_of_window_khz,limits_flag,cap_kind,cap_limit,cap_from_khz,cap_to_khz,power_partial,"
    "unpriced_steps_khz,unpriced_busy_pct\n";

// The cells of a step row of smallRun after cluster_flag: no model's, the
// run's (a 1 s window), a step row, none of the sections', a whole power.
const std::string smallTail = std::string(10, ',') + ",,false,,1,false,step" + std::string(33, ',') + ",false,,";

TEST(Csv, RowPerClusterCpuAndStep) {
    EXPECT_EQ(render_csv(parse(smallRun)),
              csvHeader + "0,0,0,online,0,300000,0.00,0.00,42.00,58.00,57484.80,-0.50,vr5521,false,," + smallTail +
                  "\n"
                  "0,0,0,online,1,576000,9.98,23.76,42.00,58.00,57484.80,-0.50,vr5521,false,," +
                  smallTail +
                  "\n"
                  "0,0,1,unplugged,0,300000,,0.00,,,57484.80,-0.50,vr5521,false,," +
                  smallTail +
                  "\n"
                  "0,0,1,unplugged,1,576000,,23.76,,,57484.80,-0.50,vr5521,false,," +
                  smallTail +
                  "\n"
                  "0,1,2,online,,,,,nan,nan,0.00,0.00,vr5521,false,," +
                  smallTail + "\n");
    EXPECT_EQ(csvHeader.find(",,"), std::string::npos);
}

TEST(Csv, AppendedRunsAreNumbered) {
    const std::string csv = render_csv(parse(smallRun + smallRun));
    EXPECT_NE(csv.find("\n1,1,2,online,,,,,nan,nan,0.00,0.00,vr5521,false,," + smallTail + "\n"), std::string::npos)
        << csv;
}

// True when "nan" or "inf" stands inside an attribute value (after =" with
// no closing quote between) or right after a figure ("3.5nan", "2 inf").
bool has_non_finite_figure(const std::string& svg) {
    for (const char* word : {"nan", "inf"}) {
        for (std::size_t at = svg.find(word); at != std::string::npos; at = svg.find(word, at + 1)) {
            std::size_t before = at;
            // Steps back over a single space, so that "2 inf" is judged by its digit just as
            // "3.5nan" is.
            if (before > 0 && svg[before - 1] == ' ') {
                --before;
            }
            if (before > 0 && ((svg[before - 1] >= '0' && svg[before - 1] <= '9') || svg[before - 1] == '.')) {
                return true;
            }
            // The nearest quote before the word decides: if '=' stands before it, it opens a value
            // and the word lies inside. After a closing quote the word is ordinary text, where it
            // is allowed.
            const std::size_t quote = svg.rfind('"', at);
            if (quote != std::string::npos && quote > 0 && svg[quote - 1] == '=') {
                return true;
            }
        }
    }
    return false;
}

TEST(Svg, TitledWithChipAndWindowAndNoNonFiniteCoordinates) {
    const std::vector<SAVED_RUN> runs = parse(smallRun);
    const std::string svg = render_svg(runs[0]);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<title>tolvarin: vr5521, 1 s window (not trusted: see the messages below)</title>"),
              std::string::npos);
    EXPECT_NE(svg.find("<g id=\"cluster0\" "), std::string::npos);
    EXPECT_NE(svg.find("<g id=\"cluster1\" "), std::string::npos);
    EXPECT_NE(svg.find("start snapshot: cpuInfo does not exist"), std::string::npos);
    EXPECT_NE(svg.find("cpu1 unplugged"), std::string::npos);
    // A NaN or infinity must never reach a coordinate.
    EXPECT_FALSE(has_non_finite_figure(svg)) << svg;
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// A 5 s run of one cluster with two steps and an unplugged cpu1. The residency and share given are
// those at 576000 kHz, and sum is used for both the cluster and the total; cpu0's busy and idle
// figures stay fixed.
std::string phone(const char* littleResidency, const char* cpu0Share, const char* sum) {
    return "testing 5s\n\ncpuN    300000\t576000\tonline\tidle\n"
           "cpu0\t0.00%\t" +
           std::string(cpu0Share) +
           "%\t40.00%\t60.00%\n"
           "cpu1   unplugged\n"
           "Freq\t0.00%\t" +
           littleResidency +
           "%\n"
           "sum:\t" +
           sum +
           "kHZ\npower:\t0.00\n\n"
           "\nsum_total:\t" +
           sum + "KHZ\npower_total:\t0.00\n\n";
}

TEST(Diff, LargestShiftsFirstWithStars) {
    // Residency moves by 32.50 - 20.00 = 12.50 and cpu0's share by 13.00 - 8.00 = 5.00, which
    // gives three stars and two. The sum grows by 500 on 1000, hence +50.0%.
    const std::vector<SAVED_RUN> before = parse(phone("20.00", "8.00", "1000.00"));
    const std::vector<SAVED_RUN> after = parse(phone("32.50", "13.00", "1500.00"));
    std::string error;
    const std::string text = render_diff(before[0], after[0], error);
    EXPECT_EQ(error, "");
    EXPECT_NE(text.find("Largest shifts:\n    +12.50  cluster 0 residency at 576000 kHz\n"
                        "     +5.00  cpu0 busy share at 576000 kHz\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    576000    20.00    32.50   +12.50***    +5.00**  unplugged\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sum kHz           1000.00 -> 1500.00               +500.00 (+50.0%)\n"), std::string::npos)
        << text;
}

// One cluster whose CPU is unplugged, so the only shifts are the "Freq" row's.
std::string residency_only(const std::vector<std::string>& residency) {
    std::string header = "testing 5s\n\ncpuN    ";
    std::string freq = "Freq";
    for (std::size_t m = 0; m < residency.size(); ++m) {
        header += std::to_string(300000 + 100000 * m) + "\t";
        freq += "\t" + residency[m] + "%";
    }
    return header + "online\tidle\ncpu0   unplugged\n" + freq +
           "\nsum:\t0.00kHZ\npower:\t0.00\n\n\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n";
}

std::string diff_of(const std::string& before, const std::string& after) {
    std::string error;
    // Both parsed vectors are temporaries that live until the end of this statement, so the runs
    // are still there while render_diff uses them.
    const std::string text = render_diff(parse(before)[0], parse(after)[0], error);
    EXPECT_EQ(error, "");
    return text;
}

// The "Largest shifts" list, without its heading.
std::string largest_shifts(const std::string& diff) {
    const std::string heading = "\nLargest shifts:\n";
    const std::size_t at = diff.find(heading);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + heading.size();
    // Adding 1 keeps the line end of the last row and drops the blank line after it. With no blank
    // line, npos + 1 wraps to 0 and the count becomes huge, so substr takes the rest.
    return diff.substr(from, diff.find("\n\n", from) + 1 - from);
}

TEST(Diff, ShiftsAreRankedBySizeAndADropKeepsItsSign) {
    // The changes are -8.00 and +2.00. Ranked by signed value the drop would come last; it comes
    // first because size alone decides.
    const std::string text = diff_of(residency_only({"10.00", "20.00"}), residency_only({"2.00", "22.00"}));
    EXPECT_EQ(largest_shifts(text),
              "     -8.00  cluster 0 residency at 300000 kHz\n"
              "     +2.00  cluster 0 residency at 400000 kHz\n")
        << text;
}

std::string right(const std::string& text, std::size_t width) {
    // A text already wider than the column is returned whole. The test comes before the
    // subtraction because the sizes are unsigned and would wrap.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

TEST(Diff, StarsFollowTheChangeOfThePrintedFigures) {
    struct CASE {
        const char* before;
        const char* after;
        const char* change;
        const char* stars;
    };
    // Each change is exact in two decimals but not in binary (1.13 - 0.13 is
    // 0.99999... in doubles), so the thresholds must hold on the change
    // rounded to what was printed.
    for (const CASE c : {CASE{"0.13", "1.13", "+1.00", "*"}, CASE{"3.04", "8.04", "+5.00", "**"},
                         CASE{"6.08", "16.08", "+10.00", "***"}, CASE{"10.00", "20.00", "+10.00", "***"},
                         CASE{"20.00", "10.00", "-10.00", "***"}, CASE{"1.00", "1.99", "+0.99", ""}}) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        const std::string text = diff_of(residency_only({c.before}), residency_only({c.after}));
        // The stars are padded to three places, so a change with fewer stars still keeps the next
        // column in line.
        const std::string stars = std::string(c.stars) + std::string(3 - std::strlen(c.stars), ' ');
        EXPECT_NE(text.find("    300000 " + right(c.before, 8) + " " + right(c.after, 8) + " " + right(c.change, 8) +
                            stars + " unplugged\n"),
                  std::string::npos)
            << text;
        const bool starred = *c.stars != '\0';
        // A change below 1 point is not listed at all. The heading is then missing too, and
        // largest_shifts() returns an empty string.
        EXPECT_EQ(largest_shifts(text),
                  starred ? "  " + right(c.change, 8) + "  cluster 0 residency at 300000 kHz\n" : std::string())
            << text;
        // The sentence must be there exactly when no change earned a star.
        EXPECT_EQ(text.find("No shift of 1 point or more.") == std::string::npos, starred) << text;
    }
}

TEST(Diff, ListsTheFiveLargestShifts) {
    // Six equal shifts of +2.00 for a list of five: ties stay in step order and the one at 800000
    // kHz is left out.
    const std::vector<std::string> before(6, "1.00");
    const std::vector<std::string> after(6, "3.00");
    const std::string list = largest_shifts(diff_of(residency_only(before), residency_only(after)));
    EXPECT_EQ(list,
              "     +2.00  cluster 0 residency at 300000 kHz\n"
              "     +2.00  cluster 0 residency at 400000 kHz\n"
              "     +2.00  cluster 0 residency at 500000 kHz\n"
              "     +2.00  cluster 0 residency at 600000 kHz\n"
              "     +2.00  cluster 0 residency at 700000 kHz\n");
}

// Two finite figures give a finite, exact change, however far apart: past
// where doubles hold hundredths, and past the double range itself, the
// change is worked out on the printed digits. It still ranks and stars.
TEST(Diff, ChangesOfHugeFiguresAreExactAndFinite) {
    const std::string e308 = "1" + std::string(308, '0') + ".00";  // about 1e308
    struct CASE {
        std::string before;
        std::string after;
        std::string change;
    };
    // From -1e308 to 1e308 the change is 2e308, past the largest double (about 1.8e308). In the
    // last case doubles near 1e14 are 1/64 apart, too coarse for hundredths, yet
    // 100000000000000.01 - 5.00 must print as 99999999999995.01.
    for (const CASE& c :
         {CASE{"0.00", e308, "+" + e308}, CASE{"-" + e308, e308, "+2" + e308.substr(1)},
          CASE{e308, "-" + e308, "-2" + e308.substr(1)}, CASE{"5.00", "100000000000000.01", "+99999999999995.01"}}) {
        SCOPED_TRACE(c.before + " -> " + c.after);
        // The same figure serves as residency and as sum, while cpu0's share stays at 8.00. The
        // list of largest shifts therefore holds one entry.
        const std::string text =
            diff_of(phone(c.before.c_str(), "8.00", c.before.c_str()), phone(c.after.c_str(), "8.00", c.after.c_str()));
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        // The columns widen to their longest cell.
        const std::size_t figures = std::max({std::size_t{8}, c.before.size(), c.after.size()});
        EXPECT_NE(text.find("    576000 " + right(c.before, figures) + " " + right(c.after, figures) + " " +
                            right(c.change, std::max(std::size_t{8}, c.change.size())) + "***    +0.00    unplugged\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("sum kHz    " + right(c.before, 14) + " -> " + c.after + " " + c.change), std::string::npos)
            << text;
        EXPECT_EQ(largest_shifts(text), "  " + c.change + "  cluster 0 residency at 576000 kHz\n") << text;
    }
}

// A cluster of one step and two CPUs: cpu0 busy `share` at the step, or
// unplugged for an empty `share`; cpu1 always online.
std::string one_step(const std::string& khz, const std::string& share) {
    // The share is printed both at the step and as the busy figure, so the step row and the "busy
    // %" row show the same change for cpu0.
    const std::string cpu0 = share.empty() ? "cpu0   unplugged\n" : "cpu0\t" + share + "%\t" + share + "%\t50.00%\n";
    return "||  Testing vr5521  ||\ntesting 5s\n\ncpuN    " + khz + "\tonline\tidle\n" + cpu0 +
           "cpu1\t1.00%\t1.00%\t99.00%\nFreq\t40.00%\nsum:\t0.00kHZ\npower:\t0.00\n\n"
           "\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n";
}

// Each column is as wide as its longest cell, so that no cell is cut and
// none shifts the columns after it; the ordinary widths stay as they were.
TEST(Diff, ColumnsFitTheirLongestCell) {
    struct CASE {
        const char* what;
        std::string before;
        std::string after;
        std::string table;  // the cluster's table, from its heading to the busy row
    };
    for (const CASE& c : {
             CASE{"ordinary", one_step("300000", "2.00"), one_step("300000", "4.00"),
                  "           residency %                   busy share %, change\n"
                  "       kHz      OLD      NEW   change        cpu0        cpu1\n"
                  "    300000    40.00    40.00    +0.00       +2.00*      +0.00\n"
                  "busy %                                      +2.00*      +0.00\n"},
             CASE{"11-character step", one_step("-2147483648", "2.00"), one_step("-2147483648", "4.00"),
                  "            residency %                   busy share %, change\n"
                  "        kHz      OLD      NEW   change        cpu0        cpu1\n"
                  "-2147483648    40.00    40.00    +0.00       +2.00*      +0.00\n"
                  "busy %                                       +2.00*      +0.00\n"},
             // Nothing changed at the step: it is left out, and counted.
             CASE{"unplugged in both", one_step("300000", ""), one_step("300000", ""),
                  "           residency %                   busy share %, change\n"
                  "       kHz      OLD      NEW   change        cpu0        cpu1\n"
                  "           (1 unchanged step left out)\n"
                  "busy %                                   unplugged      +0.00\n"},
             CASE{"unplugged in NEW", one_step("300000", "2.00"), one_step("300000", ""),
                  "           residency %                   busy share %, change\n"
                  "       kHz      OLD      NEW   change          cpu0        cpu1\n"
                  "    300000    40.00    40.00    +0.00    now unplugged    +0.00\n"
                  "busy %                                   now unplugged    +0.00\n"},
             CASE{"unplugged in OLD", one_step("300000", ""), one_step("300000", "2.00"),
                  "           residency %                   busy share %, change\n"
                  "       kHz      OLD      NEW   change          cpu0        cpu1\n"
                  "    300000    40.00    40.00    +0.00    was unplugged    +0.00\n"
                  "busy %                                   was unplugged    +0.00\n"},
             CASE{"long change", one_step("300000", "2.00"), one_step("300000", "123456789.00"),
                  "           residency %                   busy share %, change\n"
                  "       kHz      OLD      NEW   change             cpu0        cpu1\n"
                  "    300000    40.00    40.00    +0.00    +123456787.00***    +0.00\n"
                  "busy %                                   +123456787.00***    +0.00\n"},
         }) {
        SCOPED_TRACE(c.what);
        const std::string text = diff_of(c.before, c.after);
        const std::size_t from = text.find("\ncluster 0: cpu0-cpu1\n");
        ASSERT_NE(from, std::string::npos) << text;
        const std::size_t start = text.find('\n', from + 1) + 1;
        EXPECT_EQ(text.substr(start, text.find("sum kHz", start) - start), c.table) << text;
    }
}

// A cluster of 33 steps of which two change: the 31 others are left out,
// and the line under the table says how many.
TEST(Diff, UnchangedStepsAreLeftOutAndCounted) {
    const auto report = [](const char* first, const char* last) {
        std::string text = "||  Testing ktl908  ||\ntesting 5s\n\ncpuN    ";
        std::string row = "cpu0";
        std::string freq = "Freq";
        for (int m = 0; m < 33; ++m) {
            text += std::to_string(300000 + 10000 * m) + "\t";
            const char* share = m == 0 ? first : m == 32 ? last : "1.00";
            row += std::string("\t") + share + "%";
            freq += std::string("\t") + share + "%";
        }
        return text + "online\tidle\n" + row + "\t50.00%\t50.00%\n" + freq +
               "\nsum:\t1.00kHZ\npower:\t1.00\n\n\nsum_total:\t1.00KHZ\npower_total:\t1.00\n\n";
    };
    const std::string text = diff_of(report("5.00", "1.00"), report("1.00", "5.00"));
    EXPECT_NE(text.find("\n    300000     5.00     1.00    -4.00*      -4.00*\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    620000     1.00     5.00    +4.00*      +4.00*\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("310000"), std::string::npos) << text;
    EXPECT_NE(text.find("\n           (31 unchanged steps left out)\nbusy %"), std::string::npos) << text;
}

// Steps the chip's table has no coefficient for add 0 to the power: the
// diff says so beside each partial power and at its head, with the share of
// the busy time those steps hold in each run.
TEST(Diff, PartialPowerIsSaid) {
    const auto report = [](const char* low, const char* high) {
        // vr5521 prices the first 5 steps of cluster 0: 1401600 kHz is not.
        return "||  Testing vr5521  ||\ntesting 5s\n\ncpuN    300000\t576000\t729600\t1017600\t1248000\t1401600\t"
               "online\tidle\ncpu0\t" +
               std::string(low) + "%\t0.00%\t0.00%\t0.00%\t0.00%\t" + high +
               "%\t50.00%\t50.00%\nFreq\t50.00%\t0.00%\t0.00%\t0.00%\t0.00%\t50.00%\nsum:\t1.00kHZ\npower:\t1.00\n\n"
               "\nsum_total:\t1.00KHZ\npower_total:\t1.00\n\n";
    };
    const std::string text = diff_of(report("40.00", "10.00"), report("10.00", "40.00"));
    EXPECT_EQ(text.rfind("OLD: vr5521, 5 s window, trusted, power partial\nNEW: vr5521, 5 s window, trusted, power "
                         "partial\n",
                         0),
              0U)
        << text;
    EXPECT_NE(text.find("\nPower is partial in OLD and NEW: "), std::string::npos) << text;
    EXPECT_NE(
        text.find("\npower                1.00 -> 1.00                    +0.00 (+0.0%)\n           partial in OLD "
                  "and NEW: its steps without a coefficient, priced as 0, hold 20.00% of the cluster's busy "
                  "time in OLD and 80.00% in NEW\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\ntotals\n"), std::string::npos);
    EXPECT_NE(text.find("           partial in OLD and NEW: the clusters marked partial above add 0"),
              std::string::npos)
        << text;
    // A table that prices every step: nothing is said.
    const std::string whole = diff_of(one_step("300000", "2.00"), one_step("300000", "4.00"));
    EXPECT_EQ(whole.find("partial"), std::string::npos) << whole;
}

TEST(Diff, RefusesRunsOfDifferentMachines) {
    const std::vector<SAVED_RUN> before = parse(phone("20.00", "8.00", "1000.00"));
    std::string other = phone("20.00", "8.00", "1000.00");
    // Replaces the step in the cluster's header line with one of the same length; everything else
    // in the log stays equal, so the step is the only ground for refusal.
    other.replace(other.find("576000"), 6, "600000");
    const std::vector<SAVED_RUN> after = parse(other);
    std::string error;
    // A refusal returns an empty text and puts the reason in error, which names the first cluster
    // whose steps differ along with both lists.
    EXPECT_EQ(render_diff(before[0], after[0], error), "");
    EXPECT_EQ(error,
              "not the same machine: cluster 0 has the steps (kHz) 300000 576000 in OLD and 300000 600000 in NEW");
}

}  // namespace
}  // namespace tolvarin_report

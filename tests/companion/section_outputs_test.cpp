// The --idle and --limits sections and the -e lines in the CSV, the diff
// and the Prometheus export, on the fixtures' goldens: their rows, lines and
// metrics appear only when the input has them; the CSV's columns are the
// same for every input.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "companion/comparison/comparison.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "format_checks.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

// Reads a fixture's expected stdout and parses it with the same reader the tool's outputs start
// from. A parse error is only recorded as a failure, since gtest's ASSERT macros can't be used in
// a function that returns a value. The runs come back even then, so callers check the count before
// they index. The streamed message reads parsed.error only when the check fails, that is, when
// there is an error to read.
std::vector<SAVED_RUN> golden_runs(const std::string& fixture) {
    const std::string text =
        test_files::read_golden(std::filesystem::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / "stdout");
    PARSED parsed = parse_saved_output(text);
    EXPECT_FALSE(parsed.error) << fixture << ": " << parsed.error->line << ": " << parsed.error->message;
    // The move is written out because runs is a member of a local object, not the local itself; a
    // plain return would copy every run.
    return std::move(parsed.runs);
}

// Splits at each newline and drops it. Empty lines between others are kept, but a final newline
// adds no empty last line: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines at all, so
// callers that take front() must check first.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // For a last line without a newline, end is npos and the count is huge; substr cuts it
        // down to the rest of the text.
        lines.push_back(text.substr(at, end - at));
        // Setting at to the size ends the loop after an unterminated line. Adding 1 to npos would
        // wrap to 0 and start over for ever.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Compares whole lines, padding included. A line that merely contains the expected text, or has
// one space more between its columns, doesn't count.
bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// The cells of a CSV row by column name.
std::string cell(const std::string& header, const std::string& row, const std::string& column) {
    std::vector<std::string> names;
    std::vector<std::string> cells;
    // The same split runs over the header and then the row, so equal positions in names and cells
    // belong together. It is a plain split at commas that knows no quoting: a cell with a comma in
    // it would push all later cells one column on, so the rows looked up here must have none.
    for (const auto& [text, into] : {std::pair{&header, &names}, std::pair{&row, &cells}}) {
        std::string field;
        for (const char c : *text) {
            if (c == ',') {
                into->push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        // The last field has no comma after it and is added here. An empty last cell is kept too,
        // so a row that ends in a comma still has as many cells as its header.
        into->push_back(field);
    }
    // Stops at the shorter of the two lists. A row that ends before the wanted column falls
    // through to the marker below instead of reading past its cells.
    for (std::size_t k = 0; k < names.size() && k < cells.size(); ++k) {
        if (names[k] == column) {
            return cells[k];
        }
    }
    // The marker is unlike any value the tests expect, so an expected empty cell means that the
    // column exists and is empty; a missing column can't pass for it.
    return "<no column " + column + ">";
}

constexpr const char* plainTail = "power_unavailable,no_busy_time";
constexpr const char* execColumns = ",command,window_length_s,window_cut_short";
constexpr const char* idleColumns =
    ",idle_window_s,idle_driver,idle_governor,idle_cpu_kind,idle_state,idle_state_name,idle_time_pct,"
    "idle_entries_per_s,idle_too_deep_pct,idle_too_shallow_pct,idle_sum_pct,idle_stat_idle_pct,idle_flag";
constexpr const char* limitsColumns =
    ",limits_window_s,policy,scaling_min_freq_start_khz,scaling_min_freq_end_khz,scaling_max_freq_start_khz,"
    "scaling_max_freq_end_khz,cpuinfo_min_freq_start_khz,cpuinfo_min_freq_end_khz,cpuinfo_max_freq_start_khz,"
    "cpuinfo_max_freq_end_khz,scaling_governor_start,scaling_governor_end,transitions_per_s,"
    "unreachable_whole_window_khz,unreachable_part_of_window_khz,limits_flag,cap_kind,cap_limit,cap_from_khz,"
    "cap_to_khz";
constexpr const char* rowKind = ",row_kind";
constexpr const char* partialColumns = ",power_partial,unpriced_steps_khz,unpriced_busy_pct";

// Puts the pieces together without a separator, since each brings its leading comma. With no
// pieces the result is empty, which stands for a header without extra columns.
std::string joined(std::initializer_list<const char*> pieces) {
    std::string out;
    for (const char* piece : pieces) {
        out += piece;
    }
    return out;
}

// Per fixture: its header, the same for every input, and rows of each
// kind, picked by their first cells and row_kind, with the value of some of
// their columns.
TEST(SectionCsv, ColumnsAndRowsOfTheFixtures) {
    struct ROW {
        std::string starts;  // run,cluster,cpu
        std::string kind;
        std::vector<std::pair<std::string, std::string>> cells;
    };
    struct CASE {
        std::string fixture;
        std::vector<ROW> rows;
    };
    // After the plain columns: those of -e, row_kind, the sections' and the
    // partial power's.
    const std::string headerEnd = execColumns + joined({rowKind, idleColumns, limitsColumns, partialColumns});
    for (const CASE& c : {
             // vr5521's table prices 5 of the 8 steps of cluster 0: a -t
             // window without sections has every column, those of -e and of
             // the sections empty.
             CASE{"phone-4x4",
                  {{"0,0,0,",
                    "step",
                    {{"command", ""},
                     {"window_length_s", "1"},
                     {"window_cut_short", "false"},
                     {"idle_window_s", ""},
                     {"policy", ""},
                     {"power_partial", "true"},
                     {"unpriced_steps_khz", "1401600 1612800 1766400"},
                     {"unpriced_busy_pct", "13.87"}}}}},
             CASE{"limits-caps",
                  {{"0,0,0,", "step", {{"freq_khz", "300000"}, {"policy", ""}}},
                   {"0,0,0,",
                    "policy_limits",
                    {{"limits_window_s", "1.000"},
                     {"scaling_max_freq_end_khz", "1401600"},
                     {"cpuinfo_max_freq_end_khz", "1766400"},
                     {"transitions_per_s", "25.00"},
                     {"unreachable_whole_window_khz", "1612800 1766400"},
                     {"freq_khz", ""}}},
                   {"0,0,0,", "policy_cap", {{"cap_kind", "held_below"}, {"cap_from_khz", "1401600"}}},
                   {"0,1,4,",
                    "policy_limits",
                    {{"scaling_max_freq_start_khz", "2400000"},
                     {"scaling_max_freq_end_khz", "1785600"},
                     {"scaling_governor_start", "schedutil"},
                     {"scaling_governor_end", "performance"},
                     {"unreachable_part_of_window_khz", "2016000 2208000 2400000"}}},
                   {"0,1,4,",
                    "policy_cap",
                    {{"cap_kind", "changed"},
                     {"cap_limit", "scaling_max_freq"},
                     {"cap_from_khz", "2400000"},
                     {"cap_to_khz", "1785600"}}}}},
             CASE{"idle-phone-4x4",
                  {{"0,0,0,",
                    "idle_state",
                    {{"idle_state", "0"},
                     {"idle_state_name", "WFI"},
                     {"idle_time_pct", "8.00"},
                     {"idle_entries_per_s", "420.00"},
                     {"idle_too_shallow_pct", "15.00"},
                     {"idle_driver", "psci_idle"},
                     {"idle_governor", "menu"},
                     {"idle_window_s", "1.000"}}},
                   {"0,0,3,", "idle_cpu", {{"idle_sum_pct", "69.00"}, {"idle_stat_idle_pct", "69.31"}}},
                   {"0,1,4,", "policy_limits", {{"transitions_per_s", "40.00"}, {"idle_state", ""}}}}},
             CASE{"idle-wfi-old-kernel",
                  {{"0,0,2,",
                    "idle_state",
                    {{"idle_time_pct", "-4999.90"}, {"idle_too_deep_pct", ""}, {"idle_flag", "counters_went_back"}}},
                   {"0,1,6,", "idle_cpu", {{"idle_cpu_kind", "warned"}, {"idle_flag", "states_changed"}}}}},
             CASE{"idle-server-none", {{"0,,,", "idle_none", {{"idle_driver", ""}, {"power_partial", ""}}}}},
             CASE{"series-idle-limits",
                  {{"1,1,2,", "policy_cap", {{"cap_from_khz", "2000000"}, {"cap_to_khz", "1000000"}}},
                   {"1,0,1,", "idle_state", {{"idle_state_name", "cpu-sleep-0"}, {"idle_time_pct", "84.50"}}}}},
             CASE{"exec-idle-limits",
                  {{"0,0,0,",
                    "step",
                    {{"command", "sh /mnt/window.sh"}, {"window_length_s", "0.250"}, {"window_cut_short", "false"}}},
                   {"0,1,7,",
                    "idle_state",
                    {{"idle_state_name", "cluster-sleep-0"}, {"command", "sh /mnt/window.sh"}}}}},
         }) {
        SCOPED_TRACE(c.fixture);
        const std::string csv = render_csv(golden_runs(c.fixture));
        EXPECT_TRUE(format_checks::csv_rows_match_header(csv));
        const std::vector<std::string> lines = lines_of(csv);
        ASSERT_FALSE(lines.empty());
        const std::string& header = lines.front();
        EXPECT_EQ(header.substr(header.find(plainTail) + std::string(plainTail).size()), headerEnd);
        for (const ROW& row : c.rows) {
            SCOPED_TRACE(row.starts + " " + row.kind);
            // The first row of its run, CPU and kind that has every cell.
            bool found = false;
            for (const std::string& line : lines) {
                bool match = line.rfind(row.starts, 0) == 0 && cell(header, line, "row_kind") == row.kind;
                for (const auto& [column, value] : row.cells) {
                    match = match && cell(header, line, column) == value;
                }
                found = found || match;
            }
            EXPECT_TRUE(found) << csv;
        }
    }
}

// A series' window cut short has its length and the flag, without a
// command; the other windows of the log have their -t length.
TEST(SectionCsv, CutShortWindowFlagged) {
    std::string text = test_files::goodRun;
    text.replace(text.find("\n\n"), 2, "\ncut short after 0.420s\n\n");
    const std::string csv = render_csv(parse_saved_output(test_files::goodRun + text).runs);
    const std::vector<std::string> lines = lines_of(csv);
    ASSERT_EQ(lines.size(), 3U) << csv;
    for (const auto& [line, length, cutShort] : {std::tuple{1, "1", "false"}, std::tuple{2, "0.420", "true"}}) {
        EXPECT_EQ(cell(lines[0], lines[line], "command"), "") << lines[line];
        EXPECT_EQ(cell(lines[0], lines[line], "window_length_s"), length) << lines[line];
        EXPECT_EQ(cell(lines[0], lines[line], "window_cut_short"), cutShort) << lines[line];
    }
}

// --diff: the idle states' shares and the limits after the comparison,
// each only when both runs printed its section.
TEST(SectionDiff, IdleSharesAndLimitsWhenBothHaveThem) {
    struct CASE {
        std::string name;
        std::string before;  // fixture
        // Index of the run within its fixture. A series holds several windows, so one fixture can
        // serve as both sides, as the first case does with runs 0 and 1.
        std::size_t beforeRun;
        std::string after;
        std::size_t afterRun;
        std::vector<std::string> lines;   // each a whole line of the diff
        std::vector<std::string> absent;  // no line starts so
    };
    // The first fixture is OLD and the second NEW, and a change is NEW less OLD: WFI going from
    // 20.00 to 10.00 gives -10.00, and 12.00 after -4999.90 gives +5011.90. The lines hold the
    // exact column padding, so a change of the widths in the diff has to be made here too.
    for (const CASE& c : {
             CASE{"a series' two windows",
                  "series-idle-limits",
                  0,
                  "series-idle-limits",
                  1,
                  {"idle states: time %, change", "cpu    state            OLD      NEW   change",
                   "cpu0   WFI            20.00    10.00   -10.00***", "cpu0   cpu-sleep-0    59.00    60.00    +1.00*",
                   "cpu1   cpu-sleep-0    50.00    84.50   +34.50***",
                   "frequency limits: at the window's end, OLD -> NEW",
                   "policy0   transitions/s     80.00 -> 60.00, -20.00",
                   "policy2   scaling_max_freq  2000000 -> 1000000 kHz",
                   "policy2   cap only in NEW: scaling_max_freq changed from 2000000 to 1000000 kHz"},
                  {"policy0   scaling", "policy0   cap", "! "}},
             CASE{"caps held and changed; idle in OLD only",
                  "exec-idle-limits",
                  0,
                  "limits-caps",
                  0,
                  {"policy0   scaling_max_freq  1766400 -> 1401600 kHz",
                   "policy0   cap only in NEW: scaling_max_freq 1401600 kHz below cpuinfo_max_freq 1766400 kHz",
                   "policy4   scaling_governor  schedutil -> performance",
                   "policy4   cap only in NEW: scaling_max_freq changed from 2400000 to 1785600 kHz"},
                  {"idle states", "policy0   no change"}},
             CASE{"caps gone",
                  "limits-caps",
                  0,
                  "idle-phone-4x4",
                  0,
                  {"policy0   cap only in OLD: scaling_max_freq 1401600 kHz below cpuinfo_max_freq 1766400 kHz",
                   "policy4   scaling_governor  performance -> schedutil"},
                  {"idle states"}},
             CASE{"the same limits",
                  "idle-phone-4x4",
                  0,
                  "exec-idle-limits",
                  0,
                  {"policy0   no change", "policy4   no change", "cpu7   cluster-sleep-0    20.00    20.00    +0.00"},
                  {}},
             CASE{"states missing, changed, counters back",
                  "idle-wfi-old-kernel",
                  0,
                  "idle-phone-4x4",
                  0,
                  {"cpu0   cpu-sleep-0     only in NEW", "cpu2!  WFI             -4999.90    12.00 +5011.90***",
                   "cpu6                   OLD states changed, NEW states",
                   "! the state's counters went back during the window"},
                  {"frequency limits"}},
             CASE{"no driver", "idle-server-none", 0, "idle-server-none", 0, {"no cpuidle driver in OLD and NEW"}, {}},
             CASE{"neither section", "phone-4x4", 0, "idle-phone-4x4", 0, {}, {"idle states", "frequency limits"}},
         }) {
        SCOPED_TRACE(c.name);
        const std::vector<SAVED_RUN> before = golden_runs(c.before);
        const std::vector<SAVED_RUN> after = golden_runs(c.after);
        // Fatal on both sides, since a golden that failed to parse may give fewer runs than the
        // index needs.
        ASSERT_GT(before.size(), c.beforeRun);
        ASSERT_GT(after.size(), c.afterRun);
        std::string error;
        const std::string diff = render_diff(before[c.beforeRun], after[c.afterRun], error);
        // Checked before the lines, so that a refused comparison is reported by its own message
        // and not as a row of missing lines.
        ASSERT_EQ(error, "");
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(has_line(diff, line)) << line << "\n" << diff;
        }
        for (const std::string& start : c.absent) {
            for (const std::string& line : lines_of(diff)) {
                // rfind gives 0 only when the line starts with the text and npos otherwise, so a
                // mention further along the line is allowed.
                EXPECT_NE(line.rfind(start, 0), 0U) << line;
            }
        }
        // The ranking stays the busy shares' and residencies'.
        const std::string largest = diff.substr(0, diff.find("\ncluster 0"));
        EXPECT_EQ(largest.find("idle"), std::string::npos) << largest;
    }
}

// --prom: the idle states' and the limits' metrics, each only when the run
// printed its section; the sections' warnings counted by kind.
TEST(SectionProm, IdleAndLimitsMetrics) {
    struct CASE {
        std::string fixture;
        // The export is of a single run, so a series needs to say which of its windows is meant.
        std::size_t run;
        std::vector<std::string> lines;   // whole lines of the export
        std::vector<std::string> absent;  // no line starts so
    };
    // Values are in base units: 8.00 % becomes 0.08 and 2400000 kHz becomes 2400000000 hertz. The
    // unreachable steps are exported as a number, not as a list: limits-caps has two for policy0's
    // whole window and three for part of policy4's. The absent prefix tolvarin_cpu_idle_state
    // covers the ratio, entries and states_sum metrics alike.
    for (const CASE& c : {
             CASE{"idle-phone-4x4",
                  0,
                  {"# TYPE tolvarin_cpu_idle_state_ratio gauge", R"(tolvarin_idle_driver_present{chip="vr5521"} 1)",
                   R"(tolvarin_idle_driver_info{driver="psci_idle",governor="menu",chip="vr5521"} 1)",
                   R"(tolvarin_idle_window_seconds{chip="vr5521"} 1)",
                   R"(tolvarin_cpu_idle_state_ratio{cpu="0",state="WFI",chip="vr5521"} 0.08)",
                   R"(tolvarin_cpu_idle_state_ratio{cpu="0",state="cluster-sleep-0",chip="vr5521"} 0.195)",
                   R"(tolvarin_cpu_idle_state_entries_per_second{cpu="0",state="WFI",chip="vr5521"} 420)",
                   R"(tolvarin_cpu_idle_state_too_deep_ratio{cpu="0",state="cpu-sleep-0",chip="vr5521"} 0.1263)",
                   R"(tolvarin_cpu_idle_state_too_shallow_ratio{cpu="0",state="cpu-sleep-0",chip="vr5521"} 0.0737)",
                   R"(tolvarin_cpu_idle_states_sum_ratio{cpu="3",chip="vr5521"} 0.69)",
                   R"(tolvarin_policy_scaling_max_hertz{policy="4",chip="vr5521"} 2400000000)",
                   R"(tolvarin_policy_capped{policy="0",chip="vr5521"} 0)"},
                  {"tolvarin_run_warning"}},
             CASE{"limits-caps",
                  0,
                  {R"(tolvarin_limits_window_seconds{chip="vr5521"} 1)",
                   R"(tolvarin_policy_scaling_min_hertz{policy="0",chip="vr5521"} 300000000)",
                   R"(tolvarin_policy_scaling_max_hertz{policy="0",chip="vr5521"} 1401600000)",
                   R"(tolvarin_policy_scaling_max_hertz{policy="4",chip="vr5521"} 1785600000)",
                   R"(tolvarin_policy_cpuinfo_min_hertz{policy="4",chip="vr5521"} 652800000)",
                   R"(tolvarin_policy_cpuinfo_max_hertz{policy="0",chip="vr5521"} 1766400000)",
                   R"(tolvarin_policy_governor_info{policy="4",governor="performance",chip="vr5521"} 1)",
                   R"(tolvarin_policy_transitions_per_second{policy="0",chip="vr5521"} 25)",
                   R"(tolvarin_policy_capped{policy="4",chip="vr5521"} 1)",
                   R"(tolvarin_policy_unreachable_steps{policy="0",during="whole_window",chip="vr5521"} 2)",
                   R"(tolvarin_policy_unreachable_steps{policy="4",during="part_of_window",chip="vr5521"} 3)"},
                  {"tolvarin_idle_", "tolvarin_cpu_idle_state"}},
             CASE{"idle-wfi-old-kernel",
                  0,
                  {R"(tolvarin_run_warning{kind="idle_counters_went_back",cpu="2",state="0",chip="vr5521"} 1)",
                   R"(tolvarin_run_warning{kind="idle_states_changed",cpu="6",chip="vr5521"} 1)",
                   R"(tolvarin_cpu_idle_state_entries_per_second{cpu="1",state="WFI",chip="vr5521"} 125)"},
                  {"tolvarin_cpu_idle_state_too_deep_ratio", "tolvarin_cpu_idle_state_ratio{cpu=\"6\"",
                   "tolvarin_policy_", "tolvarin_limits_"}},
             CASE{"idle-server-none",
                  0,
                  {"tolvarin_idle_driver_present 0"},
                  {"tolvarin_idle_driver_info", "tolvarin_idle_window_seconds", "tolvarin_cpu_idle_state"}},
             CASE{"series-idle-limits",
                  1,
                  {R"(tolvarin_cpu_idle_state_ratio{cpu="1",state="cpu-sleep-0",chip="vr5521"} 0.845)",
                   R"(tolvarin_policy_scaling_max_hertz{policy="2",chip="vr5521"} 1000000000)"},
                  {}},
             CASE{"phone-4x4", 0, {}, {"tolvarin_idle_", "tolvarin_cpu_idle_state", "tolvarin_policy_"}},
         }) {
        SCOPED_TRACE(c.fixture);
        const std::vector<SAVED_RUN> runs = golden_runs(c.fixture);
        // Fatal, because the next line indexes runs with it.
        ASSERT_GT(runs.size(), c.run);
        const std::string prom = render_prom(runs[c.run]);
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(has_line(prom, line)) << line << "\n" << prom;
        }
        for (const std::string& start : c.absent) {
            for (const std::string& line : lines_of(prom)) {
                // Prefixes are enough here: "tolvarin_policy_" rules out every sample of the
                // limits whatever its labels are.
                EXPECT_NE(line.rfind(start, 0), 0U) << line;
            }
        }
    }
}

}  // namespace
}  // namespace tolvarin_report

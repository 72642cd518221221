// JSON and CSV have one schema each, whatever the input (doc/tolvarin-
// report.1, JSON and CSV): every object of a kind has the same keys, in the
// same order, null where they do not apply, and the CSV the same columns,
// each row kind filling its own set of them. Checked on unlike inputs: a
// plain -t run without sections, an -e run with --idle and --limits whose
// power a power profile re-estimated, and every fixture's golden.
#include <gtest/gtest.h>
#include "companion/sections/section.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"
#include "companion/sections/idle/idle.h"
#include "companion/sections/limits/limits.h"
#include "companion/sections/section.h"
#include "format_checks.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

// The keys of every JSON object by where it stands ("runs[].report.totals",
// an array's elements as "[]"), from a document known to be valid.
class SHAPES {
public:
    explicit SHAPES(const std::string& json) : t_(json) { value("$"); }

    // Each place's keys, in order.
    const std::map<std::string, std::vector<std::string>>& keys() const { return keys_; }
    // Places whose objects do not all have the same keys.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    void blank() {
        while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\t' || t_[at_] == '\r')) {
            ++at_;
        }
    }
    std::string string() {
        std::string out;
        for (++at_; t_[at_] != '"'; ++at_) {
            if (t_[at_] == '\\') {
                ++at_;
            }
            out += t_[at_];
        }
        ++at_;
        return out;
    }
    void value(const std::string& place) {
        blank();
        const char c = t_[at_];
        if (c == '{') {
            std::vector<std::string> names;
            ++at_;
            blank();
            while (t_[at_] != '}') {
                const std::string name = string();
                names.push_back(name);
                blank();
                ++at_;  // ':'
                value(place + "." + name);
                blank();
                if (t_[at_] == ',') {
                    ++at_;
                    blank();
                }
            }
            ++at_;
            const auto [found, added] = keys_.emplace(place, names);
            if (!added && found->second != names) {
                problems_.push_back(place);
            }
        } else if (c == '[') {
            ++at_;
            blank();
            while (t_[at_] != ']') {
                value(place + "[]");
                blank();
                if (t_[at_] == ',') {
                    ++at_;
                }
                blank();
            }
            ++at_;
        } else if (c == '"') {
            string();
        } else {
            while (at_ < t_.size() && t_[at_] != ',' && t_[at_] != '}' && t_[at_] != ']' && t_[at_] != '\n') {
                ++at_;
            }
        }
    }

    const std::string& t_;
    std::size_t at_ = 0;
    std::map<std::string, std::vector<std::string>> keys_;
    std::vector<std::string> problems_;
};

std::vector<SAVED_RUN> runs_of(const std::string& text) {
    PARSED parsed = parse_saved_output(text);
    EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    return std::move(parsed.runs);
}

std::vector<SAVED_RUN> golden(const std::string& fixture) {
    return runs_of(test_files::read_golden(fs::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / "stdout"));
}

// The -e run with --idle and --limits, its power re-estimated by the
// phone's power profile (mA).
std::vector<SAVED_RUN> profiled_exec_run() {
    std::vector<SAVED_RUN> runs = golden("exec-idle-limits");
    std::string error;
    const std::optional<POWER_TABLE> table =
        load_power_model((fs::path(TOLVARIN_MODELS_DIR) / "phone-4x4" / "power_profile.xml").string(), error);
    EXPECT_TRUE(table) << error;
    if (table) {
        EXPECT_TRUE(apply_power_model(runs, *table, true, "exec-idle-limits", error)) << error;
    }
    return runs;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The walk itself sees objects of one place with other keys.
TEST(Schema, ShapesSeeDifferingKeys) {
    const SHAPES shapes(R"({"a": [{"x": 1, "s": "q\"}"}, {"x": null}], "b": {"c": [[{"d": true}]]}})");
    EXPECT_EQ(shapes.problems(), std::vector<std::string>{"$.a[]"});
    EXPECT_EQ(shapes.keys().at("$"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shapes.keys().at("$.b.c[][]"), std::vector<std::string>{"d"});
}

TEST(Schema, JsonKeysAreTheSameForUnlikeInputs) {
    const std::vector<SAVED_RUN> plain = golden("phone-4x4");
    const std::vector<SAVED_RUN> rich = profiled_exec_run();
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(rich.empty());
    ASSERT_FALSE(!plain[0].report->sections.empty() || plain[0].report->powerEstimate);
    ASSERT_TRUE(idle_of(*rich[0].report) && limits_of(*rich[0].report) && rich[0].report->powerEstimate);
    const SHAPES a(render_json(plain));
    const SHAPES b(render_json(rich));
    EXPECT_TRUE(a.problems().empty()) << a.problems().front();
    EXPECT_TRUE(b.problems().empty()) << b.problems().front();
    // The places of both have the same keys; the plain run has no place
    // that the other lacks (its idle, limits and power model are null).
    for (const auto& [place, names] : a.keys()) {
        const auto other = b.keys().find(place);
        ASSERT_NE(other, b.keys().end()) << place;
        EXPECT_EQ(names, other->second) << place;
    }
    for (const char* place : {"$.runs[]", "$.runs[].report", "$.runs[].report.clusters[]",
                              "$.runs[].report.clusters[].cpus[]", "$.runs[].report.totals", "$.runs[].messages[]"}) {
        EXPECT_EQ(a.keys().count(place), 1U) << place;
    }
    // The window's length and the power's key and unit.
    const std::string plainJson = render_json(plain);
    const std::string richJson = render_json(rich);
    EXPECT_NE(plainJson.find("\"window_s\": 1,\n      \"window_seconds\": 1,\n      \"command\": null,"),
              std::string::npos);
    EXPECT_NE(richJson.find("\"window_s\": null,\n      \"window_seconds\": 0.250,\n      \"command\": \"sh "),
              std::string::npos);
    EXPECT_NE(plainJson.find("\"power_unit\": null,"), std::string::npos);
    EXPECT_NE(richJson.find("\"power_unit\": \"mA\","), std::string::npos);
    EXPECT_EQ(richJson.find("\"current\": "), std::string::npos);  // a current is "power" in mA
}

// Every fixture's golden and the saved logs: wherever an object stands, it
// has the keys that it has in every other input.
TEST(Schema, JsonKeysAreTheSameInEveryFixture) {
    std::map<std::string, std::vector<std::string>> seen;
    std::map<std::string, std::string> from;
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const fs::directory_entry& fixture : fs::directory_iterator(TOLVARIN_FIXTURES_DIR)) {
        const fs::path stdoutFile = fixture.path() / "expected" / "stdout";
        if (fs::exists(stdoutFile)) {
            inputs.emplace_back(fixture.path().filename().string(), test_files::read_golden(stdoutFile));
        }
    }
    for (const fs::directory_entry& saved : fs::directory_iterator(TOLVARIN_COMPANION_SAVED_DIR)) {
        inputs.emplace_back(saved.path().filename().string(), test_files::read_bytes(saved.path()));
    }
    inputs.emplace_back("exec-idle-limits with a power profile", render_text(profiled_exec_run()));
    std::size_t checked = 0;
    for (const auto& [name, text] : inputs) {
        const PARSED parsed = parse_saved_output(text);
        if (parsed.error) {
            continue;  // a golden of a run the companion refuses: the round-trip test's to report
        }
        std::vector<SAVED_RUN> runs = parsed.runs;
        if (name == "exec-idle-limits with a power profile") {
            runs = profiled_exec_run();
        }
        const SHAPES shapes(render_json(runs));
        EXPECT_TRUE(shapes.problems().empty()) << name << ": " << shapes.problems().front();
        for (auto [place, names] : shapes.keys()) {
            // A later section's key stands in a run's report only when the
            // run has the section; what stands under it is compared among
            // the inputs that have it.
            if (place == "$.runs[].report") {
                std::erase_if(names, [](const std::string& key) {
                    for (const SECTION_KIND* kind : section_kinds()) {
                        if (!kind->jsonKeyAlways && key == kind->name) {
                            return true;
                        }
                    }
                    return false;
                });
            }
            const auto [found, added] = seen.emplace(place, names);
            if (added) {
                from[place] = name;
            } else {
                EXPECT_EQ(found->second, names) << place << " in " << name << " and " << from[place];
            }
        }
        ++checked;
    }
    EXPECT_GE(checked, 60U);
    // The places where the kinds of objects differ most: warnings of every
    // kind, idle CPUs of every kind, caps of both kinds.
    for (const char* place :
         {"$.runs[].warnings[]", "$.runs[].report.idle.cpus[]", "$.runs[].report.idle.cpus[].warning",
          "$.runs[].report.limits.policies[]", "$.runs[].report.limits.policies[].caps[]",
          "$.runs[].report.clusters[].cpus[].non_finite"}) {
        EXPECT_EQ(seen.count(place), 1U) << place;
    }
}

// --text labels a model's currents "current:" and "current_total:", and a
// saved output reads back with either label, giving back its bytes.
TEST(Schema, TextLabelsACurrentAsCurrent) {
    const std::vector<SAVED_RUN> runs = profiled_exec_run();
    ASSERT_FALSE(runs.empty());
    const std::string text = power_model_comment(*runs[0].report->powerEstimate) + render_text(runs);
    EXPECT_EQ(text.rfind("# current re-estimated from the power profile ", 0), 0U) << text;
    EXPECT_NE(text.find("\ncurrent:\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\ncurrent_total:\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("\npower:\t"), std::string::npos) << text;
    for (const std::string& saved :
         {text, [&] {
              std::string old = text;
              for (const auto& [from, to] :
                   {std::pair{"\ncurrent:\t", "\npower:\t"}, std::pair{"\ncurrent_total:\t", "\npower_total:\t"}}) {
                  for (std::size_t at = old.find(from); at != std::string::npos; at = old.find(from)) {
                      old.replace(at, std::string(from).size(), to);
                  }
              }
              return old;
          }()}) {
        const PARSED back = parse_saved_output(saved);
        ASSERT_FALSE(back.error) << back.error->message;
        // The report after the model line, as saved (the line itself is
        // read back in part: tolvarin-report --text writes it again).
        EXPECT_EQ(render_text(back.runs), saved.substr(saved.find('\n') + 1));
        EXPECT_EQ(back.runs[0].report->powerEstimate->unit, "mA");
    }
    // A report of the tool itself never says "current:".
    EXPECT_TRUE(parse_saved_output("||  Testing vr5521  ||\n" + test_files::goodRun).error == std::nullopt);
    std::string wrong = test_files::goodRun;
    wrong.replace(wrong.find("power:"), 6, "current:");
    EXPECT_TRUE(parse_saved_output(wrong).error);
}

// The CSV's columns, and those each row kind fills: every other cell of the
// row is empty.
const std::vector<std::string> runColumns = {"run",          "chip",    "run_trusted",     "power_unavailable",
                                             "no_busy_time", "command", "window_length_s", "window_cut_short",
                                             "row_kind"};
const std::map<std::string, std::vector<std::string>> rowKindColumns = {
    {"step",
     {"cluster",
      "cpu",
      "state",
      "step",
      "freq_khz",
      "busy_share_pct",
      "residency_pct",
      "cpu_busy_pct",
      "cpu_idle_pct",
      "cluster_sum_khz",
      "cluster_power",
      "cpu_flag",
      "cluster_flag",
      "power_source",
      "power_kind",
      "power_unit",
      "power_domain",
      "interpolated_steps",
      "voltage_v",
      "cluster_energy",
      "energy_unit",
      "model_value",
      "model_value_how",
      "power_partial",
      "unpriced_steps_khz",
      "unpriced_busy_pct"}},
    {"idle_none", {}},
    {"idle_state",
     {"cluster", "cpu", "idle_window_s", "idle_driver", "idle_governor", "idle_cpu_kind", "idle_state",
      "idle_state_name", "idle_time_pct", "idle_entries_per_s", "idle_too_deep_pct", "idle_too_shallow_pct",
      "idle_flag"}},
    {"idle_cpu",
     {"cluster", "cpu", "idle_window_s", "idle_driver", "idle_governor", "idle_cpu_kind", "idle_sum_pct",
      "idle_stat_idle_pct", "idle_flag"}},
    {"policy_limits",
     {"cluster", "cpu", "limits_window_s", "policy", "scaling_min_freq_start_khz", "scaling_min_freq_end_khz",
      "scaling_max_freq_start_khz", "scaling_max_freq_end_khz", "cpuinfo_min_freq_start_khz",
      "cpuinfo_min_freq_end_khz", "cpuinfo_max_freq_start_khz", "cpuinfo_max_freq_end_khz", "scaling_governor_start",
      "scaling_governor_end", "transitions_per_s", "unreachable_whole_window_khz", "unreachable_part_of_window_khz",
      "limits_flag"}},
    {"policy_cap",
     {"cluster", "cpu", "limits_window_s", "policy", "cap_kind", "cap_limit", "cap_from_khz", "cap_to_khz"}},
};

TEST(Schema, CsvColumnsAreTheSameForUnlikeInputs) {
    std::set<std::string> kinds;
    std::string firstHeader;
    for (const std::vector<SAVED_RUN>& runs : {golden("phone-4x4"), profiled_exec_run(), golden("idle-server-none"),
                                               golden("limits-caps"), golden("idle-wfi-old-kernel")}) {
        const std::string csv = render_csv(runs);
        EXPECT_TRUE(format_checks::csv_rows_match_header(csv));
        const std::vector<std::string> rows = lines(csv);
        ASSERT_GE(rows.size(), 2U);
        if (firstHeader.empty()) {
            firstHeader = rows[0];
        }
        EXPECT_EQ(rows[0], firstHeader);
        EXPECT_EQ(rows[0] + "\n", csv_header());
        const std::vector<std::string> names = fields(rows[0]);
        EXPECT_EQ(names.size(), 68U);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::vector<std::string> cells = fields(rows[r]);
            ASSERT_EQ(cells.size(), names.size()) << rows[r];
            std::string kind;
            for (std::size_t k = 0; k < names.size(); ++k) {
                kind = names[k] == "row_kind" ? cells[k] : kind;
            }
            const auto allowed = rowKindColumns.find(kind);
            ASSERT_NE(allowed, rowKindColumns.end()) << rows[r];
            kinds.insert(kind);
            for (std::size_t k = 0; k < names.size(); ++k) {
                const bool own =
                    std::find(runColumns.begin(), runColumns.end(), names[k]) != runColumns.end() ||
                    std::find(allowed->second.begin(), allowed->second.end(), names[k]) != allowed->second.end();
                EXPECT_TRUE(own || cells[k].empty()) << kind << " fills " << names[k] << ": " << rows[r];
            }
        }
    }
    EXPECT_EQ(kinds.size(), rowKindColumns.size());
}

}  // namespace
}  // namespace tolvarin_report

// Partial power: the steps that the chip's built-in table has no
// coefficient for, priced as 0 by the tool, found from the chip line and the
// report with the tool's own tables, and the tool's standard-error line that
// names them in a log saved with 2>&1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

std::string expected(const std::string& fixture, const char* stream) {
    return test_files::read_golden(fs::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / stream);
}

std::vector<SAVED_RUN> runs_of(const std::string& text) {
    PARSED parsed = parse_saved_output(text);
    EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    return std::move(parsed.runs);
}

// The 10-cluster ktl908 board: its table prices the first 9 and 6 steps of
// the first two clusters and none of the other eight.
TEST(PartialPower, StepsPastTheChipsTableAreUnpriced) {
    const std::vector<SAVED_RUN> runs = runs_of(expected("per-core-ktl908", "stdout"));
    ASSERT_EQ(runs.size(), 1U);
    const SAVED_RUN& run = runs[0];
    ASSERT_EQ(run.report->clusters.size(), 10U);
    EXPECT_TRUE(run.power_partial());
    // Cluster 0 has 32 steps, 9 priced; cluster 1 its 6; the others none.
    EXPECT_EQ(run.unpriced_steps(0)->size(), 23U);
    EXPECT_EQ(run.unpriced_steps(0)->front(), 9U);
    EXPECT_TRUE(run.unpriced_steps(1)->empty());
    EXPECT_FALSE(run.unpriced_busy_share(1));
    for (std::size_t c = 2; c < 10; ++c) {
        EXPECT_EQ(run.unpriced_steps(c)->size(), run.report->clusters[c].steps.size()) << c;
        EXPECT_EQ(run.unpriced_busy_share(c)->text, "100.00") << c;
    }
    // The tool's own line says the same of each cluster, from its unrounded
    // figures: within a hundredth or two of the companion's.
    const std::string stderrText = expected("per-core-ktl908", "stderr");
    for (std::size_t c = 0; c < 10; ++c) {
        const std::string policy = "tolvarin: policy" + std::to_string(run.report->clusters[c].cpus.front().cpu) + ":";
        EXPECT_EQ(stderrText.find(policy) != std::string::npos, c != 1) << policy;
    }
    EXPECT_EQ(run.unpriced_busy_share(0)->text, "54.46");
    EXPECT_NE(stderrText.find("they hold 54.46% of the cluster's busy time"), std::string::npos) << stderrText;
}

// The chart says so under its title, the export beside each power figure.
TEST(PartialPower, ChartHeadingAndExport) {
    const std::vector<SAVED_RUN> runs = runs_of(expected("phone-4x4", "stdout"));
    EXPECT_NE(render_svg(runs[0]).find(
                  "class=\"warn\">power partial: the chip's table has no coefficient for some steps, which add 0; "
                  "they hold 13.87% of cluster 0's, 9.91% of cluster 1's busy"),
              std::string::npos)
        << render_svg(runs[0]).substr(0, 1500);
    const std::string prom = render_prom(runs[0]);
    for (const char* line : {"tolvarin_cluster_power_partial{cluster=\"0\",chip=\"vr5521\"} 1\n",
                             "tolvarin_cluster_unpriced_busy_ratio{cluster=\"4\",chip=\"vr5521\"} 0.0991\n",
                             "tolvarin_power_partial{chip=\"vr5521\"} 1\n"}) {
        EXPECT_NE(prom.find(line), std::string::npos) << line << prom;
    }
    // A table that prices every step: 0, and no share.
    const std::vector<SAVED_RUN> whole = runs_of("||  Testing vr5521  ||\n" + test_files::goodRun);
    const std::string wholeProm = render_prom(whole[0]);
    EXPECT_NE(wholeProm.find("tolvarin_cluster_power_partial{cluster=\"0\",chip=\"vr5521\"} 0\n"), std::string::npos)
        << wholeProm;
    EXPECT_EQ(wholeProm.find("tolvarin_cluster_unpriced_busy_ratio"), std::string::npos);
    EXPECT_EQ(render_svg(whole[0]).find("power partial"), std::string::npos);
}

// Nothing is partial without a chip's table (power unavailable), nor with
// a power model, which decides what it prices.
TEST(PartialPower, NotWithoutTheChipsTableNorWithAModel) {
    const std::vector<SAVED_RUN> unknown = runs_of(expected("unknown-chip", "stdout"));
    ASSERT_TRUE(unknown[0].power_unavailable());
    EXPECT_FALSE(unknown[0].power_partial());
    EXPECT_FALSE(unknown[0].unpriced_steps(0));

    std::vector<SAVED_RUN> runs = runs_of(expected("phone-4x4", "stdout"));
    EXPECT_TRUE(runs[0].power_partial());
    std::string error;
    const std::optional<POWER_TABLE> table =
        load_power_model((fs::path(TOLVARIN_MODELS_DIR) / "phone-4x4" / "vr5521-coefficients.csv").string(), error);
    ASSERT_TRUE(table) << error;
    ASSERT_TRUE(apply_power_model(runs, *table, false, "phone-4x4", error)) << error;
    EXPECT_FALSE(runs[0].power_partial());
    EXPECT_FALSE(runs[0].unpriced_steps(0));
    const std::string json = render_json(runs);
    EXPECT_NE(json.find("\"power_partial\": false,\n            \"unpriced_steps_khz\": [],\n"), std::string::npos)
        << json;
}

// A log saved with 2>&1 holds the tool's line after each window's report
// and sections; it is read as the run's, given back byte for byte, listed
// among the run's messages on stderr, and counted as no warning.
TEST(PartialPower, TheToolsLineInALogSavedWithStandardError) {
    // Two runs of the phone one after another, as a series or a loop gives
    // them: each line stands after its own window's report.
    const std::string phone = expected("phone-4x4", "stdout") + expected("phone-4x4", "stderr");
    for (const std::string& log :
         {phone, expected("exec-idle-limits", "stdout") + expected("exec-idle-limits", "stderr"), phone + phone}) {
        const SAVED_LOG cleaned = clean_saved_log(log);
        EXPECT_FALSE(cleaned.changed) << cleaned.note();
        const std::vector<SAVED_RUN> runs = runs_of(log);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(render_text(runs), log);
        const SAVED_RUN& last = runs.back();
        ASSERT_FALSE(last.trailing.empty());
        EXPECT_EQ(last.trailing.front().kind, MESSAGE_KIND::unpricedSteps);
        EXPECT_TRUE(last.trusted());
        EXPECT_EQ(runs.front().trailing.size(), 2U);
        const std::string json = render_json(runs);
        EXPECT_NE(json.find(R"({"stage": "analysis", "text": "tolvarin: policy0: steps )"), std::string::npos) << json;
        EXPECT_EQ(render_prom(last).find("kind=\"other\""), std::string::npos);
    }
    // A line of another wording is not the tool's.
    const std::string stray = expected("phone-4x4", "stdout") + "tolvarin: policy0: something else\n";
    EXPECT_TRUE(clean_saved_log(stray).changed);
}

}  // namespace
}  // namespace tolvarin_report

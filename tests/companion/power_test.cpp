// Power models: the three readers against the model fixtures of the 3+4+1
// and 4+4 phones, the estimate against arithmetic written out here, every
// way a model can be refused, and the estimate in each output form.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"
#include "format_checks.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

const fs::path models = TOLVARIN_MODELS_DIR;
const fs::path phone341 = models / "phone-3x4x1";
const fs::path phone44 = models / "phone-4x4";
const fs::path report341 = phone341 / "report.txt";
const fs::path report44 = fs::path(TOLVARIN_FIXTURES_DIR) / "phone-4x4" / "expected" / "stdout";

std::string read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<SAVED_RUN> parse(const std::string& text) {
    PARSED parsed = parse_saved_output(text);
    EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    return std::move(parsed.runs);
}

POWER_TABLE load(const fs::path& path) {
    std::string error;
    std::optional<POWER_TABLE> table = load_power_model(path.string(), error);
    EXPECT_TRUE(table) << error;
    return table ? *table : POWER_TABLE{};
}

class Scratch : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tolvarin-power-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path dir_;
};

// Two clusters. Cluster 1 lists its steps in falling order, so a match by
// position instead of by kHz gives another figure.
const std::string twoClusters =
    "testing 1s\n"
    "\ncpuN    300000\t600000\tonline\tidle\n"
    "cpu0\t10.00%\t20.00%\t40.00%\t60.00%\n"
    "cpu1\t5.00%\t0.00%\t10.00%\t90.00%\n"
    "cpu2   unplugged\n"
    "Freq\t30.00%\t40.00%\n"
    "sum:\t150000.00kHZ\n"
    "power:\t0.00\n\n"
    "\ncpuN    2000000\t1500000\t1000000\tonline\tidle\n"
    "cpu3\t2.00%\t3.00%\t1.00%\t10.00%\t90.00%\n"
    "Freq\t20.00%\t30.00%\t10.00%\n"
    "sum:\t95000.00kHZ\n"
    "power:\t0.00\n\n"
    "\nsum_total:\t245000.00KHZ\n"
    "power_total:\t0.00\n\n";

const std::string twoClusterModel =
    "first_cpu,khz,power\nunit,mW\n"
    "0,300000,100\n0,600000,250\n"
    "3,1000000,400\n3,2000000,1000\n";

TEST_F(Scratch, EstimateIsTheBusyCellsWeighedWithThePowerAtEachKhz) {
    std::vector<SAVED_RUN> runs = parse(twoClusters);
    std::string error;
    const std::optional<POWER_TABLE> table =
        load_power_model(file("model.csv", twoClusterModel + "3,1500000,700\n"), error);
    ASSERT_TRUE(table) << error;
    ASSERT_TRUE(apply_power_model(runs, *table, false, "run.txt", error)) << error;
    const REPORT& report = *runs[0].report;
    // cpu0: 10% at 300000 kHz (100 mW) and 20% at 600000 (250 mW); cpu1: 5%
    // at 300000; the unplugged cpu2 adds nothing.
    EXPECT_EQ(report.clusters[0].power.text, "65.00");  // 0.10*100 + 0.20*250 + 0.05*100
    // cpu3, matched by kHz: 2% at 2000000 (1000), 3% at 1500000 (700), 1% at
    // 1000000 (400).
    EXPECT_EQ(report.clusters[1].power.text, "45.00");  // 0.02*1000 + 0.03*700 + 0.01*400
    EXPECT_EQ(report.powerTotal.text, "110.00");
    ASSERT_TRUE(report.powerEstimate);
    EXPECT_EQ(report.powerEstimate->unit, "mW");
    EXPECT_EQ(report.powerEstimate->clusters[1].domain, "first_cpu 3");
    EXPECT_EQ(report.powerEstimate->clusters[1].interpolatedSteps, 0u);
}

// A window without ticks prints cells that are not numbers; the estimate is
// then not a number either, never a misleading 0.
TEST_F(Scratch, CellsThatAreNotNumbersGiveAnEstimateThatIsNone) {
    std::string text = twoClusters;
    const std::string row = "cpu3\t2.00%\t3.00%\t1.00%\t10.00%\t90.00%";
    text.replace(text.find(row), row.size(), "cpu3\t-nan%\t-nan%\t-nan%\t-nan%\t-nan%");
    std::vector<SAVED_RUN> runs = parse(text);
    std::string error;
    const std::optional<POWER_TABLE> table =
        load_power_model(file("model.csv", twoClusterModel + "3,1500000,700\n"), error);
    ASSERT_TRUE(table) << error;
    ASSERT_TRUE(apply_power_model(runs, *table, false, "run.txt", error)) << error;
    const REPORT& report = *runs[0].report;
    EXPECT_EQ(report.clusters[0].power.text, "65.00");
    EXPECT_FALSE(report.clusters[1].power.finite());
    EXPECT_FALSE(report.powerTotal.finite());
    EXPECT_EQ(json_figure(report.powerTotal), "null");  // named in the object's non_finite field
}

TEST_F(Scratch, InterpolationInsideTheModelsRangeOnly) {
    std::string error;
    const std::optional<POWER_TABLE> table = load_power_model(file("model.csv", twoClusterModel), error);
    ASSERT_TRUE(table) << error;

    std::vector<SAVED_RUN> runs = parse(twoClusters);
    EXPECT_FALSE(apply_power_model(runs, *table, false, "run.txt", error));
    EXPECT_EQ(error, "run.txt:12: cluster 1 (cpu3): the csv table " + (dir_ / "model.csv").string() +
                         " has no power for 1500000 kHz: it is not a point of domain first_cpu 3 (its neighbours "
                         "are 1000000 and 2000000 kHz); --interpolate joins them linearly");

    runs = parse(twoClusters);
    ASSERT_TRUE(apply_power_model(runs, *table, true, "run.txt", error)) << error;
    // 1500000 kHz lies halfway between 1000000 (400) and 2000000 (1000): 700.
    EXPECT_EQ(runs[0].report->clusters[1].power.text, "45.00");
    EXPECT_EQ(runs[0].report->powerEstimate->clusters[1].interpolatedSteps, 1u);
    EXPECT_EQ(runs[0].report->powerEstimate->clusters[0].interpolatedSteps, 0u);

    // Above the highest point there is nothing to interpolate between.
    std::string beyond = twoClusters;
    beyond.replace(beyond.find("2000000\t"), 7, "2100000");
    runs = parse(beyond);
    EXPECT_FALSE(apply_power_model(runs, *table, true, "run.txt", error));
    EXPECT_NE(error.find("run.txt:12: cluster 1 (cpu3): the csv table"), std::string::npos) << error;
    EXPECT_NE(error.find("no power for 2100000 kHz: it is above every point of domain first_cpu 3 (its points run "
                         "from 1000000 to 2000000 kHz), and a power outside the model's range is never extrapolated; "
                         "--clamp prices it at the highest point's power"),
              std::string::npos)
        << error;
}

TEST_F(Scratch, ClusterThatNoDomainCovers) {
    std::string error;
    const std::optional<POWER_TABLE> table =
        load_power_model(file("model.csv", "first_cpu,khz,power\nunit,mW\n0,300000,1\n0,600000,2\n"), error);
    ASSERT_TRUE(table) << error;
    std::vector<SAVED_RUN> runs = parse(twoClusters);
    EXPECT_FALSE(apply_power_model(runs, *table, false, "run.txt", error));
    EXPECT_EQ(error, "run.txt:12: cluster 1 (cpu3): no domain of the csv table " + (dir_ / "model.csv").string() +
                         " holds cpu3");
}

// Interpolation weighs the upper point by how far the step lies from the
// lower one. Halfway both ends weigh the same, so this is a quarter of the
// way: a weighting taken from the wrong end would give 1000 there, not 600.
TEST_F(Scratch, InterpolationAQuarterOfTheWayWeighsTheNearerPointMore) {
    std::string error;
    const std::optional<POWER_TABLE> table =
        load_power_model(file("model.csv",
                              "first_cpu,khz,power\nunit,mW\n0,300000,100\n0,600000,250\n"
                              "3,1000000,400\n3,3000000,1200\n"),
                         error);
    ASSERT_TRUE(table) << error;
    std::vector<SAVED_RUN> runs = parse(twoClusters);
    ASSERT_TRUE(apply_power_model(runs, *table, true, "run.txt", error)) << error;
    // cpu3: 2% at 2000000 kHz, halfway: 400 + 0.5 * 800 = 800; 3% at 1500000,
    // a quarter: 400 + 0.25 * 800 = 600; 1% at 1000000, a point: 400.
    EXPECT_EQ(runs[0].report->clusters[1].power.text, "38.00");  // 0.02*800 + 0.03*600 + 0.01*400
    EXPECT_EQ(runs[0].report->powerEstimate->clusters[1].interpolatedSteps, 2u);
}

const fs::path board = models / "board-2x2";

// Every form and layout of the small board's models, worked by hand on its
// report (board-2x2/report.txt):
//   cluster 0: cpu0 10% at 500000, 20% at 1000000, 0% at 1500000 kHz
//              cpu1 30%, 0%, 10%
//   cluster 1, steps as the kernel lists them, 2000000, 1200000, 600000 kHz:
//              cpu2 5%, 10%, 25%;  cpu3 15%, 0%, 5%
// The largest share at each step, the least time the cluster ran there:
//   cluster 0: 30% + 20% + 10% = 60%;  cluster 1: 15% + 10% + 25% = 50%.
TEST(PowerModels, EachFormAndLayoutEstimatesTheBoardAsWorkedByHand) {
    struct CASE {
        const char* model;
        const char* unit;
        const char* cluster0;
        const char* cluster1;
        const char* total;
        bool ownPower;
    };
    const std::vector<CASE> cases = {
        // Profiles, in mA. cpu0: .1*10 + .2*25 = 6; cpu1: .3*10 + .1*50 = 8;
        // policy power 4 * 60% = 2.4: 16.40. cpu2: .05*200 + .1*90 + .25*30
        // = 26.5; cpu3: .15*200 + .05*30 = 31.5; 12 * 50% = 6: 64.00. The
        // per-policy values of policy2 stand from the highest speed, as the
        // kernel lists them; by kHz order they would price 2000000 at 30.
        {"power_profile-policy.xml", "mA", "16.40", "64.00", "80.40", true},
        // The cluster form by kHz, the same currents and cluster powers.
        {"power_profile-cluster.xml", "mA", "16.40", "64.00", "80.40", true},
        // The vendors' oldest form has no cluster power: 6 + 8, 26.5 + 31.5.
        {"power_profile-vendor.xml", "mA", "14.00", "58.00", "72.00", false},
        // Energy models: 60, 150, 300 and 200, 600, 1400 per CPU. cpu0:
        // .1*60 + .2*150 = 36; cpu1: .3*60 + .1*300 = 48: 84.00. cpu2:
        // .05*1400 + .1*600 + .25*200 = 180; cpu3: .15*1400 + .05*200 = 220:
        // 400.00. 5.4's pd/cs: layout and 5.10's ps: one have no unit file,
        // and those kernels define the power in mW; 5.15 says milliWatts;
        // 6.1's is in uW.
        {"em-5.4", "mW", "84.00", "400.00", "484.00", false},
        {"em-5.10", "mW", "84.00", "400.00", "484.00", false},
        {"em-5.15", "mW", "84.00", "400.00", "484.00", false},
        {"em-6.1", "mW", "84.00", "400.00", "484.00", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.model);
        std::vector<SAVED_RUN> runs = parse(read_bytes(board / "report.txt"));
        std::string error;
        ASSERT_TRUE(apply_power_model(runs, load(board / c.model), false, "report.txt", error)) << error;
        const REPORT& report = *runs[0].report;
        EXPECT_EQ(report.powerEstimate->unit, c.unit);
        EXPECT_EQ(report.clusters[0].power.text, c.cluster0);
        EXPECT_EQ(report.clusters[1].power.text, c.cluster1);
        EXPECT_EQ(report.powerTotal.text, c.total);
        for (const CLUSTER_ESTIMATE& cluster : report.powerEstimate->clusters) {
            EXPECT_EQ(cluster.ownPowerAdded, c.ownPower);
        }
    }
    // The comment line says per cluster whether a policy's power was added.
    std::vector<SAVED_RUN> runs = parse(read_bytes(board / "report.txt"));
    std::string error;
    ASSERT_TRUE(apply_power_model(runs, load(board / "power_profile-policy.xml"), false, "report.txt", error));
    // A per-policy profile prices each step by its place in the policy.
    for (const CLUSTER_ESTIMATE& cluster : runs[0].report->powerEstimate->clusters) {
        ASSERT_EQ(cluster.steps.size(), 3u);
        for (const STEP_PRICE& step : cluster.steps) {
            EXPECT_EQ(step.how, "position");
        }
    }
    EXPECT_EQ(power_model_comment(*runs[0].report->powerEstimate),
              "# current re-estimated from the power profile " + (board / "power_profile-policy.xml").string() +
                  "; unit: mA; policy or cluster power added per cluster: yes yes\n");
}

// The oldest form, cpu.speeds and cpu.active, is one table for every CPU;
// on the old quad-core phone of one cluster, the step columns' sums:
//   200000: 16.80 + 10.56 + 14.26 + 9.03 = 50.65%   at 10 mA
//   400000:  5.25 +  3.30 +  4.46 + 2.82 = 15.83%   at 20 mA
//   600000:  3.15 +  1.98 +  2.67 + 1.69 =  9.49%   at 30 mA
//   800000:  1.40 +  0.88 +  1.19 + 0.75 =  4.22%   at 40 mA
//  1000000:  the same 4.22%                         at 50 mA
//  1200000:  7.00 +  4.40 +  5.94 + 3.76 = 21.10%   at 60 mA
// 5.065 + 3.166 + 2.847 + 1.688 + 2.11 + 12.66 = 27.536; cpu.idle is left out.
TEST(PowerModels, TheOldestFormPricesEveryCpuWithItsOneTable) {
    std::vector<SAVED_RUN> runs =
        parse(read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / "old-kernel-7col" / "expected" / "stdout"));
    const POWER_TABLE table = load(models / "phone-4-old" / "power_profile.xml");
    std::string error;
    ASSERT_TRUE(apply_power_model(runs, table, false, "stdout", error)) << error;
    EXPECT_EQ(runs[0].report->clusters[0].power.text, "27.54");
    EXPECT_EQ(runs[0].report->powerEstimate->clusters[0].domain, "cpu");
}

// The oldest form's single list prices each CPU alone, so it fits any
// policies: every cluster takes its steps' powers from the one list, by kHz.
//
// The KTL908 board, a policy per CPU; its profile gives speed / 10000 mA at
// each of the 43 speeds of its three kinds of policy. Its busy cells, with
// the 0.00% ones left out, summed and divided by 100 (->):
//   cpu0: 3.06*30 + 0.94*53.04 + 1.41*91.44 + 0.47*122.16 + 0.47*183.6
//         + 0.94*252.72 + 2.00*260.4 + 2.59*268.08 = 1866.9792 -> 18.67
//   cpu1: 3.92*60 + 2.67*100 + 1.25*(140 + 180 + 220) + 2.67*260
//         = 1871.40 -> 18.71
//   cpu2: 3.86*(50 + 80) + 3.60*(110 + 140 + 170 + 200 + 220) = 3525.80 -> 35.26
//   cpu3: 5.55*(60 + 100 + 140 + 180) + 5.23*(220 + 260) = 5174.40 -> 51.74
//   cpu4: 5.64*(50 + 80) + 5.27*(110 + 140 + 170 + 200 + 220) = 5160.00 -> 51.60
//   cpu5: 7.57*(60 + 100 + 140 + 180 + 220) + 7.13*260 = 7152.80 -> 71.53
//   cpu6: 7.87*(50 + 80) + 7.35*(110 + 140 + 170 + 200 + 220) = 7197.10 -> 71.97
//   cpu7: 10.00*(60 + 100 + 140 + 180) + 9.41*(220 + 260) = 9316.80 -> 93.17
//   cpu8: 2.00*50 + 4.67*80 + 6.67*110 + 9.33*140 + 12.00*170 + 14.67*200
//         + 17.33*220 = 11300.10 -> 113.00
//   cpu9: 32.04*60 + 5.96*(100 + 140 + 180 + 220) + 19.37*260 = 10773.00 -> 107.73
//   total 633.383792 -> 633.38
//
// The 4+4 phone, one list of both clusters' 17 speeds; each step's cells
// summed over the cluster's four CPUs, times the list's mA there:
//   cluster 0: 32.95*16 + 48.06*21 + 21.96*32 + 16.49*43 + 10.99*52
//              + 4.12*65 + 4.12*76 (300000 kHz: 0.00) = 4100.65 -> 41.01
//   cluster 1: 28.10*18 + 9.17*27 + 6.11*37 + 6.11*50 + 3.06*62 + 3.06*78
//              + 3.06*97 + 3.06*136 (2208000 kHz: 0.00) = 2426.34 -> 24.26
//   total 65.2699 -> 65.27
TEST(PowerModels, TheOldestFormFitsAnyPoliciesPricingEachCpuFromTheOneList) {
    struct CASE {
        fs::path report;
        fs::path model;
        std::vector<std::string> clusters;
        const char* total;
    };
    const fs::path fixtures = TOLVARIN_FIXTURES_DIR;
    const std::vector<CASE> cases = {
        {fixtures / "per-core-ktl908" / "expected" / "stdout",
         models / "per-core-ktl908" / "power_profile.xml",
         {"18.67", "18.71", "35.26", "51.74", "51.60", "71.53", "71.97", "93.17", "113.00", "107.73"},
         "633.38"},
        {report44, phone44 / "power_profile-oldest.xml", {"41.01", "24.26"}, "65.27"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.model.string());
        std::vector<SAVED_RUN> runs = parse(read_bytes(c.report));
        const POWER_TABLE table = load(c.model);
        EXPECT_EQ(table.form, "oldest");
        std::string error;
        ASSERT_TRUE(apply_power_model(runs, table, false, "stdout", error)) << error;
        const REPORT& report = *runs[0].report;
        ASSERT_EQ(report.clusters.size(), c.clusters.size());
        for (std::size_t k = 0; k < c.clusters.size(); ++k) {
            EXPECT_EQ(report.clusters[k].power.text, c.clusters[k]) << "cluster " << k;
            EXPECT_EQ(report.powerEstimate->clusters[k].domain, "cpu");
            for (const STEP_PRICE& step : report.powerEstimate->clusters[k].steps) {
                EXPECT_EQ(step.how, "exact");
            }
        }
        EXPECT_EQ(report.powerTotal.text, c.total);
        EXPECT_EQ(report.powerEstimate->unit, "mA");
    }
    // A speed the list lacks is refused as in any domain, unless the options
    // allow it: without 2400000 kHz, cluster 1's top step lies above the list.
    std::string text = read_bytes(phone44 / "power_profile-oldest.xml");
    for (const std::string cut : {"      <value>2400000</value>\n", "      <value>136</value>\n"}) {
        text.erase(text.find(cut), cut.size());
    }
    std::string error;
    const std::optional<POWER_TABLE> shorter = parse_power_profile("oldest.xml", text, error);
    ASSERT_TRUE(shorter) << error;
    std::vector<SAVED_RUN> runs = parse(read_bytes(report44));
    EXPECT_FALSE(apply_power_model(runs, *shorter, false, "stdout", error));
    EXPECT_EQ(error,
              "stdout:14: cluster 1 (cpu4-cpu7): the power profile oldest.xml has no power for 2400000 kHz: it "
              "is above every point of domain cpu (its points run from 300000 to 2208000 kHz), and a power "
              "outside the model's range is never extrapolated; --clamp prices it at the highest point's power");
    // Clamped to 2208000's 115 mA: 24.2634 - 3.06 * (136 - 115) / 100 = 23.62.
    runs = parse(read_bytes(report44));
    ASSERT_TRUE(apply_power_model(runs, *shorter, PRICING{false, true}, "stdout", error)) << error;
    EXPECT_EQ(runs[0].report->clusters[1].power.text, "23.62");
    EXPECT_EQ(runs[0].report->powerEstimate->clusters[1].clampedSteps, 1u);
}

// Each shape of a model that does not fit the report, once.
TEST_F(Scratch, AModelThatDoesNotFitTheDeviceIsRefusedNamingBoth) {
    const std::string report = read_bytes(board / "report.txt");
    const auto refused = [&](const std::string& model, const std::string& message) {
        std::vector<SAVED_RUN> runs = parse(report);
        std::string error;
        const std::optional<POWER_TABLE> table = load_power_model(model, error);
        ASSERT_TRUE(table) << error;
        EXPECT_FALSE(apply_power_model(runs, *table, false, "report.txt", error));
        EXPECT_EQ(error, message);
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<device name=\"Android\">\n";
    // policy2 one value short of its three steps.
    const std::string shortPolicy = file("short.xml", head +
                                                          "<array name=\"cpu.scaling_step_power.policy0\">"
                                                          "<value>1</value><value>2</value><value>3</value></array>\n"
                                                          "<array name=\"cpu.scaling_step_power.policy2\">"
                                                          "<value>1</value><value>2</value></array>\n</device>\n");
    refused(shortPolicy, "report.txt:11: cluster 1 (cpu2-cpu3): cpu.scaling_step_power.policy2 of the power profile " +
                             shortPolicy +
                             " holds 2 values, but the cluster has 3 steps: a per-policy profile gives one power "
                             "per step of policy2, in the kernel's order");
    // One value is a value, not "1 values".
    const std::string onePower = file("one.xml", head +
                                                     "<array name=\"cpu.scaling_step_power.policy0\">"
                                                     "<value>1</value></array>\n"
                                                     "<array name=\"cpu.scaling_step_power.policy2\">"
                                                     "<value>1</value><value>2</value><value>3</value></array>\n"
                                                     "</device>\n");
    refused(onePower, "report.txt:3: cluster 0 (cpu0-cpu1): cpu.scaling_step_power.policy0 of the power profile " +
                          onePower +
                          " holds 1 value, but the cluster has 3 steps: a per-policy profile gives one power per "
                          "step of policy0, in the kernel's order");
    // No policy2 at all; the message names the keys the file has.
    const std::string missing = file("missing.xml", head +
                                                        "<item name=\"cpu.idle\">3</item>\n"
                                                        "<array name=\"cpu.scaling_step_power.policy0\">"
                                                        "<value>1</value><value>2</value><value>3</value></array>\n"
                                                        "</device>\n");
    refused(missing, "report.txt:11: cluster 1 (cpu2-cpu3): the power profile " + missing +
                         " has no cpu.scaling_step_power.policy2 for cpufreq policy2; the CPU keys it holds: "
                         "cpu.idle, cpu.scaling_step_power.policy0");
    // A 1+3 profile on the 2+2 board: cluster 0's cpu1 lies in the second domain.
    const std::string split = file("split.xml", head +
                                                    "<array name=\"cpu.clusters.cores\"><value>1</value>"
                                                    "<value>3</value></array>\n"
                                                    "<array name=\"cpu.core_speeds.cluster0\"><value>500000</value>"
                                                    "</array>\n<array name=\"cpu.core_power.cluster0\"><value>1"
                                                    "</value></array>\n"
                                                    "<array name=\"cpu.core_speeds.cluster1\"><value>500000</value>"
                                                    "</array>\n<array name=\"cpu.core_power.cluster1\"><value>1"
                                                    "</value></array>\n</device>\n");
    refused(split, "report.txt:3: cluster 0 (cpu0-cpu1): its CPUs lie in more than one domain of the power profile " +
                       split +
                       ": cpu0 in cluster0 (cpu0), cpu1 in cluster1 (cpu1-cpu3); the model does not fit this "
                       "device's clusters");
}

// --clamp and --tolerance, each off unless asked for, and counted per cluster.
TEST_F(Scratch, ClampingAndToleranceOnlyWhenAllowed) {
    // Domain 0 stops at 1000000 kHz, below the board's 1500000; domain 2
    // lists 1200500 for the board's 1200000.
    std::string error;
    const std::optional<POWER_TABLE> table =
        load_power_model(file("m.csv",
                              "first_cpu,khz,power\nunit,mW\n0,500000,60\n0,1000000,150\n"
                              "2,600000,200\n2,1200500,600\n2,2000000,1400\n"),
                         error);
    ASSERT_TRUE(table) << error;
    const std::string report = read_bytes(board / "report.txt");
    std::vector<SAVED_RUN> runs = parse(report);
    EXPECT_FALSE(apply_power_model(runs, *table, PRICING{}, "report.txt", error));
    EXPECT_EQ(error, "report.txt:3: cluster 0 (cpu0-cpu1): the csv table " + (dir_ / "m.csv").string() +
                         " has no power for 1500000 kHz: it is above every point of domain first_cpu 0 (its points "
                         "run from 500000 to 1000000 kHz), and a power outside the model's range is never "
                         "extrapolated; --clamp prices it at the highest point's power");

    runs = parse(report);
    ASSERT_TRUE(apply_power_model(runs, *table, PRICING{false, true, 500}, "report.txt", error)) << error;
    const REPORT& estimated = *runs[0].report;
    // cpu1's 10% at 1500000 takes 1000000's 150: 36 + .3*60 + .1*150 = 69.
    EXPECT_EQ(estimated.clusters[0].power.text, "69.00");
    // 1200000 is 500 kHz from 1200500: priced 600, so the hand-worked 400.
    EXPECT_EQ(estimated.clusters[1].power.text, "400.00");
    EXPECT_EQ(estimated.powerEstimate->clusters[0].clampedSteps, 1u);
    EXPECT_EQ(estimated.powerEstimate->clusters[1].toleranceSteps, 1u);
    // Each step's value and how it was had: cluster 0's 500000, 1000000,
    // 1500000 (clamped to 1000000's); cluster 1's 2000000, 1200000 (1200500's
    // within 500 kHz), 600000.
    const auto priced = [&](std::size_t c, std::size_t m) {
        const STEP_PRICE& step = estimated.powerEstimate->clusters[c].steps.at(m);
        return std::to_string(static_cast<int>(step.value)) + " " + step.how;
    };
    EXPECT_EQ(priced(0, 0), "60 exact");
    EXPECT_EQ(priced(0, 2), "150 clamped");
    EXPECT_EQ(priced(1, 0), "1400 exact");
    EXPECT_EQ(priced(1, 1), "600 tolerance");
    EXPECT_EQ(priced(1, 2), "200 exact");
    EXPECT_EQ(power_model_label(*estimated.powerEstimate),
              "power re-estimated from the csv table " + (dir_ / "m.csv").string() +
                  "; unit: mW; steps matched within 500 kHz per cluster: 0 1; steps clamped per cluster: 1 0");

    // 499 kHz is not near enough.
    runs = parse(report);
    EXPECT_FALSE(apply_power_model(runs, *table, PRICING{false, true, 499}, "report.txt", error));
    EXPECT_NE(error.find("has no power for 1200000 kHz: it is not a point of domain first_cpu 2"), std::string::npos)
        << error;
}

// Without debugfs, the way to mount it; with it, what else it takes.
TEST(PowerModels, AnEnergyModelUnderDebugfsSaysHowToReachIt) {
    const std::string mounted = "sysfs /sys sysfs rw 0 0\ndebugfs /sys/kernel/debug debugfs rw,relatime 0 0\n";
    EXPECT_EQ(debugfs_advice("/sys/kernel/debug/energy_model", "sysfs /sys sysfs rw 0 0\n"),
              "debugfs is not mounted: mount it with \"mount -t debugfs none /sys/kernel/debug\" (as root); reading "
              "it needs root, and the kernel must have an energy model (CONFIG_ENERGY_MODEL, with a cpufreq driver "
              "that registers one)");
    EXPECT_EQ(debugfs_advice("/sys/kernel/debug/energy_model", mounted),
              "debugfs is mounted: reading it needs root, and the kernel must have an energy model "
              "(CONFIG_ENERGY_MODEL, with a cpufreq driver that registers one)");
    EXPECT_EQ(debugfs_advice("/tmp/energy_model", ""), "");
    EXPECT_EQ(debugfs_advice("/sys/kernel/debugger", ""), "");
}

// The 4+4 fixture phone identifies as a VR5521K, so the tool printed power
// figures from its built-in coefficients, weighing unrounded busy shares.
// The same coefficients as a CSV model give the estimate from the printed
// cells, which is within the documented bound of the tool's figure:
// 0.00005 * online CPUs * sum of P over the steps, plus 0.005 for each of
// the two printings.
TEST(PowerEstimate, WithinTheBoundOfTheToolsOwnFigureFromUnroundedShares) {
    const POWER_TABLE table = load(phone44 / "vr5521-coefficients.csv");
    for (const char* machine : {"phone-4x4", "hotplug-unplug", "hotplug-plug"}) {
        SCOPED_TRACE(machine);
        const std::string text = read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / machine / "expected" / "stdout");
        const std::vector<SAVED_RUN> printed = parse(text);
        std::vector<SAVED_RUN> estimated = parse(text);
        std::string error;
        ASSERT_TRUE(apply_power_model(estimated, table, false, machine, error)) << error;
        double totalBound = 0.005;
        for (std::size_t c = 0; c < printed[0].report->clusters.size(); ++c) {
            const CLUSTER& cluster = printed[0].report->clusters[c];
            double sumP = 0;
            for (const POWER_POINT& point : table.domains[c].points) {
                sumP += point.power;
            }
            double online = 0;
            for (const CPU_ROW& row : cluster.cpus) {
                online += row.online ? 1 : 0;
            }
            const double bound = 0.00005 * online * sumP + 0.005;
            totalBound += bound;
            EXPECT_NEAR(estimated[0].report->clusters[c].power.value, cluster.power.value, bound + 0.005)
                << "cluster " << c;
        }
        EXPECT_NEAR(estimated[0].report->powerTotal.value, printed[0].report->powerTotal.value, totalBound + 0.005);
    }
}

// Each fixture model, read: its kind and unit from the kernel's form or the
// file, its domains, and one power converted as the format says.
TEST(PowerModels, FixturesOfEachFormReadAsTheirMachinesDomains) {
    struct CASE {
        fs::path model;
        const char* kind;
        const char* unit;
        std::vector<std::string> domains;  // names, by first CPU
        std::vector<std::size_t> firstCpus;
        std::vector<std::size_t> points;  // per domain
        std::size_t domain;               // a sample point:
        std::int64_t khz;
        double power;
    };
    const std::vector<CASE> cases = {
        // flags 0x1: microwatts, shown in mW; the GPU domain has no cpus file
        {phone341 / "energy_model",
         "energy model",
         "mW",
         {"cpu0", "cpu3", "cpu7"},
         {0, 3, 7},
         {16, 20, 21},
         2,
         3072000,
         1300.992},
        // per-policy profile: values by position, no speeds (kHz 0)
        {phone341 / "power_profile.xml",
         "power profile",
         "mA",
         {"policy0", "policy3", "policy7"},
         {0, 3, 7},
         {16, 20, 21},
         0,
         0,
         1.96},
        // the cluster form, missing two of policy3's steps
        {phone341 / "power_profile-clusters.xml",
         "power profile",
         "mA",
         {"cluster0", "cluster1", "cluster2"},
         {0, 3, 7},
         {16, 18, 21},
         1,
         1401600,
         36.82},
        {phone341 / "model.csv",
         "csv table",
         "mW",
         {"first_cpu 0", "first_cpu 3", "first_cpu 7"},
         {0, 3, 7},
         {16, 20, 21},
         1,
         710400,
         51.1},
        // units: milliWatts, an older kernel
        {phone44 / "energy_model-units", "energy model", "mW", {"cpu0", "cpu4"}, {0, 4}, {8, 9}, 1, 2400000, 582},
        // flags 0: an abstract scale
        {phone44 / "energy_model-abstract",
         "energy model",
         "abstract scale",
         {"cpu0", "cpu4"},
         {0, 4},
         {8, 9},
         0,
         300000,
         23},
        {phone44 / "power_profile.xml",
         "power profile",
         "mA",
         {"cluster0", "cluster1"},
         {0, 4},
         {8, 9},
         1,
         652800,
         13.43},
        {phone44 / "vr5521-coefficients.csv",
         "csv table",
         "coefficient",
         {"first_cpu 0", "first_cpu 4"},
         {0, 4},
         {8, 9},
         0,
         1248000,
         49.6},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.model.string());
        const POWER_TABLE table = load(c.model);
        EXPECT_EQ(table.kind, c.kind);
        EXPECT_EQ(table.unit, c.unit);
        ASSERT_EQ(table.domains.size(), c.domains.size());
        for (std::size_t d = 0; d < c.domains.size(); ++d) {
            EXPECT_EQ(table.domains[d].name, c.domains[d]);
            EXPECT_EQ(table.domains[d].cpus.front(), static_cast<std::int64_t>(c.firstCpus[d]));
            EXPECT_EQ(table.domains[d].points.size(), c.points[d]);
        }
        // The first point of that kHz: of values by position (kHz 0), the first step's.
        bool found = false;
        for (const POWER_POINT& point : table.domains[c.domain].points) {
            if (point.khz == c.khz && !found) {
                EXPECT_DOUBLE_EQ(point.power, c.power);
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.khz;
    }
    // The clusters of the power profile take the CPUs in order.
    const POWER_TABLE clusters = load(phone44 / "power_profile.xml");
    EXPECT_EQ(clusters.domains[1].cpus, (std::vector<std::int64_t>{4, 5, 6, 7}));
    const POWER_TABLE em = load(phone341 / "energy_model");
    EXPECT_EQ(em.domains[1].cpus, (std::vector<std::int64_t>{3, 4, 5, 6}));
}

TEST(PowerModels, EachFixtureModelEstimatesItsPhone) {
    struct CASE {
        fs::path model;
        fs::path report;
        bool interpolate;
    };
    for (const CASE& c :
         {CASE{phone341 / "energy_model", report341, false}, CASE{phone341 / "power_profile.xml", report341, false},
          CASE{phone341 / "power_profile-clusters.xml", report341, true},
          CASE{phone341 / "model.csv", report341, false}, CASE{phone44 / "energy_model-units", report44, false},
          CASE{phone44 / "energy_model-abstract", report44, false},
          CASE{phone44 / "power_profile.xml", report44, false}}) {
        SCOPED_TRACE(c.model.string());
        std::vector<SAVED_RUN> runs = parse(read_bytes(c.report));
        std::string error;
        EXPECT_TRUE(apply_power_model(runs, load(c.model), c.interpolate, "report", error)) << error;
    }
}

// A small energy-model domain in a scratch tree.
struct EM_STATE {
    std::string frequency;
    std::string power;
};

class ModelErrors : public Scratch {
protected:
    std::string domain(const std::string& name, const std::string& cpus, const std::string& unitFile,
                       const std::string& unitText, const std::vector<EM_STATE>& states) {
        const std::string root = (dir_ / "em").string();
        file("em/" + name + "/cpus", cpus + "\n");
        if (!unitFile.empty()) {
            file("em/" + name + "/" + unitFile, unitText + "\n");
        }
        for (const EM_STATE& s : states) {
            file("em/" + name + "/ps:" + s.frequency + "/frequency", s.frequency + "\n");
            file("em/" + name + "/ps:" + s.frequency + "/power", s.power + "\n");
            file("em/" + name + "/ps:" + s.frequency + "/cost", "1\n");
        }
        return root;
    }

    // The model is refused with exactly this message (its paths relative to
    // the scratch directory, shown as DIR).
    void refused(const std::string& path, const std::string& message) {
        std::string error;
        EXPECT_FALSE(load_power_model(path, error)) << path;
        const std::string dir = dir_.string();
        for (std::size_t at = error.find(dir); at != std::string::npos; at = error.find(dir)) {
            error.replace(at, dir.size(), "DIR");
        }
        EXPECT_EQ(error, message);
    }
};

TEST_F(ModelErrors, EnergyModel) {
    refused(domain("cpu0", "0-3", "flags", "0x1", {{"300000", "12a"}}),
            "DIR/em/cpu0/ps:300000/power: the power \"12a\" is not a number");
    fs::remove_all(dir_ / "em");
    refused(domain("cpu0", "0-3", "units", "milliWatts", {{"300000", "-5"}}),
            "DIR/em/cpu0/ps:300000/power: the power \"-5\" is negative");
    fs::remove_all(dir_ / "em");
    refused(domain("cpu0", "0-3", "units", "kiloWatts", {{"300000", "5"}}),
            "DIR/em/cpu0/units: \"kiloWatts\" is none of the units \"milliWatts\", \"microWatts\" and "
            "\"bogoWatts\"");
    fs::remove_all(dir_ / "em");
    refused(domain("cpu0", "0-3", "flags", "one", {{"300000", "5"}}),
            "DIR/em/cpu0/flags: \"one\" is not a hex number such as \"0x1\"");
    fs::remove_all(dir_ / "em");
    domain("cpu0", "0-3", "flags", "0x1", {{"300000", "5"}});
    refused(domain("cpu3", "3-7", "flags", "0x1", {{"900000", "50"}}),
            "DIR/em/cpu3: cpu3 is in two domains, cpu0 (DIR/em/cpu0) and cpu3");
    fs::remove_all(dir_ / "em");
    domain("cpu0", "0-3", "flags", "0x1", {{"300000", "5"}});
    refused(domain("cpu4", "4-7", "flags", "0", {{"900000", "50"}}),
            "DIR/em/cpu4: domain cpu4 gives its power in an abstract scale, but domain cpu0 in uW: figures in two "
            "units cannot be added");
    fs::remove_all(dir_ / "em");
    refused(domain("cpu0", "0-3", "flags", "0x1", {}),
            "DIR/em/cpu0: domain cpu0 has no performance state (no ps:<kHz> or cs:<kHz> directory)");
    fs::remove_all(dir_ / "em");
    refused(domain("cpu0", "0-3,x", "flags", "0x1", {{"300000", "5"}}),
            "DIR/em/cpu0/cpus: \"0-3,x\" is not a CPU list such as \"0-3\" or \"0,2,4-7\"");
    fs::remove_all(dir_ / "em");
    refused(domain("cpu0", "0-100000", "flags", "0x1", {{"300000", "5"}}),
            "DIR/em/cpu0/cpus: \"0-100000\" names cpu100000, beyond the 65536 CPUs a model may describe");
    fs::remove_all(dir_ / "em");
    // A copy where a state's directory and its frequency disagree.
    domain("cpu0", "0-3", "flags", "0x1", {{"300000", "5"}});
    file("em/cpu0/ps:300000/frequency", "400000\n");
    refused((dir_ / "em").string(), "DIR/em/cpu0/ps:300000/frequency: 400000 kHz in a directory named ps:300000");
    fs::remove_all(dir_ / "em");
    // Only a GPU's domain: no CPU in the model at all.
    file("em/13000000.gpu/ps:200000/frequency", "200000\n");
    refused((dir_ / "em").string(),
            "DIR/em: an empty model: no directory with a cpus file, so no CPU performance domain");
    // A FIFO where a value belongs must not block the reader.
    fs::remove_all(dir_ / "em");
    domain("cpu0", "0-3", "flags", "0x1", {{"300000", "5"}});
    fs::remove(dir_ / "em/cpu0/ps:300000/power");
    ASSERT_EQ(mkfifo((dir_ / "em/cpu0/ps:300000/power").c_str(), 0600), 0);
    refused((dir_ / "em").string(), "DIR/em/cpu0/ps:300000/power: a FIFO, not a regular file");
}

TEST_F(ModelErrors, EnergyModelUnitsOfEachKernelForm) {
    struct CASE {
        const char* unitFile;
        const char* unitText;
        const char* unit;
        double power;  // of "1500"
    };
    for (const CASE& c : {CASE{"flags", "0x1", "mW", 1.5}, CASE{"flags", "0x3", "mW", 1.5},
                          CASE{"flags", "0", "abstract scale", 1500}, CASE{"flags", "0x2", "abstract scale", 1500},
                          CASE{"units", "milliWatts", "mW", 1500}, CASE{"units", "microWatts", "mW", 1.5},
                          CASE{"units", "bogoWatts", "abstract scale", 1500}, CASE{"", "", "mW", 1500}}) {
        SCOPED_TRACE(std::string(c.unitFile) + " " + c.unitText);
        fs::remove_all(dir_ / "em");
        const POWER_TABLE table = load(domain("cpu0", "0-3", c.unitFile, c.unitText, {{"300000", "1500"}}));
        EXPECT_EQ(table.unit, c.unit);
        ASSERT_EQ(table.domains.size(), 1u);
        EXPECT_DOUBLE_EQ(table.domains[0].points[0].power, c.power);
    }
}

// The sanitizers reserve terabytes of address space for their shadow
// memory, so a limit on it cannot stand for the memory a test uses there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool addressSpaceIsMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool addressSpaceIsMemory = false;
#else
constexpr bool addressSpaceIsMemory = true;
#endif
#else
constexpr bool addressSpaceIsMemory = true;
#endif

// Lets the process map at most `bytes` more than it has mapped now.
void limit_address_space(std::size_t bytes) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto mapped = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const struct rlimit limit { mapped + bytes, mapped + bytes };
    ::setrlimit(RLIMIT_AS, &limit);
}

// A cpus file is read into a set of CPUs as it is parsed: two million
// ranges of 1024 CPUs each, 16 GB when expanded range by range, are read
// within 256 MB, and what they name is each CPU once.
TEST_F(ModelErrors, ACpuListOfMillionsOfRangesIsReadInBoundedMemory) {
    if (!addressSpaceIsMemory) {
        GTEST_SKIP() << "address space is no measure of memory under a sanitizer";
    }
    std::string cpus;
    for (std::size_t i = 0; i < 2000000; ++i) {
        cpus += "0-1023,";
    }
    cpus += "4000-4001";
    const std::string root = domain("cpu0", cpus, "flags", "0x1", {{"300000", "5"}});
    EXPECT_EXIT(
        {
            limit_address_space(std::size_t{256} << 20U);
            std::string error;
            const std::optional<POWER_TABLE> table = load_power_model(root, error);
            std::vector<std::int64_t> expected(1024);
            std::iota(expected.begin(), expected.end(), 0);
            expected.insert(expected.end(), {4000, 4001});
            const bool read = table && table->domains.size() == 1 && table->domains[0].cpus == expected;
            std::fputs(read ? "read\n" : (error + "\n").c_str(), stderr);
            std::_Exit(read ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^read\n$");
}

const std::string profileHead = "<?xml version=\"1.0\"?>\n<device name=\"Android\">\n";

TEST_F(ModelErrors, PowerProfile) {
    const std::string onePolicy =
        "<item name=\"cpu.scaling_policy_power.policy0\">2</item>\n<!-- cpu0 -->\n"
        "<array name=\"cpu.scaling_step_power.policy0\">\n<value>1</value>\n<value>2</value>\n</array>\n</device>\n";
    struct CASE {
        std::string body;
        std::string message;
    };
    const std::vector<CASE> cases = {
        {"<array name=\"cpu.clusters.cores\"><value>4</value>\n</device",
         "DIR/p.xml:4: malformed XML: Start-end tags mismatch"},
        {"<item name=\"battery.capacity\">3000</item>\n</device>\n",
         "DIR/p.xml: an XML file without the CPU keys of a power profile: none of cpu.scaling_step_power.policyN, "
         "cpu.core_speeds.clusterN, cpu.speeds; it holds no key starting with \"cpu.\""},
        {"<array name=\"cpu.clusters.cores\">\n<value>4</value>\n</array>\n"
         "<array name=\"cpu.core_speeds.cluster0\">\n<value>300000</value>\n<value>600000</value>\n</array>\n"
         "<array name=\"cpu.core_power.cluster0\">\n<value>10</value>\n</array>\n</device>\n",
         "DIR/p.xml:10: cpu.core_power.cluster0 holds 1 value, but cpu.core_speeds.cluster0 (line 6) holds 2: one "
         "power per speed is needed"},
        {"<array name=\"cpu.clusters.cores\">\n<value>4</value>\n</array>\n"
         "<array name=\"cpu.core_speeds.cluster0\">\n<value>300000</value>\n</array>\n"
         "<array name=\"cpu.core_power.cluster0\">\n<value>ten</value>\n</array>\n</device>\n",
         "DIR/p.xml:10: the power \"ten\" of cpu.core_power.cluster0 is not a number"},
        {"<array name=\"cpu.clusters.cores\">\n<value>4</value>\n</array>\n"
         "<array name=\"cpu.core_speeds.cluster0\">\n<value>300000</value>\n</array>\n"
         "<array name=\"cpu.core_power.cluster0\">\n<value>-1.5</value>\n</array>\n</device>\n",
         "DIR/p.xml:10: the power \"-1.5\" of cpu.core_power.cluster0 is negative"},
        {"<array name=\"cpu.clusters.cores\">\n<value>4</value>\n<value>4</value>\n</array>\n"
         "<array name=\"cpu.core_speeds.cluster0\">\n<value>300000</value>\n</array>\n"
         "<array name=\"cpu.core_power.cluster0\">\n<value>1</value>\n</array>\n</device>\n",
         "DIR/p.xml:5: cpu.core_speeds.cluster1 is missing for domain cluster1; the CPU keys it holds: "
         "cpu.clusters.cores, cpu.core_speeds.cluster0, cpu.core_power.cluster0"},
        // More powers than speeds: the extra values are no step's.
        {"<array name=\"cpu.clusters.cores\">\n<value>4</value>\n</array>\n"
         "<array name=\"cpu.core_speeds.cluster0\">\n<value>300000</value>\n</array>\n"
         "<array name=\"cpu.core_power.cluster0\">\n<value>10</value>\n<value>20</value>\n</array>\n</device>\n",
         "DIR/p.xml:9: cpu.core_power.cluster0 holds 2 values, but cpu.core_speeds.cluster0 (line 6) holds 1: one "
         "power per speed is needed"},
        {"<array name=\"cpu.clusters.cores\">\n</array>\n</device>\n",
         "DIR/p.xml:3: an empty model: cpu.clusters.cores lists no cluster"},
        {"<array name=\"cpu.clusters.cores\">\n<value>four</value>\n</array>\n</device>\n",
         "DIR/p.xml:4: the core count \"four\" of cpu.clusters.cores is not a whole number above 0"},
        // A count that is fine alone, after clusters that hold every CPU a
        // model can name: the message names the CPU past the limit.
        {"<array name=\"cpu.clusters.cores\">\n<value>65536</value>\n<value>1</value>\n</array>\n"
         "<array name=\"cpu.core_speeds.cluster0\">\n<value>300000</value>\n</array>\n"
         "<array name=\"cpu.core_power.cluster0\">\n<value>10</value>\n</array>\n</device>\n",
         "DIR/p.xml:5: the core count \"1\" of cpu.clusters.cores makes cpu65536 the last CPU of cluster1, past "
         "cpu65535: a model names at most 65536 CPUs in all"},
        {"<array name=\"cpu.clusters.cores\">\n<value>4</value>\n</array>\n"
         "<array name=\"cpu.core_speeds.cluster0\">\n<value>300000</value>\n<value>3000x0</value>\n</array>\n"
         "<array name=\"cpu.core_power.cluster0\">\n<value>1</value>\n<value>2</value>\n</array>\n</device>\n",
         "DIR/p.xml:8: the speed \"3000x0\" of cpu.core_speeds.cluster0 is not a frequency in kHz (a whole number "
         "above 0)"},
        // A policy of its own power alone has nothing to weigh its steps with.
        {"<item name=\"cpu.scaling_policy_power.policy4\">3</item>\n</device>\n",
         "DIR/p.xml:3: cpu.scaling_step_power.policy4 is missing for domain policy4; the CPU keys it holds: "
         "cpu.scaling_policy_power.policy4"},
        {"<array name=\"cpu.clusters.cores\">\n<value>4</value>\n</array>\n"
         "<array name=\"cpu.core_speeds.cluster0\">\n<value>300000</value>\n<value>300000</value>\n</array>\n"
         "<array name=\"cpu.core_power.cluster0\">\n<value>1</value>\n<value>2</value>\n</array>\n</device>\n",
         "DIR/p.xml:8: 300000 kHz is listed twice in domain cluster0 (also at DIR/p.xml:7)"},
        // A whole profile, and after its end a second root element or text.
        {onePolicy + "<device name=\"second\">\n" + onePolicy,
         "DIR/p.xml:10: a second root element <device> outside <device> (line 2): a power profile is one <device> "
         "element"},
        {onePolicy + "<!-- a comment may follow -->\n<resources/>\n",
         "DIR/p.xml:11: a second root element <resources> outside <device> (line 2): a power profile is one "
         "<device> element"},
        {onePolicy + "more text\n",
         "DIR/p.xml:10: text outside <device> (line 2): a power profile is one <device> element"},
        // A number with a leading zero is not the name a cluster is looked
        // up by: it names no cluster (once read as cluster 1, whose array
        // was then not found).
        {"<array name=\"cpu.core_power.cluster01\"><value>0.5</value></array>\n</device>\n",
         "DIR/p.xml: an XML file without the CPU keys of a power profile: none of cpu.scaling_step_power.policyN, "
         "cpu.core_speeds.clusterN, cpu.speeds; the CPU keys it holds: cpu.core_power.cluster01"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.body);
        refused(file("p.xml", profileHead + c.body), c.message);
    }
    refused(file("q.xml", "<?xml version=\"1.0\"?>\n<resources/>\n"),
            "DIR/q.xml:2: the root element is <resources>, but a power profile's is <device>");
    refused(file("r.xml", "<?xml version=\"1.0\"?>\n<!-- no element -->\n"),
            "DIR/r.xml: no root element, but a power profile's is <device>");
}

TEST_F(ModelErrors, CsvTable) {
    const std::string head = "first_cpu,khz,power\nunit,mW\n";
    struct CASE {
        std::string text;
        std::string message;
    };
    const std::vector<CASE> cases = {
        {"first_cpu,khz,power\n0,300000,1\n",
         "DIR/m.csv:2: expected the unit line \"unit,UNIT\" (such as \"unit,mW\") after the header, found "
         "\"0,300000,1\""},
        {head + "0,300000\n", "DIR/m.csv:3: expected 3 fields first_cpu,khz,power, found 2 in \"0,300000\""},
        {head + "0,300000,1.5.2\n", "DIR/m.csv:3: the power \"1.5.2\" is not a number"},
        {head + "0,300000,nan\n", "DIR/m.csv:3: the power \"nan\" is not a number"},
        {head + "0,300000,-0.5\n", "DIR/m.csv:3: the power \"-0.5\" is negative"},
        {head + "0,0,1\n", "DIR/m.csv:3: khz \"0\" is not a frequency in kHz (a whole number above 0)"},
        {head + "cpu0,300000,1\n",
         "DIR/m.csv:3: first_cpu \"cpu0\" is not a CPU number (it is not a CPU list such "
         "as \"0-3\" or \"0,2,4-7\")"},
        // A range names several CPUs; a domain is named by its first alone.
        {head + "0-2,300000,1\n", "DIR/m.csv:3: first_cpu \"0-2\" is not a CPU number"},
        {head + "0,300000,1\r\n0,300000,2\r\n",
         "DIR/m.csv:4: 300000 kHz is listed twice in domain first_cpu 0 (also at DIR/m.csv:3)"},
        {head, "DIR/m.csv: an empty model: it describes no CPU domain"},
        {"first_cpu,khz,power\n",
         "DIR/m.csv:2: an empty model: expected the unit line \"unit,UNIT\" and rows first_cpu,khz,power"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        refused(file("m.csv", c.text), c.message);
    }
    // Neither XML nor the CSV header: not a model; nor is a missing path.
    refused(file("notes.txt", "khz,power\n300000,1\n"),
            "DIR/notes.txt: not a power model: expected the kernel's energy model (a directory such as "
            "/sys/kernel/debug/energy_model), an Android power_profile.xml, or a CSV table whose first line is "
            "\"first_cpu,khz,power\"");
    refused((dir_ / "none").string(), "DIR/none: No such file or directory");
}

// --- the estimate in each output form -----------------------------------

// The figure (digits and points) after each place where `prefix` stands.
// No <regex>: g++ 12 warns inside it when built with the sanitizers.
std::vector<std::string> figures_after(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const std::size_t from = at + prefix.size();
        const std::size_t to = text.find_first_not_of("0123456789.", from);
        if (to != from) {
            found.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
        }
    }
    return found;
}

// The text with the figure of every "power:" and "power_total:" line
// replaced by POWER.
std::string power_masked(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        for (const char* label : {"power:\t", "power_total:\t"}) {
            if (line.rfind(label, 0) == 0) {
                line = std::string(label) + "POWER\n";
            }
        }
        out += line;
        at = end;
    }
    return out;
}

TEST(PowerOutputs, TextJsonAndCsvCarryTheSameEstimate) {
    const std::string model = (phone341 / "energy_model").string();
    const std::string report = report341.string();
    const CLI_RESULT text = run_cli({"--text", "--power-model", model, report});
    const CLI_RESULT json = run_cli({"--json", report, "--power-model", model});
    const CLI_RESULT csv = run_cli({"--power-model", model, "--csv", report});
    ASSERT_EQ(text.status, exitOk) << text.err;
    ASSERT_EQ(json.status, exitOk) << json.err;
    ASSERT_EQ(csv.status, exitOk) << csv.err;

    // Two leading comment lines, the model and the energy over the 1 s
    // window (177.30 mW * 1 s = 177.30 mJ), then the report with its power
    // lines recomputed and every other byte as the tool printed it.
    const std::string comment =
        "# power re-estimated from the energy model " + model + "; unit: mW\n# energy over the 1 s window: 177.30 mJ\n";
    ASSERT_EQ(text.out.substr(0, comment.size()), comment);
    const std::string original = read_bytes(report341);
    const std::string body = text.out.substr(comment.size());
    EXPECT_EQ(power_masked(body), power_masked(original));

    const std::vector<std::string> fromText = figures_after(body, "\npower:\t");
    ASSERT_EQ(fromText.size(), 3u);
    EXPECT_EQ(fromText, (std::vector<std::string>{"28.60", "104.50", "44.19"}));
    EXPECT_EQ(figures_after(body, "power_total:\t"), std::vector<std::string>{"177.30"});

    EXPECT_EQ(figures_after(json.out, "\n            \"power\": "), fromText);
    // Energy is power times the 1 s window: the same figures, in mJ.
    EXPECT_NE(json.out.find(R"("totals": {"sum_khz": 2060858.50, "power": 177.30, "power_partial": false, )"
                            R"("energy": 177.30, "non_finite": null})"),
              std::string::npos);
    EXPECT_EQ(figures_after(json.out, "\n            \"energy\": "), fromText);
    EXPECT_NE(json.out.find(R"("power_model": {"source": ")" + model +
                            R"(", "kind": "energy model", "unit": "mW", "interpolate": false, "quantity": "power", )"
                            R"("model_unit": "mW", "voltage_v": null, "energy_window_s": 1, "energy_unit": "mJ"},)"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"power_domain\": \"cpu7\",\n            \"interpolated_steps\": 0,\n"),
              std::string::npos);

    // The CSV's cluster_power column holds the same figure on every row of
    // its cluster, with the model in the last columns.
    std::istringstream rows(csv.out);
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row.rfind("run,cluster,cpu,state,step,freq_khz,busy_share_pct,residency_pct,cpu_busy_pct,cpu_idle_pct,"
                        "cluster_sum_khz,cluster_power,chip,run_trusted,cpu_flag,cluster_flag,"
                        "power_source,power_kind,power_unit,power_domain,interpolated_steps,voltage_v,cluster_energy,"
                        "energy_unit,model_value,model_value_how,power_unavailable,no_busy_time,",
                        0),
              0U)
        << row;
    std::size_t count = 0;
    while (std::getline(rows, row)) {
        std::vector<std::string> cells;
        std::istringstream split(row);
        for (std::string cell; std::getline(split, cell, ',');) {
            cells.push_back(cell);
        }
        // The CSV's 68 columns; its last cells are empty (no section row,
        // and a model prices every step: no partial power).
        ASSERT_EQ(std::count(row.begin(), row.end(), ',') + 1, 68) << row;
        ASSERT_GE(cells.size(), 66u) << row;
        EXPECT_EQ(cells[31], "step") << row;
        EXPECT_EQ(cells[65], "false") << row;
        const std::size_t cluster = std::stoul(cells[1]);
        EXPECT_EQ(cells[11], fromText[cluster]) << row;
        EXPECT_EQ(cells[16], model);
        EXPECT_EQ(cells[17], "energy model");
        EXPECT_EQ(cells[18], "mW");
        EXPECT_EQ(cells[19], std::vector<std::string>({"cpu0", "cpu3", "cpu7"})[cluster]);
        EXPECT_EQ(cells[21], "");                 // no voltage
        EXPECT_EQ(cells[22], fromText[cluster]);  // mW * 1 s = mJ
        EXPECT_EQ(cells[23], "mJ");
        EXPECT_EQ(cells[25], "exact") << row;  // every step is a point of the model
        if (cells[2] == "0" && cells[5] == "300000") {
            EXPECT_EQ(cells[24], "7.56");  // cpu0/ps:300000/power 7560 uW = 7.56 mW
        }
        ++count;
    }
    EXPECT_EQ(count, 3 * 16 + 4 * 20 + 1 * 21u);
}

TEST(PowerOutputs, InterpolatedStepsAreCountedPerCluster) {
    const std::string model = (phone341 / "power_profile-clusters.xml").string();
    const CLI_RESULT text = run_cli({"--text", "--power-model", model, "--interpolate", report341.string()});
    ASSERT_EQ(text.status, exitOk) << text.err;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n') + 1),
              "# current re-estimated from the power profile " + model +
                  "; unit: mA; steps interpolated per cluster: 0 2 0; policy or cluster power added per cluster: no no "
                  "no\n");
    const CLI_RESULT json = run_cli({"--json", "--power-model", model, "--interpolate", report341.string()});
    EXPECT_EQ(figures_after(json.out, "\"interpolated_steps\": "), (std::vector<std::string>{"0", "2", "0"}));
}

// A model's currents stay currents, or become power at --voltage; every
// estimate gives the energy over the window, and every step the model's
// value used and how it was had. twoClusters' busy cells with a table in mA
// that lacks cluster 1's 1500000 kHz: cluster 0 is 0.10*100 + 0.20*250 +
// 0.05*100 = 65 mA, cluster 1 0.02*1000 + 0.03*700 + 0.01*400 = 45 mA (700
// halfway between 400 at 1000000 and 1000 at 2000000), 110 mA in all.
TEST_F(Scratch, CurrentsVoltageAndEnergyInEachOutput) {
    const std::string model = file("ma.csv",
                                   "first_cpu,khz,power\nunit,mA\n0,300000,100\n0,600000,250\n"
                                   "3,1000000,400\n3,2000000,1000\n");
    std::string minute = twoClusters;
    minute.replace(0, std::string("testing 1s").size(), "testing 60s");
    std::string command = twoClusters;
    command.replace(0, std::string("testing 1s").size(), "testing command: sleep 1\nmeasured 1.500s");
    struct CASE {
        const char* name;
        std::string report;
        std::vector<std::string> voltage;  // the option, if given
        std::string head;                  // the model line's start and its unit
        std::string energyLine;
        std::string totals;    // JSON totals after sum_khz
        std::string model;     // JSON power_model after "interpolate": true
        std::string csvCells;  // voltage_v,cluster_energy,energy_unit of cluster 1's rows
        std::string promInfo;  // the model info's labels after the unit
        const char* counter;   // the trace's counter of a cluster's figure
    };
    const CASE cases[] = {
        // 110 mA * 60 s / 3600 = 1.8333 mAh; cluster 1: 45 * 60 / 3600 = 0.75.
        {"current",
         minute,
         {},
         "# current re-estimated from the csv table " + model + "; unit: mA",
         "# energy over the 60 s window: 1.8333 mAh\n",
         R"("power": 110.00, "power_partial": false, "energy": 1.8333, "non_finite": null})",
         R"("quantity": "current", "model_unit": "mA", "voltage_v": null, "energy_window_s": 60, )"
         R"("energy_unit": "mAh"})",
         ",0.7500,mAh",
         R"(quantity="current",model=)",
         "current"},
        // 3.8 V: 65*3.8 = 247, 45*3.8 = 171, 418 mW; 418 mW * 60 s = 25080 mJ,
        // cluster 1 171 * 60 = 10260.
        {"power at 3.8 V",
         minute,
         {"--voltage", "3.8"},
         "# power re-estimated from the csv table " + model + "; unit: mW; at 3.8 V",
         "# energy over the 60 s window: 25080.00 mJ\n",
         R"("power": 418.00, "power_partial": false, "energy": 25080.00, "non_finite": null})",
         R"("quantity": "power", "model_unit": "mA", "voltage_v": 3.8, "energy_window_s": 60, )"
         R"("energy_unit": "mJ"})",
         "3.8,10260.00,mJ",
         R"(quantity="power",voltage_volts="3.8",model=)",
         "power"},
        // A -e run of 1.5 s at 04 V (read as 4): 440 mW * 1.5 s = 660 mJ,
        // cluster 1 180 * 1.5 = 270.
        {"measured window",
         command,
         {"--voltage=04"},
         "# power re-estimated from the csv table " + model + "; unit: mW; at 4 V",
         "# energy over the 1.500 s window: 660.00 mJ\n",
         R"("power": 440.00, "power_partial": false, "energy": 660.00, "non_finite": null})",
         R"("quantity": "power", "model_unit": "mA", "voltage_v": 4, "energy_window_s": 1.500, )"
         R"("energy_unit": "mJ"})",
         "4,270.00,mJ",
         R"(quantity="power",voltage_volts="4",model=)",
         "power"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string saved = file("run.txt", c.report);
        const auto output = [&](const char* mode) {
            std::vector<std::string> args = {mode, "--power-model", model, "--interpolate", saved};
            args.insert(args.end(), c.voltage.begin(), c.voltage.end());
            const CLI_RESULT result = run_cli(args);
            EXPECT_EQ(result.status, exitOk) << result.err;
            return result.out;
        };
        const std::string text = output("--text");
        const std::string modelLine = c.head + "; steps interpolated per cluster: 0 1\n";
        EXPECT_EQ(text.substr(0, modelLine.size() + c.energyLine.size()), modelLine + c.energyLine);
        const std::string json = output("--json");
        EXPECT_NE(json.find(R"("totals": {"sum_khz": 245000.00, )" + c.totals), std::string::npos) << json;
        EXPECT_NE(json.find(R"("interpolate": true, )" + c.model), std::string::npos) << json;
        // Cluster 1's steps as the model priced them, in its unit (mA).
        EXPECT_NE(json.find(R"("model_steps": [{"khz": 2000000, "model_value": 1000, "how": "exact"}, )"
                            R"({"khz": 1500000, "model_value": 700, "how": "interpolated"}, )"
                            R"({"khz": 1000000, "model_value": 400, "how": "exact"}])"),
                  std::string::npos)
            << json;
        // The saved --text output reads back with the same estimate.
        const std::string again = file("again.txt", text);
        const CLI_RESULT back = run_cli({"--json", again});
        ASSERT_EQ(back.status, exitOk) << back.err;
        EXPECT_NE(back.out.find(R"("totals": {"sum_khz": 245000.00, )" + c.totals), std::string::npos) << back.out;
        // Cluster 1's row at 1500000 kHz: voltage, energy, unit, the model's
        // value and how it was had, then the run's two state cells, its
        // command (for the -e run), window's length and cut-short flag, the
        // row's kind, the sections' cells and a whole power.
        const std::string csv = output("--csv");
        const std::string execCells = c.report == command ? ",sleep 1,1.500,false" : ",,60,false";
        EXPECT_NE(csv.find(",first_cpu 3,1," + c.csvCells + ",700,interpolated,,false" + execCells + ",step" +
                           std::string(33, ',') + ",false,,\n"),
                  std::string::npos)
            << csv;
        EXPECT_NE(output("--prom").find(c.promInfo), std::string::npos);
        EXPECT_NE(output("--trace").find(R"("name": ")" + std::string(c.counter) + R"(", "ph": "C")"),
                  std::string::npos);
    }
    // In watts and joules: 418 mW is 0.418 W, times 60 s 25.08 J.
    const std::string prom =
        run_cli({"--prom", "--power-model", model, "--interpolate", "--voltage", "3.8", file("p.txt", minute)}).out;
    EXPECT_NE(prom.find("\ntolvarin_power_watts{model=\"" + model + "\"} 0.418\n"), std::string::npos) << prom;
    EXPECT_NE(prom.find("\ntolvarin_energy_joules{model=\"" + model + "\"} 25.08\n"), std::string::npos) << prom;
    // Currents stand in cluster_power as every estimate does, with their
    // unit in power_unit; --voltage takes only a positive decimal, and only
    // with a model of currents.
    const std::string currents = run_cli({"--csv", "--power-model", model, "--interpolate", file("m.txt", minute)}).out;
    EXPECT_EQ(currents.substr(0, 160).find(",cluster_power,"),
              std::string("run,cluster,cpu,state,step,freq_khz,busy_share_pct,residency_pct,cpu_busy_pct,"
                          "cpu_idle_pct,cluster_sum_khz")
                  .size());
    EXPECT_NE(currents.find(",csv table,mA,first_cpu 0,"), std::string::npos) << currents;
    const std::string saved = file("m.txt", minute);
    for (const char* bad : {"0", "0.0", "-3.8", "3.", ".5", "3,8", "1e3", ""}) {
        const CLI_RESULT refused = run_cli({"--text", "--power-model", model, "--voltage", bad, saved});
        EXPECT_EQ(refused.status, exitError) << bad;
        EXPECT_NE(refused.err.find("--voltage takes a positive number of volts such as 3.85, not \"" +
                                   std::string(bad) + "\""),
                  std::string::npos)
            << refused.err;
    }
    const std::string mw = file("mw.csv", twoClusterModel);
    const CLI_RESULT power = run_cli({"--text", "--power-model", mw, "--voltage", "3.8", saved});
    EXPECT_EQ(power.status, exitError);
    EXPECT_NE(power.err.find("--voltage turns currents into power, but the csv table " + mw + " gives mW"),
              std::string::npos)
        << power.err;
    EXPECT_NE(run_cli({"--text", "--voltage", "3.8", saved}).err.find("--voltage needs --power-model"),
              std::string::npos);
}

TEST(PowerOutputs, DiffEstimatesBothRunsWithTheSameModel) {
    const std::string model = (phone44 / "energy_model-units").string();
    const std::string after = (fs::path(TOLVARIN_FIXTURES_DIR) / "hotplug-unplug" / "expected" / "stdout").string();
    const CLI_RESULT diff = run_cli({"--diff", report44.string(), after, "--power-model", model});
    ASSERT_EQ(diff.status, exitOk) << diff.err;
    EXPECT_EQ(diff.out.substr(0, diff.out.find('\n') + 1),
              "# power re-estimated from the energy model " + model + "; unit: mW\n");
    // Each side's figure is what --text with the model prints for that run.
    const auto total = [&](const std::string& run) {
        const CLI_RESULT text = run_cli({"--text", "--power-model", model, run});
        return figures_after(text.out, "power_total:\t").at(0);
    };
    const std::string before = total(report44.string());
    EXPECT_NE(diff.out.find("\npower      " + std::string(14 - before.size(), ' ') + before + " -> " + total(after)),
              std::string::npos)
        << diff.out;
}

// With an energy model that has a domain for a devfreq device (5.9 on names
// a GPU's folder after its device, without a cpus file), the device is
// priced like a cluster and added to the total; the devices it has no
// domain for stay unpriced, and the model's line says which is which. The
// GPU of devfreq-phone spent 30, 10, 5, 5, 10, 15, 25 and 0% of the window
// at 151 to 848 MHz, where the model gives 100, 200, 300, 400, 600, 800,
// 1000 and 1200 mW: 30 + 20 + 15 + 20 + 60 + 120 + 250 = 515.00 mW.
TEST(PowerOutputs, ADevfreqDeviceIsPricedFromItsDomain) {
    const std::string model = (models / "devfreq-phone" / "energy_model").string();
    const std::string saved = (fs::path(TOLVARIN_FIXTURES_DIR) / "devfreq-phone" / "expected" / "stdout").string();
    const CLI_RESULT text = run_cli({"--text", "--power-model", model, saved});
    ASSERT_EQ(text.status, exitOk) << text.err;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n') + 1),
              "# power re-estimated from the energy model " + model +
                  "; unit: mW; devfreq devices priced into the total: 13000000.mali 515.00; devfreq devices "
                  "unpriced: 1100000.dmc (no domain of that name in the energy model), 19200000.llcc (no domain of "
                  "that name in the energy model), soc:cpu0-l3-lat (no figures)\n");
    // The total is the clusters' figures and the GPU's.
    const std::vector<std::string> clusters = figures_after(text.out, "power:\t");
    ASSERT_EQ(clusters.size(), 2U);
    const double sum = std::stod(clusters[0]) + std::stod(clusters[1]) + 515.00;
    EXPECT_NEAR(std::stod(figures_after(text.out, "power_total:\t").at(0)), sum, 0.006) << text.out;
    // The same model without the GPU's domain prices the CPUs alone, and
    // the line says the GPU is unpriced.
    const CLI_RESULT cpus = run_cli({"--text", "--power-model", (phone44 / "energy_model-units").string(), saved});
    ASSERT_EQ(cpus.status, exitOk) << cpus.err;
    EXPECT_NE(cpus.out.find("13000000.mali (no domain of that name in the energy model)"), std::string::npos);
    EXPECT_NEAR(std::stod(figures_after(cpus.out, "power_total:\t").at(0)), sum - 515.00, 0.006);
}

TEST(PowerOutputs, WithoutAModelTextStaysByteForByte) {
    const CLI_RESULT text = run_cli({"--text", report341.string()});
    EXPECT_EQ(text.out, read_bytes(report341));
}

TEST_F(Scratch, ABadModelWritesNothingAndNamesTheProblem) {
    const std::string chart = (dir_ / "chart.svg").string();
    const std::string model = file("m.csv", "first_cpu,khz,power\nunit,mW\n0,300000,1\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--svg", "-o", chart, "--power-model", model, report341.string()},
          {"--json", "--power-model", model, report341.string()},
          {"--csv", "--power-model", model, report341.string()},
          {"--text", "--power-model", model, report341.string()},
          {"--diff", "--power-model", model, report341.string(), report341.string()}}) {
        const CLI_RESULT result = run_cli(args);
        EXPECT_EQ(result.status, exitError) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_EQ(result.err, "tolvarin-report: " + report341.string() + ":4: cluster 0 (cpu0-cpu2): the csv table " +
                                  model +
                                  " has no power for 403200 kHz: it is above every point of domain first_cpu 0 (its "
                                  "points run from 300000 to 300000 kHz), and a power outside the model's range is "
                                  "never extrapolated; --clamp prices it at the highest point's power\n")
            << args[0];
    }
    EXPECT_FALSE(fs::exists(chart));
    // A model that does not read is refused before any output is made.
    const std::string broken = file("p.xml", "<device>\n<array name=\"cpu.clusters.cores\">\n</device>\n");
    for (const char* mode : {"--json", "--csv", "--text", "--svg"}) {
        std::vector<std::string> args = {mode, "--power-model", broken, report341.string()};
        if (std::string(mode) == "--svg") {
            args.insert(args.begin() + 1, {"-o", chart});
        }
        const CLI_RESULT result = run_cli(args);
        EXPECT_EQ(result.status, exitError) << mode;
        EXPECT_EQ(result.out, "") << mode;
        EXPECT_EQ(result.err, "tolvarin-report: " + broken + ":3: malformed XML: Start-end tags mismatch\n") << mode;
    }
    EXPECT_FALSE(fs::exists(chart));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "--interpolate", report341.string()},
          {"--json", report341.string(), "--power-model"},
          {"--json", "--power-model", model, "--power-model", model, report341.string()}}) {
        const CLI_RESULT result = run_cli(args);
        EXPECT_EQ(result.status, exitError);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Usage: tolvarin-report"), std::string::npos);
    }
}

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

TEST_F(Scratch, ChartWithAnEstimateRendersWithItsPowerAxis) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
        if (under_ci()) {
            FAIL() << "rsvg-convert is missing (Debian package librsvg2-bin)";
        }
        GTEST_SKIP() << "rsvg-convert is missing (Debian package librsvg2-bin)";
    }
    const std::string model = (phone341 / "energy_model").string();
    const std::string chart = (dir_ / "chart.svg").string();
    const CLI_RESULT result = run_cli({"--svg", "-o", chart, "--power-model", model, report341.string()});
    ASSERT_EQ(result.status, exitOk) << result.err;
    const std::string svg = read_bytes(chart);
    EXPECT_NE(svg.find(">re-estimated power (mW)</text>"), std::string::npos);
    EXPECT_NE(svg.find("power re-estimated from the energy model " + model + "; unit: mW</text>"), std::string::npos);
    EXPECT_NE(svg.find("Totals: sum 2.06 GHz \u00b7 power 177.30 mW"), std::string::npos);
    EXPECT_NE(svg.find("<title>cluster 1: 104.50 mW</title>"), std::string::npos);
    EXPECT_FALSE(format_checks::attribute_not_finite(svg));

    const std::string png = (dir_ / "chart.png").string();
    const std::string command = "rsvg-convert -o '" + png + "' '" + chart + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = read_bytes(png);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    const auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
        }
        return v;
    };
    const std::size_t heightAt = svg.find(" height=\"") + 9;
    EXPECT_EQ(std::to_string(be32(20)), svg.substr(heightAt, svg.find('"', heightAt) - heightAt));
}

}  // namespace
}  // namespace tolvarin_report

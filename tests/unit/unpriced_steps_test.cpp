#include "report/unpriced_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/records.h"
#include "platform/chip_table.h"
#include "sections/sections.h"

namespace {

// Two clusters of two CPUs whose steps are laid out as given; every CPU
// is online with the given busy percentage and residency per step.
class UnpricedSteps : public testing::Test {
protected:
    void SetUp() override { reset_run_state(); }

    void cluster(int first, const std::vector<int>& khz, const std::vector<double>& residency, double busy) {
        cpuClass[CPU_CLASS_NUM] = first;
        ++CPU_CLASS_NUM;
        for (int k = first; k < first + 2; ++k) {
            cpu_result_info[k].freqNum = static_cast<int>(khz.size());
            cpu_result_print[k].ifOnline = 1;
            cpu_result_print[k].onlinePercent = busy;
            cpu_result_print[k].idlePercent = 100 - busy;
            for (std::size_t m = 0; m < khz.size(); ++m) {
                cpu_result_info[k].freq[m] = khz[m];
                cpu_result_print[k].freqPercent[m] = residency[m];
            }
        }
        cpuNum = first + 2;
        cpuClass[CPU_CLASS_NUM] = cpuNum;
    }

    // What the lines say, and their number as returned.
    std::string printed(int& lines) {
        std::FILE* err = std::tmpfile();
        std::FILE* report = std::tmpfile();
        errno = 0;
        std::fputs("report", report);
        lines = print_unpriced_steps(report, err, cpu_result_info.data(), cpu_result_print.data());
        // The report was flushed before any line, and errno left as it was.
        EXPECT_EQ(std::ftell(report), 6);
        EXPECT_EQ(errno, 0);
        std::string text(static_cast<std::size_t>(std::ftell(err)), '\0');
        std::rewind(err);
        EXPECT_EQ(std::fread(text.data(), 1, text.size(), err), text.size());
        std::fclose(err);
        std::fclose(report);
        return text;
    }
};

TEST_F(UnpricedSteps, NamesEachClusterWithStepsPastItsRowAndTheirShareOfBusyTime) {
    powerRatio = &powerRatioBrisal3;  // vr5521: 5 and 6 coefficients
    // Cluster 0: 8 steps, the last 3 unpriced, holding 10 + 5 + 5 = 20% of
    // the residency. Cluster 1: 7 steps, the last one unpriced, 0% there.
    cluster(0, {300000, 576000, 729600, 1017600, 1248000, 1401600, 1612800, 1766400}, {40, 20, 10, 5, 5, 10, 5, 5}, 50);
    cluster(2, {652800, 902400, 1132800, 1363200, 1574400, 1785600, 2016000}, {50, 10, 10, 10, 10, 10, 0}, 30);
    int lines = 0;
    EXPECT_EQ(printed(lines),
              "tolvarin: policy0: steps 1401600 1612800 1766400 kHz have no power coefficient; they hold 20.00% of "
              "the cluster's busy time, priced as 0\n"
              "tolvarin: policy2: step 2016000 kHz has no power coefficient; it holds 0.00% of the cluster's busy "
              "time, priced as 0\n");
    EXPECT_EQ(lines, 2);
}

TEST_F(UnpricedSteps, NothingWhenTheTableCoversEveryStep) {
    powerRatio = &powerRatioBrisal3;
    cluster(0, {300000, 576000, 729600, 1017600, 1248000}, {20, 20, 20, 20, 20}, 50);
    cluster(2, {652800, 902400}, {50, 50}, 50);
    int lines = 0;
    EXPECT_EQ(printed(lines), "");
    EXPECT_EQ(lines, 0);
}

// An unrecognised chip's table is all 0 by design: nothing is said.
TEST_F(UnpricedSteps, NothingForTheTableOfAnUnrecognisedChip) {
    powerRatio = &powerRatioOther;
    cluster(0, {300000, 576000, 729600, 1017600, 1248000, 1401600}, {20, 20, 20, 20, 10, 10}, 50);
    int lines = 0;
    EXPECT_EQ(printed(lines), "");
    EXPECT_EQ(lines, 0);
}

// ktl908's table has rows for its first 2 clusters only, and the table's
// type none past 8: a cluster there has no coefficient at all. A cluster
// that was not busy holds 0.00%; an unplugged CPU and a figure that is not a
// number weigh nothing.
TEST_F(UnpricedSteps, ClustersPastTheTableAndIdleOrUnpluggedCpus) {
    powerRatio = &powerRatioBrisal5;  // ktl908: 9 and 6 coefficients
    for (int c = 0; c < 9; ++c) {
        cluster(2 * c, {500000, 800000}, {50, 50}, c == 8 ? 0 : 40);
    }
    cluster(18, {500000, 800000}, {25, 75}, 40);
    cpu_result_print[19].ifOnline = 0;
    cpu_result_print[18].freqPercent[0] = NAN;
    std::string expected;
    for (int c = 2; c < 10; ++c) {
        expected += "tolvarin: policy" + std::to_string(2 * c) +
                    ": steps 500000 800000 kHz have no power coefficient; they hold " + (c == 8 ? "0.00" : "100.00") +
                    "% of the cluster's busy time, priced as 0\n";
    }
    int lines = 0;
    EXPECT_EQ(printed(lines), expected);
    EXPECT_EQ(lines, 8);
}

}  // namespace

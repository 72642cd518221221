#include "report/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fixture_tree.h"
#include "model/records.h"
#include "sections/sections.h"

namespace {

// loading is read with the index of freq, so it needs at least as many entries. Steps past the
// given ones stay zero.
CPU_INFO record(int online, long idle, long sum, std::vector<int> freq, std::vector<long> loading) {
    CPU_INFO r{};
    r.ifOnline = online;
    r.cpuIdle = idle;
    r.SumState = sum;
    r.freqNum = static_cast<int>(freq.size());
    for (std::size_t k = 0; k < freq.size(); ++k) {
        r.freq[k] = freq[k];
        r.loading[k] = loading[k];
    }
    return r;
}

class Analysis : public testing::Test {
protected:
    void SetUp() override { reset_run_state(); }

    // Returns the stage's status: 0 on success, -1 when a CPU's frequency list changed between the
    // snapshots.
    std::int32_t difference() {
        return get_cpu_result(cpu_info_start.data(), cpu_info_end.data(), cpu_result_info.data());
    }
    void percentages() { get_cpu_print_info(cpu_result_info.data(), cpu_result_print.data()); }
};

TEST_F(Analysis, DifferencesAndPercentages) {
    cpuNum = 2;
    cpu_info_start[0] = record(1, 100, 1000, {300000, 600000}, {10, 20});
    cpu_info_end[0] = record(1, 400, 2000, {300000, 600000}, {160, 470});
    cpu_info_start[1] = record(1, 0, 0, {300000, 600000}, {10, 20});
    cpu_info_end[1] = record(1, 300, 1000, {300000, 600000}, {210, 420});
    ASSERT_EQ(difference(), 0);
    // End minus start: 400 - 100 idle, 2000 - 1000 in total, and 470 - 20 for step 1.
    EXPECT_EQ(cpu_result_info[0].cpuIdle, 300);
    EXPECT_EQ(cpu_result_info[0].SumState, 1000);
    EXPECT_EQ(cpu_result_info[0].loading[1], 450);
    percentages();
    const RESULT_PRINTF& p = cpu_result_print[0];
    EXPECT_EQ(p.ifOnline, 1);
    // 300 idle ticks of 1000 are 30%, and the online share is the rest of 100.
    EXPECT_DOUBLE_EQ(p.idlePercent, 30.0);
    EXPECT_DOUBLE_EQ(p.onlinePercent, 70.0);
    // The denominator is the last CPU's: max(200 + 400, 300) = 600.
    EXPECT_DOUBLE_EQ(p.freqPercent[0], 25.0);
    // CPU 0's own step differences are 150 and 450, so 150 x 100 / 600 = 25 and 450 x 100 / 600 =
    // 75.
    EXPECT_DOUBLE_EQ(p.freqPercent[1], 75.0);
}

// The denominator D is the larger of the last CPU's summed residency and its idle time. CPU 0's
// 150 ticks then give 15000 / 600 = 25, 15000 / 750 = 20 and 15000 / -3 = -5000.
TEST_F(Analysis, DenominatorIsTheLastCpusAlone) {
    const struct {
        long lastIdle;
        std::vector<long> lastLoading;
        double percent;  // of CPU 0's 150 ticks at its one step
    } cases[] = {
        {100, {200, 400}, 25.0},  // residency 600 beats idle 100
        {750, {200, 400}, 20.0},  // idle 750 beats residency 600
        {0, {0, 0}, 0.0},         // zero: the percentages stay zero
        {-5, {-1, -2}, -5000.0},  // compared as signed: D = -3
    };
    for (const auto& c : cases) {
        // The zero-denominator case expects percentages nobody wrote, so results of the case
        // before must not linger.
        reset_run_state();
        cpuNum = 3;
        cpu_result_info[0] = record(1, 50, 100, {900000}, {150});
        cpu_result_info[1] = record(0, 0, 0, {}, {});
        cpu_result_info[2] = record(0, c.lastIdle, 1000, {300000, 600000}, c.lastLoading);
        percentages();
        EXPECT_DOUBLE_EQ(cpu_result_print[0].freqPercent[0], c.percent) << c.lastIdle;
        // An offline CPU's record stays zero; the offline last CPU still sets D.
        EXPECT_EQ(cpu_result_print[2].ifOnline, 0);
        EXPECT_EQ(cpu_result_print[2].freqPercent[0], 0.0);
    }
}

// The checks of the window name the CPU: its counters alone give D, and a
// CPU past it (one that came online, whose idle difference is its ticks
// since boot) counts for nothing; with none, D is 0.
TEST_F(Analysis, DenominatorFromTheNamedCpu) {
    const struct {
        std::int32_t from;
        double percent;  // of CPU 0's 150 ticks at its one step
    } cases[] = {{1, 25.0}, {2, 0.0015}, {denominatorNone, 0.0}};
    for (const auto& c : cases) {
        reset_run_state();
        cpuNum = 3;
        denominatorCpu = c.from;
        cpu_result_info[0] = record(1, 50, 100, {900000}, {150});
        cpu_result_info[1] = record(1, 100, 600, {300000, 600000}, {200, 400});
        cpu_result_info[2] = record(0, 10000000, 10100000, {300000, 600000}, {0, 0});
        percentages();
        EXPECT_DOUBLE_EQ(cpu_result_print[0].freqPercent[0], c.percent) << c.from;
    }
}

// A parked policy's files answer EBUSY: no list at that end, nothing to
// compare, no "Test fail!". Its CPUs take the other end's steps with no time.
TEST_F(Analysis, InactivePolicyHasNoListToCompare) {
    cpuNum = 3;
    cpu_info_start[0] = record(1, 10, 100, {300000, 600000}, {10, 20});
    cpu_info_end[0] = record(1, 20, 200, {300000, 600000}, {60, 70});
    // Parked at the start, back at the end.
    cpu_info_start[1] = record(0, 0, 0, {}, {});
    cpu_info_start[1].policyInactive = 1;
    cpu_info_end[1] = record(1, 50, 500, {500000, 900000, 1200000}, {300, 400, 500});
    // Parked at both ends.
    cpu_info_start[2] = record(0, 0, 0, {}, {});
    cpu_info_start[2].policyInactive = 1;
    cpu_info_end[2] = cpu_info_start[2];
    ASSERT_EQ(difference(), 0);
    EXPECT_EQ(cpu_result_info[0].loading[1], 50);
    ASSERT_EQ(cpu_result_info[1].freqNum, 3);
    EXPECT_EQ(cpu_result_info[1].freq[2], 1200000);
    EXPECT_EQ(cpu_result_info[1].loading[2], 0);
    EXPECT_EQ(cpu_result_info[2].freqNum, 0);
}

// The product 1 x 100 is formed first and then divided by 3 as a double. The comparisons are exact
// on purpose: dividing first and multiplying afterwards may round differently in the last bit.
TEST_F(Analysis, IntegerProductThenDoubleDivision) {
    cpuNum = 1;
    cpu_result_info[0] = record(1, 1, 3, {1}, {1});
    percentages();
    EXPECT_EQ(cpu_result_print[0].idlePercent, 100.0 / 3.0);
    EXPECT_EQ(cpu_result_print[0].onlinePercent, 100 - 100.0 / 3.0);
    EXPECT_EQ(cpu_result_print[0].freqPercent[0], 100.0 / 1.0);
}

// With equal snapshots the total difference is 0, and 0 / 0 in floating point is NaN for the
// online CPU. The frequency percentages stay 0 because a zero denominator is skipped, and the
// offline CPU's record is not computed at all.
TEST_F(Analysis, IdleWindowGivesNotANumber) {
    cpuNum = 2;
    cpu_info_start[0] = record(1, 5, 50, {300000}, {7});
    cpu_info_end[0] = cpu_info_start[0];
    cpu_info_start[1] = record(0, 0, 0, {300000}, {7});
    cpu_info_end[1] = cpu_info_start[1];
    ASSERT_EQ(difference(), 0);
    percentages();
    EXPECT_TRUE(std::isnan(cpu_result_print[0].idlePercent));
    EXPECT_TRUE(std::isnan(cpu_result_print[0].onlinePercent));
    EXPECT_EQ(cpu_result_print[0].freqPercent[0], 0.0);
    EXPECT_EQ(cpu_result_print[1].onlinePercent, 0.0);
}

TEST_F(Analysis, HotplugDuringTheWindow) {
    cpuNum = 2;
    // CPU 0 went offline: the second snapshot read no /proc/stat line for it.
    cpu_info_start[0] = record(1, 250, 1000, {300000}, {10});
    cpu_info_end[0] = record(0, 0, 0, {300000}, {10});
    // CPU 1 came online: it still counts as offline for this window.
    cpu_info_start[1] = record(0, 0, 0, {300000}, {10});
    cpu_info_end[1] = record(1, 90, 900, {300000}, {20});
    ASSERT_EQ(difference(), 0);
    EXPECT_EQ(cpu_result_info[0].ifOnline, 1);
    EXPECT_EQ(cpu_result_info[0].cpuIdle, -250);
    percentages();
    // Both differences are negative, so the signs cancel: -250 x 100 / -1000 = 25.
    EXPECT_DOUBLE_EQ(cpu_result_print[0].idlePercent, 25.0);
    EXPECT_EQ(cpu_result_print[1].ifOnline, 0);
    EXPECT_EQ(cpu_result_print[1].idlePercent, 0.0);
}

// CPUs before the failing one are complete and those after it stay untouched. The failing record
// is partly filled: its totals are stored before the lists are compared. A changed step count
// leaves freqNum at 0, while a changed frequency at step 1 comes after freqNum and step 0 are
// stored.
TEST_F(Analysis, ChangedFrequencyListFailsAtThatCpu) {
    const struct {
        std::vector<int> endFreq;
        std::vector<long> endLoading;
        int freqNum;      // what the failing record keeps
        long firstDelta;  // its loading[0]
    } cases[] = {
        {{300000, 600000, 900000}, {20, 30, 1}, 0, 0},  // a step gained
        {{300000, 700000}, {20, 30}, 2, 10},            // step 1 changed
    };
    for (const auto& c : cases) {
        reset_run_state();
        cpuNum = 4;
        for (int cpu = 0; cpu < 4; ++cpu) {
            cpu_info_start[cpu] = record(1, 10, 100, {300000, 600000}, {10, 20});
            cpu_info_end[cpu] = record(1, 20, 300, {300000, 600000}, {20, 30});
        }
        cpu_info_end[2] = record(1, 20, 300, c.endFreq, c.endLoading);
        ASSERT_EQ(difference(), -1);
        EXPECT_EQ(cpu_result_info[1].loading[1], 10);
        EXPECT_EQ(cpu_result_info[2].ifOnline, 1);
        EXPECT_EQ(cpu_result_info[2].SumState, 200);
        EXPECT_EQ(cpu_result_info[2].freqNum, c.freqNum);
        EXPECT_EQ(cpu_result_info[2].loading[0], c.firstDelta);
        EXPECT_EQ(cpu_result_info[2].loading[1], 0);
        EXPECT_EQ(cpu_result_info[3].ifOnline, 0);
        // The last CPU's record is all zero, so is the denominator.
        percentages();
        // 10 idle ticks of 200 are 5%; CPU 0 was finished before the failure.
        EXPECT_DOUBLE_EQ(cpu_result_print[0].idlePercent, 5.0);
        EXPECT_EQ(cpu_result_print[0].freqPercent[0], 0.0);
        EXPECT_EQ(cpu_result_print[3].ifOnline, 0);
    }
}

TEST_F(Analysis, CountersWrapInsteadOfOverflowing) {
    constexpr long big = std::numeric_limits<std::int64_t>::max();
    cpuNum = 1;
    cpu_info_start[0] = record(1, big, big, {1}, {big});
    // -big - 1 is the smallest 64-bit value, the one that follows big when a counter wraps, so
    // each difference modulo 2^64 is 1.
    cpu_info_end[0] = record(1, -big - 1, -big - 1, {1}, {-big - 1});
    ASSERT_EQ(difference(), 0);
    EXPECT_EQ(cpu_result_info[0].cpuIdle, 1);
    EXPECT_EQ(cpu_result_info[0].loading[0], 1);
    // x 100 wraps too: (2^63 - 1) x 100 = 50 x 2^64 - 100, which is -100
    // modulo 2^64; over one tick that is -100%.
    cpu_result_info[0].cpuIdle = big;
    percentages();
    EXPECT_EQ(cpu_result_print[0].idlePercent, -100.0);
}

// A null snapshot and a CPU count of zero or less all return success. With a count of -3 there is
// no last CPU to supply a denominator, and the print records stay zero.
TEST_F(Analysis, NothingToDo) {
    EXPECT_EQ(get_cpu_result(nullptr, cpu_info_end.data(), cpu_result_info.data()), 0);
    cpuNum = 0;
    EXPECT_EQ(difference(), 0);
    cpuNum = -3;
    EXPECT_EQ(difference(), 0);
    percentages();
    EXPECT_EQ(cpu_result_print[0].ifOnline, 0);
}

}  // namespace

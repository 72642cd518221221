// The delivered frequency's arithmetic and its section text, on plain values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sections/delivered/delivered.h"
#include "sections/delivered/delivered_math.h"
#include "sections/sections.h"

namespace {

struct FeedbackCase {
    const char* name;
    std::string text;
    bool parses;
    std::uint64_t reference;
    std::uint64_t delivered;
};

class FeedbackCtrs : public testing::TestWithParam<FeedbackCase> {};

TEST_P(FeedbackCtrs, ReadsTheKernelsShapeOnly) {
    const FeedbackCase& c = GetParam();
    std::uint64_t reference = 7;
    std::uint64_t delivered = 9;
    EXPECT_EQ(parse_feedback_ctrs(c.text.data(), c.text.size(), reference, delivered), c.parses);
    EXPECT_EQ(reference, c.parses ? c.reference : 7);
    EXPECT_EQ(delivered, c.parses ? c.delivered : 9);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FeedbackCtrs,
    testing::Values(FeedbackCase{"shown", "ref:17500909296 del:9204333821\n", true, 17500909296, 9204333821},
                    FeedbackCase{"no_line_end", "ref:1 del:2", true, 1, 2},
                    FeedbackCase{"zeros", "ref:0 del:0\n", true, 0, 0},
                    // The kernel prints none, but they add nothing to the value.
                    FeedbackCase{"leading_zeros", "ref:2 del:0000018446744073709551615\n", true, 2, UINT64_MAX},
                    FeedbackCase{"top_of_64_bits", "ref:18446744073709551615 del:1\n", true, UINT64_MAX, 1},
                    FeedbackCase{"past_64_bits", "ref:18446744073709551616 del:1\n", false, 0, 0},
                    FeedbackCase{"sign", "ref:-1 del:2\n", false, 0, 0},
                    FeedbackCase{"swapped", "del:2 ref:1\n", false, 0, 0},
                    FeedbackCase{"two_spaces", "ref:1  del:2\n", false, 0, 0},
                    FeedbackCase{"trailing_text", "ref:1 del:2 x\n", false, 0, 0},
                    FeedbackCase{"no_delivered", "ref:1 del:\n", false, 0, 0}, FeedbackCase{"empty", "", false, 0, 0}),
    [](const testing::TestParamInfo<FeedbackCase>& info) { return std::string(info.param.name); });

TEST(FeedbackCtrs, NullTextIsNoValue) {
    std::uint64_t reference = 0;
    std::uint64_t delivered = 0;
    EXPECT_FALSE(parse_feedback_ctrs(nullptr, 0, reference, delivered));
}

struct ScaleCase {
    const char* name;
    CPPC_CAPS caps;
    double perf;
    CPPC_SCALE scale;
    double khz;
};

class Scale : public testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, TurnsPerformanceIntoKilohertz) {
    const ScaleCase& c = GetParam();
    const CPPC_SCALE scale = cppc_scale(c.caps);
    EXPECT_EQ(scale, c.scale);
    if (scale != CPPC_SCALE::none) {
        EXPECT_DOUBLE_EQ(cppc_khz(c.caps, scale, c.perf), c.khz);
    }
}

// highest, nominal, lowest perf; nominal, lowest MHz.
INSTANTIATE_TEST_SUITE_P(
    Caps, Scale,
    testing::Values(
        // 2800000 + (900 - 1000) x 1800000 / 750
        ScaleCase{"linear", {1075, 1000, 250, 2800, 1000}, 900, CPPC_SCALE::linear, 2560000},
        // Below lowest_perf the line goes on down, and stops at 0.
        ScaleCase{"linear_below_lowest", {1075, 1000, 250, 2800, 1000}, 100, CPPC_SCALE::linear, 640000},
        ScaleCase{"linear_clamped", {1075, 1000, 900, 2800, 100}, 0, CPPC_SCALE::linear, 0},
        // Perf on a MHz scale (lowest 1000 at 1000 MHz): the identity.
        ScaleCase{"megahertz_scale", {3000, 2800, 1000, 2800, 1000}, 2345.5, CPPC_SCALE::linear, 2345500},
        // 26 x ... as the x86 laptop of a public dump: lowest_freq 0.
        ScaleCase{"lowest_freq_zero", {37, 26, 1, 2600, 0}, 13, CPPC_SCALE::nominal, 1300000},
        ScaleCase{"lowest_freq_absent", {37, 26, 1, 2600, -1}, 26, CPPC_SCALE::nominal, 2600000},
        ScaleCase{"lowest_equals_nominal", {37, 26, 1, 2600, 2600}, 13, CPPC_SCALE::nominal, 1300000},
        ScaleCase{"lowest_perf_absent", {37, 26, -1, 2600, 1000}, 13, CPPC_SCALE::nominal, 1300000},
        ScaleCase{"no_nominal_freq", {37, 26, 1, 0, 1000}, 13, CPPC_SCALE::none, 0},
        ScaleCase{"no_nominal_perf", {37, 0, 1, 2600, 1000}, 13, CPPC_SCALE::none, 0},
        ScaleCase{"points_share_perf", {37, 26, 26, 2600, 1000}, 13, CPPC_SCALE::none, 0}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

struct WindowCase {
    const char* name;
    std::uint64_t ref0, del0, ref1, del1;
    std::int64_t referencePerf, nominalPerf, wraparound, window;
    DELIVERED_VERDICT verdict;
    double perf;
};

class Window : public testing::TestWithParam<WindowCase> {};

TEST_P(Window, GivesAFigureOnlyFromCountersToTrust) {
    const WindowCase& c = GetParam();
    const DELIVERED_FIGURE figure =
        delivered_perf(c.ref0, c.del0, c.ref1, c.del1, c.referencePerf, c.nominalPerf, c.wraparound, c.window);
    EXPECT_EQ(figure.verdict, c.verdict);
    if (c.verdict == DELIVERED_VERDICT::figure) {
        EXPECT_DOUBLE_EQ(figure.perf, c.perf);
    }
}

constexpr std::int64_t second = 1000000000;
constexpr std::int64_t never = INT64_MAX;  // 2^64 - 1 as parse_counter reads it

INSTANTIATE_TEST_SUITE_P(
    Counters, Window,
    testing::Values(
        WindowCase{"figure", 100, 200, 20000100, 18000200, 1000, 1000, never, second, DELIVERED_VERDICT::figure, 900},
        // Counters past 2^63 are unsigned.
        WindowCase{"past_2_63", 0x9000000000000000, 0xa000000000000000, 0x9000000000000000 + 1000,
                   0xa000000000000000 + 2500, 40, 100, never, second, DELIVERED_VERDICT::figure, 100},
        WindowCase{"delivered_still", 100, 200, 1100, 200, 1000, 1000, never, second, DELIVERED_VERDICT::figure, 0},
        WindowCase{"reference_perf_absent", 0, 0, 1000, 950, -1, 1000, never, second, DELIVERED_VERDICT::figure, 950},
        WindowCase{"reference_back", 1000, 0, 999, 10, 1000, 1000, never, second, DELIVERED_VERDICT::wentBack, 0},
        WindowCase{"delivered_back", 0, 1000, 10, 999, 1000, 1000, never, second, DELIVERED_VERDICT::wentBack, 0},
        WindowCase{"reference_still", 5, 5, 5, 9, 1000, 1000, never, second, DELIVERED_VERDICT::referenceStill, 0},
        WindowCase{"window_equals_wrap", 0, 0, 10, 10, 1000, 1000, 1, second, DELIVERED_VERDICT::wrapped, 0},
        WindowCase{"window_past_wrap", 0, 0, 10, 10, 1000, 1000, 30, 31 * second, DELIVERED_VERDICT::wrapped, 0},
        WindowCase{"window_short_of_wrap", 0, 0, 10, 10, 1000, 1000, 30, 30 * second - 1, DELIVERED_VERDICT::figure,
                   1000},
        WindowCase{"wrap_zero_is_unknown", 0, 0, 10, 10, 1000, 1000, 0, second, DELIVERED_VERDICT::figure, 1000},
        WindowCase{"reference_perf_zero", 0, 0, 10, 10, 0, 1000, never, second, DELIVERED_VERDICT::noReference, 0},
        WindowCase{"no_scale_at_all", 0, 0, 10, 10, -1, -1, never, second, DELIVERED_VERDICT::noReference, 0}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

CPU_INFO steps(std::initializer_list<std::pair<std::int32_t, std::int64_t>> list) {
    CPU_INFO info{};
    for (const auto& [freq, time] : list) {
        info.freq[info.freqNum] = freq;
        info.loading[info.freqNum] = time;
        ++info.freqNum;
    }
    return info;
}

TEST(Implied, WeighsEachStepByItsResidencysGrowth) {
    const CPU_INFO start = steps({{300000, 100}, {600000, 200}, {900000, 300}});
    const CPU_INFO end = steps({{300000, 110}, {600000, 200}, {900000, 330}});
    double khz = 0;
    ASSERT_TRUE(implied_khz(start, end, khz));
    // (300000 x 10 + 900000 x 30) / 40
    EXPECT_DOUBLE_EQ(khz, 750000);
}

TEST(Implied, NoneFromListsThatCannotBeCompared) {
    const CPU_INFO base = steps({{300000, 100}, {600000, 200}});
    CPU_INFO otherStep = steps({{300000, 110}, {700000, 210}});
    CPU_INFO shorter = steps({{300000, 110}});
    CPU_INFO back = steps({{300000, 90}, {600000, 300}});
    CPU_INFO still = base;
    CPU_INFO parked = steps({{300000, 110}, {600000, 210}});
    parked.policyInactive = 1;
    const CPU_INFO empty{};
    double khz = -1;
    for (const CPU_INFO* end : {&otherStep, &shorter, &back, &still, &parked}) {
        EXPECT_FALSE(implied_khz(base, *end, khz));
    }
    EXPECT_FALSE(implied_khz(empty, empty, khz));
    EXPECT_EQ(khz, -1);
}

// The section's text for two hand-made slots on a machine of two clusters
// of two CPUs each.
class Section : public testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        cpuNum = 4;
        CPU_CLASS_NUM = 2;
        cpuClass[0] = 0;
        cpuClass[1] = 2;
        cpuClass[2] = 4;
        for (DELIVERED_SLOT* slot : {&start_, &end_}) {
            for (int cpu = 0; cpu < cpuNum; ++cpu) {
                CPPC_READING& r = slot->cpu[cpu];
                r = {1, READ_STATE::read, 0, 0, 1000, -1, 1075, 1000, 250, 2800, 1000};
                r.wraparoundTime = never;
            }
            for (int c = 0; c < CPU_CLASS_NUM; ++c) {
                slot->policy[c] = {READ_STATE::absent, -1, READ_STATE::read, 2000000};
            }
        }
        for (int cpu = 0; cpu < cpuNum; ++cpu) {
            end_.cpu[cpu].reference = 1000000;
            end_.cpu[cpu].delivered = 900000;  // perf 900: 2560000 kHz
        }
        // Cluster 0 ran at 2400000 and 2800000 kHz for equal times: implied
        // 2600000, and 2560000 is 40000 kHz (1.54%) short of it.
        startInfo_[0] = steps({{2400000, 0}, {2800000, 0}});
        endInfo_[0] = steps({{2400000, 50}, {2800000, 50}});
    }

    std::string print() {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        warnings_ = delivered_print_slots(out, start_, end_, startInfo_, endInfo_, second);
        std::fclose(out);
        std::string result(text, size);
        std::free(text);
        return result;
    }

    DELIVERED_SLOT start_{};
    DELIVERED_SLOT end_{};
    CPU_INFO_ARRAY startInfo_{};
    CPU_INFO_ARRAY endInfo_{};
    int warnings_ = 0;
};

TEST_F(Section, ShowsTheGapToTheResidency) {
    EXPECT_EQ(print(),
              "delivered frequency: window 1.000s\n"
              "cpu\tdelivered\tperf\timplied\tgap\tscale\t(CPPC feedback counters, kHz while busy)\n"
              "cpu0\t2560000\t900.00\t2600000\t-40000 (-1.54%)\tlinear\n"
              "cpu1\t2560000\t900.00\t2600000\t-40000 (-1.54%)\tlinear\n"
              "cpu2\t2560000\t900.00\t-\t-\tlinear\n"
              "cpu3\t2560000\t900.00\t-\t-\tlinear\n"
              "policy0\taverage\t2560000\t900.00\t2600000\t-40000 (-1.54%)\t2 of 2 CPUs\n"
              "policy2\taverage\t2560000\t900.00\t-\t-\t2 of 2 CPUs\n"
              "policy\treading\tstart\tend\timplied\tgap\t(kHz at each end of the window)\n"
              "policy0\tscaling_cur_freq\t2000000\t2000000\t-\t-\tinstantaneous\n"
              "policy2\tscaling_cur_freq\t2000000\t2000000\t-\t-\tinstantaneous\n"
              "\n");
    EXPECT_EQ(warnings_, 0);
    EXPECT_FALSE(countersWarned);
}

TEST_F(Section, EachBadCpuWarnsInItsPlace) {
    start_.cpu[0].ifOnline = 0;
    end_.cpu[0].ifOnline = 0;  // unplugged for the whole window: no warning
    start_.cpu[1].ifOnline = 0;
    end_.cpu[2].counters = READ_STATE::failed;
    start_.cpu[3].reference = 2000000;  // the end has 1000000
    start_.policy[1].avgState = READ_STATE::again;
    end_.policy[1] = {READ_STATE::read, 2700000, READ_STATE::failed, -1};
    const std::string text = print();
    EXPECT_NE(text.find("cpu0\tunplugged\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Warning: cpu1 came online during the window, it has no delivered frequency\n"),
              std::string::npos);
    EXPECT_NE(text.find("Warning: cpu2 acpi_cppc/feedback_ctrs could not be read at the end of the window\n"),
              std::string::npos);
    EXPECT_NE(text.find("Warning: cpu3 CPPC feedback counters went back during the window\n"), std::string::npos);
    EXPECT_NE(text.find("policy0\taverage\t-\t-\t2600000\t-\t0 of 2 CPUs\n"), std::string::npos);
    EXPECT_NE(text.find("policy2\tcpuinfo_avg_freq\tidle\t2700000\t-\t-\trecent samples, not the window's\n"),
              std::string::npos);
    EXPECT_NE(text.find("policy2\tscaling_cur_freq\t2000000\t-\t-\t-\tinstantaneous\n"
                        "Warning: policy2 scaling_cur_freq could not be read at the end of the window\n"),
              std::string::npos);
    EXPECT_EQ(warnings_, 4);
    EXPECT_TRUE(countersWarned);
}

TEST_F(Section, WithoutAnySourceSaysSoInOneLine) {
    CPU_CLASS_NUM = 0;
    cpuClass[0] = cpuNum;
    for (DELIVERED_SLOT* slot : {&start_, &end_}) {
        for (int cpu = 0; cpu < cpuNum; ++cpu) {
            slot->cpu[cpu].counters = READ_STATE::absent;
        }
    }
    EXPECT_EQ(print(),
              "delivered frequency: none, the kernel shows no CPPC feedback counters and no cpufreq policy\n\n");
    EXPECT_EQ(warnings_, 0);
}

}  // namespace

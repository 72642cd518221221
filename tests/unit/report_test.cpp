#include "report/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "fixture_tree.h"
#include "model/records.h"
#include "sections/sections.h"

namespace {

// How this machine's printf renders the NaN that 0/0 yields at run time
// ("-nan" on x86-64, "nan" on AArch64).
std::string nan_text() {
    // volatile keeps the compiler from folding the division, which could give a NaN of another
    // sign than the processor's.
    volatile double zero = 0;
    char text[16];
    std::snprintf(text, sizeof text, "%0.2f", zero / zero);
    return text;
}

// slots is the number of clusters and should match the length of firsts. With cpuNum at 2,
// cluster(2, {0, 1}) leaves {0, 1, 2}; cluster(0, {}) writes only the closing entry.
void cluster(int slots, std::initializer_list<int> firsts) {
    int c = 0;
    for (const int first : firsts) {
        cpuClass[c++] = first;
    }
    CPU_CLASS_NUM = slots;
    cpuClass[slots] = cpuNum;
}

void steps(int cpu, std::initializer_list<int> freqs) {
    CPU_INFO& r = cpu_result_info[cpu];
    r.freqNum = 0;
    for (const int f : freqs) {
        r.freq[r.freqNum++] = f;
    }
}

// Sets idle to the rest of 100; tests that need a NaN or an infinity there overwrite it
// afterwards. The shares in freqPercent are of the busy time, so 80 online with a share of 50
// prints as 40.00%. Steps not listed keep their old value.
void busy(int cpu, double online, std::initializer_list<double> freqPercent) {
    RESULT_PRINTF& p = cpu_result_print[cpu];
    p.ifOnline = 1;
    p.onlinePercent = online;
    p.idlePercent = 100 - online;
    int k = 0;
    for (const double f : freqPercent) {
        p.freqPercent[k++] = f;
    }
}

class Report : public testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
};

TEST_F(Report, ClusterBlockAndTotals) {
    // 80% busy and 50% of the window at 900 MHz: 40% in that column, 360 kHz
    // to the sum and, at a coefficient of 100, 40 to the power.
    static constexpr POWER_RATIO table{{{100, 10}}};
    powerRatio = &table;
    cpuNum = 3;
    cluster(1, {0});
    for (int cpu = 0; cpu < 3; ++cpu) {
        steps(cpu, {900, 1800});
    }
    busy(0, 80, {50, 25});
    busy(2, 50, {10, 20});
    EXPECT_EQ(report_text(),
              "\n"
              "cpuN    900\t1800\tonline\tidle\n"
              "cpu0\t40.00%\t20.00%\t80.00%\t20.00%\n"
              "cpu1   unplugged\n"
              "cpu2\t5.00%\t10.00%\t50.00%\t50.00%\n"
              "Freq\t50.00%\t25.00%\n"
              // 900*0.4 + 1800*0.2 + 900*0.05 + 1800*0.1
              "sum:\t945.00kHZ\n"
              // 100*0.4 + 10*0.2 + 100*0.05 + 10*0.1
              "power:\t48.00\n"
              "\n"
              "\n"
              "sum_total:\t945.00KHZ\n"
              "power_total:\t48.00\n"
              "\n");
}

TEST_F(Report, FrequencyRowIsTheFirstCpusEvenOffline) {
    cpuNum = 2;
    cluster(1, {0});
    steps(0, {500});
    steps(1, {500});
    // CPU 0 stays offline with shares of 0, so the Freq row reads 0.00% although CPU 1 spent all
    // its time at 500. The sum still counts CPU 1.
    busy(1, 100, {100});
    const std::string text = report_text();
    EXPECT_NE(text.find("cpu0   unplugged\ncpu1\t100.00%\t100.00%\t0.00%\nFreq\t0.00%\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sum:\t500.00kHZ\n"), std::string::npos) << text;
}

TEST_F(Report, ClusterWithoutSteps) {
    cpuNum = 2;
    cluster(1, {0});
    busy(0, 30, {});
    busy(1, 60, {});
    EXPECT_EQ(report_text(),
              "\ncpuN    online\tidle\n"
              "cpu0\t30.00%\t70.00%\n"
              "cpu1\t60.00%\t40.00%\n"
              "Freq\n"
              "sum:\t0.00kHZ\n"
              "power:\t0.00\n\n"
              "\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n");
}

TEST_F(Report, NoClusters) {
    cpuNum = 4;
    // Four CPUs but no cluster: no block is printed, only the totals.
    cluster(0, {});
    EXPECT_EQ(report_text(), "\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n");
}

TEST_F(Report, NotANumberSpreadsToTheFigures) {
    cpuNum = 2;
    cluster(2, {0, 1});
    steps(0, {300});
    steps(1, {300});
    volatile double zero = 0;
    const double nan = zero / zero;
    // The share is 0, but NaN times 0 is still NaN, so the cluster's sum and power become NaN and
    // with them both totals. The second cluster stays finite: 300 * 0.5 * 0.2 = 30.
    busy(0, 100 - nan, {0});
    cpu_result_print[0].idlePercent = nan;
    busy(1, 50, {20});
    const std::string n = nan_text();
    EXPECT_EQ(report_text(),
              "\ncpuN    300\tonline\tidle\n"
              "cpu0\t" +
                  n + "%\t" + n + "%\t" + n +
                  "%\n"
                  "Freq\t0.00%\n"
                  "sum:\t" +
                  n +
                  "kHZ\n"
                  "power:\t" +
                  n +
                  "\n\n"
                  "\ncpuN    300\tonline\tidle\n"
                  "cpu1\t10.00%\t50.00%\t50.00%\n"
                  "Freq\t20.00%\n"
                  "sum:\t30.00kHZ\n"
                  "power:\t0.00\n\n"
                  "\nsum_total:\t" +
                  n + "KHZ\npower_total:\t" + n + "\n\n");
}

TEST_F(Report, InfinityPrintsAsSuch) {
    cpuNum = 1;
    cluster(1, {0});
    busy(0, 0, {});
    // Opposite signs in the two fields show that each lands in its own column, online before idle.
    cpu_result_print[0].idlePercent = std::numeric_limits<double>::infinity();
    cpu_result_print[0].onlinePercent = -std::numeric_limits<double>::infinity();
    EXPECT_NE(report_text().find("cpu0\t-inf%\tinf%\n"), std::string::npos);
}

TEST_F(Report, PowerPastTheTableIsZero) {
    // Nine clusters of one busy CPU each, the ninth has coefficient row 8;
    // a cluster with 31 steps has a step past column 29.
    static constexpr POWER_RATIO ones = [] {
        POWER_RATIO t{};
        for (auto& row : t) {
            for (auto& v : row) {
                v = 1;
            }
        }
        return t;
    }();
    powerRatio = &ones;
    cpuNum = 10;
    // The ninth cluster starts at CPU 8 and the closing entry is 10, so it holds CPUs 8 and 9.
    cluster(9, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    for (int cpu = 0; cpu < 10; ++cpu) {
        steps(cpu, {1000});
        busy(cpu, 100, {100});
    }
    // CPU 9 belongs to the ninth cluster too; cluster 0 gets 31 steps.
    CPU_INFO& wide = cpu_result_info[0];
    wide.freqNum = 31;
    // Clears the 100 that busy put on step 0, which would otherwise add another 1.00 to this
    // cluster's power.
    cpu_result_print[0].freqPercent = {};
    cpu_result_print[0].freqPercent[29] = 100;
    cpu_result_print[0].freqPercent[30] = 100;
    const std::string text = report_text();
    // Cluster 0: only step 29 counts (1 x 100% x 100% = 1.00).
    EXPECT_NE(text.find("power:\t1.00\n"), std::string::npos);
    // Cluster 8 (CPUs 8 and 9) lies past the table's eight rows.
    const std::size_t last = text.rfind("cpuN");
    // Searching from the last header keeps an earlier block from matching. The sum is still 2 *
    // 1000, because frequencies need no coefficient.
    EXPECT_NE(text.find("sum:\t2000.00kHZ\npower:\t0.00\n", last), std::string::npos) << text.substr(last);
    // Clusters 0 to 7 contribute 1.00 each and the ninth nothing.
    EXPECT_NE(text.find("power_total:\t8.00\n"), std::string::npos);
}

}  // namespace

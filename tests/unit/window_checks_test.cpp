#include "report/window_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/records.h"
#include "sections/sections.h"

namespace {

// One CPU of a 4-CPU machine with clusters at CPUs 0 and 2, as both
// snapshots read it.
struct CPU_CASE {
    int onlineStart = 1, onlineEnd = 1;
    std::int64_t idleStart = 100, idleEnd = 200;
    std::int64_t sumStart = 1000, sumEnd = 1100;
    std::int64_t clockStart = 1000, clockEnd = 1100;  // user to steal
};

struct WINDOW {
    const char* what;
    std::vector<CPU_CASE> cpus;                 // CPUs 0 to 3
    std::vector<std::int64_t> residencyEnd[2];  // per cluster; start is {50, 60}
    std::vector<int> stepsEnd[2];               // per cluster; start is {300000, 600000}
    // How far each snapshot got, counted in CPUs from 0: first the online files read, then the
    // tick lines. {4, 1} means that all four online states were read but only CPU 0's ticks.
    SNAPSHOT_READ startRead{4, 4}, endRead{4, 4};
    const char* printed;
};

void fill(const WINDOW& w) {
    reset_run_state();
    cpuNum = 4;
    CPU_CLASS_NUM = 2;
    cpuClass[0] = 0;
    cpuClass[1] = 2;
    cpuClass[2] = 4;
    for (int cpu = 0; cpu < 4; ++cpu) {
        const CPU_CASE& c = w.cpus[cpu];
        CPU_INFO& start = cpu_info_start[cpu];
        CPU_INFO& end = cpu_info_end[cpu];
        start.ifOnline = c.onlineStart;
        end.ifOnline = c.onlineEnd;
        start.cpuIdle = c.idleStart;
        end.cpuIdle = c.idleEnd;
        start.SumState = c.sumStart;
        end.SumState = c.sumEnd;
        start.clockTicks = c.clockStart;
        end.clockTicks = c.clockEnd;
        const int cluster = cpu / 2;
        start.freqNum = 2;
        start.freq[0] = 300000;
        start.freq[1] = 600000;
        start.loading[0] = 50;
        start.loading[1] = 60;
        const std::vector<int>& steps = w.stepsEnd[cluster];
        const std::vector<std::int64_t>& residency = w.residencyEnd[cluster];
        end.freqNum = static_cast<int>(steps.size());
        for (std::size_t k = 0; k < steps.size(); ++k) {
            end.freq[k] = steps[k];
            end.loading[k] = residency[k];
        }
    }
}

constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();

// The same list that fill() writes at the start, so residencies can be compared step by step; with
// grown they go from 50 to 70 and from 60 to 90.
const std::vector<int> sameSteps{300000, 600000};
const std::vector<std::int64_t> grown{70, 90};

TEST(WindowChecks, FlagsWhatBothSnapshotsReadInAFixedOrder) {
    const CPU_CASE ok{};
    CPU_CASE unplugged = ok;
    unplugged.onlineEnd = 0;
    CPU_CASE idleBack = ok;
    idleBack.idleEnd = 99;
    CPU_CASE sumBack = ok;
    sumBack.sumEnd = 999;
    CPU_CASE pluggedIn = ok;
    pluggedIn.onlineStart = 0;
    pluggedIn.idleStart = pluggedIn.sumStart = 0;
    CPU_CASE unpluggedBack = unplugged;  // offline at the end: no line read, no tick check
    unpluggedBack.idleEnd = 0;
    unpluggedBack.sumEnd = 0;
    // Compared as read: a wrapped difference of these would look positive.
    // 100 ticks of time for the others: 93 is within a twentieth and two
    // ticks of them, 60 is not.
    CPU_CASE awayForAWhile = ok;
    awayForAWhile.clockEnd = 1060;
    CPU_CASE barelyShort = ok;
    barelyShort.clockEnd = 1093;
    CPU_CASE wrapsAround = ok;
    wrapsAround.sumStart = i64max;
    wrapsAround.sumEnd = i64min;

    const WINDOW cases[] = {
        {"a quiet window", {ok, ok, ok, ok}, {grown, grown}, {sameSteps, sameSteps}, {4, 4}, {4, 4}, ""},
        {"equal counters are not going back",
         {ok, ok, ok, ok},
         {{50, 60}, {50, 60}},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 4},
         ""},
        {"every kind at once, in order",
         {idleBack, unplugged, ok, sumBack},
         {{49, 90}, {70, 59}},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 4},
         "Warning: cpu1 went offline during the window\n"
         "Warning: cpu0 ticks went back during the window\n"
         "Warning: cpu3 ticks went back during the window\n"
         "Warning: policy0 residency went back during the window\n"
         "Warning: policy2 residency went back during the window\n"},
        {"a CPU that came online, after those that went offline",
         {ok, pluggedIn, unplugged, ok},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 4},
         "Warning: cpu2 went offline during the window\n"
         "Warning: cpu1 came online during the window\n"},
        {"time short of the others': offline for part of the window",
         {ok, awayForAWhile, ok, barelyShort},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 4},
         "Warning: cpu1 was offline for part of the window\n"},
        {"a lone CPU online at both ends has none to compare with",
         {awayForAWhile, pluggedIn, unplugged, pluggedIn},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 4},
         "Warning: cpu2 went offline during the window\n"
         "Warning: cpu1 came online during the window\n"
         "Warning: cpu3 came online during the window\n"},
        {"no CPU online at both snapshots",
         {pluggedIn, unplugged, pluggedIn, unplugged},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 4},
         "Warning: cpu1 went offline during the window\n"
         "Warning: cpu3 went offline during the window\n"
         "Warning: cpu0 came online during the window\n"
         "Warning: cpu2 came online during the window\n"
         "Warning: no CPU was online at both snapshots\n"},
        {"an unplugged CPU's zero end ticks are not going back",
         {ok, ok, unpluggedBack, ok},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 4},
         "Warning: cpu2 went offline during the window\n"},
        {"signed comparison, not wrapped differences",
         {ok, ok, ok, wrapsAround},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 4},
         "Warning: cpu3 ticks went back during the window\n"},
        // The second snapshot ended in phase 1: no online state was read.
        {"end snapshot failed before the online files",
         {ok, unplugged, ok, ok},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {0, 0, "Error: Cannot get cpu time_in_state information\n"},
         ""},
        // It ended in phase 2 at CPU 2: CPU 1's state was read, CPU 3's not.
        {"end snapshot failed at CPU 2's online file",
         {ok, unplugged, ok, unplugged},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {2, 0, "cpuInfo does not exist"},
         "Warning: cpu1 went offline during the window\n"},
        // It ended in phase 3 at CPU 1's line: only CPU 0's ticks were read.
        {"end snapshot failed at CPU 1's ticks",
         {idleBack, idleBack, idleBack, ok},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 4},
         {4, 1, "cpu's idletime information not exist"},
         "Warning: cpu0 ticks went back during the window\n"},
        {"start snapshot failed at CPU 2's ticks",
         {ok, idleBack, idleBack, ok},
         {grown, grown},
         {sameSteps, sameSteps},
         {4, 2, "cpu's idletime information not exist"},
         {4, 4},
         "Warning: cpu1 ticks went back during the window\n"},
        // A changed list is the analysis' failure, not a residency warning.
        {"changed step list", {ok, ok, ok, ok}, {{10}, {10, 20}}, {{300000}, {300000, 700000}}, {4, 4}, {4, 4}, ""},
        {"a cluster with no steps at the end", {ok, ok, ok, ok}, {{}, grown}, {{}, sameSteps}, {4, 4}, {4, 4}, ""},
    };
    for (const WINDOW& w : cases) {
        fill(w);
        int lines = -1;
        const std::string printed = captured_stdout(
            [&] { lines = check_window_counters(cpu_info_start, w.startRead, cpu_info_end, w.endRead); });
        EXPECT_EQ(printed, w.printed) << w.what;
        const std::string expected = w.printed;
        const int expectedLines = static_cast<int>(std::count(expected.begin(), expected.end(), '\n'));
        EXPECT_EQ(lines, expectedLines) << w.what;
        EXPECT_EQ(countersWarned, expectedLines > 0) << w.what;
    }
}

// The common denominator's CPU is the highest-numbered one online at both
// snapshots with its line read at both.
TEST(WindowChecks, PicksTheHighestCpuOnlineAtBothSnapshots) {
    const CPU_CASE ok{};
    CPU_CASE unplugged = ok;
    unplugged.onlineEnd = 0;
    CPU_CASE pluggedIn = ok;
    pluggedIn.onlineStart = 0;
    struct PICK {
        const char* what;
        std::vector<CPU_CASE> cpus;
        SNAPSHOT_READ endRead;
        std::int32_t cpu;
    };
    const PICK cases[] = {
        {"every CPU online: the last", {ok, ok, ok, ok}, {4, 4}, 3},
        {"the last came online", {ok, ok, ok, pluggedIn}, {4, 4}, 2},
        {"the last cluster parked or going offline", {ok, ok, unplugged, unplugged}, {4, 4}, 1},
        {"the end read ticks only up to CPU 2", {ok, ok, ok, ok}, {4, 2, "cpu's idletime information not exist"}, 1},
        {"none", {pluggedIn, unplugged, pluggedIn, unplugged}, {4, 4}, denominatorNone},
    };
    for (const PICK& p : cases) {
        fill({p.what, p.cpus, {grown, grown}, {sameSteps, sameSteps}, {4, 4}, p.endRead, ""});
        captured_stdout([&] { check_window_counters(cpu_info_start, SNAPSHOT_READ{4, 4}, cpu_info_end, p.endRead); });
        EXPECT_EQ(denominatorCpu, p.cpu) << p.what;
    }
}

// A policy parked at one end or both is named, and is not a warning.
TEST(WindowChecks, NamesAnInactivePolicyWithoutWarning) {
    const CPU_CASE ok{};
    CPU_CASE unplugged = ok;
    unplugged.onlineEnd = 0;
    CPU_CASE parked = ok;
    parked.onlineStart = parked.onlineEnd = 0;
    fill({"cluster 2 parked", {ok, ok, parked, parked}, {grown, {}}, {sameSteps, {}}, {4, 4}, {4, 4}, ""});
    cpu_info_start[2].policyInactive = cpu_info_start[3].policyInactive = 1;
    cpu_info_end[2].policyInactive = cpu_info_end[3].policyInactive = 1;
    int lines = -1;
    std::string printed = captured_stdout([&] {
        lines = check_window_counters(cpu_info_start, SNAPSHOT_READ{4, 4}, cpu_info_end, SNAPSHOT_READ{4, 4});
    });
    EXPECT_EQ(printed, "Note: policy2 was inactive at both ends of the window (all its CPUs offline)\n");
    EXPECT_EQ(lines, 0);
    EXPECT_FALSE(countersWarned);
    EXPECT_EQ(denominatorCpu, 1);

    fill({"cluster 2 parked at the end",
          {ok, ok, unplugged, unplugged},
          {grown, {}},
          {sameSteps, {}},
          {4, 4},
          {4, 4},
          ""});
    cpu_info_end[2].policyInactive = cpu_info_end[3].policyInactive = 1;
    printed = captured_stdout([&] {
        lines = check_window_counters(cpu_info_start, SNAPSHOT_READ{4, 4}, cpu_info_end, SNAPSHOT_READ{4, 4});
    });
    EXPECT_EQ(printed,
              "Warning: cpu2 went offline during the window\n"
              "Warning: cpu3 went offline during the window\n"
              "Note: policy2 was inactive at the end of the window (all its CPUs offline)\n");
    EXPECT_EQ(lines, 2);
}

}  // namespace

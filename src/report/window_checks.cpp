#include "report/window_checks.h"

#include <cstdio>

namespace {

// A CPU the core control or hotplug took down while the tool slept: the
// kernel lists no /proc/stat line for it at the end, so its differences are
// the counters as read at the start, negated, and its row shows its idle share
// since boot rather than the window's.
int went_offline(const CPU_INFO_ARRAY& start, const CPU_INFO_ARRAY& end, const SNAPSHOT_READ& endRead) {
    int lines = 0;
    for (int cpu = 0; cpu < cpuNum && cpu < endRead.onlineRead; ++cpu) {
        if (start[cpu].ifOnline != 0 && end[cpu].ifOnline == 0) {
            std::printf("Warning: cpu%d went offline during the window\n", cpu);
            ++lines;
        }
    }
    return lines;
}

// The kernel's tick counters only grow while a CPU stays online. Values are
// compared as read, not as wrapped differences, so a counter that was reset
// or corrupted shows whatever its size.
int ticks_went_back(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                    const SNAPSHOT_READ& endRead) {
    int lines = 0;
    for (int cpu = 0; cpu < cpuNum && cpu < startRead.ticksRead && cpu < endRead.ticksRead; ++cpu) {
        const CPU_INFO& before = start[cpu];
        const CPU_INFO& after = end[cpu];
        if (before.ifOnline == 0 || after.ifOnline == 0) {
            continue;  // no line was read for it in one of the snapshots
        }
        if (after.cpuIdle < before.cpuIdle || after.SumState < before.SumState) {
            std::printf("Warning: cpu%d ticks went back during the window\n", cpu);
            ++lines;
        }
    }
    return lines;
}

bool same_steps(const CPU_INFO& a, const CPU_INFO& b) {
    if (a.freqNum != b.freqNum) {
        return false;
    }
    for (int k = 0; k < a.freqNum; ++k) {
        if (a.freq[k] != b.freq[k]) {
            return false;
        }
    }
    return true;
}

// time_in_state is cumulative; it goes back when someone writes stats/reset
// or a driver rebuilds its table during the window. A changed list is the
// analysis' own failure ("Test fail!"), so only unchanged lists are compared.
int residency_went_back(const CPU_INFO_ARRAY& start, const CPU_INFO_ARRAY& end) {
    int lines = 0;
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int first = cpuClass[c];
        const CPU_INFO& before = start[first];
        const CPU_INFO& after = end[first];
        if (!same_steps(before, after)) {
            continue;
        }
        for (int k = 0; k < before.freqNum; ++k) {
            if (after.loading[k] < before.loading[k]) {
                std::printf("Warning: policy%d residency went back during the window\n", first);
                ++lines;
                break;
            }
        }
    }
    return lines;
}

}  // namespace

int check_window_counters(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                          const SNAPSHOT_READ& endRead) {
    int lines = went_offline(start, end, endRead);
    lines += ticks_went_back(start, startRead, end, endRead);
    lines += residency_went_back(start, end);
    if (lines > 0) {
        countersWarned = true;
    }
    return lines;
}

#include "report/window_checks.h"

#include <cstdio>

namespace {

// Online at a snapshot: the online state was read as online and the CPU's
// /proc/stat line was read. Only such a CPU's ticks and residency belong to
// that moment.
bool online_at(const CPU_INFO_ARRAY& snapshot, const SNAPSHOT_READ& read, int cpu) {
    return cpu < read.ticksRead && snapshot[cpu].ifOnline != 0;
}

bool online_at_both(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                    const SNAPSHOT_READ& endRead, int cpu) {
    return online_at(start, startRead, cpu) && online_at(end, endRead, cpu);
}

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

// A CPU brought up while the tool slept has no line at the start, so the
// window counts it as offline and its row says unplugged, although it ran
// for part of the window.
int came_online(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                const SNAPSHOT_READ& endRead) {
    int lines = 0;
    for (int cpu = 0; cpu < cpuNum && cpu < startRead.onlineRead && cpu < endRead.onlineRead; ++cpu) {
        if (start[cpu].ifOnline == 0 && end[cpu].ifOnline != 0) {
            std::printf("Warning: cpu%d came online during the window\n", cpu);
            ++lines;
        }
    }
    return lines;
}

bool ticks_back(const CPU_INFO& before, const CPU_INFO& after) {
    return after.cpuIdle < before.cpuIdle || after.SumState < before.SumState;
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
        if (ticks_back(before, after)) {
            std::printf("Warning: cpu%d ticks went back during the window\n", cpu);
            ++lines;
        }
    }
    return lines;
}

// A CPU that went offline and came back between the snapshots is online at
// both, and nothing in its online file tells. But the kernel accounts a CPU's
// time in /proc/stat only while it is online: user to steal share out every
// tick of an online CPU (guest time is inside user and nice), so over one
// window every CPU online throughout grows by the same number of ticks, to
// within a tick or two of where the reads fell. A CPU that grew by clearly
// less was away for the rest: by more than a twentieth of the largest growth
// and two ticks. A shorter stay offline, or a machine with no second CPU
// online at both ends to compare with, cannot be told apart.
int offline_for_part(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                     const SNAPSHOT_READ& endRead) {
    // The CPUs whose growth can be compared: online at both ends, their
    // ticks gone forward. -1 for the others.
    const auto grew = [&](int cpu) -> std::int64_t {
        if (!online_at_both(start, startRead, end, endRead, cpu) || ticks_back(start[cpu], end[cpu]) ||
            end[cpu].clockTicks < start[cpu].clockTicks) {
            return -1;
        }
        return end[cpu].clockTicks - start[cpu].clockTicks;
    };
    std::int64_t longest = 0;
    int compared = 0;
    for (int cpu = 0; cpu < cpuNum; ++cpu) {
        const std::int64_t ticks = grew(cpu);
        if (ticks >= 0) {
            longest = ticks > longest ? ticks : longest;
            ++compared;
        }
    }
    if (compared < 2) {
        return 0;
    }
    const std::int64_t allowed = longest / 20 + 2;
    int lines = 0;
    for (int cpu = 0; cpu < cpuNum; ++cpu) {
        const std::int64_t ticks = grew(cpu);
        if (ticks >= 0 && longest - ticks > allowed) {
            std::printf("Warning: cpu%d was offline for part of the window\n", cpu);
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

// The common denominator's CPU: the highest-numbered one online at both
// snapshots, which on every run where the last CPU stays online is the last
// CPU. With none, the denominator is 0 and every residency figure reads 0.
int pick_denominator(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                     const SNAPSHOT_READ& endRead) {
    for (int cpu = cpuNum - 1; cpu >= 0; --cpu) {
        if (online_at_both(start, startRead, end, endRead, cpu)) {
            denominatorCpu = cpu;
            return 0;
        }
    }
    denominatorCpu = denominatorNone;
    // A snapshot that ended on its failure message has said why nothing was
    // read; the status already tells.
    if (cpuNum <= 0 || startRead.message != nullptr || endRead.message != nullptr) {
        return 0;
    }
    std::printf("Warning: no CPU was online at both snapshots\n");
    return 1;
}

// A parked policy is no fault of the window: its CPUs are offline there, and
// a change of state shows in the CPUs' own warnings.
void inactive_policies(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                       const SNAPSHOT_READ& endRead) {
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int first = cpuClass[c];
        // Only a snapshot whose residency phase got to the policy says
        // anything about it; one that passed it also read the online states.
        const bool atStart = startRead.onlineRead > 0 && start[first].policyInactive != 0;
        const bool atEnd = endRead.onlineRead > 0 && end[first].policyInactive != 0;
        if (atStart || atEnd) {
            std::printf("Note: policy%d was inactive at %s of the window (all its CPUs offline)\n", first,
                        atStart && atEnd ? "both ends"
                        : atStart        ? "the start"
                                         : "the end");
        }
    }
}

}  // namespace

int check_window_counters(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                          const SNAPSHOT_READ& endRead) {
    int lines = went_offline(start, end, endRead);
    lines += came_online(start, startRead, end, endRead);
    lines += offline_for_part(start, startRead, end, endRead);
    lines += ticks_went_back(start, startRead, end, endRead);
    lines += residency_went_back(start, end);
    lines += pick_denominator(start, startRead, end, endRead);
    inactive_policies(start, startRead, end, endRead);
    if (lines > 0) {
        countersWarned = true;
    }
    return lines;
}

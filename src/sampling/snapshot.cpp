#include "sampling/snapshot.h"

#include <array>
#include <cstdio>

#include "model/counter_math.h"
#include "model/kernel_files.h"
#include "parsers/parsers.h"
#include "sampling/window_clock.h"
#include "sections/delivered/delivered.h"
#include "sections/sections.h"

namespace {

// The descriptors of the files every snapshot reads: time_in_state by
// cluster ordinal, online by CPU, and /proc/stat.
std::array<KEPT_FILE, clusterCapacity> keptResidency{};
std::array<KEPT_FILE, cpuCapacity> keptOnline{};
KEPT_FILE keptStat{};

// Prints a failure message and marks the run, whose exit status then tells
// that the report rests on an incomplete snapshot.
bool fail(const char* message) {
    std::printf("%s", message);
    snapshotRead.message = message;
    snapshotFailed = true;
    return false;
}

// Phase 1. One time_in_state per cluster, read from the policy named after
// the cluster's first CPU; every CPU of the cluster shares its list.
bool read_residency(CPU_INFO_ARRAY& cpuInfo) {
    PathBuffer path{};
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int first = cpuClass[c];
        const int next = cpuClass[c + 1];
        const FILE_TEXT text = read_kept_file(keptResidency[c], path, sysfsReadCap,
                                              [first](PathBuffer& p) { return time_in_state_path(p, first); });
        CPU_INFO& record = cpuInfo[first];
        if (!text.opened && !text.exists && deliveredWanted) {
            // No residency table at all for this policy (cppc_cpufreq has no
            // frequency table; a kernel without CONFIG_CPU_FREQ_STAT lists
            // none): with --delivered the window is still measured, its
            // frequency coming from the counters instead.
            record.policyInactive = 0;
            record.freqNum = 0;
            for (int cpu = first + 1; cpu < next; ++cpu) {
                cpuInfo[cpu] = record;
            }
            continue;
        }
        if (!text.opened) {
            return fail("Error: Cannot get cpu time_in_state information\n");
        }
        // A parked policy has no list to give at this moment; its CPUs are
        // offline, and the analysis compares no list of it.
        record.policyInactive = policy_inactive(text) ? 1 : 0;
        record.freqNum = record.policyInactive != 0 ? 0 : parse_time_in_state(text.data, text.size, record);
        for (int cpu = first + 1; cpu < next; ++cpu) {
            cpuInfo[cpu] = record;
        }
    }
    return true;
}

// Phase 2. cpuN/online holds 0 or 1. CPUs the kernel cannot take offline
// (often cpu0) have no online file and count as online; a CPU that is
// possible but not present has no cpuN directory at all and is offline.
bool read_online(CPU_INFO_ARRAY& cpuInfo) {
    PathBuffer path{};
    for (int cpu = 0; cpu < cpuNum; ++cpu) {
        CPU_INFO& record = cpuInfo[cpu];
        const FILE_TEXT text = read_kept_file(keptOnline[cpu], path, sysfsReadCap,
                                              [cpu](PathBuffer& p) { return cpu_online_path(p, cpu); });
        if (!text.opened && !text.exists) {
            record.ifOnline = cpu_dir_path(path, cpu) && path_exists(path) ? 1 : 0;
            snapshotRead.onlineRead = cpu + 1;
            continue;
        }
        if (!text.opened) {
            // The one failure without a message (and so without a mark):
            // the file exists but would not open.
            return false;
        }
        if (!parse_online(text.data, text.size, record.ifOnline)) {
            return fail("cpuInfo does not exist");
        }
        snapshotRead.onlineRead = cpu + 1;
    }
    return true;
}

// Phase 3. /proc/stat starts with the all-CPU line, then one line per online
// CPU in ascending order; offline CPUs are simply missing, so lines are
// matched to CPUs by position, using the online states of phase 2.
bool read_ticks(CPU_INFO_ARRAY& cpuInfo) {
    PathBuffer path{};
    const FILE_TEXT text =
        read_kept_file(keptStat, path, procStatReadCap, [](PathBuffer& p) { return proc_stat_path(p); });
    if (!text.opened) {
        return fail("Warning: Cannot get cpu's idletime information\n");
    }
    TEXT_CURSOR cursor{text.data, text.data + text.size};
    if (cpuNum < 0) {
        return true;
    }
    // The all-CPU totals come first; they feed nothing, reading them moves past them.
    if (scan_stat_line(cursor, procStat[0], statTotalsLine) == STAT_LINE::failed) {
        return fail("cpu's idletime information not exist");
    }
    for (int i = 1; i <= cpuNum; ++i) {
        CPU_INFO& record = cpuInfo[i - 1];
        if (record.ifOnline != 0) {
            PROC_STAT& row = procStat[i];
            if (scan_stat_line(cursor, row, i - 1) == STAT_LINE::failed) {
                return fail("cpu's idletime information not exist");
            }
            const std::int64_t sum = stat_line_total(row);
            row.sumState = sum;
            record.cpuIdle = row.idle;
            record.SumState = sum;
            record.clockTicks = wrap_add(wrap_add(wrap_add(row.user, row.nice), wrap_add(row.system, row.idle)),
                                         wrap_add(wrap_add(row.iowait, row.irq), wrap_add(row.softirq, row.steal)));
        }
        snapshotRead.ticksRead = i;
    }
    return true;
}

}  // namespace

void get_cpu_info(CPU_INFO_ARRAY& cpuInfo) {
    snapshotRead = SNAPSHOT_READ{};
    const int slot = any_section_wanted() ? snapshot_slot(cpuInfo) : noSnapshotSlot;
    if (slot != noSnapshotSlot) {
        snapshotTakenAt[static_cast<std::size_t>(slot)] = monotonic_now();
    }
    // The phases run in order and the first failure ends the snapshot: the
    // tick lines can only be matched once every online state is known.
    if (read_residency(cpuInfo) && read_online(cpuInfo)) {
        read_ticks(cpuInfo);
    }
    // The wanted sections, after the phases whether or not they completed.
    if (slot != noSnapshotSlot) {
        read_sections(cpuInfo, slot);
    }
}

// The program-wide records through which the stages of one run pass data.
//
// Every array here is fixed in size, zero-filled at program start and lives
// until the process ends: discovery fills the CPU count and the cluster table,
// the two snapshots fill their arrays, the analysis fills the difference and
// percentage arrays, and the report reads all of them. Fields that no stage
// writes keep their zero, and the stages rely on that (an offline CPU's
// percentage record stays zero, so the report shows it as unplugged).
#pragma once

#include <array>
#include <cstdint>

// Arm servers ship with up to 192 CPUs, often one cpufreq policy per CPU, and
// the kernel's NR_CPUS on arm64 defaults far higher; 1024 covers every real
// machine with room to spare while keeping all storage static.
inline constexpr int cpuCapacity = 1024;
// A cluster is a cpufreq policy named after its first CPU, so there can never
// be more clusters than CPUs; one slot more holds the sentinel.
inline constexpr int clusterCapacity = cpuCapacity;
// Frequency steps kept per cluster; the rest of a longer list is ignored.
inline constexpr int stepCapacity = 50;
// The built-in coefficient tables cover 8 clusters of 30 steps each.
inline constexpr int ratioRows = 8;
inline constexpr int ratioColumns = 30;

// One CPU's values in a snapshot, or their change over the window in the
// difference array.
struct CPU_INFO {
    std::int32_t ifOnline;                           // nonzero: online (difference: as at the first snapshot)
    std::int64_t cpuIdle;                            // idle ticks from /proc/stat
    std::int32_t freqNum;                            // valid entries in freq and loading, 0..stepCapacity
    std::array<std::int32_t, stepCapacity> freq;     // kHz, kernel's order
    std::array<std::int64_t, stepCapacity> loading;  // time_in_state units
    std::int64_t SumState;                           // sum of the ten /proc/stat columns
    // Not of the report's arithmetic, but for the checks of the window:
    std::int32_t policyInactive;  // nonzero: the policy's files answered EBUSY, none of its CPUs online
    std::int64_t clockTicks;      // the eight columns that share out the CPU's time, user to steal
                                  // (guest and guest_nice are counted in user and nice already)
};

// One CPU's percentages over the window.
struct RESULT_PRINTF {
    std::int32_t ifOnline;
    double onlinePercent;                          // busy: 100 - idlePercent
    double idlePercent;                            // idle ticks * 100 / total ticks
    std::array<double, stepCapacity> freqPercent;  // residency against the common denominator
};

// One parsed cpu line of /proc/stat.
struct PROC_STAT {
    char cpuName[10];
    std::int64_t user;
    std::int64_t nice;
    std::int64_t system;
    std::int64_t idle;
    std::int64_t iowait;
    std::int64_t irq;
    std::int64_t softirq;
    std::int64_t steal;
    std::int64_t guest;
    std::int64_t guest_nice;
    std::int64_t sumState;
};

// Row = cluster ordinal (slot in cpuClass), column = frequency step index.
using POWER_RATIO = std::array<std::array<double, ratioColumns>, ratioRows>;

// The table in force at program start and for every unrecognised chip: all
// power figures come out 0.00.
inline constexpr POWER_RATIO powerRatioOther{};

// The coefficient of cluster ordinal c at step m: 0 past the table's 8
// clusters and 30 steps.
constexpr double power_coefficient(const POWER_RATIO& table, int c, int m) {
    return c >= 0 && c < ratioRows && m >= 0 && m < ratioColumns ? table[c][m] : 0.0;
}

using CPU_INFO_ARRAY = std::array<CPU_INFO, cpuCapacity>;
using RESULT_PRINTF_ARRAY = std::array<RESULT_PRINTF, cpuCapacity>;

extern CPU_INFO_ARRAY cpu_info_start;
extern CPU_INFO_ARRAY cpu_info_end;
extern CPU_INFO_ARRAY cpu_result_info;
extern RESULT_PRINTF_ARRAY cpu_result_print;

// Row 0 takes the all-CPU line, row i the line of CPU i - 1. Shared by both
// snapshots, so a counter the second snapshot does not read keeps the first's.
extern std::array<PROC_STAT, cpuCapacity + 1> procStat;

// Configured CPUs, online or not, capped at cpuCapacity.
extern std::int32_t cpuNum;
// Slots 0..CPU_CLASS_NUM-1: first CPU of each cluster, ascending; slot
// CPU_CLASS_NUM: the sentinel cpuNum. Cluster c covers cpuClass[c] up to
// cpuClass[c+1] - 1.
extern std::array<std::int32_t, clusterCapacity + 1> cpuClass;
extern std::int32_t CPU_CLASS_NUM;

// The active coefficient table; never null.
extern const POWER_RATIO* powerRatio;

// How far one snapshot got. The checks of the window trust a counter only
// where both snapshots actually read it.
struct SNAPSHOT_READ {
    std::int32_t onlineRead;        // CPUs 0..onlineRead-1 had their online state read
    std::int32_t ticksRead;         // CPUs 0..ticksRead-1 were passed by the /proc/stat scan,
                                    // each online one with its line read
    const char* message = nullptr;  // the failure message the snapshot printed, as printed; nullptr: none
};

// What the latest get_cpu_info got to, and the run's copies for the
// snapshots before and after the window.
extern SNAPSHOT_READ snapshotRead;
extern SNAPSHOT_READ snapshotReadStart;
extern SNAPSHOT_READ snapshotReadEnd;

// The CPU whose counters give the common denominator of every residency
// percentage: the highest-numbered CPU online at both snapshots, as the
// checks of the window find it. denominatorFromLast, the start value, takes
// the highest-numbered CPU whatever its state; denominatorNone: no CPU was
// online at both snapshots, and the denominator is 0.
inline constexpr std::int32_t denominatorFromLast = -1;
inline constexpr std::int32_t denominatorNone = -2;
extern std::int32_t denominatorCpu;

// Run state.
extern int testTime;         // the window in seconds
extern bool snapshotFailed;  // a snapshot ended on a failure message; the exit status shows it
extern bool countersWarned;  // a warning said the figures rest on counters that cannot be trusted

// What identification and discovery printed to standard output before the
// first snapshot, so that a series of windows can print it again at the head
// of each window's block.
struct RUN_HEAD {
    const char* identification;  // the identification's line, without its line end; nullptr: none
    bool cpusCapped;             // "Warning: only the first 1024 CPUs are measured"
    bool noPolicy;               // "Warning: no cpufreq policy found"
};
extern RUN_HEAD runHead;

// ---- The optional sections' side of a snapshot --------------------------
//
// The sections (sections/) keep what they read per snapshot slot: slot 0 goes
// with cpu_info_start, slot 1 with cpu_info_end. A series lets the two
// arrays take turns, and each slot's data goes with its array.
inline constexpr int snapshotSlots = 2;
inline constexpr int noSnapshotSlot = -1;

// 0 for cpu_info_start, 1 for cpu_info_end, noSnapshotSlot for any other
// array.
int snapshot_slot(const CPU_INFO_ARRAY& snapshot);

// When each slot's snapshot began, on the window clock (CLOCK_MONOTONIC, in
// nanoseconds): taken only when a section is wanted, for the window that
// the sections' shares and rates are taken against.
extern std::array<std::int64_t, snapshotSlots> snapshotTakenAt;

// Every record above back to its program-start value, and every kept
// descriptor closed (model/kernel_files.h); reset_run_state, in
// sections/sections.h, resets these and every section's. A record added
// here must be added to it too.
void reset_model_records();

// --delivered: the frequency each CPU delivered over the window, from the
// hardware's own counters, beside the frequency its residency implies.
//
// Three sources, each read at both snapshots:
// - the ACPI CPPC feedback counters, cpuN/acpi_cppc/feedback_ctrs, with the
//   performance scale beside them (reference_perf, nominal_perf,
//   nominal_freq, lowest_perf, lowest_freq, highest_perf, wraparound_time):
//   the one window figure, per CPU;
// - policyN/cpuinfo_avg_freq, the activity monitors' average over the last
//   few ticks: a recent sample at each end, never the window's figure;
// - policyN/scaling_cur_freq, instantaneous at each end.
// Nothing of it is read without the option.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "model/records.h"
#include "sections/section.h"

// How one file read at one snapshot.
enum class READ_STATE : std::uint8_t {
    notRead,  // not asked for: the CPU was offline, or the run never got there
    absent,   // the file is not there
    read,     // its value is held
    failed,   // it is there but would not open, its read failed, or its text holds no value
    again,    // the read answered EAGAIN: cpuinfo_avg_freq of a CPU that has been idle
    busy,     // the read answered EBUSY: a parked policy, none of its CPUs online
};

// One CPU's CPPC registers at one snapshot. The performance values are on
// the firmware's abstract scale, the frequencies in MHz; -1: not read.
struct CPPC_READING {
    std::int32_t ifOnline;  // the snapshot's online state of the CPU
    READ_STATE counters;    // feedback_ctrs
    std::uint64_t reference;
    std::uint64_t delivered;
    std::int64_t referencePerf;
    std::int64_t wraparoundTime;  // seconds; the kernel shows 2^64 - 1 (read as 2^63 - 1) when they never wrap
    std::int64_t highestPerf;
    std::int64_t nominalPerf;
    std::int64_t lowestPerf;
    std::int64_t nominalFreq;
    std::int64_t lowestFreq;
};

// One cpufreq policy's frequency readings at one snapshot, in kHz.
struct POLICY_READING {
    READ_STATE avgState;  // cpuinfo_avg_freq
    std::int64_t avgFreq;
    READ_STATE curState;  // scaling_cur_freq
    std::int64_t curFreq;
};

// What one snapshot holds for the section: CPUs by number, policies by
// cluster ordinal.
struct DELIVERED_SLOT {
    std::array<CPPC_READING, cpuCapacity> cpu;
    std::array<POLICY_READING, clusterCapacity> policy;
};

// The section's data of each snapshot slot (deliveredSlots[snapshot_slot(
// array)]); a series lets the two take turns, as it does the arrays.
extern std::array<DELIVERED_SLOT, snapshotSlots> deliveredSlots;

// Set from --delivered. With it, a policy that has no stats/time_in_state
// at all (cppc_cpufreq has no frequency table, and a kernel without
// CONFIG_CPU_FREQ_STAT lists none) is measured without residency instead of
// ending the snapshot.
extern bool deliveredWanted;

// Every record above back to its program-start value.
void delivered_reset();

// Reads the section's files into slot, after the snapshot's own phases: the
// online states come from snapshot, as far as the snapshot read them.
void delivered_read(const CPU_INFO_ARRAY& snapshot, int slot);

// The section's text for the window between the snapshots startInfo and
// endInfo, whose section data are the slots start and end, window
// nanoseconds apart (see tolvarin(1) for its lines). Sets countersWarned
// when it warns; returns the number of warnings.
int delivered_print_slots(std::FILE* out, const DELIVERED_SLOT& start, const DELIVERED_SLOT& end,
                          const CPU_INFO_ARRAY& startInfo, const CPU_INFO_ARRAY& endInfo, std::int64_t window);

// The same for a window as the section list hands it over.
int delivered_print(std::FILE* out, const SECTION_WINDOW& window);

inline constexpr SECTION deliveredSection{
    "delivered",      "add the frequency each CPU delivered, from its counters",
    &deliveredWanted, delivered_reset,
    delivered_read,   delivered_print,
};

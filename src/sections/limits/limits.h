// --limits: each cpufreq policy's limits and governor at both ends of the
// window, its frequency changes per second, the caps that held and the
// steps they put out of reach.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "model/records.h"
#include "sections/section.h"

// Room for a governor's name: the kernel keeps it in CPUFREQ_NAME_LEN (16)
// bytes with the NUL.
inline constexpr int governorNameCapacity = 16;

// One cpufreq policy's limits in a snapshot, in kHz; -1: not read.
struct LIMITS_INFO {
    std::int64_t scalingMin;
    std::int64_t scalingMax;
    std::int64_t cpuinfoMin;
    std::int64_t cpuinfoMax;
    std::int64_t totalTrans;              // stats/total_trans, frequency changes since boot
    char governor[governorNameCapacity];  // scaling_governor; "" when not read
    bool inactive;                        // the policy had no online CPU: every file above answered EBUSY
};

using LIMITS_INFO_ARRAY = std::array<LIMITS_INFO, clusterCapacity>;  // by cluster ordinal

// The limits of each snapshot slot (limitsInfo[snapshot_slot(array)]).
extern std::array<LIMITS_INFO_ARRAY, snapshotSlots> limitsInfo;

// Set by --limits.
extern bool limitsWanted;

// The records above back to zero.
void limits_reset();

// Every cluster's policy files into limitsInfo[slot]; a policy whose
// time_in_state answered EBUSY in snapshot is marked inactive.
void limits_read(const CPU_INFO_ARRAY& snapshot, int slot);

// The column line under the heading: a limit's lines give its value at the
// start and at the end of the window, in kHz.
inline constexpr const char* limitsColumns = "policy\tlimit\tstart\tend\t(kHz)\n";

// "frequency limits: window S.mmms", the column line, then per policy the
// four limits and the governor at both ends, the transitions per second, the
// caps ("none" without one) and the steps of the cluster's table (of the
// window's second snapshot) out of reach for the whole window or for part of
// it. Ends with an empty line. Sets countersWarned when total_trans went
// back; returns the number of warnings.
int limits_print(std::FILE* out, const SECTION_WINDOW& window);

// Whether the section reports a cap on cluster c's policy over the window:
// one of its four limits changed, or scaling_max_freq stayed below
// cpuinfo_max_freq throughout (the "cap" lines other than "none"). For
// the sections that explain caps.
bool limits_capped(int c, const SECTION_WINDOW& window);

inline constexpr SECTION limitsSection{
    "limits",     "add the cpufreq limits, governors and transitions", &limitsWanted, limits_reset, limits_read,
    limits_print,
};

// The thermal section (--thermal): the thermal zones and cooling devices of
// /sys/class/thermal at both ends of the window, and what they did to the
// cpufreq policies. Its records are in thermal_records.h, its text is
// described in thermal_print.h.
#pragma once

#include <cstdio>

#include "model/records.h"
#include "sections/section.h"
#include "sections/thermal/thermal_records.h"

// Set by --thermal.
extern bool thermalWanted;

// Both slots empty, the flag off.
void thermal_reset();

// The class into thermalSlot[slot] (the slot that goes with snapshot).
void thermal_read(const CPU_INFO_ARRAY& snapshot, int slot);

// The section over the window; with --limits too, the cause of each cap
// the limits section reports. Sets countersWarned when it warns; returns
// the number of warnings.
int thermal_print(std::FILE* out, const SECTION_WINDOW& window);

inline constexpr SECTION thermalSection{
    "thermal", "add the thermal zones and cooling devices", &thermalWanted, thermal_reset, thermal_read, thermal_print,
};

// What --idle and --limits add to a snapshot: each listed CPU's cpuidle
// states and each cpufreq policy's limits, read after the snapshot's own
// three phases, whether or not those completed.
#pragma once

#include "model/records.h"

// The CLOCK_MONOTONIC time in nanoseconds, for WINDOW_EXTRA::takenAt: the
// window clock's reading.
std::int64_t monotonic_now();

// Test code only: the window clock, read once per snapshot that takes
// extras. nullptr (the start value) is CLOCK_MONOTONIC itself. The end-to-end
// fixtures run a build of the tool whose clock steps by whole seconds, so the
// shares against the window are the same in every run.
using WINDOW_CLOCK = std::int64_t (*)();
void set_window_clock(WINDOW_CLOCK clock);

// Reads into extra what idleWanted and limitsWanted ask for; nothing when
// neither is set. The online states come from cpuInfo, the snapshot the
// extras go with; the first call that reads idle states also fills idleHead.
void get_window_extra(const CPU_INFO_ARRAY& cpuInfo, WINDOW_EXTRA& extra);

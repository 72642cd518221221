// The sections that --idle and --limits add after the report's power_total.
#pragma once

#include <cstdio>

#include "model/records.h"

// The idle section: "idle states: window S.mmms, driver D, governor G", a
// column line, then for each CPU the report lists, in CPU order, one line per
// state (its share of the window, entries per second, and the shares of its
// entries that were too deep and too shallow) and a line comparing the sum of
// the state shares with /proc/stat's idle share (print: the report's
// percentage records). A CPU offline at both ends is "cpuN\tunplugged"; one
// whose online state or state list changed, or whose counters went back, gets
// a "Warning: " line. A kernel without cpuidle gives the one line "idle
// states: none, the kernel has no cpuidle driver". Ends with an empty line.
// Sets countersWarned when it warns; returns the number of warnings.
int print_idle_section(std::FILE* out, const WINDOW_EXTRA& start, const WINDOW_EXTRA& end, const RESULT_PRINTF* print);

// The column line under the limits heading: a limit's lines give its value
// at the start and at the end of the window, in kHz.
inline constexpr const char* limitsColumns = "policy\tlimit\tstart\tend\t(kHz)\n";

// The limits section: "frequency limits: window S.mmms", the column line,
// then per policy the
// four limits and the governor at both ends, the transitions per second, the
// caps ("none" without one) and the steps of the cluster's table (end: the
// snapshot after the window) out of reach for the whole window or for part of
// it. Ends with an empty line. Sets countersWarned when total_trans went
// back; returns the number of warnings.
int print_limits_section(std::FILE* out, const WINDOW_EXTRA& start, const WINDOW_EXTRA& end,
                         const CPU_INFO_ARRAY& endInfo);

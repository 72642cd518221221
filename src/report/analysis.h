#pragma once

#include <cstdint>

#include "model/records.h"

// The change of every CPU's counters over the window, end minus start.
// Returns 0, or -1 at the first CPU whose frequency list differs between the
// snapshots (a cpufreq table altered during the window); that CPU's record is
// then written as far as the comparison got and every later one stays zero.
// A policy parked (no online CPU) at either snapshot has no list to
// compare: its CPUs get the other end's steps, if it had them, with no time.
// Null arrays or no CPUs: 0, nothing done.
std::int32_t get_cpu_result(const CPU_INFO* cpuInfoStart, const CPU_INFO* cpuInfoEnd, CPU_INFO* cpuInfoResult);

// The percentages of every online CPU from the differences. The residency
// ones share one denominator, from the CPU that denominatorCpu names.
void get_cpu_print_info(const CPU_INFO* cpuInfoResult, RESULT_PRINTF* cpuPrint);

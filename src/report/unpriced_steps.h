#pragma once

#include <cstdio>

#include "model/records.h"

// The steps of each cluster that the active chip table has no coefficient
// for: the report prices them as 0, so its power figure for that cluster
// covers only part of the busy time. After the report and its sections, one
// line per such cluster goes to `err`:
//
//   tolvarin: policy4: steps 2016000 2208000 2400000 kHz have no power
//   coefficient; they hold 12.34% of the cluster's busy time, priced as 0
//
// (on one line; "step ... kHz has ...; it holds" for one step). The share
// is the busy time of the cluster's online CPUs at those steps against
// their busy time at every step, each CPU's busy share times its residency,
// as the power figure weighs them; 0.00% when the cluster had no busy time.
// Nothing is printed when the active table is not a recognised chip's (the
// all-zero table of an unrecognised chip, whose figures are all 0 by
// design). `report`, the stream the report went to, is flushed before the
// first line, so that the two streams keep their order in a log that takes
// both; errno is left as it was, for the write check of `report` that
// follows. Each line is formatted into a static buffer and written whole:
// nothing is allocated. Returns the number of lines.
int print_unpriced_steps(std::FILE* report, std::FILE* err, const CPU_INFO* cpuInfoResult,
                         const RESULT_PRINTF* cpuPrint);

#pragma once

#include "model/records.h"

// Checks the two snapshots for what makes the window's figures untrustworthy
// and prints one warning line for each finding, in this order:
//   "Warning: cpuK went offline during the window" for each CPU online at the
//   start whose online state the second snapshot read as offline;
//   "Warning: cpuK ticks went back during the window" for each CPU online in
//   both, whose /proc/stat line both read, with fewer idle or total ticks at
//   the end;
//   "Warning: policyF residency went back during the window" for each cluster
//   whose frequency list is the same in both, with less time at some step at
//   the end.
// Each group is in ascending CPU or policy order. Sets countersWarned when it
// prints anything; returns the number of lines printed.
int check_window_counters(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                          const SNAPSHOT_READ& endRead);

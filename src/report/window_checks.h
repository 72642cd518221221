#pragma once

#include "model/records.h"

// Checks the two snapshots for what makes the window's figures untrustworthy
// and prints one warning line for each finding, in this order:
//   "Warning: cpuK went offline during the window" for each CPU online at the
//   start whose online state the second snapshot read as offline;
//   "Warning: cpuK came online during the window" for each CPU offline at the
//   start and online at the end;
//   "Warning: cpuK was offline for part of the window" for each CPU online at
//   both whose /proc/stat time grew clearly less than another's;
//   "Warning: cpuK ticks went back during the window" for each CPU online in
//   both, whose /proc/stat line both read, with fewer idle or total ticks at
//   the end;
//   "Warning: policyF residency went back during the window" for each cluster
//   whose frequency list is the same in both, with less time at some step at
//   the end;
//   "Warning: no CPU was online at both snapshots" when none was and neither
//   snapshot ended on its own failure message.
// Each group is in ascending CPU or policy order. Sets denominatorCpu to the
// highest-numbered CPU online at both snapshots (denominatorNone: none), and
// countersWarned when it prints a warning; returns the number of warnings.
// Then, for each policy parked at either end, a line that is not a warning:
//   "Note: policyF was inactive at the start|the end|both ends of the window
//   (all its CPUs offline)".
int check_window_counters(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                          const SNAPSHOT_READ& endRead);

#pragma once

#include "model/records.h"

// Fills one snapshot array: each cluster's frequency steps and residency,
// each CPU's online state, and each online CPU's idle and total ticks. A
// failure prints its message (one kind is silent), sets snapshotFailed and
// snapshotRead.message to it when it does, leaves the array as far as it got and ends the snapshot.
void get_cpu_info(CPU_INFO_ARRAY& cpuInfo);

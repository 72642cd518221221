#pragma once

#include "run/window.h"

// -t N alone: one window of N seconds between two snapshots, "testing Ns"
// printed after the first. exitWriteError at once when standard output
// fails; else exitSnapshotFailed when a snapshot failed, a warning cast doubt
// on the counters or "Test fail!" was printed, and exitMeasured otherwise.
RUN_END measure_window();

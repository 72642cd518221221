#pragma once

#include <ctime>

#include "model/records.h"
#include "run/window.h"

// -t N -n COUNT: COUNT windows of N seconds back to back (0: until a signal
// ends the series). The snapshot that ends one window begins the next, read
// once: the two snapshot arrays take turns, so no time is lost between
// windows and nothing is copied. Window k ends at start + (k+1)·N on
// CLOCK_MONOTONIC, start being the end of the first snapshot, so a long
// series does not drift.
//
// Each window's block is what a single run of that window prints: the
// identification's and discovery's lines, the first snapshot's message,
// "testing Ns", the second snapshot's message, the warnings and the report.
// SIGINT, SIGTERM and SIGHUP (each unless the caller had it ignored) end the
// series: the window under way gets its second snapshot at once and its block
// says "cut short after S.mmms" after that snapshot's message.
//
// Returns 128 + the signal's number after an interrupted series; otherwise
// exitSnapshotFailed when any window would have given it in a single run, else
// exitMeasured; exitWriteError, at once, when standard output fails.
RUN_END measure_series(int windows, const timespec& length);

// The two snapshots of the window under way.
struct SERIES_WINDOW {
    CPU_INFO_ARRAY* start;  // read when the window began
    CPU_INFO_ARRAY* end;    // cleared, for the snapshot that ends it
    SNAPSHOT_READ startRead;
    SNAPSHOT_READ endRead;
};

// The steps of a series, for measure_series and for the benchmark of the
// window boundary.

// The first snapshot, into cpu_info_start; cpu_info_end is cleared for the
// second.
void begin_series(SERIES_WINDOW& window);

// A block's head: for every block after the first, the lines identification
// and discovery printed and the message of the snapshot the window began with
// (the first block's were printed when they happened); then "testing Ns".
void print_block_head(const SERIES_WINDOW& window, bool first);

// The snapshot that ends the window, then "cut short after S.mmms" when
// cutShort (with lasted, the nanoseconds the window lasted), then the
// warnings and the report. True when the window would have given
// exitSnapshotFailed in a single run.
bool end_window(SERIES_WINDOW& window, bool cutShort, long long lasted);

// The end becomes the next window's start, and what the next window fills
// (the other snapshot array, the differences and the percentages) is
// cleared, as a single run finds them.
void next_window(SERIES_WINDOW& window);

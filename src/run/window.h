#pragma once

#include "model/records.h"

// What the window modes (one window of -t, a series, a command's lifetime)
// share, below run.cpp, which only chooses the mode: the exit statuses, how
// a measurement ended, the check that standard output was written, and what
// follows a window's second snapshot.

// Exit statuses.
inline constexpr int exitMeasured = 0;        // the report was printed
inline constexpr int exitSnapshotFailed = 1;  // printed after a snapshot failure, "Test fail!" or a warning
                                              // that the counters cannot be trusted
inline constexpr int exitCommandLine = 2;     // the run ended at the command line
inline constexpr int exitHelp = 0;            // -h or --help: the usage text, as asked
inline constexpr int exitWriteError = 3;      // standard output could not be written
// With --exec the status is the command's, as time(1) gives it: its own exit
// status, 128 + N when signal N ended it, and these.
inline constexpr int exitToolFailed = 125;       // the tool's own failure: the report could not be written
inline constexpr int exitCommandNotRun = 126;    // the command was found but could not be run
inline constexpr int exitCommandNotFound = 127;  // no such command
inline constexpr int exitBySignal = 128;         // plus the signal's number

// How a measurement ended: its exit status, and whether everything it
// printed was written (false: the write error has been said, and status is
// the mode's write-error status).
struct RUN_END {
    int status;
    bool written;
};

// Flushes standard output and checks it for any write error since the start.
// On one, prints "tolvarin: write error: <reason>" to standard error and
// returns false.
bool stdout_written();

// What follows the second snapshot of a window (and what a mode prints
// after it): the warnings about the counters, the differences into
// cpu_result_info ("Test fail!" when a frequency list changed), the
// percentages into cpu_result_print, the report and its sections, then on
// standard error the clusters whose steps the chip's table leaves unpriced
// (print_unpriced_steps). True when a warning or
// "Test fail!" casts doubt on the window's figures. Clears errno before the
// report, for the write check that follows it.
bool print_window(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                  const SNAPSHOT_READ& endRead);

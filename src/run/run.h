#pragma once

// Exit statuses.
inline constexpr int exitMeasured = 0;        // the report was printed
inline constexpr int exitSnapshotFailed = 1;  // printed after a snapshot failure, "Test fail!" or a warning
                                              // that the counters cannot be trusted
inline constexpr int exitCommandLine = 2;     // the run ended at the command line
inline constexpr int exitHelp = 0;            // -h or --help: the usage text, as asked
inline constexpr int exitWriteError = 3;      // standard output could not be written

// Flushes standard output and checks it for any write error since the start.
// On one, prints "tolvarin: write error: <reason>" to standard error and
// returns false.
bool stdout_written();

// One whole run: command line, identification, discovery, two snapshots
// around the window, analysis and report. Returns the exit status.
int run_tolvarin(int argc, char** argv);

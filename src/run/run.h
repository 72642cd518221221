#pragma once

// Exit statuses.
inline constexpr int exitMeasured = 0;        // the report was printed
inline constexpr int exitSnapshotFailed = 1;  // printed after a snapshot failure or "Test fail!"
inline constexpr int exitCommandLine = 2;     // the run ended at the command line
inline constexpr int exitHelp = 0;            // -h or --help: the usage text, as asked

// One whole run: command line, identification, discovery, two snapshots
// around the window, analysis and report. Returns the exit status.
int run_tolvarin(int argc, char** argv);

#pragma once

// One whole run: command line, identification, discovery, two snapshots
// around the window, analysis and report. Returns the exit status.
int run_tolvarin(int argc, char** argv);

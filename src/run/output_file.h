#pragma once

#include "posix/safe_files.h"

// -o FILE: standard output is pointed at a temporary file beside FILE, which
// is renamed over FILE once the run has written everything, so that a reader
// of FILE sees the last complete run or this one, never half of one.

// Checks FILE with the shared writer and points standard output at its
// temporary file. False when FILE is refused or cannot be written there,
// with "tolvarin: <reason>" said on standard error; nothing is left behind.
//
// From before the temporary file exists until it is renamed or removed, the
// writer's handlers remove it on SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGXFSZ and let the signal end the tool (safe_files.h). A mode that
// handles some of them itself (a series, a command) installs its handlers
// over those once its window begins and ends the output itself; --exec puts
// the writer's handlers back when its report is out.
bool begin_output_file(const char* path);

// True while standard output is the temporary file of -o.
bool output_to_file();

// The caller's standard output as it was before begin_output_file (a
// descriptor closed on exec, for a command to inherit in its place), or -1:
// no -o, or standard output was closed.
int caller_stdout();

// A series into -o's file: once the first window's block is whole, the
// temporary file is renamed over FILE as end_output_file would (its owner
// and mode, fsynced, the folder too), and standard output goes on writing
// into it under its name, so that FILE grows by one block per window and
// whatever ends the run leaves every finished window. False, the reason
// said on standard error, when it could not be put in place (the
// temporary file is then removed).
bool place_output_file();

// True once place_output_file has put the file in place.
bool output_in_place();

// Flushes standard output into the file in place and fsyncs it, so that the
// block just written survives a crash or power loss. False, the reason said
// on standard error, on a write or sync error.
bool sync_output_file();

// Ends the run's output: with -o, checks standard output for write errors
// and renames the temporary file over FILE when written is true and all went
// well, or removes it; a file already in place is synced and left whole with
// the blocks it holds. Returns false, the reason said on standard error, when
// the output could not be completed. Without -o it returns written.
bool end_output_file(bool written);

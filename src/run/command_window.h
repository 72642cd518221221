#pragma once

#include "run/window.h"

// --exec: the window is the lifetime of a command. The first snapshot is
// taken right before the command starts and the second right after it ends;
// "testing command: <command>" stands where "testing Ns" would, and
// "measured S.mmms" (CLOCK_MONOTONIC, cut to the millisecond) follows the
// second snapshot's messages, before the warnings and the report.
//
// The command inherits the tool's environment, umask and standard streams,
// the caller's standard output in place of an -o file. While it runs and
// until the report is out, the tool ignores SIGINT and SIGQUIT (the command
// gets them at their default, unless the caller had them ignored) and passes
// SIGTERM and SIGHUP on to it (unless the caller had them ignored, in which
// case both stay ignored). Returns the command's status as time(1) gives it
// (exitCommandNotFound, exitCommandNotRun when posix_spawnp failed, with
// "tolvarin: cannot run COMMAND: <reason>" on standard error), or
// exitToolFailed when the report could not be written.
RUN_END measure_command(char** command);

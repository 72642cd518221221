// Saved logs read for the command line: cleaned as users save them, parsed
// run by run, and named in every message as the user named them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "companion/cli.h"
#include "companion/multi_run.h"
#include "companion/saved_report.h"

namespace tolvarin_report {

// Reads the log at `path` ("-": standard input) into `log`, cleaned as users
// save logs (see clean_saved_log), with `run` picked (0: every run) and
// `power` to be applied to the runs that are charted or compared; `power`
// must outlive `log`. False with a message when it cannot be read or holds
// nothing of the tool's.
bool read_log(const std::string& path, std::size_t run, const POWER& power, LOG_FILE& log, std::string& error);

// What was passed over in the log, as a line for standard error, or empty.
std::string log_note(const LOG_FILE& log);

enum class FORMAT { json, csv, text };

// The whole output of --json, --csv or --text for the log at `path`, or,
// with a sink, the output handed to it run by run (see run_cli); `note`
// says what was passed over.
std::optional<std::string> convert(const std::string& path, FORMAT format, const POWER& power, const OUTPUT_SINK& sink,
                                   std::string& note, std::string& error);

}  // namespace tolvarin_report

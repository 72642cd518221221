// Comparison: two runs of one machine side by side (--diff), or two logs of
// several runs, run by run.
#pragma once

#include <string>

#include "companion/reading/reading.h"

namespace tolvarin_report {

// Two runs of one machine side by side, as text. Empty with a message in
// `error` when the runs do not have the same clusters, CPUs and steps.
std::string render_diff(const SAVED_RUN& before, const SAVED_RUN& after, std::string& error);

// render_diff, also giving the largest ranked shift as its line of the list
// ("+2.00  cpu4 busy"), or empty when no shift reaches 1 point.
std::string render_pair_diff(const SAVED_RUN& before, const SAVED_RUN& after, std::string& error, std::string& largest);

// --diff: one run against one (picked with --run or the only run of its
// log), or two logs of several runs run by run. False with a message in
// `error`.
bool diff_of_logs(const LOG_FILE& before, const LOG_FILE& after, std::string& out, std::string& error);

}  // namespace tolvarin_report

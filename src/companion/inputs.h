// Saved logs read for the command line: cleaned as users save them, parsed
// run by run, and named in every message as the user named them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "companion/cli.h"
#include "companion/power/power_table.h"
#include "companion/saved_report.h"

namespace tolvarin_report {

struct INPUT {
    std::string name;             // as shown in messages
    std::vector<SAVED_RUN> runs;  // the first run only
    std::size_t runCount = 0;
    std::string note;  // what was passed over, for standard error
};

// A power model to re-estimate every run with (--power-model), if any.
struct POWER {
    const POWER_TABLE* table = nullptr;
    bool interpolate = false;

    // Replaces the run's power figures by the model's estimate; false, with
    // the reason in `error`, when the model does not cover the run.
    bool apply(SAVED_RUN& run, const std::string& inputName, std::string& error) const;
};

// Reads a saved output for --svg and --diff, which take one run: a second
// run is only counted, so a long log is never held parsed as a whole.
std::optional<INPUT> load(const std::string& path, const POWER& power, std::string& error);

enum class FORMAT { json, csv, text };

// The whole output of --json, --csv or --text for the log at `path`, or,
// with a sink, the output handed to it run by run (see run_cli); `note`
// says what was passed over.
std::optional<std::string> convert(const std::string& path, FORMAT format, const POWER& power, const OUTPUT_SINK& sink,
                                   std::string& note, std::string& error);

}  // namespace tolvarin_report

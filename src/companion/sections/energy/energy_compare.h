// What the report's outputs take from --energy when a power model
// re-estimated the run: the estimate beside each measured energy. A header
// of its own, so that the outputs need nothing else of the section.
#pragma once

#include <string>

#include "companion/reading/reading.h"

namespace tolvarin_report {

// With --power-model and --energy: the estimate beside each sensor as a
// JSON list under the power model's object (", \"measured_energy\": [...]"),
// or "" when the run has no energy section.
std::string energy_comparison_json(const REPORT& report);
// --diff: "estimate beside measured energy: OLD -> NEW" and per sensor the
// estimate, the measured figure and their ratio in both runs, when both
// have comparisons.
void energy_comparison_diff(const REPORT& before, const REPORT& after, std::string& body);

}  // namespace tolvarin_report

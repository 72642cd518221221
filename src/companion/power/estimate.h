// Applying a power model to parsed runs, and the labels that say so.
#pragma once

#include <string>
#include <vector>

#include "companion/power/power_table.h"
#include "companion/saved_report.h"

namespace tolvarin_report {

// For each cluster of each run's report, the power of one CPU at each step
// comes from the model's domain that holds the cluster's first CPU, matched
// by kHz; the cluster's power becomes
//
//     sum over its online CPUs k and steps m of  cell(k, m) / 100 * P(m)
//
// where cell(k, m) is the busy share the report printed (percent of the
// window CPU k was busy at step m) and P(m) the model's power of one CPU
// fully busy there. The total is the sum of the clusters' figures. Both are
// replaced in the report, printed as the tool prints them ("%0.2f"), and
// the report is labelled with the model (REPORT::powerEstimate).
//
// The cells carry two decimals, so each is within 0.005 of the share the
// tool computed; a cluster's estimate is therefore within
//     0.00005 * (number of online CPUs) * (sum of P(m) over its steps)
// of the same estimate from unrounded shares, plus 0.005 for its own
// printing (and the total within the sum of the clusters' bounds plus 0.005).
//
// A step the model lacks is an error, unless `interpolate` is set and the
// step lies between two of the domain's points, whose powers are then
// joined linearly; below the lowest or above the highest point it is always
// an error. So is a cluster that no domain covers. `inputName` names the
// saved report in the messages ("run.txt", "standard input").
bool apply_power_model(std::vector<SAVED_RUN>& runs, const POWER_TABLE& table, bool interpolate,
                       const std::string& inputName, std::string& error);
// The same for one run, as logs are converted run by run.
bool apply_power_model(SAVED_RUN& run, const POWER_TABLE& table, bool interpolate, const std::string& inputName,
                       std::string& error);

// "# power re-estimated from the energy model MODEL; unit: mW", and with
// interpolation the steps interpolated per cluster: the line that heads
// --text and --diff output with a model.
std::string power_model_comment(const POWER_ESTIMATE& estimate);

// The same, without "# ", for the chart's notes and its power axis.
std::string power_model_label(const POWER_ESTIMATE& estimate);

}  // namespace tolvarin_report

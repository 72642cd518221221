// The chart's panel of re-estimated power: one bar per cluster, on an axis
// titled with the model's unit, under a heading naming the model.
#pragma once

#include <string>

#include "companion/saved_report.h"

namespace tolvarin_report {

// Height of the panel for a report whose power was re-estimated.
double power_panel_height(const REPORT& report);

// Draws the panel with its top at `top`; the report must carry an estimate.
void draw_power_panel(std::string& out, const REPORT& report, double top);

}  // namespace tolvarin_report

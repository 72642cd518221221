// The thermal section's panel of the chart: each zone's temperature at both
// ends against its trip points, each cooling device's residency over the
// window as a stacked bar of its states, and the cap causes.
#pragma once

#include <string>

#include "companion/sections/thermal/thermal_section.h"

namespace tolvarin_report {

// SVG elements of the panel, from y = top across width (the chart's
// classes "head", "tick" and "legend"); returns the panel's height. Nothing
// (0) for a kernel without the class.
double thermal_panel(const THERMAL_SECTION& section, double top, double width, std::string& out);

}  // namespace tolvarin_report

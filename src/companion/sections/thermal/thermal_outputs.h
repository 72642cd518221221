// What the companion's outputs take from a thermal section: its JSON
// object, its Prometheus samples.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/sections/thermal/thermal_section.h"

namespace tolvarin_report {

// The section as one JSON object (no key, no line end), indented as a value
// at `indent` spaces: {"window_seconds": ..., "zones": [...],
// "cooling_devices": [...], "cap_causes": [...], "warnings": [...]}; a
// kernel without the class gives {"present": false, ...} with empty arrays.
void thermal_json(const THERMAL_SECTION& section, int indent, std::string& out);

// One Prometheus sample: metric name, help text, labels, value.
using THERMAL_LABELS = std::vector<std::pair<const char*, std::string>>;
using THERMAL_SAMPLE =
    std::function<void(const char* name, const char* help, THERMAL_LABELS labels, const std::string& value)>;

// The section's samples, labelled as node_exporter labels its own thermal
// metrics (zones by "zone" number and "type", cooling devices by "name"
// number and "type"), temperatures in degrees Celsius, shares as ratios;
// "at" says which end of the window a value is from.
void thermal_metrics(const THERMAL_SECTION& section, const THERMAL_SAMPLE& sample);

// --diff of two runs that both printed the section: "thermal: at the
// window's end, OLD -> NEW", then per zone and cooling device (matched by
// number) what differs at the window's end: type, temperature, the trips it
// stood above, cur_state and max_state, each state's share of the window
// (0.00% where one run did not list it), transitions per second; devices
// only in one run; the cap causes of one run only; "no change" when nothing
// differs.
void thermal_diff(const THERMAL_SECTION& a, const THERMAL_SECTION& b, std::string& out);

// The CSV columns the section adds after the existing ones, and its rows as
// (column, cell) pairs with their row kind: "thermal_zone" (one per zone),
// "thermal_trip", "thermal_binding", "cooling_device", "cooling_state" (one
// per state listed in the residency) and "cap_cause".
inline constexpr std::string_view thermalCsvColumns[] = {"thermal_window_s",
                                                         "thermal_zone",
                                                         "thermal_zone_type",
                                                         "thermal_mode_start",
                                                         "thermal_mode_end",
                                                         "thermal_temp_start_c",
                                                         "thermal_temp_end_c",
                                                         "thermal_temp_reason",
                                                         "thermal_trip",
                                                         "thermal_trip_type",
                                                         "thermal_trip_c",
                                                         "thermal_trip_hyst_c",
                                                         "thermal_above_start",
                                                         "thermal_above_end",
                                                         "thermal_cdev",
                                                         "cooling_device",
                                                         "cooling_device_type",
                                                         "cooling_policy",
                                                         "cur_state_start",
                                                         "cur_state_end",
                                                         "max_state_start",
                                                         "max_state_end",
                                                         "cooling_stats",
                                                         "cooling_state",
                                                         "cooling_state_pct",
                                                         "cooling_transitions_per_s",
                                                         "cap_cause_policy",
                                                         "cap_cause_thermal",
                                                         "cap_cause"};
using THERMAL_CELLS = std::vector<std::pair<const char*, std::string>>;
void thermal_csv_rows(const THERMAL_SECTION& section,
                      const std::function<void(const char* kind, const THERMAL_CELLS& cells)>& row);

// A decimal text times 10^shift in its shortest form ("40.00", -2 -> "0.4").
std::string thermal_decimal(const std::string& input, int shift);

}  // namespace tolvarin_report

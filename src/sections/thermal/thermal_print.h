// The thermal section's text.
//
//   thermal: window S.mmms, Z zones, D cooling devices
//   zone\titem\tstart\tend\t(°C)
// then per zone, in number order (N of thermal_zoneN):
//   thermal_zoneN\ttype\t<type>
//   thermal_zoneN\tmode\t<start>\t<end>              enabled, disabled; "-" not read
//   thermal_zoneN\ttemp\t<start>\t<end>[\t<reason>]  degrees C with three decimals,
//                                                    "-" where the end has no reading,
//                                                    and then why ("disabled zone,
//                                                    temp answers ENODATA")
//   thermal_zoneN\ttripK\t<start>\t<end>\t<type> <temp> hyst <hyst>
//                                    start/end: "above" (temp at or above the trip),
//                                    "below", "-" (no temp); <temp> "off" for a trip
//                                    switched off (THERMAL_TEMP_INVALID); "-" not read
//   thermal_zoneN\ttrips\tnone                       a zone without trip points
//   thermal_zoneN\tcdevK\tcooling_deviceM\ttripT     the zone drives M at trip T
//                                                    ("-" for a link that names no
//                                                    cooling device, or no trip)
//   cooling device\titem\tstart\tend
// then per cooling device, in number order:
//   cooling_deviceN\ttype\t<type>[\tpolicyP]         P: the policy a cpufreq cooling
//                                                    device acts on
//   cooling_deviceN\tcur_state\t<start>\t<end>
//   cooling_deviceN\tmax_state\t<start>\t<end>
//   cooling_deviceN\tresidency\tstateK S.SS% ...     the states held during the window
//                                                    and their shares of it; "no stats"
//                                                    without stats/; "-" when the
//                                                    window or the stats cannot give it
//   cooling_deviceN\ttransitions\tR.RR/s             "-" as above
// and, when the frequency limits are asked for too, per policy with a cap:
//   policyP\tcap cause\t<cause>
// where the cause names the cpufreq cooling devices of the policy and the
// states above 0 they held ("cooling_device1 cpufreq-cpu4 state3 40.00%
// (1804800 kHz)"), or says "not thermal: ...". Then an empty line.
//
// Warnings ("Warning: " lines) for a zone or cooling device that appeared or
// vanished during the window, one whose folder could not be opened, stats
// that went back (stats/reset written), a state count that changed, and
// more zones or devices than the records hold. A kernel without the class
// prints "thermal: none, the kernel has no thermal class" and an empty line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/records.h"
#include "sections/thermal/thermal_records.h"

// The section over the window from start to end (window: their distance in
// nanoseconds). endInfo: the snapshot after the window, for the clusters'
// frequency steps. capped: by cluster ordinal, whether the frequency limits
// saw a cap on the policy during the window; nullptr when they were not
// asked for. Sets countersWarned when it warns; returns the warnings.
int print_thermal_section(std::FILE* out, const THERMAL_SNAPSHOT& start, const THERMAL_SNAPSHOT& end,
                          std::int64_t window, const CPU_INFO_ARRAY& endInfo, const bool* capped);

// The cluster ordinal a cpufreq cooling device's type names (see
// parse_cpufreq_cooling), or -1.
int cooling_device_cluster(const char* type);

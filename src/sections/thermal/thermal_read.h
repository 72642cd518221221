// Reading the thermal class into a snapshot's record.
#pragma once

#include "sections/thermal/thermal_records.h"

// Fills snapshot from /sys/class/thermal: the zones and cooling devices the
// class lists, in number order up to the capacities, each read through its
// own folder opened by descriptor (see open_thermal_device). A kernel
// without the class leaves present false. No allocation.
void read_thermal_snapshot(THERMAL_SNAPSHOT& snapshot);

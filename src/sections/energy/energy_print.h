// The --energy section's text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sections/energy/energy_records.h"

// "energy: window S.mmms", the column line energyColumns, then one line per
// sensor, device by device (hwmon chips, power supplies, rail monitors, each
// in name order):
//
//   <folder> <name>\t<sensor>[ (<label>)]\t<unit>\t<start>\t<end>\t<window>
//
// A cumulative counter (hwmon energy in uJ, a rail in uWs) has the energy
// over the window and its mean power in <window>: "1.250 J\t1.250 W". An
// instantaneous reading has "instant", a chip's or gauge's average
// "average". A power supply's charge_counter (uAh; it falls while the
// supply gives charge) has the charge drawn, "0.350 mAh drawn", followed,
// when voltage_now was read at both ends, by the energy at the mean voltage,
// "\t4.536 J at 3.888 V"; energy_now (uWh) has "1.260 J drawn". A supply
// with a current sensor ends with a sign line:
//
//   <folder> <name>\tsign\tdrawn is positive; device current: <how>
//
// where <how> says whether the device's current is negative while
// discharging (the kernel's sign) or inverted, and what showed it (status,
// or the charge counter's direction), or that it is unknown. A value not
// read at one end is "-"; so is a figure that cannot be formed. A counter
// that went back, a sensor that vanished or could not be read, a supply
// whose status changed get a "Warning: energy: ..." line and no figure. No
// sensor at all: "energy: none, no hwmon power sensor, power supply or power
// rail monitor found". Ends with an empty line. Sets countersWarned when it
// warns; returns the number of warnings.
inline constexpr const char* energyColumns = "source\tsensor\tunit\tstart\tend\twindow\n";
// window: the snapshots' distance in nanoseconds (CLOCK_MONOTONIC), which the
// mean powers are taken against.
int print_energy_section(std::FILE* out, const ENERGY_SLOT& start, const ENERGY_SLOT& end, std::int64_t window);

// --fit: a power model fitted from a log of windows that carry --energy.
//
// Each window w gives the mean power (or current) the chosen sensor
// measured, y_w, and the busy shares of every cluster's steps, x_w,c,s: the
// CPUs' busy share at step s of cluster c, summed over the cluster's online
// CPUs (each share as a fraction of the window, so a value counts busy
// CPUs). The model
//
//   y_w = base + sum over c, s of P_c,s * x_w,c,s
//
// has one coefficient per cluster and step (what one busy CPU draws there)
// and a constant base term, found by least squares over the windows with
// every coefficient bounded below by 0 (Lawson and Hanson's active-set
// method, each step's least squares solved by Eigen's rank-revealing QR).
// This is exactly how --power-model prices a window with a per-policy
// profile, so the fitted profile read back prices the windows as fitted,
// less the base term, which a profile has no place for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "companion/reading/reading.h"

namespace tolvarin_report {

struct FIT_OPTIONS {
    // The sensor to fit, as the section names it: "SOURCE SENSOR" ("hwmon10
    // sq52206 energy1"); empty: the first sensor of the first informative
    // window with an energy or a charge over the window.
    std::string sensor;
    // A sensor in joules gives power in mW; a power profile holds currents
    // in mA, which the voltage (V) turns it into. A charge counter gives mA
    // itself.
    std::optional<std::string> voltage;
    bool csv = false;  // the CSV model form ("first_cpu,khz,power") in place of a power profile
};

struct FIT_RESULT {
    std::string model;   // the power_profile.xml or the CSV table
    std::string report;  // the fit's quality, for standard error
};

// False with the reason in `error` when the log cannot be fitted: no window
// carries the sensor, the windows' clusters differ, fewer informative
// windows than unknowns, or windows that do not tell the unknowns apart.
bool fit_power_model(const std::vector<SAVED_RUN>& runs, const FIT_OPTIONS& options, FIT_RESULT& result,
                     std::string& error);

}  // namespace tolvarin_report

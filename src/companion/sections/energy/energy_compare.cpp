// The estimate of --power-model beside the energy the machine measured.
#include <charconv>
#include <cstdio>

#include "companion/power/power.h"
#include "companion/sections/energy/energy.h"

namespace tolvarin_report {

namespace {

FIGURE figure_printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    FIGURE figure;
    figure.text = text;
    figure.value = value;
    std::from_chars(figure.text.data(), figure.text.data() + figure.text.size(), figure.value);
    return figure;
}

// How many of the comparison's unit one of the estimate's energy unit is:
// 1e-3 for mJ against J; 0 for a unit that compares with neither.
double scale_to(const std::string& energyUnit, bool& charge) {
    charge = false;
    if (energyUnit == "J") {
        return 1;
    }
    if (energyUnit == "mJ") {
        return 1e-3;
    }
    if (energyUnit == "uJ" || energyUnit == "\u00b5J") {
        return 1e-6;
    }
    charge = true;
    if (energyUnit == "mAh") {
        return 1;
    }
    if (energyUnit == "Ah") {
        return 1e3;
    }
    if (energyUnit == "uAh" || energyUnit == "\u00b5Ah") {
        return 1e-3;
    }
    return 0;
}

}  // namespace

std::vector<ENERGY_COMPARISON> energy_comparisons(const REPORT& report) {
    std::vector<ENERGY_COMPARISON> out;
    const ENERGY_SECTION* energy = energy_of(report);
    if (energy == nullptr || !report.powerEstimate) {
        return out;
    }
    const POWER_ESTIMATE& estimate = *report.powerEstimate;
    const std::optional<FIGURE> total = window_energy(estimate, report.powerTotal);
    bool charge = false;
    const double scale = scale_to(energy_unit(estimate.unit), charge);
    if (!total || scale == 0) {
        return out;
    }
    const double value = total->value * scale;
    for (const ENERGY_LINE& entry : energy->lines) {
        if (entry.type != ENERGY_LINE::TYPE::sensor) {
            continue;
        }
        const ENERGY_SENSOR_LINE& s = entry.sensor;
        const std::optional<FIGURE>& measured = charge ? s.mah : s.joules;
        if (!measured || !measured->finite()) {
            continue;
        }
        ENERGY_COMPARISON c;
        c.sensor = &s;
        c.unit = charge ? "mAh" : "J";
        c.estimate = figure_printed(charge ? "%.4f" : "%.3f", value);
        c.measured = *measured;
        if (measured->value != 0) {
            c.ratio = figure_printed("%.3f", value / measured->value);
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace tolvarin_report

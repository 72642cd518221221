// The estimate of --power-model beside the energy the machine measured.
#include <charconv>
#include <cstdio>

#include "companion/outputs/section_outputs.h"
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

std::string energy_comparison_json(const REPORT& report) {
    if (energy_of(report) == nullptr) {
        return {};
    }
    std::string out = ", \"measured_energy\": [";
    bool first = true;
    for (const ENERGY_COMPARISON& c : energy_comparisons(report)) {
        out += (first ? "" : ", ") + std::string(R"({"source": )") + json_string(c.sensor->folder) +
               ", \"sensor\": " + json_string(c.sensor->sensor) +
               ", \"label\": " + (c.sensor->label.empty() ? std::string("null") : json_string(c.sensor->label)) +
               ", \"unit\": " + json_string(c.unit) + ", \"estimate\": " + json_optional(c.estimate) +
               ", \"measured\": " + json_optional(c.measured) + ", \"ratio\": " + json_optional(c.ratio) + "}";
        first = false;
    }
    return out + "]";
}

void energy_comparison_diff(const REPORT& before, const REPORT& after, std::string& body) {
    const std::vector<ENERGY_COMPARISON> a = energy_comparisons(before);
    const std::vector<ENERGY_COMPARISON> b = energy_comparisons(after);
    if (a.empty() || b.empty()) {
        return;
    }
    body += "\nestimate beside measured energy: OLD -> NEW\n";
    const auto key = [](const ENERGY_COMPARISON& c) {
        return energy_source(*c.sensor) + " " + energy_sensor_text(*c.sensor);
    };
    const auto ratio = [](const ENERGY_COMPARISON& c) { return c.ratio ? c.ratio->text : std::string("-"); };
    for (const ENERGY_COMPARISON& ca : a) {
        for (const ENERGY_COMPARISON& cb : b) {
            if (key(ca) != key(cb) || ca.unit != cb.unit) {
                continue;
            }
            body += key(ca) + ": estimate " + ca.estimate.text + " -> " + cb.estimate.text + " " + ca.unit +
                    ", measured " + ca.measured.text + " -> " + cb.measured.text + " " + ca.unit + ", ratio " +
                    ratio(ca) + " -> " + ratio(cb) + "\n";
        }
    }
}

std::string ENERGY_SECTION::power_model_json(const REPORT& report) const { return energy_comparison_json(report); }

void ENERGY_SECTION::power_model_diff(const REPORT& before, const SECTION& /*after*/, const REPORT& afterReport,
                                      std::string& body) const {
    energy_comparison_diff(before, afterReport, body);
}

}  // namespace tolvarin_report

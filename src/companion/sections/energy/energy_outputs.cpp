// --energy in the JSON, the CSV and the Prometheus export.
#include "companion/outputs/section_outputs.h"
#include "companion/sections/energy/energy.h"

namespace tolvarin_report {

namespace {

const char* reading_name(ENERGY_READING reading) {
    switch (reading) {
    case ENERGY_READING::instant:
        return "instant";
    case ENERGY_READING::average:
        return "average";
    case ENERGY_READING::status:
        return "status";
    case ENERGY_READING::counter:
        return "counter";
    case ENERGY_READING::charge:
        return "charge";
    case ENERGY_READING::drawn:
        return "drawn";
    case ENERGY_READING::none:
        break;
    }
    return "none";
}

// A value at one end: null for "-", a string for a status, else the number.
std::string json_value(const ENERGY_SENSOR_LINE& s, const std::string& value) {
    if (value == "-") {
        return "null";
    }
    return s.reading == ENERGY_READING::status ? json_string(value) : value;
}

std::string json_text_or_null(const std::string& text) { return text.empty() ? "null" : json_string(text); }

std::string csv_value(const std::string& value) { return value == "-" ? std::string() : csv_text(value); }

// The warning that follows a sensor's line and names it, as its flag.
std::string flag_of(const ENERGY_SECTION& section, std::size_t k) {
    const std::string name = energy_source(section.lines[k].sensor) + " " + energy_sensor_text(section.lines[k].sensor);
    for (std::size_t j = k + 1; j < section.lines.size() && section.lines[j].type == ENERGY_LINE::TYPE::warning; ++j) {
        const MESSAGE& m = section.lines[j].warning;
        if (m.argument.starts_with(name + " ")) {
            return energyKind.warningFields(m).kind;
        }
    }
    return {};
}

}  // namespace

// The window, each sensor with its values at both ends and its figures, the
// supplies' sign lines, and whether the sensors were capped.
std::string ENERGY_SECTION::json() const {
    if (none) {
        return R"({"window_seconds": null, "sensors": [], "signs": [], "capped": []})";
    }
    std::string out = R"({"window_seconds": )" + window.text + ", \"sensors\": [";
    std::string signs;
    std::string capped;
    bool first = true;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const ENERGY_LINE& entry = lines[k];
        if (entry.type == ENERGY_LINE::TYPE::sign) {
            signs += (signs.empty() ? "" : ", ") + std::string(R"({"source": )") + json_string(entry.source) +
                     ", \"text\": " + json_string(entry.text) + "}";
        }
        if (entry.type == ENERGY_LINE::TYPE::capped) {
            capped += (capped.empty() ? "" : ", ") + json_string(entry.text);
        }
        if (entry.type != ENERGY_LINE::TYPE::sensor) {
            continue;
        }
        const ENERGY_SENSOR_LINE& s = entry.sensor;
        const std::string flag = flag_of(*this, k);
        out += (first ? "\n" : ",\n") + std::string(R"(      {"source": )") + json_string(s.folder) +
               ", \"source_name\": " + json_text_or_null(s.name) + ", \"sensor\": " + json_string(s.sensor) +
               ", \"label\": " + json_text_or_null(s.label) +
               ", \"unit\": " + (s.unit == "-" ? std::string("null") : json_string(s.unit)) +
               ", \"start\": " + json_value(s, s.start) + ", \"end\": " + json_value(s, s.end) +
               ", \"reading\": " + json_string(reading_name(s.reading)) + ", \"joules\": " + json_optional(s.joules) +
               ", \"watts\": " + json_optional(s.watts) + ", \"drawn_mah\": " + json_optional(s.mah) +
               ", \"volts\": " + json_optional(s.volts) + ", \"warning\": " + json_text_or_null(flag) + "}";
        first = false;
    }
    out += first ? "]" : "\n    ]";
    return out + ", \"signs\": [" + signs + "], \"capped\": [" + capped + "]}";
}

void ENERGY_SECTION::csv_rows(const REPORT& report, CSV_ROWS& rows) const {
    const std::vector<ENERGY_COMPARISON> comparisons = energy_comparisons(report);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].type != ENERGY_LINE::TYPE::sensor) {
            continue;
        }
        const ENERGY_SENSOR_LINE& s = lines[k].sensor;
        CSV_ROW row = rows.row();
        row["row_kind"] = "energy_sensor";
        row["energy_window_s"] = none ? std::string() : window.text;
        row["energy_source"] = csv_text(s.folder);
        row["energy_source_name"] = csv_text(s.name);
        row["energy_sensor"] = csv_text(s.sensor);
        row["energy_label"] = csv_text(s.label);
        row["energy_sensor_unit"] = s.unit == "-" ? std::string() : s.unit;
        row["energy_start"] = csv_value(s.start);
        row["energy_end"] = csv_value(s.end);
        row["energy_reading"] = reading_name(s.reading);
        row["energy_joules"] = csv_optional(s.joules);
        row["energy_watts"] = csv_optional(s.watts);
        row["energy_drawn_mah"] = csv_optional(s.mah);
        row["energy_volts"] = csv_optional(s.volts);
        row["energy_flag"] = flag_of(*this, k);
        for (const ENERGY_COMPARISON& c : comparisons) {
            if (c.sensor == &s) {
                row["energy_estimate"] = c.estimate.text;
                row["energy_estimate_unit"] = c.unit;
                row["energy_ratio"] = csv_optional(c.ratio);
            }
        }
        rows.add(row);
    }
}

// Per counter the energy over the window in joules and its mean power; per
// supply the charge drawn in coulombs. The sensor's chip is "device" (the
// run's own chip label is the SoC's), its sensor "sensor", as the node
// exporter's hwmon collector names its sensors.
void ENERGY_SECTION::metrics(PROM_METRICS& metrics) const {
    if (none) {
        return;
    }
    metrics.add("tolvarin_energy_window_seconds", "Length of the window of the measured energy (--energy)", {},
                shifted(window.text, 0));
    for (const ENERGY_LINE& entry : lines) {
        if (entry.type != ENERGY_LINE::TYPE::sensor) {
            continue;
        }
        const ENERGY_SENSOR_LINE& s = entry.sensor;
        LABELS labels = {{"device", s.folder}, {"device_name", s.name}, {"sensor", s.sensor}};
        if (!s.label.empty()) {
            labels.emplace_back("label", s.label);
        }
        if (s.joules && s.joules->finite()) {
            metrics.add("tolvarin_energy_joules",
                        "Energy the machine's own sensor measured over the window (a charge counter's at the mean "
                        "voltage)",
                        labels, shifted(s.joules->text, 0));
        }
        if (s.watts && s.watts->finite()) {
            metrics.add("tolvarin_energy_mean_watts", "Mean power over the window from the sensor's energy counter",
                        labels, shifted(s.watts->text, 0));
        }
        if (s.mah && s.mah->finite()) {
            // 1 mAh is 3.6 C: the figure's three decimals become four.
            metrics.add("tolvarin_energy_charge_drawn_coulombs", "Charge drawn from the supply over the window", labels,
                        std::to_string(s.mah->value * 3.6));
        }
    }
}

}  // namespace tolvarin_report

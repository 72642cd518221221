// --energy: "energy: window S.mmms", a column line, and a line per sensor of
// the machine's own (hwmon chips, power supplies, power rail monitors) with
// its values at both ends and, for a counter, the energy over the window;
// a sign line per power supply with a current sensor; its warnings. Or the
// one line "energy: none, ..." on a machine without such sensors.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/sections/section.h"
#include "companion/sections/section_text.h"

namespace tolvarin_report {

extern const SECTION_KIND energyKind;

// Its CSV columns, appended after the fixed ones when a run of the input has
// the section: a row per sensor ("energy_sensor").
inline constexpr std::string_view energyCsvColumns[] = {
    "energy_window_s", "energy_source",   "energy_source_name",   "energy_sensor", "energy_label", "energy_sensor_unit",
    "energy_start",    "energy_end",      "energy_reading",       "energy_joules", "energy_watts", "energy_drawn_mah",
    "energy_volts",    "energy_estimate", "energy_estimate_unit", "energy_ratio",  "energy_flag"};

// What a sensor line's last fields say.
enum class ENERGY_READING {
    instant,  // "instant": a reading at each end
    average,  // "average": the chip's or gauge's own average at each end
    status,   // a supply's status text at each end, nothing after
    counter,  // "J J[\tW W]": a cumulative counter's energy over the window
    charge,   // "Q mAh drawn[\tE J at V V]": a charge counter
    drawn,    // "E J drawn": a battery's energy_now
    none,     // "-": a figure that could not be formed (a warning says why)
};

struct ENERGY_SENSOR_LINE {
    std::string folder;  // "hwmon10", "battery", "iio:device0"
    std::string name;    // the chip's, supply's or monitor's name; "" when it has none
    std::string sensor;  // "energy1", "charge_counter", "CH0"
    std::string label;   // the hwmon label or rail name; "" when none
    std::string unit;    // "uJ", "uAh", ...; "-" for a status
    std::string start;   // as printed: a number, a status text, or "-"
    std::string end;
    ENERGY_READING reading = ENERGY_READING::instant;
    std::optional<FIGURE> joules;  // counter, drawn, and charge at the mean voltage
    std::optional<FIGURE> watts;   // counter
    std::optional<FIGURE> mah;     // charge
    std::optional<FIGURE> volts;   // charge at the mean voltage
    std::size_t line = 0;
};

// One line of the section after its column line, in the order printed.
struct ENERGY_LINE {
    enum class TYPE { sensor, sign, warning, capped } type = TYPE::sensor;
    ENERGY_SENSOR_LINE sensor;  // sensor
    std::string source;         // sign: "folder name"
    std::string text;           // sign: what follows "sign\t"; capped: the whole line
    MESSAGE warning;            // warning
};

class ENERGY_SECTION : public SECTION {
public:
    bool none = false;  // "energy: none, ..."
    WINDOW_LENGTH window;
    std::vector<ENERGY_LINE> lines;
    std::size_t line = 0;

    const SECTION_KIND& kind() const override { return energyKind; }
    void render(std::string& out) const override;
    void for_each_warning(const std::function<void(const MESSAGE&)>& each) const override;
    std::string json() const override;
    void csv_rows(const REPORT& report, CSV_ROWS& rows) const override;
    void metrics(PROM_METRICS& metrics) const override;
    void diff(const SECTION& after, std::string& body) const override;
    std::string power_model_json(const REPORT& report) const override;
    void power_model_diff(const REPORT& before, const SECTION& after, const REPORT& afterReport,
                          std::string& body) const override;
    double chart_panel(std::string& out, const std::vector<CLUSTER>& clusters, const chart::CHART& chart,
                       std::size_t columns, double y) const override;
};

// "folder name" of a sensor line, as the section prints it.
std::string energy_source(const ENERGY_SENSOR_LINE& sensor);
// "sensor (label)" of a sensor line.
std::string energy_sensor_text(const ENERGY_SENSOR_LINE& sensor);

// With --power-model: the estimate's energy over the window beside what one
// sensor measured. The estimate in joules (a model of power in mW, W or uW)
// stands beside each sensor with an energy in joules; in mAh (a model of
// current at the battery) beside each charge counter's mAh drawn.
struct ENERGY_COMPARISON {
    const ENERGY_SENSOR_LINE* sensor = nullptr;
    std::string unit;             // "J" or "mAh"
    FIGURE estimate;              // "%.3f" (J) or "%.4f" (mAh)
    FIGURE measured;              // as the section printed it
    std::optional<FIGURE> ratio;  // estimate / measured, "%.3f"; none when nothing was measured
};
// Nothing without a power model, without the section, or for a model whose
// unit is neither power nor current (an abstract scale).
std::vector<ENERGY_COMPARISON> energy_comparisons(const REPORT& report);

// The estimate beside each sensor as a JSON list under the power model's
// object (", \"measured_energy\": [...]"), or "" when the run has no energy
// section.
std::string energy_comparison_json(const REPORT& report);
// --diff: "estimate beside measured energy: OLD -> NEW" and per sensor the
// estimate, the measured figure and their ratio in both runs, when both
// have comparisons.
void energy_comparison_diff(const REPORT& before, const REPORT& after, std::string& body);

// The report's --energy section, or null.
inline const ENERGY_SECTION* energy_of(const REPORT& report) {
    return find_section_as<ENERGY_SECTION>(report, energyKind);
}

}  // namespace tolvarin_report

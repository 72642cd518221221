// --energy on the chart of a run: a panel under the clusters' with a bar
// per sensor that measured an energy over the window, its joules and mean
// power written beside it.
#include <algorithm>
#include <string>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/energy/energy.h"

namespace tolvarin_report {

namespace {

struct ENERGY_BAR {
    std::string name;   // "hwmon10 sq52206 energy1"
    std::string value;  // "1.250 J, 1.250 W"
    double joules = 0;
};

std::vector<ENERGY_BAR> bars_of(const ENERGY_SECTION& section) {
    std::vector<ENERGY_BAR> bars;
    for (const ENERGY_LINE& entry : section.lines) {
        const ENERGY_SENSOR_LINE& s = entry.sensor;
        if (entry.type != ENERGY_LINE::TYPE::sensor || !s.joules || !s.joules->finite()) {
            continue;
        }
        ENERGY_BAR bar;
        bar.name = energy_source(s) + " " + energy_sensor_text(s);
        bar.value = s.joules->text + " J";
        if (s.watts) {
            bar.value += ", " + s.watts->text + " W";
        }
        if (s.reading == ENERGY_READING::charge) {
            bar.value += " (" + s.mah->text + " mAh drawn at " + s.volts->text + " V)";
        } else if (s.reading == ENERGY_READING::drawn) {
            bar.value += " (energy_now drawn)";
        }
        bar.joules = chart::drawn(s.joules->value);
        bars.push_back(std::move(bar));
    }
    return bars;
}

}  // namespace

double ENERGY_SECTION::chart_panel(std::string& out, const std::vector<CLUSTER>& /*clusters*/,
                                   const chart::CHART& chart, std::size_t /*columns*/, double y) const {
    const std::vector<ENERGY_BAR> bars = bars_of(*this);
    if (none || bars.empty()) {
        appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"note\">%s</text>\n", y + 24,
                none ? "Measured energy: none, the machine has no energy sensor."
                     : "Measured energy: no sensor has an energy over the window.");
        return y + 40;
    }
    const double row = 22;
    const double labelWidth = 330;
    const double left = 20 + labelWidth;
    const double width = chart.width - left - 230;
    double most = 0;
    for (const ENERGY_BAR& bar : bars) {
        most = std::max(most, bar.joules);
    }
    const double scale = most > 0 ? width / chart::nice_ceiling(most) : 0;
    appendf(out, "<g id=\"energy\" transform=\"translate(0 %.0f)\">\n", y);
    appendf(out, "<text x=\"20\" y=\"20\" class=\"head\">%s</text>\n",
            chart::xml("Measured energy over the window of " + window.text + " s").c_str());
    double top = 36;
    for (std::size_t k = 0; k < bars.size(); ++k) {
        const ENERGY_BAR& bar = bars[k];
        const double length = std::max(0.0, bar.joules * scale);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\" text-anchor=\"end\">%s</text>\n", left - 8,
                top + row * 0.65, chart::xml(bar.name).c_str());
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%s: %s</title></rect>\n",
                left, top + 3, length, row - 6, chart::palette[k % chart::paletteSize], chart::xml(bar.name).c_str(),
                chart::xml(bar.value).c_str());
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">%s</text>\n", left + length + 6, top + row * 0.65,
                chart::xml(bar.value).c_str());
        top += row;
    }
    out += "</g>\n";
    return y + top + 16;
}

}  // namespace tolvarin_report

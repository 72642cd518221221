// The devfreq panels of a run's chart (--devfreq): one per device, under
// the clusters' and the sections' before it, each a bar per frequency of
// the device's table (its kernel's order, as the section lists them) of the
// share of the window spent there, with its average frequency, its
// transitions and its caps in the heading; a device without figures has a
// line saying why in its place.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/devfreq/devfreq.h"

namespace tolvarin_report::chart {

namespace {

constexpr const char* devfreqColour = "#0072B2";
constexpr double devfreqPlotHeight = 120;

// Why a device has no bars, as its line says.
std::string devfreq_gap(const DEVFREQ_DEVICE_BLOCK& device) {
    switch (device.state) {
    case DEVFREQ_STATE::noFigures:
        return "trans_stat " + device.reason;
    case DEVFREQ_STATE::reset:
    case DEVFREQ_STATE::tableChanged:
    case DEVFREQ_STATE::wentAway:
    case DEVFREQ_STATE::appeared:
        return device.warning ? section_warning_text(*device.warning) : std::string(devfreq_state_name(device.state));
    case DEVFREQ_STATE::measured:
        break;
    }
    return {};
}

std::string devfreq_heading(const DEVFREQ_DEVICE_BLOCK& device, const FREQUENCY_UNIT& unit) {
    std::string head = "devfreq " + device.name + " \u00b7 governor " + device.governorEnd;
    if (device.averageHz && device.averageHz->finite()) {
        head += " \u00b7 average " + unit.text(device.averageHz->value / 1000) + " " + unit.name;
    }
    if (device.transitionsPerSecond) {
        head += " \u00b7 " + device.transitionsPerSecond->text + " transitions/s";
    }
    if (device.timeUnit != "ms") {
        head += " \u00b7 shares of the table's own total (time(" + device.timeUnit + "))";
    } else if (device.accounted) {
        head += " \u00b7 " + device.accounted->text + "% of the window accounted";
    }
    if (!device.caps.empty()) {
        head += " \u00b7 capped";
    }
    return head;
}

double draw_devfreq_gap(std::string& out, const DEVFREQ_DEVICE_BLOCK& device, const CHART& chart, double y) {
    const std::string text = "devfreq " + device.name + ": " + devfreq_gap(device);
    const std::size_t lines = draw_wrapped(out, text, 20, y + 20, chart.width - 40, "note", 13, false, 18);
    return y + 18 * static_cast<double>(lines) + 12;
}

double draw_devfreq_panel(std::string& out, const DEVFREQ_DEVICE_BLOCK& device, std::size_t index, const CHART& chart,
                          double y) {
    std::vector<std::int64_t> khz;
    for (const DEVFREQ_STEP& step : device.steps) {
        khz.push_back(step.hz / 1000);
    }
    const FREQUENCY_UNIT unit = frequency_unit(khz);
    const double left = chart.left;
    const double plotWidth = chart.plotWidth;
    appendf(out, "<g id=\"devfreq%zu\" transform=\"translate(0 %.0f)\">\n", index, y);
    const std::size_t headLines =
        draw_wrapped(out, devfreq_heading(device, unit), left - 50, 18, chart.width - 30, "head", 15, true, 19);
    const double plotTop = 18 + 19 * static_cast<double>(headLines - 1) + 22;
    double highest = 0;
    for (const DEVFREQ_STEP& step : device.steps) {
        if (step.share && step.share->finite()) {
            highest = std::max(highest, std::min(step.share->value, 100.0));
        }
    }
    const SCALE scale = nice_scale(plotTop, devfreqPlotHeight, 0, highest, 10);
    draw_grid(out, scale, left, plotWidth, TICKS::percent);
    draw_axis_title(out, left - 48, plotTop + devfreqPlotHeight / 2, "% of the window");
    const double slot = plotWidth / static_cast<double>(std::max<std::size_t>(device.steps.size(), 1));
    const double bar = std::min(slot * 0.7, 48.0);
    std::vector<std::string> labels;
    for (std::size_t m = 0; m < device.steps.size(); ++m) {
        const DEVFREQ_STEP& step = device.steps[m];
        labels.push_back(unit.text(static_cast<double>(step.hz) / 1000));
        const double x = left + slot * (static_cast<double>(m) + 0.5) - bar / 2;
        const std::string percent = step.share ? said_percent(*step.share) : std::string("-");
        const std::string tip =
            device.name + " at " + labels.back() + " " + unit.name + ": " + percent + " of the window";
        if (step.share && step.share->finite() && step.share->value > 0) {
            const double value = std::min(step.share->value, 100.0);
            const double top = scale.y(value);
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" class=\"devfreqbar\">"
                    "<title>%s</title></rect>\n",
                    x, top, bar, scale.y(0) - top, devfreqColour, xml(tip).c_str());
            if (!chart.compact) {
                appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n",
                        x + bar / 2, top - 4, xml(percent).c_str());
            }
        } else {
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\"><title>%s</title>"
                    "</rect>\n",
                    x, plotTop, bar, devfreqPlotHeight, xml(tip).c_str());
        }
    }
    draw_zero_line(out, scale, left, plotWidth);
    const SLOT_LABELS placed = draw_slot_labels(out, labels, left, slot, plotTop + devfreqPlotHeight + 14, 10);
    const double axisY = plotTop + devfreqPlotHeight + 14 + placed.height + 14;
    std::string axis = std::string("frequency (") + unit.name + ")";
    if (placed.every > 1) {
        axis += ", every " + ordinal(placed.every) + " labelled";
    }
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">%s</text>\n", left + plotWidth / 2,
            axisY, xml(axis).c_str());
    out += "</g>\n";
    return y + axisY + 16;
}

}  // namespace

double draw_devfreq_section(std::string& out, const DEVFREQ_SECTION& section, const CHART& chart, double y) {
    if (section.none) {
        appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"note\">devfreq devices: none.</text>\n", y + 24);
        return y + 40;
    }
    std::size_t index = 0;
    for (const DEVFREQ_DEVICE_BLOCK& device : section.devices) {
        if (device.state == DEVFREQ_STATE::measured && !device.steps.empty()) {
            y = draw_devfreq_panel(out, device, index++, chart, y);
        } else {
            y = draw_devfreq_gap(out, device, chart, y);
        }
    }
    return y;
}

}  // namespace tolvarin_report::chart

namespace tolvarin_report {

double DEVFREQ_SECTION::chart_panel(std::string& out, const std::vector<CLUSTER>& /*clusters*/,
                                    const chart::CHART& chart, std::size_t /*columns*/, double y) const {
    return chart::draw_devfreq_section(out, *this, chart, y);
}

}  // namespace tolvarin_report

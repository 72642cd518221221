// Value scales, their grid lines and ticks, the frequency unit of a chart,
// and labels under a row of slots.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"

namespace tolvarin_report::chart {

double nice_ceiling(double value) {
    if (!(value > 0)) {
        return 0;
    }
    const double magnitude = std::pow(10, std::floor(std::log10(value)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (factor * magnitude >= value - 1e-9) {
            return factor * magnitude;
        }
    }
    return 10 * magnitude;
}

SCALE nice_scale(double top, double height, double low, double high, double least) {
    return {top, height, -nice_ceiling(-low), std::max(nice_ceiling(high), least)};
}

std::string FREQUENCY_UNIT::text(double khz) const {
    std::string out;
    appendf(out, "%.*f", decimals, khz / khzPerUnit);
    return out;
}

std::string FREQUENCY_UNIT::tick(double khz) const {
    std::string out;
    appendf(out, "%g", std::round(khz / khzPerUnit * 1000) / 1000);
    return out;
}

FREQUENCY_UNIT frequency_unit(const std::vector<std::int64_t>& steps) {
    FREQUENCY_UNIT unit;
    const std::int64_t top = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
    if (top >= 1000000) {
        unit = {"GHz", 1e6, 2};
    }
    std::vector<std::int64_t> distinct = steps;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const int most = unit.khzPerUnit > 1000 ? 6 : 3;
    for (; unit.decimals < most; ++unit.decimals) {
        bool apart = true;
        for (std::size_t i = 1; i < distinct.size() && apart; ++i) {
            apart = unit.text(static_cast<double>(distinct[i - 1])) != unit.text(static_cast<double>(distinct[i]));
        }
        if (apart) {
            break;
        }
    }
    return unit;
}

void draw_grid(std::string& out, const SCALE& scale, double left, double width, TICKS ticks,
               const FREQUENCY_UNIT* unit) {
    const int divisions = 5;
    for (int i = 0; i <= divisions; ++i) {
        const double v = scale.low + (scale.high - scale.low) * i / divisions;
        const double y = scale.y(v);
        appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>\n", left, y, left + width,
                y);
        if (unit != nullptr) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"end\">%s</text>\n", left - 6, y + 4,
                    unit->tick(v).c_str());
        } else if (ticks == TICKS::whole) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"end\">%.0f</text>\n", left - 6,
                    y + 4, v);
        } else {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"end\">%g%s</text>\n", left - 6,
                    y + 4, std::round(v * 100) / 100, ticks == TICKS::percent ? "%" : "");
        }
    }
}

// The line of 0 across the plot, drawn over the bars.
void draw_zero_line(std::string& out, const SCALE& scale, double left, double width) {
    appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"axisline\"/>\n", left, scale.y(0),
            left + width, scale.y(0));
}

// An axis title turned to run up beside the axis, centred on (x, y).
void draw_axis_title(std::string& out, double x, double y, const std::string& title) {
    appendf(out,
            "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\" transform=\"rotate(-90 %.1f %.1f)\">"
            "%s</text>\n",
            x, y, x, y, title.c_str());
}

constexpr double turn = 60;  // degrees

SLOT_LABELS slot_label_layout(const std::vector<std::string>& labels, double slot, double size) {
    double widest = 0;
    for (const std::string& label : labels) {
        widest = std::max(widest, text_width(label, size));
    }
    SLOT_LABELS layout;
    if (widest + 6 <= slot) {
        layout.height = size + 4;
        return layout;
    }
    const double pitch = 1.25 * size;  // turned labels' distance apart for them not to touch
    layout.every = slot >= pitch ? 1 : static_cast<std::size_t>(std::ceil(pitch / slot));
    layout.height = widest * std::sin(turn * M_PI / 180) + size + 6;
    return layout;
}

SLOT_LABELS draw_slot_labels(std::string& out, const std::vector<std::string>& labels, double left, double slot,
                             double y, double size, const char* cls) {
    const SLOT_LABELS layout = slot_label_layout(labels, slot, size);
    const bool level = layout.height <= size + 4;
    for (std::size_t i = 0; i < labels.size(); i += layout.every) {
        const double centre = left + slot * (static_cast<double>(i) + 0.5);
        if (level) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"%s\" text-anchor=\"middle\">%s</text>\n", centre,
                    y + size + 2, cls, xml(labels[i]).c_str());
        } else {
            const double x = centre + size * 0.35;
            const double top = y + 6;
            appendf(out,
                    "<text x=\"%.1f\" y=\"%.1f\" class=\"%s\" text-anchor=\"end\" transform=\"rotate(-%.0f %.1f "
                    "%.1f)\">%s</text>\n",
                    x, top, cls, turn, x, top, xml(labels[i]).c_str());
        }
    }
    return layout;
}

std::size_t column_count(std::size_t clusters) {
    if (clusters <= 10) {
        return 1;
    }
    return std::max<std::size_t>((clusters + 31) / 32, std::min<std::size_t>(4, (clusters + 9) / 10));
}

}  // namespace tolvarin_report::chart

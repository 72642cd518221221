// The panel of re-estimated power: one bar per cluster, on an axis titled
// with the model's unit, under a heading naming the model.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"
#include "companion/power/power.h"

namespace tolvarin_report::chart {

namespace {

constexpr double powerHeadHeight = 60;
constexpr double powerPlotHeight = 180;

// The names under the bars: each cluster with its CPUs (and how many of its
// steps the model interpolated), then the model's domain for it.
struct CLUSTER_NAMES {
    std::vector<std::string> names;
    std::vector<std::string> domains;
};

// The bars, with their figures over them where every figure fits its slot
// (`levelValues`), from `left` in slots `slot` wide.
CLUSTER_NAMES draw_power_bars(std::string& out, const REPORT& report, const SCALE& scale, double left, double slot,
                              bool levelValues) {
    const POWER_ESTIMATE& estimate = *report.powerEstimate;
    const double barWidth = std::min(slot * 0.6, 120.0);
    CLUSTER_NAMES names;
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        const CLUSTER& cluster = report.clusters[c];
        const double centre = left + slot * (static_cast<double>(c) + 0.5);
        const double y0 = scale.y(0);
        double labelY = y0 - 4;
        if (cluster.power.finite()) {
            const double y1 = scale.y(drawn(cluster.power));
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#E69F00\" stroke=\"#8a5f00\" "
                    "stroke-width=\"1\"><title>cluster %zu: "
                    "%s %s</title></rect>\n",
                    centre - barWidth / 2, std::min(y0, y1), barWidth, std::fabs(y1 - y0), c,
                    xml(cluster.power.text).c_str(), xml(estimate.unit).c_str());
            labelY = std::min(y0, y1) - 4;
        }
        if (levelValues) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n", centre,
                    labelY, xml(label_of(cluster.power)).c_str());
        }
        std::string label = "cluster " + std::to_string(c) + ": " + cpu_span(cluster, "\u2013");
        if (estimate.interpolate && c < estimate.clusters.size()) {
            label += " (" + std::to_string(estimate.clusters[c].interpolatedSteps) + " interpolated)";
        }
        names.names.push_back(label);
        names.domains.push_back("domain " +
                                (c < estimate.clusters.size() ? estimate.clusters[c].domain : std::string()));
    }
    return names;
}

}  // namespace

double draw_power_panel(std::string& out, const REPORT& report, double top, double width) {
    if (report.clusters.empty()) {
        return 0;
    }
    const POWER_ESTIMATE& estimate = *report.powerEstimate;
    const double left = 70;
    const double plotWidth = std::min(width, chartWidth) - left - 30;
    out += "<g id=\"power\">\n";
    const std::string word = quantity(estimate);
    appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"head\">Re-estimated %s per cluster \u00b7 total %s %s</text>\n",
            top + 22, word.c_str(), xml(said(report.powerTotal)).c_str(), xml(estimate.unit).c_str());
    const std::string voltage = estimate.voltage ? ", its currents at " + *estimate.voltage + " V" : std::string();
    const std::size_t lines = draw_wrapped(out, "from the " + estimate.kind + " " + estimate.source + voltage, 20,
                                           top + 42, width - 40, "note", 13, false, 17);
    const double plotTop = top + powerHeadHeight + 17 * static_cast<double>(lines - 1);
    const double plotBottom = plotTop + powerPlotHeight;

    double high = 0;
    double low = 0;
    for (const CLUSTER& cluster : report.clusters) {
        if (cluster.power.finite()) {
            high = std::max(high, drawn(cluster.power));
            low = std::min(low, drawn(cluster.power));
        }
    }
    const SCALE scale = nice_scale(plotTop, powerPlotHeight, low, high, 1);

    draw_grid(out, scale, left, plotWidth, TICKS::plain);
    // The axis title carries the unit and says the figures are re-estimated,
    // not the tool's own.
    draw_axis_title(out, left - 48, (plotTop + plotBottom) / 2,
                    "re-estimated " + word + " (" + xml(estimate.unit) + ")");

    const double slot = plotWidth / static_cast<double>(report.clusters.size());
    bool levelValues = true;
    for (const CLUSTER& cluster : report.clusters) {
        levelValues = levelValues && text_width(label_of(cluster.power), valueFont) + 2 <= slot;
    }
    const CLUSTER_NAMES names = draw_power_bars(out, report, scale, left, slot, levelValues);
    draw_zero_line(out, scale, left, plotWidth);
    const SLOT_LABELS first = draw_slot_labels(out, names.names, left, slot, plotBottom + 2, tickFont);
    const SLOT_LABELS second =
        draw_slot_labels(out, names.domains, left, slot, plotBottom + 2 + first.height, tickFont, "tick muted");
    double bottom = plotBottom + 2 + first.height + second.height;
    if (first.every > 1 || !levelValues) {
        bottom += 16;
        appendf(
            out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick muted\">%s</text>\n", left, bottom,
            first.every > 1
                ? ("labels on every " + ordinal(first.every) + " cluster; --json gives each cluster's figure").c_str()
                : "figures too wide for the bars: the cluster panels' headings give each one");
    }
    out += "</g>\n";
    return bottom + 24 - top;
}

}  // namespace tolvarin_report::chart

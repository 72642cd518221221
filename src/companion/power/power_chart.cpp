/*
 * Appends one SVG group to the caller's string, showing each cluster's re-estimated figure as a
 * bar around a zero line. The height function and the drawing function share the layout constants
 * and both yield nothing for a report without clusters, so the space a caller reserves matches
 * what is drawn. Drawing first finds the value range, then fixes the scale, and only then places
 * grid, bars and labels through that one scale.
 */
#include "companion/power/power_chart.h"

#include <algorithm>
#include <cmath>

#include "companion/formats.h"
#include "companion/power/estimate.h"

namespace tolvarin_report {

namespace {

// Plot geometry in SVG units; the space left of the plot holds the tick labels and the rotated
// axis title, and the foot holds two label lines per cluster.
constexpr double left = 70;
constexpr double plotWidth = 640;
constexpr double plotHeight = 180;
constexpr double headHeight = 60;
constexpr double footHeight = 60;

}  // namespace

double power_panel_height(const REPORT& report) {
    return report.clusters.empty() ? 0 : headHeight + plotHeight + footHeight;
}

void draw_power_panel(std::string& out, const REPORT& report, double top) {
    if (report.clusters.empty()) {
        return;
    }
    const POWER_ESTIMATE& estimate = *report.powerEstimate;
    out += "<g id=\"power\">\n";
    appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"head\">Re-estimated power per cluster \u00b7 total %s %s</text>\n",
            top + 22, svg_escape(report.powerTotal.text).c_str(), svg_escape(estimate.unit).c_str());
    appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"note\">%s</text>\n", top + 42,
            svg_escape("from the " + estimate.kind + " " + estimate.source).c_str());
    const double plotTop = top + headHeight;
    const double plotBottom = plotTop + plotHeight;

    // Both bounds start at 0, so the zero line stays on the axis even when all figures have the
    // same sign. Non-finite figures are left out of the range.
    double high = 0;
    double low = 0;
    for (const CLUSTER& cluster : report.clusters) {
        if (cluster.power.finite()) {
            high = std::max(high, cluster.power.value);
            low = std::min(low, cluster.power.value);
        }
    }
    // The minimum of 1.0 keeps high - low from being zero in y_of when no figure is above or below
    // 0.
    high = std::max(svg_nice_ceiling(high), 1.0);
    low = -svg_nice_ceiling(-low);
    // SVG's y grows downward, hence the subtraction: with low 0 and high 100, a value of 25 lies
    // 45 units above plotBottom.
    const auto y_of = [&](double v) { return plotBottom - (v - low) / (high - low) * plotHeight; };

    const int divisions = 5;
    for (int i = 0; i <= divisions; ++i) {
        const double v = low + (high - low) * i / divisions;
        appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>\n", left, y_of(v),
                left + plotWidth, y_of(v));
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"end\">%g</text>\n", left - 6,
                y_of(v) + 4, std::round(v * 100) / 100);
    }
    // The axis title carries the unit and says the figures are re-estimated,
    // not the tool's own.
    const double middle = (plotTop + plotBottom) / 2;
    appendf(out,
            "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\" transform=\"rotate(-90 %.1f %.1f)\">"
            "re-estimated power (%s)</text>\n",
            left - 48, middle, left - 48, middle, svg_escape(estimate.unit).c_str());

    // Four clusters give slots of 160, bars of 96 and centres at 150, 310, 470 and 630; a single
    // cluster's bar is capped at 120.
    const double slot = plotWidth / static_cast<double>(report.clusters.size());
    const double barWidth = std::min(slot * 0.6, 120.0);
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        const CLUSTER& cluster = report.clusters[c];
        const double centre = left + slot * (static_cast<double>(c) + 0.5);
        const double y0 = y_of(0);
        // A non-finite figure gets no bar, but its text is still printed just above the zero line.
        double labelY = y0 - 4;
        if (cluster.power.finite()) {
            const double y1 = y_of(cluster.power.value);
            // A negative figure's bar hangs below zero, so the rectangle starts at the smaller y
            // and takes the absolute height.
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#E69F00\" stroke=\"#8a5f00\" "
                    "stroke-width=\"1\"><title>cluster %zu: "
                    "%s %s</title></rect>\n",
                    centre - barWidth / 2, std::min(y0, y1), barWidth, std::fabs(y1 - y0), c,
                    svg_escape(cluster.power.text).c_str(), svg_escape(estimate.unit).c_str());
            labelY = std::min(y0, y1) - 4;
        }
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n", centre, labelY,
                svg_escape(cluster.power.text).c_str());
        std::string label = "cluster " + std::to_string(c) + ": " + cpu_span(cluster, "\u2013");
        // estimate.clusters is indexed like report.clusters and must have an entry for each
        // cluster.
        if (estimate.interpolate) {
            label += " (" + std::to_string(estimate.clusters[c].interpolatedSteps) + " interpolated)";
        }
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%s</text>\n", centre,
                plotBottom + 16, svg_escape(label).c_str());
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick muted\" text-anchor=\"middle\">domain %s</text>\n",
                centre, plotBottom + 31, svg_escape(estimate.clusters[c].domain).c_str());
    }
    // Drawn after the bars so that the zero line stays visible over their edges.
    appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"axisline\"/>\n", left, y_of(0),
            left + plotWidth, y_of(0));
    out += "</g>\n";
}

}  // namespace tolvarin_report

// The overview of a large machine, before its small panels: a heat map of
// the busy share of every CPU at every step of any cluster.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"

namespace tolvarin_report::chart {

namespace {

// The map's columns (every step of any cluster, ascending), its rows (every
// CPU) and the share at which a cell is darkest.
struct HEAT_GRID {
    std::vector<std::int64_t> steps;
    std::size_t cpus = 0;
    double high = 0;
    double left = 90;
    double gridWidth = 0;
    double cell = 0;
    double row = 0;
    std::size_t labelEvery = 1;  // a CPU's name on every this many rows
    double gridTop = 0;
};

HEAT_GRID heat_grid(const std::vector<CLUSTER>& clusters) {
    HEAT_GRID g;
    for (const CLUSTER& cluster : clusters) {
        g.cpus += cluster.cpus.size();
        for (const STEP& step : cluster.steps) {
            g.steps.push_back(step.khz);
        }
    }
    std::sort(g.steps.begin(), g.steps.end());
    g.steps.erase(std::unique(g.steps.begin(), g.steps.end()), g.steps.end());
    for (const CLUSTER& cluster : clusters) {
        for (const CPU_ROW& row : cluster.cpus) {
            for (const FIGURE& f : row.busyAtStep) {
                if (f.finite()) {
                    g.high = std::max(g.high, drawn(f));
                }
            }
        }
    }
    g.high = std::max(nice_ceiling(g.high), 1.0);
    g.gridWidth = std::clamp(60.0 * static_cast<double>(g.steps.size()), 480.0, 760.0);
    g.cell = g.gridWidth / static_cast<double>(std::max<std::size_t>(g.steps.size(), 1));
    g.row = std::clamp(1600 / static_cast<double>(std::max<std::size_t>(g.cpus, 1)), 3.0, 14.0);
    g.labelEvery = static_cast<std::size_t>(std::ceil(11 / g.row));
    return g;
}

// One CPU's row of cells, `r` rows from the top, named left of it on every
// labelEvery-th row with its busy share at the right.
void draw_heat_row(std::string& out, const HEAT_GRID& g, const CLUSTER& cluster, const CPU_ROW& cpu, std::size_t r,
                   const CHART& chart) {
    const double left = g.left;
    const double row = g.row;
    const double y = g.gridTop + row * static_cast<double>(r);
    const std::string name = "cpu" + std::to_string(cpu.cpu);
    if (r % g.labelEvery == 0) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"end\">%s</text>\n", left - 6,
                y + row / 2 + 3.5, name.c_str());
    }
    if (!cpu.online) {
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#eeeeee\"><title>%s unplugged"
                "</title></rect>\n",
                left, y, g.gridWidth, row, name.c_str());
    }
    for (std::size_t m = 0; cpu.online && m < cluster.steps.size() && m < cpu.busyAtStep.size(); ++m) {
        const auto column = static_cast<std::size_t>(
            std::lower_bound(g.steps.begin(), g.steps.end(), cluster.steps[m].khz) - g.steps.begin());
        const FIGURE& f = cpu.busyAtStep[m];
        const std::string fill = f.finite() ? heat_colour(drawn(f) / g.high) : std::string("#bbbbbb");
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%s at %s %s: "
                "busy %s</title></rect>\n",
                left + g.cell * static_cast<double>(column), y, g.cell, row, fill.c_str(), name.c_str(),
                chart.unit.text(static_cast<double>(cluster.steps[m].khz)).c_str(), chart.unit.name,
                xml(said_percent(f)).c_str());
        if (g.cell >= text_width(label_of(f), 9) + 4 && row >= 11) {
            appendf(out,
                    "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" style=\"font-size: 9px; fill: %s\">"
                    "%s</text>\n",
                    left + g.cell * (static_cast<double>(column) + 0.5), y + row / 2 + 3,
                    f.finite() && drawn(f) / g.high > 0.55 ? "#ffffff" : "#333333", xml(label_of(f)).c_str());
        }
    }
    if (r % g.labelEvery == 0) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">%s</text>\n", left + g.gridWidth + 8,
                y + row / 2 + 3.5, xml(cpu.online ? label_percent(cpu.busy) : std::string("unplugged")).c_str());
    }
}

// Every CPU's row, cluster by cluster, a line between clusters. Returns the
// number of rows.
std::size_t draw_heat_rows(std::string& out, const HEAT_GRID& g, const std::vector<CLUSTER>& clusters,
                           const CHART& chart) {
    std::size_t r = 0;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const CLUSTER& cluster = clusters[c];
        if (c != 0 && clusters.size() < g.cpus) {
            const double y = g.gridTop + g.row * static_cast<double>(r);
            appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"axisline\"/>\n", g.left - 40, y,
                    g.left + g.gridWidth + 60, y);
        }
        for (const CPU_ROW& cpu : cluster.cpus) {
            draw_heat_row(out, g, cluster, cpu, r, chart);
            ++r;
        }
    }
    return r;
}

// The map's outline, its step axis and what was thinned out of it. Returns
// the y of the last line.
double draw_heat_axis(std::string& out, const HEAT_GRID& g, double gridBottom, const CHART& chart) {
    const double left = g.left;
    const double gridWidth = g.gridWidth;
    const double gridTop = g.gridTop;
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" class=\"axisline\"/>\n",
            left, gridTop, gridWidth, gridBottom - gridTop);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">busy</text>\n", left + gridWidth + 8, gridTop - 6);
    std::vector<std::string> labels;
    labels.reserve(g.steps.size());
    for (const std::int64_t khz : g.steps) {
        labels.push_back(chart.unit.text(static_cast<double>(khz)));
    }
    const SLOT_LABELS ticks = draw_slot_labels(out, labels, left, g.cell, gridBottom + 2, tickFont);
    double y = gridBottom + 2 + ticks.height + 16;
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">frequency step (%s)%s</text>\n",
            left + gridWidth / 2, y, chart.unit.name,
            ticks.every > 1 ? (", labels on every " + ordinal(ticks.every) + " step").c_str() : "");
    if (g.labelEvery > 1) {
        y += 16;
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"tick muted\" text-anchor=\"middle\">CPU names on every %s row; "
                "the panels below name each CPU</text>\n",
                left + gridWidth / 2, y, ordinal(g.labelEvery).c_str());
    }
    return y;
}

// The colour key at `y`, 0 to the darkest share.
void draw_heat_key(std::string& out, const HEAT_GRID& g, double y) {
    const double left = g.left;
    const double keyWidth = 200;
    for (int i = 0; i < 20; ++i) {
        appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"12\" fill=\"%s\"/>\n",
                left + keyWidth / 20 * i, y, keyWidth / 20 + 0.5, heat_colour((i + 0.5) / 20).c_str());
    }
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"end\">0%%</text>\n", left - 4, y + 10);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">%g%% of window busy at the step</text>\n",
            left + keyWidth + 4, y + 10, g.high);
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"#bbbbbb\"/>\n", left + keyWidth + 190,
            y);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">not a number</text>\n", left + keyWidth + 206, y + 10);
}

}  // namespace

double draw_overview(std::string& out, const std::vector<CLUSTER>& clusters, const CHART& chart, double top,
                     double width) {
    HEAT_GRID g = heat_grid(clusters);
    out += "<g id=\"overview\">\n";
    appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"head\">Overview: busy share of each CPU at each step</text>\n",
            top + 18);
    const std::string what = std::to_string(g.cpus) + " CPUs in " + std::to_string(clusters.size()) +
                             (clusters.size() == 1 ? " cluster" : " clusters") +
                             "; a blank cell is not a step of the CPU's cluster, the panels of each cluster follow";
    const std::size_t lines = draw_wrapped(out, what, 20, top + 38, width - 40, "note", 13, false, 17);
    g.gridTop = top + 50 + 17 * static_cast<double>(lines);
    const std::size_t rows = draw_heat_rows(out, g, clusters, chart);
    const double gridBottom = g.gridTop + g.row * static_cast<double>(rows);
    double y = draw_heat_axis(out, g, gridBottom, chart);
    y += 24;
    draw_heat_key(out, g, y);
    out += "</g>\n";
    return y + 30 - top;
}

}  // namespace tolvarin_report::chart

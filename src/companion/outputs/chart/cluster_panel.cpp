// A cluster's panel: its residency per frequency step as grey bars and each
// CPU's busy share at the step as a coloured marker. A busy share is
// residency times the CPU's busy fraction, so every marker sits inside its
// bar: the bar is the time the cluster spent at the step, the marker the
// part of it that CPU was busy. A section may lay its own marks on the
// panel (CLUSTER_MARKS).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"

namespace tolvarin_report::chart {

namespace {

// Spreads markers that would cover one another: at each step, markers whose
// heights lie within a marker of each other are set side by side across
// the bar, centred on the step. Returns each marker's x offset, per CPU
// row and step.
std::vector<std::vector<double>> spread_markers(const CLUSTER& cluster, const SCALE& scale, double room) {
    std::vector<std::vector<double>> offsets(cluster.cpus.size(), std::vector<double>(cluster.steps.size(), 0));
    for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
        std::vector<std::pair<double, std::size_t>> at;  // height, row
        for (std::size_t k = 0; k < cluster.cpus.size(); ++k) {
            const CPU_ROW& row = cluster.cpus[k];
            if (row.online && m < row.busyAtStep.size() && row.busyAtStep[m].finite()) {
                at.emplace_back(scale.y(drawn(row.busyAtStep[m])), k);
            }
        }
        std::sort(at.begin(), at.end());
        const double apart = 2 * markerRadius + 2;
        for (std::size_t first = 0; first < at.size();) {
            std::size_t last = first;
            while (last + 1 < at.size() && at[last + 1].first - at[last].first < apart) {
                ++last;
            }
            const std::size_t count = last - first + 1;
            const double pitch = std::min(apart, room / static_cast<double>(count));
            for (std::size_t i = first; i <= last; ++i) {
                offsets[at[i].second][m] =
                    pitch * (static_cast<double>(i - first) - static_cast<double>(count - 1) / 2);
            }
            first = last + 1;
        }
    }
    return offsets;
}

// A cluster's legend: the bar, then every CPU with its busy and idle
// percentages and, for a flagged CPU, why it is not to be trusted.
std::vector<LEGEND_ENTRY> legend_entries(const CLUSTER& cluster) {
    std::vector<LEGEND_ENTRY> entries;
    std::size_t slot = 0;
    for (const CPU_ROW& row : cluster.cpus) {
        LEGEND_ENTRY e;
        e.slot = slot++;
        e.online = row.online;
        const std::string name = "cpu" + std::to_string(row.cpu);
        if (!row.online) {
            e.text = name + " unplugged";
        } else {
            e.text = std::string(row.flagged() ? "\u26a0 " : "") + name + " busy " + label_percent(row.busy) +
                     " idle " + label_percent(row.idle);
            if (row.flagged()) {
                e.warning = row.wentOffline      ? "went offline during the window"
                            : row.offlineForPart ? "was offline for part of the window"
                                                 : "ticks went back during the window";
            }
        }
        entries.push_back(e);
    }
    return entries;
}

// The panel's heading: the cluster's CPUs, steps, frequency sum and power,
// and a warning when its residency went back. Returns where the lines under
// it start.
double draw_head(std::string& out, const CLUSTER& cluster, std::size_t index, const CHART& chart) {
    const double left = chart.left;
    const std::size_t steps = cluster.steps.size();
    std::string head = "Cluster " + std::to_string(index) + ": " + cpu_span(cluster, "\u2013");
    if (steps != 0) {
        head += " \u00b7 " + std::to_string(steps) + (steps == 1 ? " step " : " steps ") +
                chart.unit.text(static_cast<double>(cluster.steps.front().khz)) +
                (steps == 1 ? "" : "\u2013" + chart.unit.text(static_cast<double>(cluster.steps.back().khz))) + " " +
                chart.unit.name;
    }
    head += " \u00b7 sum " + frequency_figure(cluster.sumKhz, chart) + " \u00b7 " + chart.powerWord + " " +
            power_text(cluster.power, chart);
    const std::size_t headLines = draw_wrapped(out, head, left - 50, 18, chart.width - 30, "head", 15, true, 19);
    double top = 18 + 19 * static_cast<double>(headLines - 1);
    if (cluster.residencyWentBack) {
        appendf(
            out,
            "<text x=\"%.1f\" y=\"%.1f\" class=\"head\"><tspan class=\"warn\">\u26a0 residency went back during the "
            "window</tspan></text>\n",
            left - 50, top + 18);
        top += 18;
    }
    return top;
}

// Where the CPUs' markers stand at each step, so that a step's residency
// label clears them: a bar of 0 has its CPUs' markers on the zero line.
struct STEP_MARKERS {
    const CLUSTER& cluster;
    const SCALE& scale;
    double radius;

    // Whether a marker at step `m` reaches between `top` and `bottom`.
    bool between(std::size_t m, double top, double bottom) const {
        for (const CPU_ROW& row : cluster.cpus) {
            if (row.online && m < row.busyAtStep.size() && row.busyAtStep[m].finite()) {
                const double my = scale.y(drawn(row.busyAtStep[m]));
                if (my + radius + 1 >= top && my - radius - 1 <= bottom) {
                    return true;
                }
            }
        }
        return false;
    }
    // The top of the highest marker at step `m`.
    double top(std::size_t m) const {
        double highest = std::numeric_limits<double>::infinity();
        for (const CPU_ROW& row : cluster.cpus) {
            if (row.online && m < row.busyAtStep.size() && row.busyAtStep[m].finite()) {
                highest = std::min(highest, scale.y(drawn(row.busyAtStep[m])) - radius - 1);
            }
        }
        return highest;
    }
};

// How a panel's residency labels stand over the bars: level where they fit,
// else turned to run up the bar, else on every few bars only.
struct VALUE_LABELS {
    bool level = true;
    std::size_t every = 1;
};

VALUE_LABELS value_labels(const CLUSTER& cluster, double slot) {
    double widestValue = 0;
    for (const FIGURE& f : cluster.residency) {
        widestValue = std::max(widestValue, text_width(f.text, valueFont));
    }
    VALUE_LABELS labels;
    labels.level = widestValue + 2 <= slot;
    labels.every = static_cast<std::size_t>(labels.level || slot >= 12 ? 1 : std::ceil(12 / slot));
    return labels;
}

// The label of a step's residency over its bar, above the bar's top and
// above the step's markers.
void draw_residency_label(std::string& out, const CLUSTER_PLOT& plot, const SCALE& scale, const STEP_MARKERS& markers,
                          bool level, std::size_t m, double labelY, double barTop) {
    const double centre = plot.centre(m);
    labelY = std::min(labelY, markers.top(m) - 3);
    const std::string label = label_of(plot.cluster.residency[m]);
    if (level) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n", centre, labelY,
                xml(label).c_str());
        return;
    }
    // Turned: above the bar where there is room under the plot's top, else
    // inside the bar's top where no marker stands there.
    const double length = text_width(label, valueFont);
    const double vx = centre + valueFont * 0.35;
    if (labelY - length >= plot.plotTop - 2 || scale.y(0) - barTop < length + 8 ||
        markers.between(m, barTop + 4, barTop + 4 + length)) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n", vx,
                labelY, vx, labelY, xml(label).c_str());
    } else {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"end\" transform=\"rotate(-90 %.1f "
                "%.1f)\">%s</text>\n",
                vx, barTop + 4, vx, barTop + 4, xml(label).c_str());
    }
}

// One step's slot with its tooltip, its residency bar and label.
void draw_step(std::string& out, const CLUSTER_PLOT& plot, const SCALE& scale, const STEP_MARKERS& markers,
               const VALUE_LABELS& values, const CLUSTER_MARKS* marks, std::size_t m) {
    const CLUSTER& cluster = plot.cluster;
    const CHART& chart = plot.chart;
    const double slot = plot.slot;
    const double barWidth = slot * 0.7;
    const double centre = plot.centre(m);
    const FIGURE& residency = cluster.residency[m];
    const std::string khz = std::to_string(cluster.steps[m].khz);
    // The whole slot carries the step's figures as a tooltip, so a step
    // whose labels are thinned out still tells them.
    std::string tip = chart.unit.text(static_cast<double>(cluster.steps[m].khz)) + " " + chart.unit.name + " (" + khz +
                      " kHz): residency " + said_percent(residency);
    for (const CPU_ROW& row : cluster.cpus) {
        if (row.online && m < row.busyAtStep.size()) {
            tip += ", cpu" + std::to_string(row.cpu) + " " + said_percent(row.busyAtStep[m]);
        }
    }
    if (marks != nullptr) {
        tip += marks->step_note(cluster.steps[m].khz);
    }
    appendf(out,
            "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#ffffff\" fill-opacity=\"0\">"
            "<title>%s</title></rect>\n",
            centre - slot / 2, plot.plotTop, slot, chart.plotHeight, xml(tip).c_str());
    double labelY = scale.y(0) - 4;
    double barTop = scale.y(0);
    if (residency.finite()) {
        const double y0 = scale.y(0);
        const double y1 = scale.y(drawn(residency));
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"bar\"><title>%s kHz: "
                "residency %s%%</title></rect>\n",
                centre - barWidth / 2, std::min(y0, y1), barWidth, std::fabs(y1 - y0), khz.c_str(),
                xml(residency.text).c_str());
        barTop = std::min(y0, y1);
        labelY = barTop - 4;
    }
    if (m % values.every == 0) {
        draw_residency_label(out, plot, scale, markers, values.level, m, labelY, barTop);
    }
}

// The steps' frequencies under the plot and the axis title, with a note
// when labels were thinned out. Returns the y of the last line.
double draw_step_axis(std::string& out, const CLUSTER_PLOT& plot, std::size_t valueEvery) {
    const CLUSTER& cluster = plot.cluster;
    const CHART& chart = plot.chart;
    const std::size_t steps = cluster.steps.size();
    std::vector<std::string> stepLabels;
    for (const STEP& step : cluster.steps) {
        stepLabels.push_back(chart.unit.text(static_cast<double>(step.khz)));
    }
    const SLOT_LABELS ticks = draw_slot_labels(out, stepLabels, plot.left, plot.slot, plot.plotBottom + 2, tickFont);
    double below = plot.plotBottom + 2 + std::max(ticks.height, 16.0) + 16;
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">frequency step (%s)</text>\n",
            plot.left + plot.plotWidth / 2, below, chart.unit.name);
    const std::size_t every = std::max(ticks.every, valueEvery);
    if (every > 1 && steps != 0) {
        below += 16;
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"tick muted\" text-anchor=\"middle\">labels on every %s step of "
                "%zu; --csv or --json gives every step's figures</text>\n",
                plot.left + plot.plotWidth / 2, below, ordinal(every).c_str(), steps);
    }
    return below;
}

// Each online CPU: its busy share per step, joined so one CPU's profile can
// be followed across the steps; markers that would cover one another stand
// side by side (`offsets`).
void draw_busy_lines(std::string& out, const CLUSTER_PLOT& plot, const SCALE& scale,
                     const std::vector<std::vector<double>>& offsets, double radius) {
    const CLUSTER& cluster = plot.cluster;
    const std::size_t steps = cluster.steps.size();
    if (plot.chart.noBusyTime && steps != 0) {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"note\" text-anchor=\"middle\">%s: no CPU has a busy figure "
                "to mark</text>\n",
                plot.left + plot.plotWidth / 2, plot.plotTop + 18, noBusyTimeText);
    }
    for (std::size_t k = 0; k < cluster.cpus.size(); ++k) {
        const CPU_ROW& row = cluster.cpus[k];
        if (!row.online) {
            continue;
        }
        const char* colour = palette[k % paletteSize];
        const char* dash = dashes[(k / paletteSize + k) % shapeCount];
        std::string points;
        std::string markers;
        for (std::size_t m = 0; m < steps && m < row.busyAtStep.size(); ++m) {
            const FIGURE& f = row.busyAtStep[m];
            if (!f.finite()) {
                continue;
            }
            const double mx = plot.centre(m) + offsets[k][m];
            const double my = scale.y(drawn(f));
            appendf(points, "%s%.1f,%.1f", points.empty() ? "" : " ", mx, my);
            marker(markers, k, mx, my, colour, radius);
        }
        if (!points.empty()) {
            out += "<polyline points=\"" + points + "\"";
            appendf(out, " fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" stroke-opacity=\"0.8\"%s%s%s/>\n", colour,
                    *dash != 0 ? " stroke-dasharray=\"" : "", dash, *dash != 0 ? "\"" : "");
        }
        out += markers;
    }
}

// The legend: beside the plot, or under it (from `below`) in two columns on
// a small panel; then the section's entries. Returns the y under it.
double draw_cluster_legend(std::string& out, const CLUSTER_PLOT& plot, double below, const CLUSTER_MARKS* marks) {
    const CHART& chart = plot.chart;
    const std::vector<LEGEND_ENTRY> entries = legend_entries(plot.cluster);
    const double legendX = chart.compact ? plot.left - 50 : plot.left + plot.plotWidth + 24;
    double ly = chart.compact ? below + 22 : plot.plotTop + 6;
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"12\" class=\"bar\"/>\n", legendX, ly - 6);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">residency at the step (Freq)</text>\n", legendX + 22,
            ly + 4);
    if (chart.compact) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend muted\">markers: busy share</text>\n", legendX + 230,
                ly + 4);
    } else {
        ly += legendRow;
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend muted\">markers: busy share at the step</text>\n",
                legendX, ly + 4);
    }
    ly += legendRow + 4;
    const std::size_t legendColumns = chart.compact ? 2 : 1;
    const double columnWidth = (chart.width - 20) / static_cast<double>(legendColumns);
    for (std::size_t i = 0; i < entries.size(); i += legendColumns) {
        double rows = 1;
        for (std::size_t j = 0; j < legendColumns && i + j < entries.size(); ++j) {
            draw_legend_entry(out, entries[i + j], legendX + columnWidth * static_cast<double>(j), ly);
            rows = std::max(rows, entry_rows(entries[i + j]));
        }
        ly += legendRow * rows;
    }
    return marks != nullptr ? marks->draw_legend(out, legendX, ly, chart) : ly;
}

}  // namespace

double draw_cluster(std::string& out, const CLUSTER& cluster, std::size_t index, double x, double y, const CHART& chart,
                    const CLUSTER_MARKS* marks) {
    appendf(out, "<g id=\"cluster%zu\" transform=\"translate(%.0f %.0f)\">\n", index, x, y);
    const std::size_t steps = cluster.steps.size();
    double top = draw_head(out, cluster, index, chart);
    top += marks != nullptr ? marks->head_room() : 0;
    const double plotTop = top + 20;
    const CLUSTER_PLOT plot{cluster,
                            chart,
                            chart.left,
                            chart.plotWidth,
                            plotTop,
                            plotTop + chart.plotHeight,
                            steps != 0U ? chart.plotWidth / static_cast<double>(steps) : chart.plotWidth};
    const SCALE scale = nice_scale(plotTop, chart.plotHeight, chart.low, chart.high, 10);

    draw_grid(out, scale, plot.left, plot.plotWidth, TICKS::percent);
    draw_axis_title(out, plot.left - 48, (plot.plotTop + plot.plotBottom) / 2, "% of window");
    if (steps == 0) {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"note\" text-anchor=\"middle\">the report lists no frequency steps "
                "for this cluster</text>\n",
                plot.left + plot.plotWidth / 2, (plot.plotTop + plot.plotBottom) / 2);
    }
    const VALUE_LABELS values = value_labels(cluster, plot.slot);
    const std::vector<std::vector<double>> offsets = spread_markers(cluster, scale, plot.slot * 0.7);
    const double radius = std::clamp(plot.slot / 5, 2.0, markerRadius);
    const STEP_MARKERS markers{cluster, scale, radius};
    if (marks != nullptr) {
        marks->draw_behind(out, plot);
    }
    for (std::size_t m = 0; m < steps; ++m) {
        draw_step(out, plot, scale, markers, values, marks, m);
    }
    draw_zero_line(out, scale, plot.left, plot.plotWidth);
    if (marks != nullptr) {
        marks->draw_over(out, plot);
    }
    const double below = draw_step_axis(out, plot, values.every);
    draw_busy_lines(out, plot, scale, offsets, radius);
    const double ly = draw_cluster_legend(out, plot, below, marks);
    out += "</g>\n";
    return std::max(below, ly) + 24;
}

}  // namespace tolvarin_report::chart

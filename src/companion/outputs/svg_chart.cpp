// The chart of one run: a panel per cluster with the cluster's residency per
// frequency step as grey bars and each CPU's busy share at the step as a
// coloured marker. A busy share is residency times the CPU's busy fraction,
// so every marker sits inside its bar: the bar is the time the cluster spent
// at the step, the marker the part of it that CPU was busy.
//
// Colours are a palette that stays apart for colour-blind readers; each CPU
// also has its own marker shape and line dash, so the chart reads in grey
// print as well.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"

namespace tolvarin_report {

namespace {

constexpr double chartWidth = 1000;
constexpr double leftMargin = 70;
constexpr double legendWidth = 260;
constexpr double plotWidth = chartWidth - leftMargin - legendWidth - 30;
constexpr double plotHeight = 210;
constexpr double legendRow = 18;

constexpr const char* palette[] = {"#D55E00", "#0072B2", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"};
constexpr std::size_t paletteSize = sizeof palette / sizeof palette[0];
constexpr const char* dashes[] = {"", "6 3", "2 2", "8 3 2 3"};
constexpr std::size_t shapeCount = 4;

// Text for an XML document declared UTF-8: the markup characters escaped,
// control characters (which XML 1.0 does not allow) as spaces, and bytes
// that are not UTF-8 as U+FFFD. Of the code points that valid UTF-8 can
// carry, XML 1.0 also leaves out U+FFFE and U+FFFF (EF BF BE and EF BF BF):
// they become U+FFFD too. Surrogates are not UTF-8, so valid_utf8 has
// replaced them already.
std::string xml(const std::string& raw) {
    const std::string text = valid_utf8(raw);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
            out += "\xEF\xBF\xBD";
            i += 2;
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

// The tool's percentages are 0 to 100 on a sound run and can reach any
// double on a broken one (a counter that went back divides by almost
// nothing). Drawn values are held within this much, so that every
// coordinate, and the axis range above the largest value, stays finite; the
// labels keep the printed text.
constexpr double drawnLimit = 1e12;

double drawn(double value) { return std::clamp(value, -drawnLimit, drawnLimit); }
double drawn(const FIGURE& figure) { return drawn(figure.value); }

// The smallest of 1, 2, 2.5, 5 times a power of ten at or above `value`.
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

// A vertical value axis `height` high with its top at `top`.
struct SCALE {
    double top;
    double height;
    double low;
    double high;
    double y(double v) const { return top + height - (v - low) / (high - low) * height; }
};

// The scale over values from `low` (at most 0) to `high` (at least 0),
// widened at both ends to nice_ceiling, and at least `least` high so that a
// chart of nothing but zeros still has an axis.
SCALE nice_scale(double top, double height, double low, double high, double least) {
    return {top, height, -nice_ceiling(-low), std::max(nice_ceiling(high), least)};
}

enum class TICKS {
    percent,  // "12.5%"
    plain,    // "12.5"
    whole,    // "13"
};

// Grid lines across the plot from `left`, `width` wide, at five divisions
// of the scale, each labelled left of the plot.
void draw_grid(std::string& out, const SCALE& scale, double left, double width, TICKS ticks) {
    const int divisions = 5;
    for (int i = 0; i <= divisions; ++i) {
        const double v = scale.low + (scale.high - scale.low) * i / divisions;
        const double y = scale.y(v);
        appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>\n", left, y, left + width,
                y);
        if (ticks == TICKS::whole) {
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

// A marker centred on (x, y), one shape per CPU slot.
void marker(std::string& out, std::size_t slot, double x, double y, const char* colour) {
    const double r = 4.5;
    switch ((slot / paletteSize + slot) % shapeCount) {
    case 0:
        appendf(out, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"#fff\" stroke-width=\"1\"/>\n", x,
                y, r, colour);
        break;
    case 1:
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" stroke=\"#fff\" "
                "stroke-width=\"1\"/>\n",
                x - r, y - r, 2 * r, 2 * r, colour);
        break;
    case 2:
        appendf(out, "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fZ\" fill=\"%s\" stroke=\"#fff\" stroke-width=\"1\"/>\n",
                x, y - r - 1, x + r + 1, y + r, x - r - 1, y + r, colour);
        break;
    default:
        appendf(out,
                "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fL%.1f %.1fZ\" fill=\"%s\" stroke=\"#fff\" "
                "stroke-width=\"1\"/>\n",
                x, y - r - 1, x + r + 1, y, x, y + r + 1, x - r - 1, y, colour);
    }
}

double panel_height(const CLUSTER& cluster) {
    const auto flagged = static_cast<std::size_t>(
        std::count_if(cluster.cpus.begin(), cluster.cpus.end(), [](const CPU_ROW& row) { return row.flagged(); }));
    const double legend = legendRow * static_cast<double>(cluster.cpus.size() + flagged + 2) + 20;
    return 40 + std::max(plotHeight + 75, legend);
}

// Machines with one policy per CPU have as many clusters as CPUs; their
// panels go into columns so the chart stays within what renderers take
// (librsvg stops at 32767 pixels a side): up to 10 in one column, up to 32
// rows beyond that.
std::size_t column_count(std::size_t clusters) {
    if (clusters <= 10) {
        return 1;
    }
    return std::max<std::size_t>((clusters + 31) / 32, std::min<std::size_t>(4, (clusters + 9) / 10));
}

void draw_cluster(std::string& out, const CLUSTER& cluster, std::size_t index, double left, double top) {
    appendf(out, "<g id=\"cluster%zu\" transform=\"translate(%.0f 0)\">\n", index, left);
    appendf(
        out, "<text x=\"%.1f\" y=\"%.1f\" class=\"head\">Cluster %zu: %s \u00b7 sum %s kHz \u00b7 power %s%s</text>\n",
        leftMargin - 50, top + 18, index, xml(cpu_span(cluster, "\u2013")).c_str(), xml(cluster.sumKhz.text).c_str(),
        xml(cluster.power.text).c_str(),
        cluster.residencyWentBack ? " <tspan class=\"warn\">\u26a0 residency went back during the window</tspan>" : "");
    const double plotTop = top + 36;
    const double plotBottom = plotTop + plotHeight;
    const std::size_t steps = cluster.steps.size();

    // Value range: every finite residency and busy share, with 0 always in it.
    double high = 0;
    double low = 0;
    for (const FIGURE& f : cluster.residency) {
        if (f.finite()) {
            high = std::max(high, drawn(f));
            low = std::min(low, drawn(f));
        }
    }
    for (const CPU_ROW& row : cluster.cpus) {
        for (const FIGURE& f : row.busyAtStep) {
            if (f.finite()) {
                high = std::max(high, drawn(f));
                low = std::min(low, drawn(f));
            }
        }
    }
    const SCALE scale = nice_scale(plotTop, plotHeight, low, high, 10);

    draw_grid(out, scale, leftMargin, plotWidth, TICKS::percent);
    draw_axis_title(out, leftMargin - 48, (plotTop + plotBottom) / 2, "% of window");

    if (steps == 0) {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"note\" text-anchor=\"middle\">the report lists no frequency steps "
                "for this cluster</text>\n",
                leftMargin + plotWidth / 2, (plotTop + plotBottom) / 2);
    }
    const double slot = steps != 0U ? plotWidth / static_cast<double>(steps) : plotWidth;
    const double barWidth = slot * 0.7;
    const bool rotate = slot < 62;
    for (std::size_t m = 0; m < steps; ++m) {
        const double centre = leftMargin + slot * (static_cast<double>(m) + 0.5);
        const FIGURE& residency = cluster.residency[m];
        if (residency.finite()) {
            const double y0 = scale.y(0);
            const double y1 = scale.y(drawn(residency));
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"bar\"><title>%s kHz: "
                    "residency %s%%</title></rect>\n",
                    centre - barWidth / 2, std::min(y0, y1), barWidth, std::fabs(y1 - y0),
                    std::to_string(cluster.steps[m].khz).c_str(), xml(residency.text).c_str());
            if (slot >= 34) {
                appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n", centre,
                        std::min(y0, y1) - 4, xml(residency.text).c_str());
            }
        } else {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n", centre,
                    scale.y(0) - 4, xml(residency.text).c_str());
        }
        const std::string khz = std::to_string(cluster.steps[m].khz);
        if (rotate) {
            appendf(out,
                    "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"end\" transform=\"rotate(-55 %.1f "
                    "%.1f)\">%s</text>\n",
                    centre + 3, plotBottom + 14, centre + 3, plotBottom + 14, khz.c_str());
        } else {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%s</text>\n", centre,
                    plotBottom + 16, khz.c_str());
        }
    }
    draw_zero_line(out, scale, leftMargin, plotWidth);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">frequency step (kHz)</text>\n",
            leftMargin + plotWidth / 2, plotBottom + (rotate ? 68 : 40));

    // Each online CPU: its busy share per step, joined so one CPU's profile
    // can be followed across the steps.
    std::size_t slotNumber = 0;
    for (const CPU_ROW& row : cluster.cpus) {
        const std::size_t cpuSlot = slotNumber++;
        if (!row.online) {
            continue;
        }
        const char* colour = palette[cpuSlot % paletteSize];
        const char* dash = dashes[(cpuSlot / paletteSize + cpuSlot) % shapeCount];
        std::string points;
        for (std::size_t m = 0; m < steps; ++m) {
            const FIGURE& f = row.busyAtStep[m];
            if (!f.finite()) {
                continue;
            }
            if (!points.empty()) {
                points += ' ';
            }
            appendf(points, "%.1f,%.1f", leftMargin + slot * (static_cast<double>(m) + 0.5), scale.y(drawn(f)));
        }
        if (!points.empty()) {
            out += "<polyline points=\"" + points + "\"";
            appendf(out, " fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" stroke-opacity=\"0.8\"%s%s%s/>\n", colour,
                    *dash != 0 ? " stroke-dasharray=\"" : "", dash, *dash != 0 ? "\"" : "");
        }
        for (std::size_t m = 0; m < steps; ++m) {
            const FIGURE& f = row.busyAtStep[m];
            if (f.finite()) {
                marker(out, cpuSlot, leftMargin + slot * (static_cast<double>(m) + 0.5), scale.y(drawn(f)), colour);
            }
        }
    }

    // Legend: the bar, then every CPU with its busy and idle percentages.
    const double legendX = leftMargin + plotWidth + 24;
    double y = plotTop + 6;
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"12\" class=\"bar\"/>\n", legendX, y - 6);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">residency at the step (Freq)</text>\n", legendX + 22,
            y + 4);
    y += legendRow;
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend muted\">markers: busy share at the step</text>\n", legendX,
            y + 4);
    y += legendRow + 4;
    slotNumber = 0;
    for (const CPU_ROW& row : cluster.cpus) {
        const std::size_t cpuSlot = slotNumber++;
        const std::string name = "cpu" + std::to_string(row.cpu);
        if (!row.online) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend muted\">%s unplugged</text>\n", legendX + 22,
                    y + 4, name.c_str());
        } else {
            marker(out, cpuSlot, legendX + 7, y, palette[cpuSlot % paletteSize]);
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">%s%s busy %s%% idle %s%%</text>\n", legendX + 22,
                    y + 4, row.flagged() ? "\u26a0 " : "", name.c_str(), xml(row.busy.text).c_str(),
                    xml(row.idle.text).c_str());
            // A flagged CPU's figures are not to be trusted: say why, on a
            // line of its own under its entry.
            if (row.flagged()) {
                y += legendRow;
                appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend warn\">%s</text>\n", legendX + 22, y + 4,
                        row.wentOffline ? "went offline during the window" : "ticks went back during the window");
            }
        }
        y += legendRow;
    }
    out += "</g>\n";
}

// The panel of re-estimated power: one bar per cluster, on an axis titled
// with the model's unit, under a heading naming the model.
constexpr double powerHeadHeight = 60;
constexpr double powerPlotHeight = 180;
constexpr double powerFootHeight = 60;

double power_panel_height(const REPORT& report) {
    return report.clusters.empty() ? 0 : powerHeadHeight + powerPlotHeight + powerFootHeight;
}

// Draws the panel with its top at `top`; the report must carry an estimate.
void draw_power_panel(std::string& out, const REPORT& report, double top) {
    if (report.clusters.empty()) {
        return;
    }
    const POWER_ESTIMATE& estimate = *report.powerEstimate;
    out += "<g id=\"power\">\n";
    appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"head\">Re-estimated power per cluster \u00b7 total %s %s</text>\n",
            top + 22, xml(report.powerTotal.text).c_str(), xml(estimate.unit).c_str());
    appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"note\">%s</text>\n", top + 42,
            xml("from the " + estimate.kind + " " + estimate.source).c_str());
    const double plotTop = top + powerHeadHeight;
    const double plotBottom = plotTop + powerPlotHeight;

    double high = 0;
    double low = 0;
    for (const CLUSTER& cluster : report.clusters) {
        if (cluster.power.finite()) {
            high = std::max(high, cluster.power.value);
            low = std::min(low, cluster.power.value);
        }
    }
    const SCALE scale = nice_scale(plotTop, powerPlotHeight, low, high, 1);

    draw_grid(out, scale, leftMargin, plotWidth, TICKS::plain);
    // The axis title carries the unit and says the figures are re-estimated,
    // not the tool's own.
    draw_axis_title(out, leftMargin - 48, (plotTop + plotBottom) / 2,
                    "re-estimated power (" + xml(estimate.unit) + ")");

    const double slot = plotWidth / static_cast<double>(report.clusters.size());
    const double barWidth = std::min(slot * 0.6, 120.0);
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        const CLUSTER& cluster = report.clusters[c];
        const double centre = leftMargin + slot * (static_cast<double>(c) + 0.5);
        const double y0 = scale.y(0);
        double labelY = y0 - 4;
        if (cluster.power.finite()) {
            const double y1 = scale.y(cluster.power.value);
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#E69F00\" stroke=\"#8a5f00\" "
                    "stroke-width=\"1\"><title>cluster %zu: "
                    "%s %s</title></rect>\n",
                    centre - barWidth / 2, std::min(y0, y1), barWidth, std::fabs(y1 - y0), c,
                    xml(cluster.power.text).c_str(), xml(estimate.unit).c_str());
            labelY = std::min(y0, y1) - 4;
        }
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n", centre, labelY,
                xml(cluster.power.text).c_str());
        std::string label = "cluster " + std::to_string(c) + ": " + cpu_span(cluster, "\u2013");
        if (estimate.interpolate) {
            label += " (" + std::to_string(estimate.clusters[c].interpolatedSteps) + " interpolated)";
        }
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%s</text>\n", centre,
                plotBottom + 16, xml(label).c_str());
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick muted\" text-anchor=\"middle\">domain %s</text>\n",
                centre, plotBottom + 31, xml(estimate.clusters[c].domain).c_str());
    }
    draw_zero_line(out, scale, leftMargin, plotWidth);
    out += "</g>\n";
}

// The SVG document around a chart's body, with the timeline's own style
// rules after the shared ones. The head goes in front of the body in place,
// so a long timeline is not held twice.
std::string document(double width, double height, const std::string& title, const std::string& style,
                     std::string body) {
    std::string out;
    appendf(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
            width, height, width, height);
    out += "<title>" + xml(title) + "</title>\n";
    out +=
        "<style>\n"
        "text { font-family: 'DejaVu Sans', Verdana, Arial, Helvetica, sans-serif; fill: #222; }\n"
        ".title { font-size: 22px; font-weight: bold; }\n"
        ".head { font-size: 15px; font-weight: bold; }\n"
        ".warn { font-size: 13px; fill: #a00000; }\n"
        ".tick { font-size: 11px; fill: #444; }\n"
        ".value { font-size: 10px; fill: #555; }\n"
        ".axis { font-size: 12px; fill: #444; }\n"
        ".legend { font-size: 12px; }\n"
        ".muted { fill: #777; }\n"
        ".note { font-size: 13px; fill: #555; font-style: italic; }\n"
        ".grid { stroke: #e2e2e2; stroke-width: 1; }\n"
        ".axisline { stroke: #555; stroke-width: 1; }\n"
        ".bar { fill: #c9ced6; stroke: #7b8594; stroke-width: 1; }\n";
    out += style;
    out += "</style>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    body.insert(0, out);
    body += "</svg>\n";
    return body;
}

}  // namespace

std::string render_svg(const SAVED_RUN& run) {
    const REPORT& report = *run.report;
    const std::string chip = run.chip();
    const std::optional<std::int64_t> window = run.window_seconds();
    std::string title = "tolvarin: " + (chip.empty() ? std::string("chip not identified") : chip);
    if (window) {
        title += ", " + std::to_string(*window) + " s window";
    }
    if (!run.trusted()) {
        title += " (not trusted: see the messages below)";
    }
    std::vector<std::string> notes;
    // Every message that makes the run untrusted is shown under the chart.
    run.for_each_doubt(
        [&](const MESSAGE& m) { notes.push_back(std::string(stage_name(m.stage)) + ": " + message_text(m)); });
    if (report.powerEstimate) {
        notes.push_back(power_model_label(*report.powerEstimate));
    }
    if (const std::optional<std::string> reason = run.power_unavailable()) {
        notes.push_back("power unavailable: " + *reason);
    }
    if (run.no_busy_time()) {
        notes.push_back(noBusyTimeText);
    }

    const std::size_t columns = column_count(report.clusters.size());
    const double width = chartWidth * static_cast<double>(columns);
    // Each row of panels is as tall as its tallest panel.
    std::vector<double> rowHeights;
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        if (c % columns == 0) {
            rowHeights.push_back(0);
        }
        rowHeights.back() = std::max(rowHeights.back(), panel_height(report.clusters[c]));
    }
    const double headerHeight = 56 + 18 * static_cast<double>(notes.size());
    double height = headerHeight;
    for (const double rowHeight : rowHeights) {
        height += rowHeight;
    }
    if (report.clusters.empty()) {
        height += 50;
    }
    height += 50;
    if (report.powerEstimate) {
        height += power_panel_height(report);
    }

    std::string body;
    appendf(body, "<text x=\"20\" y=\"32\" class=\"title\">%s</text>\n", xml(title).c_str());
    double y = 56;
    for (const std::string& line : notes) {
        appendf(body, "<text x=\"20\" y=\"%.1f\" class=\"warn\">%s</text>\n", y - 4, xml(line).c_str());
        y += 18;
    }
    y = headerHeight;
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        draw_cluster(body, report.clusters[c], c, chartWidth * static_cast<double>(c % columns), y);
        if (c % columns == columns - 1 || c + 1 == report.clusters.size()) {
            y += rowHeights[c / columns];
        }
    }
    if (report.clusters.empty()) {
        appendf(
            body,
            "<text x=\"20\" y=\"%.1f\" class=\"note\">No cpufreq clusters: the report holds only its totals.</text>\n",
            y + 24);
        y += 50;
    }
    if (report.powerEstimate) {
        draw_power_panel(body, report, y);
        y += power_panel_height(report);
    }
    appendf(body, "<text x=\"20\" y=\"%.1f\" class=\"head\">Totals: sum %s kHz \u00b7 power %s%s</text>\n", y + 26,
            xml(report.sumTotalKhz.text).c_str(), xml(report.powerTotal.text).c_str(),
            report.powerEstimate ? xml(" " + report.powerEstimate->unit).c_str() : "");

    return document(width, height, title, {}, std::move(body));
}

// The timeline of a log of several runs: per cluster two strips over one
// column per run, the cluster's mean busy share as a bar and its average
// busy frequency as a marker, joined from run to run. A run that is not
// trusted has a pale bar with a dashed outline and a hollow marker, so it
// shows in grey print too; a run without a report, or whose
// report lacks the cluster, is a grey column. Runs are never left out.
namespace {

constexpr double timelineLeft = 80;
constexpr double timelineRight = 30;
constexpr double timelinePlot = chartWidth - timelineLeft - timelineRight;
constexpr double stripHeight = 130;
constexpr double timelinePanel = 52 + stripHeight + 34 + stripHeight + 56;
// A column is at least this wide, unless that would take the chart past
// what renderers draw.
constexpr double narrowestColumn = 8;
constexpr double widestChart = 32000;
constexpr std::size_t noteLimit = 12;

const char* const timelineStyle =
    ".busy { fill: #0072B2; }\n"
    ".untrusted { fill: #f6dcc8; stroke: #D55E00; stroke-width: 1.5; stroke-dasharray: 3 2; }\n"
    ".gap { fill: #eeeeee; }\n"
    ".freq { fill: none; stroke: #009E73; stroke-width: 1.5; }\n";
// The cluster of the run that stands in panel `index`, or nullptr when the
// run has no report or its report has other clusters there.
const CLUSTER_POINT* point_of(const RUN_POINT& run, std::size_t index, const CLUSTER_POINT& panel) {
    if (index >= run.clusters.size()) {
        return nullptr;
    }
    const CLUSTER_POINT& c = run.clusters[index];
    return c.firstCpu == panel.firstCpu && c.lastCpu == panel.lastCpu ? &c : nullptr;
}

// One strip's grid, its line of 0 (each strip's range takes in 0) and its
// title above it.
void strip_axis(std::string& out, const SCALE& strip, double width, const char* title, TICKS ticks) {
    draw_grid(out, strip, timelineLeft, width, ticks);
    draw_zero_line(out, strip, timelineLeft, width);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\">%s</text>\n", timelineLeft, strip.top - 8, title);
}

// What a column's tooltip says of a run in one panel.
std::string column_title(const RUN_POINT& run, const CLUSTER_POINT* c) {
    std::string text = "run " + std::to_string(run.number) + " (line " + std::to_string(run.line) + ")";
    if (!run.report) {
        return text + ": ended at the command line, no report";
    }
    if (c == nullptr) {
        return text + ": its report has other clusters";
    }
    if (std::isnan(c->busy)) {
        text += ": busy nan";
    } else {
        appendf(text, ": busy %.2f%%", c->busy);
    }
    if (std::isnan(c->averageKhz)) {
        text += ", no busy time at any step";
    } else {
        appendf(text, ", average busy frequency %.0f kHz", c->averageKhz);
    }
    if (!run.trusted) {
        text += ", not trusted" + (run.reason.empty() ? std::string() : ": " + run.reason);
    }
    return text;
}

void draw_timeline_cluster(std::string& out, const std::vector<RUN_POINT>& runs, const CLUSTER_POINT& panel,
                           std::size_t index, double left, double top, double column) {
    const double width = column * static_cast<double>(runs.size());
    appendf(out, "<g id=\"cluster%zu\" transform=\"translate(%.0f 0)\">\n", index, left);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"head\">Cluster %zu: %s</text>\n", timelineLeft - 60, top + 18,
            index, cpu_span(panel.firstCpu, panel.lastCpu, "\u2013").c_str());

    // Value ranges over the runs that have the cluster, 0 always in them.
    double busyHigh = 0;
    double busyLow = 0;
    double khzHigh = 0;
    for (const RUN_POINT& run : runs) {
        if (const CLUSTER_POINT* c = point_of(run, index, panel)) {
            if (std::isfinite(c->busy)) {
                const double v = drawn(c->busy);
                busyHigh = std::max(busyHigh, v);
                busyLow = std::min(busyLow, v);
            }
            if (std::isfinite(c->averageKhz)) {
                khzHigh = std::max(khzHigh, drawn(c->averageKhz));
            }
        }
    }
    const SCALE busy = nice_scale(top + 52, stripHeight, busyLow, busyHigh, 10);
    const SCALE khz{busy.top + stripHeight + 34, stripHeight, 0, std::max(nice_ceiling(khzHigh), 1.0)};
    strip_axis(out, busy, width, "busy share: mean of the online CPUs (% of window)", TICKS::percent);
    strip_axis(out, khz, width, "average busy frequency (kHz)", TICKS::whole);

    const double barWidth = std::min(column * 0.6, 48.0);
    std::string line;  // the frequency polyline's current stretch
    const auto end_line = [&] {
        if (line.find(' ') != std::string::npos) {
            out += "<polyline points=\"" + line + "\" class=\"freq\"/>\n";
        }
        line.clear();
    };
    std::string markers;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const RUN_POINT& run = runs[r];
        const CLUSTER_POINT* c = point_of(run, index, panel);
        const double centre = timelineLeft + column * (static_cast<double>(r) + 0.5);
        const std::string title = xml(column_title(run, c));
        if (c == nullptr) {
            end_line();
            for (const SCALE* strip : {&busy, &khz}) {
                appendf(out,
                        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"gap\"><title>%s</title>"
                        "</rect>\n",
                        centre - column / 2, strip->top, column, stripHeight, title.c_str());
            }
            if (column >= 14) {
                appendf(out,
                        "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\" "
                        "transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
                        centre + 3, busy.top + stripHeight / 2, centre + 3, busy.top + stripHeight / 2,
                        run.report ? "other clusters" : "no report");
            }
            continue;
        }
        const char* barClass = run.trusted ? "busy" : "untrusted";
        if (std::isfinite(c->busy)) {
            const double y0 = busy.y(0);
            const double y1 = busy.y(drawn(c->busy));
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"%s\"><title>%s</title>"
                    "</rect>\n",
                    centre - barWidth / 2, std::min(y0, y1), barWidth, std::fabs(y1 - y0), barClass, title.c_str());
            if (column >= 40) {
                appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%.1f</text>\n", centre,
                        std::min(y0, y1) - 4, c->busy);
            }
        } else {
            // No finite figure to draw: its name where the bar would stand.
            appendf(out,
                    "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s<title>%s</title>"
                    "</text>\n",
                    centre, busy.y(0) - 4, non_finite_name(c->busy).c_str(), title.c_str());
        }
        if (std::isfinite(c->averageKhz)) {
            const double y = khz.y(drawn(c->averageKhz));
            appendf(line, "%s%.1f,%.1f", line.empty() ? "" : " ", centre, y);
            appendf(markers,
                    "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"#009E73\" stroke-width=\"1.5\">"
                    "<title>%s</title></circle>\n",
                    centre, y, std::min(4.5, std::max(column / 3, 1.5)), run.trusted ? "#009E73" : "#ffffff",
                    title.c_str());
            if (column >= 60) {
                appendf(markers, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%.0f</text>\n",
                        centre, y - 8, c->averageKhz);
            }
        } else {
            end_line();
        }
    }
    end_line();
    out += markers;

    // Run numbers under the lower strip, as many as fit; where every run
    // has its number, an untrusted one has a warning sign beside it.
    const auto every = static_cast<std::size_t>(std::ceil(30 / column));
    for (std::size_t r = 0; r < runs.size(); r += every) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%zu%s</text>\n",
                timelineLeft + column * (static_cast<double>(r) + 0.5), khz.top + stripHeight + 16, runs[r].number,
                every == 1 && !runs[r].trusted ? " \u26a0" : "");
    }
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">run, in log order</text>\n",
            timelineLeft + width / 2, khz.top + stripHeight + 36);
    out += "</g>\n";
}

}  // namespace

std::string render_timeline(const std::vector<RUN_POINT>& runs) {
    // The panels follow the clusters of the first report that has any.
    const auto first = std::find_if(runs.begin(), runs.end(), [](const RUN_POINT& r) { return !r.clusters.empty(); });
    const std::vector<CLUSTER_POINT> panels = first != runs.end() ? first->clusters : std::vector<CLUSTER_POINT>{};

    std::vector<std::string> chips;
    std::optional<std::int64_t> shortest;
    std::optional<std::int64_t> longest;
    std::size_t trusted = 0;
    std::size_t withoutReport = 0;
    std::vector<std::string> notes;
    std::size_t unnoted = 0;
    for (const RUN_POINT& run : runs) {
        if (!run.chip.empty() && std::find(chips.begin(), chips.end(), run.chip) == chips.end()) {
            chips.push_back(run.chip);
        }
        if (run.window) {
            shortest = std::min(shortest.value_or(*run.window), *run.window);
            longest = std::max(longest.value_or(*run.window), *run.window);
        }
        trusted += run.trusted ? 1 : 0;
        withoutReport += run.report ? 0 : 1;
        if (!run.trusted) {
            if (notes.size() < noteLimit) {
                notes.push_back(
                    "run " + std::to_string(run.number) + " (line " + std::to_string(run.line) + "), " +
                    (run.report ? "not trusted: " + run.reason : std::string("ended at the command line: no report")));
            } else {
                ++unnoted;
            }
        }
    }
    if (unnoted != 0) {
        notes.push_back("\u2026 and " + std::to_string(unnoted) +
                        " more runs not trusted (tolvarin-report --json lists every message)");
    }

    std::string title = "tolvarin: ";
    if (chips.empty()) {
        title += "chip not identified";
    } else {
        for (std::size_t i = 0; i < chips.size(); ++i) {
            title += (i == 0 ? "" : " and ") + chips[i];
        }
    }
    title += ", " + std::to_string(runs.size()) + " runs";
    if (shortest) {
        title += *shortest == *longest
                     ? " of " + std::to_string(*shortest) + " s"
                     : ", windows of " + std::to_string(*shortest) + " to " + std::to_string(*longest) + " s";
    }
    std::string summary =
        std::to_string(trusted) + " trusted, " + std::to_string(runs.size() - trusted) + " not trusted";
    if (withoutReport != 0) {
        summary += " (" + std::to_string(withoutReport) + " without a report)";
    }

    const std::size_t columns = column_count(panels.size());
    const double panelBudget = widestChart / static_cast<double>(columns) - timelineLeft - timelineRight;
    const auto count = static_cast<double>(runs.size());
    const double column = std::min(std::max(timelinePlot / count, narrowestColumn), panelBudget / count);
    const double panelWidth = timelineLeft + column * count + timelineRight;
    const double width = panelWidth * static_cast<double>(columns);
    const double headerHeight = 98 + 18 * static_cast<double>(notes.size());
    const double rows = std::ceil(static_cast<double>(panels.size()) / static_cast<double>(columns));
    const double height = headerHeight + timelinePanel * rows + 20;

    std::string body;
    appendf(body, "<text x=\"20\" y=\"32\" class=\"title\">%s</text>\n", xml(title).c_str());
    appendf(body, "<text x=\"20\" y=\"54\" class=\"legend\">%s</text>\n", xml(summary).c_str());
    double y = 76;
    for (const std::string& note : notes) {
        appendf(body, "<text x=\"20\" y=\"%.1f\" class=\"warn\">%s</text>\n", y - 4, xml(note).c_str());
        y += 18;
    }
    // The legend, in one row.
    appendf(body, "<rect x=\"20\" y=\"%.1f\" width=\"14\" height=\"12\" class=\"busy\"/>\n", y - 6);
    appendf(body, "<text x=\"40\" y=\"%.1f\" class=\"legend\">busy share</text>\n", y + 4);
    appendf(body, "<circle cx=\"147\" cy=\"%.1f\" r=\"4.5\" fill=\"#009E73\"/>\n", y);
    appendf(body, "<text x=\"158\" y=\"%.1f\" class=\"legend\">average busy frequency</text>\n", y + 4);
    appendf(body, "<rect x=\"320\" y=\"%.1f\" width=\"14\" height=\"12\" class=\"untrusted\"/>\n", y - 6);
    appendf(body, "<text x=\"340\" y=\"%.1f\" class=\"legend\">\u26a0 not trusted (hollow marker)</text>\n", y + 4);
    appendf(body, "<rect x=\"530\" y=\"%.1f\" width=\"14\" height=\"12\" class=\"gap\"/>\n", y - 6);
    appendf(body, "<text x=\"550\" y=\"%.1f\" class=\"legend\">no report, or other clusters</text>\n", y + 4);

    for (std::size_t c = 0; c < panels.size(); ++c) {
        const std::size_t row = c / columns;
        const double top = headerHeight + timelinePanel * static_cast<double>(row);
        draw_timeline_cluster(body, runs, panels[c], c, panelWidth * static_cast<double>(c % columns), top, column);
    }
    if (panels.empty()) {
        appendf(body,
                "<text x=\"20\" y=\"%.1f\" class=\"note\">No cpufreq clusters: the reports hold only their "
                "totals.</text>\n",
                headerHeight + 24);
    }
    return document(width, panels.empty() ? height + 50 : height, title, timelineStyle, std::move(body));
}

}  // namespace tolvarin_report

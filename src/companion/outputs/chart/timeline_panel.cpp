// A cluster's panel of the timeline: its strips of busy share, average
// busy frequency and (with a power model) power, one column per run, and
// under them the runs' numbers, or the seconds where the windows end.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/chart/timeline.h"
#include "companion/outputs/outputs.h"
#include "companion/power/power.h"

namespace tolvarin_report::chart {

// A window's length in seconds as the timeline's title gives it: whole
// seconds as "60", what -e measured or a series' cut window as "1.250".
std::string seconds_text(double seconds) {
    std::string out;
    appendf(out, seconds == std::floor(seconds) && std::fabs(seconds) < 1e15 ? "%.0f" : "%.3f", seconds);
    return out;
}

namespace {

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
// title above it, clear of the labels over the strip's highest bar.
void strip_axis(std::string& out, const SCALE& strip, double width, const std::string& title, TICKS ticks,
                const FREQUENCY_UNIT* unit = nullptr) {
    draw_grid(out, strip, timelineLeft, width, ticks, unit);
    draw_zero_line(out, strip, timelineLeft, width);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\">%s</text>\n", timelineLeft, strip.top - 18,
            xml(title).c_str());
}

// What a column's tooltip says of a run in one panel. A run of -e is named
// by its command and the window it measured; a window cut short says so.
std::string column_title(const RUN_POINT& run, const CLUSTER_POINT* c) {
    std::string text = "run " + std::to_string(run.number) + " (line " + std::to_string(run.line) + ")";
    if (!run.command.empty()) {
        text += ", -e " + run.command + (run.windowLength ? " over " + *run.windowLength + " s" : std::string());
    } else if (run.cutShort && run.windowLength) {
        text += ", cut short after " + *run.windowLength + " s";
    }
    if (!run.report) {
        return text + ": ended at the command line, no report";
    }
    if (c == nullptr) {
        return text + ": its report has other clusters";
    }
    if (std::isnan(c->busy)) {
        text += std::string(": busy ") + notANumber;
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

// The runs as one panel shows them: each run's column, from the plot's
// left (equal ones, or on a time axis as long as its window), and the
// cluster of the run that stands in the panel.
struct PANEL_COLUMNS {
    const std::vector<RUN_POINT>& runs;
    const CLUSTER_POINT& panel;
    std::size_t index;
    const TIMELINE& t;

    const CLUSTER_POINT* point(std::size_t r) const { return point_of(runs[r], index, panel); }
    double left(std::size_t r) const { return timelineLeft + t.edges[r]; }
    double width(std::size_t r) const { return t.edges[r + 1] - t.edges[r]; }
    double centre(std::size_t r) const { return left(r) + width(r) / 2; }
};

// The strip of power from `top`: a bar per run the model priced, a grey
// column for one it did not. Returns the strip's top.
double draw_power_strip(std::string& out, const PANEL_COLUMNS& p, double top) {
    const std::vector<RUN_POINT>& runs = p.runs;
    const TIMELINE& t = p.t;
    double powerHigh = 0;
    double powerLow = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (const CLUSTER_POINT* c = p.point(r); c != nullptr && std::isfinite(c->power)) {
            powerHigh = std::max(powerHigh, drawn(c->power));
            powerLow = std::min(powerLow, drawn(c->power));
        }
    }
    const SCALE power = nice_scale(top, stripHeight, powerLow, powerHigh, 1);
    strip_axis(
        out, power, t.edges.back(),
        std::string("re-estimated ") + (is_current_unit(t.powerUnit) ? "current" : "power") + " (" + t.powerUnit + ")",
        TICKS::plain);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const RUN_POINT& run = runs[r];
        const CLUSTER_POINT* c = p.point(r);
        const double column = p.width(r);
        const double barWidth = std::min(column * 0.6, 48.0);
        const double centre = p.centre(r);
        if (c == nullptr || !run.powerError.empty() || !std::isfinite(c->power)) {
            const std::string why = c == nullptr ? column_title(run, c)
                                    : !run.powerError.empty()
                                        ? "run " + std::to_string(run.number) + ": " + run.powerError
                                        : "run " + std::to_string(run.number) + ": no power estimate";
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"gap\"><title>%s</title>"
                    "</rect>\n",
                    p.left(r), power.top, column, stripHeight, xml(why).c_str());
            continue;
        }
        const double y0 = power.y(0);
        const double y1 = power.y(drawn(c->power));
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"%s\"><title>run %zu: "
                "%.2f %s</title></rect>\n",
                centre - barWidth / 2, std::min(y0, y1), barWidth, std::fabs(y1 - y0),
                run.trusted ? "power" : "untrusted", run.number, c->power, xml(t.powerUnit).c_str());
        if (column >= 40) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%.2f</text>\n", centre,
                    std::min(y0, y1) - 4, c->power);
        }
    }
    return power.top;
}

// A run without the cluster: a grey column in both strips, said up the
// busy strip where it is wide enough.
void draw_gap_column(std::string& out, const PANEL_COLUMNS& p, std::size_t r, const SCALE& busy, const SCALE& khz,
                     const std::string& title) {
    const double column = p.width(r);
    const double centre = p.centre(r);
    for (const SCALE* strip : {&busy, &khz}) {
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"gap\"><title>%s</title>"
                "</rect>\n",
                p.left(r), strip->top, column, stripHeight, title.c_str());
    }
    if (column >= 14) {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\" "
                "transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
                centre + 3, busy.top + stripHeight / 2, centre + 3, busy.top + stripHeight / 2,
                p.runs[r].report ? "other clusters" : "no report");
    }
}

// A run's bar in the busy strip, or, without a finite figure to draw, its
// name where the bar would stand; when the cluster saw no busy time at all,
// that said up the column.
void draw_busy_bar(std::string& out, const PANEL_COLUMNS& p, std::size_t r, const CLUSTER_POINT& c, const SCALE& busy,
                   const std::string& title) {
    const RUN_POINT& run = p.runs[r];
    const double column = p.width(r);
    const double barWidth = std::min(column * 0.6, 48.0);
    const double centre = p.centre(r);
    const char* barClass = run.trusted ? "busy" : "untrusted";
    if (std::isfinite(c.busy)) {
        const double y0 = busy.y(0);
        const double y1 = busy.y(drawn(c.busy));
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"%s\"><title>%s</title>"
                "</rect>\n",
                centre - barWidth / 2, std::min(y0, y1), barWidth, std::fabs(y1 - y0), barClass, title.c_str());
        if (column >= 40) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%.1f</text>\n", centre,
                    std::min(y0, y1) - 4, c.busy);
        }
    } else if (std::isnan(c.averageKhz) && column >= 14) {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\" "
                "transform=\"rotate(-90 %.1f %.1f)\">%s<title>%s</title></text>\n",
                centre + 3, busy.top + stripHeight / 2, centre + 3, busy.top + stripHeight / 2, noBusyTimeText,
                title.c_str());
    } else {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s<title>%s</title>"
                "</text>\n",
                centre, busy.y(0) - 4, std::isnan(c.busy) ? noFigure : non_finite_name(c.busy).c_str(), title.c_str());
    }
}

// The busy strip's bars and the frequency strip's line, joined from run to
// run and broken where a run has no figure, with its markers over it.
void draw_busy_and_frequency(std::string& out, const PANEL_COLUMNS& p, const SCALE& busy, const SCALE& khz) {
    std::string line;  // the frequency polyline's current stretch
    const auto end_line = [&] {
        if (line.find(' ') != std::string::npos) {
            out += "<polyline points=\"" + line + "\" class=\"freq\"/>\n";
        }
        line.clear();
    };
    std::string markers;
    for (std::size_t r = 0; r < p.runs.size(); ++r) {
        const RUN_POINT& run = p.runs[r];
        const CLUSTER_POINT* c = p.point(r);
        const double column = p.width(r);
        const double centre = p.centre(r);
        const std::string title = xml(column_title(run, c));
        if (c == nullptr) {
            end_line();
            draw_gap_column(out, p, r, busy, khz, title);
            continue;
        }
        draw_busy_bar(out, p, r, *c, busy, title);
        if (std::isfinite(c->averageKhz)) {
            const double y = khz.y(drawn(c->averageKhz));
            appendf(line, "%s%.1f,%.1f", line.empty() ? "" : " ", centre, y);
            appendf(markers,
                    "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"#009E73\" stroke-width=\"1.5\">"
                    "<title>%s</title></circle>\n",
                    centre, y, std::min(4.5, std::max(column / 3, 1.5)), run.trusted ? "#009E73" : "#ffffff",
                    title.c_str());
            if (column >= 60) {
                appendf(markers, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n",
                        centre, y - 8, p.t.unit.text(c->averageKhz).c_str());
            }
        } else {
            end_line();
        }
    }
    end_line();
    out += markers;
}

// With the windows' lengths, the axis is time: the seconds where each
// window ends, as many as fit, from `below`. Returns the y under them.
double draw_time_axis(std::string& out, const PANEL_COLUMNS& p, double below) {
    std::vector<std::string> seconds{"0"};
    double widest = text_width("0", tickFont);
    for (const std::int64_t us : p.t.endsUs) {
        seconds.push_back(seconds_text(static_cast<double>(us) / 1e6));
        widest = std::max(widest, text_width(seconds.back(), tickFont));
    }
    double drawnTo = -std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < seconds.size(); ++r) {
        const double bx = p.left(r);
        if (bx - drawnTo < widest + 8) {
            continue;
        }
        drawnTo = bx;
        appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"axisline\"/>\n", bx, below, bx,
                below + 4);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%s</text>\n", bx, below + 16,
                seconds[r].c_str());
    }
    return below + 14;
}

// Run numbers under the lower strip, as many as fit; where every run has
// its number, an untrusted one has a warning sign beside it, and under the
// number of a run of -e stands its command, as much as the column holds
// (the tooltips give it whole). Returns whether any command was drawn.
bool draw_run_numbers(std::string& out, const PANEL_COLUMNS& p, double below, bool timed) {
    const std::vector<RUN_POINT>& runs = p.runs;
    bool everyRun = true;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        everyRun = everyRun && p.width(r) >= 30;
    }
    double numberedTo = -std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (p.centre(r) - numberedTo < 30) {
            continue;
        }
        numberedTo = p.centre(r);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"%s\" text-anchor=\"middle\">%zu%s</text>\n", p.centre(r),
                below + 16, timed ? "tick muted" : "tick", runs[r].number,
                everyRun && !runs[r].trusted ? " \u26a0" : "");
    }
    bool commands = false;
    for (std::size_t r = 0; everyRun && r < runs.size(); ++r) {
        const double column = p.width(r);
        if (runs[r].command.empty() || column < 40) {
            continue;
        }
        commands = true;
        std::string label = wrapped(runs[r].command, column - 6, valueFont).front();
        if (label.size() < runs[r].command.size()) {
            label =
                wrapped(runs[r].command, column - 6 - text_width("\u2026", valueFont), valueFont).front() + "\u2026";
        }
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"value muted\" text-anchor=\"middle\">%s<title>%s</title></text>\n",
                p.centre(r), below + 28, xml(label).c_str(), xml(runs[r].command).c_str());
    }
    return commands;
}

}  // namespace

void draw_timeline_cluster(std::string& out, const std::vector<RUN_POINT>& runs, const CLUSTER_POINT& panel,
                           std::size_t index, double left, double top, const TIMELINE& t) {
    const double width = t.edges.back();
    const PANEL_COLUMNS p{runs, panel, index, t};
    appendf(out, "<g id=\"cluster%zu\" transform=\"translate(%.0f 0)\">\n", index, left);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"head\">Cluster %zu: %s</text>\n", timelineLeft - 60, top + 18,
            index, cpu_span(panel.firstCpu, panel.lastCpu, "\u2013").c_str());

    // Value ranges over the runs that have the cluster, 0 always in them.
    double busyHigh = 0;
    double busyLow = 0;
    double khzHigh = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (const CLUSTER_POINT* c = p.point(r)) {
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
    const SCALE busy = nice_scale(top + 58, stripHeight, busyLow, busyHigh, 10);
    const SCALE khz{busy.top + stripHeight + stripGap, stripHeight, 0, std::max(nice_ceiling(khzHigh), 1.0)};
    strip_axis(out, busy, width, "busy share: mean of the online CPUs (% of window)", TICKS::percent);
    strip_axis(out, khz, width, std::string("average busy frequency (") + t.unit.name + ")", TICKS::whole, &t.unit);
    double last = khz.top;  // the lowest strip's top
    if (t.power) {
        last = draw_power_strip(out, p, khz.top + stripHeight + stripGap);
    }
    draw_busy_and_frequency(out, p, busy, khz);

    const bool timed = !t.endsUs.empty();
    double below = last + stripHeight;
    if (timed) {
        below = draw_time_axis(out, p, below);
    }
    const bool commands = draw_run_numbers(out, p, below, timed);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">%s</text>\n",
            timelineLeft + width / 2, below + (commands ? 44 : 36),
            timed ? "seconds, the windows laid end to end (under each, its run)" : "run, in log order");
    out += "</g>\n";
}

}  // namespace tolvarin_report::chart

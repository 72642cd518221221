// The idle panel of a cluster (--idle): one bar per CPU across the window,
// 0 to 100 %, of the CPU's busy share as the report gives it, each idle
// state's time share in the kernel's order (light to dark, shallow to deep)
// and what is left to 100 % as unaccounted. A CPU whose shares come to more
// than the window has them drawn in proportion, so every bar is the window;
// its tooltip says so. CPUs unplugged, without states or with a warning in
// their place say that in their row.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/idle/idle.h"

namespace tolvarin_report::chart {

namespace {

constexpr const char* idleBusyColour = "#D55E00";
constexpr const char* unaccountedColour = "#eeeeee";

std::string idle_state_colour(std::size_t state, std::size_t states) {
    return heat_colour((static_cast<double>(state) + 1) / (static_cast<double>(states) + 0.5));
}

bool idle_state_dark(std::size_t state, std::size_t states) {
    return (static_cast<double>(state) + 1) / (static_cast<double>(states) + 0.5) > 0.55;
}

// The idle section's CPUs that belong to `cluster`, or, for a null
// cluster, those that belong to none of `clusters`.
std::vector<const IDLE_CPU*> idle_cpus_of(const IDLE_SECTION& idle, const CLUSTER* cluster,
                                          const std::vector<CLUSTER>& clusters) {
    const auto in = [](const CLUSTER& c, std::int64_t cpu) {
        return std::any_of(c.cpus.begin(), c.cpus.end(), [&](const CPU_ROW& row) { return row.cpu == cpu; });
    };
    std::vector<const IDLE_CPU*> out;
    for (const IDLE_CPU& cpu : idle.cpus) {
        const bool wanted = cluster != nullptr ? in(*cluster, cpu.cpu)
                                               : std::none_of(clusters.begin(), clusters.end(),
                                                              [&](const CLUSTER& c) { return in(c, cpu.cpu); });
        if (wanted) {
            out.push_back(&cpu);
        }
    }
    return out;
}

// The names of the states of `cpus`, in the order they first come.
std::vector<std::string> idle_state_names(const std::vector<const IDLE_CPU*>& cpus) {
    std::vector<std::string> names;
    for (const IDLE_CPU* cpu : cpus) {
        for (const IDLE_STATE_SHARE& state : cpu->states) {
            if (std::find(names.begin(), names.end(), state.name) == names.end()) {
                names.push_back(state.name);
            }
        }
    }
    return names;
}

// One segment of a CPU's idle bar, in % of the window as drawn.
struct IDLE_SEGMENT {
    std::string name;
    std::string colour;
    double share = 0;
    std::string text;   // as printed, or the unaccounted share formed here
    bool dark = false;  // a dark fill, for a white label
    bool shown = true;  // false for a share beyond the window: no segment, said in the note
};

// How far a CPU's busy share and idle states may come to more than the
// window before its bar is flagged, in percentage points. The busy share is
// /proc/stat's, counted in 10 ms ticks; the kernel adds a stay's time to an
// idle state when the CPU leaves the state, so a stay that spans the first
// snapshot counts whole in the window, and each figure is rounded to 0.005.
// Real kernels show such overshoots of up to about half a point; 1 point is
// one tick of a 1 s window, the tool's shortest whole one, and anything
// past it is more than these ways of counting explain.
constexpr double idleOvershootTolerance = 1.0;

std::vector<IDLE_SEGMENT> idle_segments(const IDLE_CPU& cpu, const CPU_ROW* row, const std::vector<std::string>& names,
                                        std::string& note) {
    std::vector<IDLE_SEGMENT> segments;
    const auto within = [](const std::optional<FIGURE>& f) { return f && f->value >= 0 && f->value <= 100; };
    const auto share_of = [&](const std::optional<FIGURE>& f) { return within(f) ? f->value : 0.0; };
    const std::optional<FIGURE> busy = row != nullptr && row->online ? std::optional<FIGURE>(row->busy) : std::nullopt;
    segments.push_back(
        {"busy", idleBusyColour, share_of(busy), busy ? said_percent(*busy) : std::string("-"), true, within(busy)});
    if (!within(busy)) {
        note = "busy " + (busy ? said_percent(*busy) : std::string("-")) + " not drawn";
    }
    for (const IDLE_STATE_SHARE& state : cpu.states) {
        const auto at = static_cast<std::size_t>(std::find(names.begin(), names.end(), state.name) - names.begin());
        const FIGURE* time = state.timePercent ? &*state.timePercent : nullptr;
        if (state.countersBack || (time != nullptr && !(time->value >= 0 && time->value <= 100))) {
            note += (note.empty() ? "" : "; ") + state.name + " " + (time != nullptr ? said_percent(*time) : "-") +
                    (state.countersBack ? ", its counters went back," : "") + " not drawn";
        }
        segments.push_back({state.name, idle_state_colour(at, names.size()), share_of(state.timePercent),
                            state.timePercent ? said_percent(*state.timePercent) : std::string("-"),
                            idle_state_dark(at, names.size()), within(state.timePercent)});
    }
    double sum = 0;
    for (const IDLE_SEGMENT& s : segments) {
        sum += s.share;
    }
    std::string left;
    appendf(left, "%.2f%%", std::max(0.0, 100 - sum));
    segments.push_back({"unaccounted", unaccountedColour, std::max(0.0, 100 - sum), left, false});
    if (sum > 100) {
        // Each bar is drawn as the window. Only an overshoot past the
        // tolerance is flagged: a smaller one is how the kernel counts.
        if (sum > 100 + idleOvershootTolerance) {
            appendf(note, "%sbusy and idle states come to %.2f%% of the window, drawn in proportion",
                    note.empty() ? "" : "; ", sum);
        }
        for (IDLE_SEGMENT& s : segments) {
            s.share = s.share * 100 / sum;
        }
    }
    return segments;
}

// What the rows of one idle panel share.
struct IDLE_ROWS {
    const CHART& chart;
    const std::vector<CPU_ROW>& rows;       // the cluster's CPUs, for their busy shares
    const std::vector<std::string>& names;  // the states, in the order they first come
    double row = 0;                         // a row's height
    double bar = 0;                         // a bar's height
};

// The row of a CPU without idle figures: why, across the plot.
void draw_idle_gap(std::string& out, const IDLE_CPU& cpu, const std::string& name, const IDLE_ROWS& p, double top) {
    const double left = p.chart.left;
    const std::string why = cpu.kind == IDLE_CPU_KIND::unplugged  ? "unplugged: offline at both ends"
                            : cpu.kind == IDLE_CPU_KIND::noStates ? "no idle states"
                            : cpu.warning                         ? section_warning_text(*cpu.warning)
                                                                  : std::string("no figures");
    appendf(out,
            "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f4\"><title>%s %s"
            "</title></rect>\n",
            left, top + 2.5, p.chart.plotWidth, p.bar, name.c_str(), xml(why).c_str());
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value muted\">%s</text>\n", left + 6, top + p.row / 2 + 3.5,
            xml(why).c_str());
}

// A CPU's row with its top at `top`: its name, then its bar or why it has
// none. A row whose figures were not all drawn adds its reason to `flagged`.
void draw_idle_row(std::string& out, const IDLE_CPU& cpu, const IDLE_ROWS& p, double top,
                   std::vector<std::string>& flagged) {
    const CHART& chart = p.chart;
    const double left = chart.left;
    const double plotWidth = chart.plotWidth;
    const double row = p.row;
    const std::string name = "cpu" + std::to_string(cpu.cpu);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"end\">%s</text>\n", left - 6,
            top + row / 2 + 3.5, name.c_str());
    if (cpu.kind != IDLE_CPU_KIND::states) {
        draw_idle_gap(out, cpu, name, p, top);
        return;
    }
    const auto match = std::find_if(p.rows.begin(), p.rows.end(), [&](const CPU_ROW& r) { return r.cpu == cpu.cpu; });
    std::string note;
    const std::vector<IDLE_SEGMENT> segments =
        idle_segments(cpu, match != p.rows.end() ? &*match : nullptr, p.names, note);
    double at = left;
    for (const IDLE_SEGMENT& s : segments) {
        if (!s.shown) {
            continue;
        }
        const double w = plotWidth * s.share / 100;
        std::string tip = name + " " + s.name + ": " + s.text + " of the window";
        if (!note.empty()) {
            tip += " (" + note + ")";
        }
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" class=\"idleseg\">"
                "<title>%s</title></rect>\n",
                at, top + 2.5, w, p.bar, s.colour.c_str(), xml(tip).c_str());
        if (!chart.compact && w >= text_width(s.text, 9) + 6) {
            appendf(out,
                    "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" style=\"font-size: 9px; fill: %s\">%s"
                    "</text>\n",
                    at + w / 2, top + row / 2 + 3, s.dark ? "#ffffff" : "#333333", xml(s.text).c_str());
        }
        at += w;
    }
    if (!note.empty()) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value warn\">\u26a0</text>\n", left + plotWidth + 4,
                top + row / 2 + 3.5);
        std::string why = "\u26a0 " + name;
        why += ": ";
        why += note;
        flagged.push_back(why);
    }
}

// The panel's heading and its axis of 0 to 100 % under `count` rows.
// Returns the plot's top.
double draw_idle_axis(std::string& out, const IDLE_SECTION& idle, const std::string& head, std::size_t count,
                      double row, const CHART& chart) {
    const double left = chart.left;
    const double plotWidth = chart.plotWidth;
    const std::string text = head + " \u00b7 idle states over " + idle.window.text + " s, driver " + idle.driver +
                             ", governor " + idle.governor;
    const std::size_t headLines = draw_wrapped(out, text, left - 50, 18, chart.width - 30, "head", 15, true, 19);
    const double plotTop = 18 + 19 * static_cast<double>(headLines - 1) + 16;
    const double plotBottom = plotTop + row * static_cast<double>(count);
    for (int i = 0; i <= 4; ++i) {
        const double gx = left + plotWidth * i / 4;
        appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>\n", gx, plotTop, gx,
                plotBottom);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%d%%</text>\n", gx,
                plotBottom + 14, i * 25);
    }
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">%% of the window</text>\n",
            left + plotWidth / 2, plotBottom + 32);
    return plotTop;
}

// The legend: busy, the states shallow to deep, unaccounted; beside the
// plot, or under its notes (from `notesBottom`) on a small panel. Returns
// the y under it.
double draw_idle_legend(std::string& out, const std::vector<std::string>& names, const CHART& chart, double plotTop,
                        double notesBottom) {
    const double left = chart.left;
    std::vector<std::pair<std::string, std::string>> keys{{idleBusyColour, "busy (the report's busy share)"}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        keys.emplace_back(idle_state_colour(i, names.size()), names[i]);
    }
    keys.emplace_back(unaccountedColour, "unaccounted: left to 100%");
    const double legendX = chart.compact ? left - 50 : left + chart.plotWidth + 24;
    double ly = chart.compact ? notesBottom + 22 : plotTop + 6;
    const std::size_t columns = chart.compact ? 2 : 1;
    const double columnWidth = (chart.width - 20) / static_cast<double>(columns);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const double kx = legendX + columnWidth * static_cast<double>(i % columns);
        appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"12\" fill=\"%s\" stroke=\"#7b8594\"/>\n", kx,
                ly - 6, keys[i].first.c_str());
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">%s</text>\n", kx + 22, ly + 4,
                xml(keys[i].second).c_str());
        if (i % columns == columns - 1 || i + 1 == keys.size()) {
            ly += legendRow;
        }
    }
    return ly;
}

// Draws the idle panel of `cpus` with its top left corner at (x, y);
// `head` names the cluster. Returns its height.
double draw_idle_panel(std::string& out, const IDLE_SECTION& idle, const std::vector<const IDLE_CPU*>& cpus,
                       const std::vector<CPU_ROW>& rows, const std::string& head, std::size_t index, double x, double y,
                       const CHART& chart) {
    const double left = chart.left;
    const double row = chart.compact ? 14 : 20;
    appendf(out, "<g id=\"idle%zu\" transform=\"translate(%.0f %.0f)\">\n", index, x, y);
    const double plotTop = draw_idle_axis(out, idle, head, cpus.size(), row, chart);
    const double plotBottom = plotTop + row * static_cast<double>(cpus.size());
    const std::vector<std::string> names = idle_state_names(cpus);
    const IDLE_ROWS p{chart, rows, names, row, row - 5};
    std::vector<std::string> flagged;  // why a CPU's row has its warning sign
    for (std::size_t k = 0; k < cpus.size(); ++k) {
        draw_idle_row(out, *cpus[k], p, plotTop + row * static_cast<double>(k), flagged);
    }
    // The reasons, under the axis: a picture of the chart shows no tooltip.
    double notesBottom = plotBottom + 32;
    for (const std::string& line : flagged) {
        notesBottom += 18 * static_cast<double>(draw_wrapped(out, line, left - 50, notesBottom + 18, chart.width - 30,
                                                             "warn", 13, false, 18));
    }
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" class=\"axisline\"/>\n",
            left, plotTop, chart.plotWidth, plotBottom - plotTop);
    const double ly = draw_idle_legend(out, names, chart, plotTop, notesBottom);
    out += "</g>\n";
    return std::max(notesBottom + 8, ly) + 16;
}

// The idle panels in the clusters' grid of `columns` from `y`, then one for
// the CPUs of no cluster; or the note that the kernel has no cpuidle
// driver. Returns the y under them.
double draw_idle_section(std::string& out, const IDLE_SECTION& idle, const std::vector<CLUSTER>& clusters,
                         const CHART& chart, std::size_t columns, double y) {
    if (!idle.driverPresent) {
        appendf(out,
                "<text x=\"20\" y=\"%.1f\" class=\"note\">Idle states: none, the kernel has no cpuidle "
                "driver.</text>\n",
                y + 24);
        return y + 40;
    }
    // The idle panels stand in the clusters' grid, then one for the CPUs of
    // no cluster, if the section has any.
    std::size_t panel = 0;
    double rowHeight = 0;
    const auto place = [&](const std::vector<const IDLE_CPU*>& cpus, const std::vector<CPU_ROW>& rows,
                           const std::string& head, bool last) {
        if (!cpus.empty()) {
            rowHeight =
                std::max(rowHeight, draw_idle_panel(out, idle, cpus, rows, head, panel,
                                                    chart.width * static_cast<double>(panel % columns), y, chart));
            ++panel;
        }
        if ((panel % columns == 0 || last) && rowHeight > 0) {
            y += rowHeight;
            rowHeight = 0;
        }
    };
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        place(idle_cpus_of(idle, &clusters[c], clusters), clusters[c].cpus,
              "Cluster " + std::to_string(c) + ": " + cpu_span(clusters[c], "\u2013"), false);
    }
    place(idle_cpus_of(idle, nullptr, clusters), {}, "CPUs of no cluster", true);
    return y;
}

}  // namespace

}  // namespace tolvarin_report::chart

namespace tolvarin_report {

double IDLE_SECTION::chart_panel(std::string& out, const std::vector<CLUSTER>& clusters, const chart::CHART& chart,
                                 std::size_t columns, double y) const {
    return chart::draw_idle_section(out, *this, clusters, chart, columns, y);
}

}  // namespace tolvarin_report

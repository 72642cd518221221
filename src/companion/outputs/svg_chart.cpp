// The chart of one run: a panel per cluster with the cluster's residency per
// frequency step as grey bars and each CPU's busy share at the step as a
// coloured marker. A busy share is residency times the CPU's busy fraction,
// so every marker sits inside its bar: the bar is the time the cluster spent
// at the step, the marker the part of it that CPU was busy.
//
// Steps stand in ascending frequency whatever order the kernel listed them
// in, in MHz or GHz as suits the chart's highest step; every panel shares
// one value axis, so clusters compare at a glance. A machine of many
// clusters or a cluster of many CPUs opens with an overview: a heat map of
// the busy share of every CPU at every step. Its panels then are smaller
// and stand in a grid.
//
// Colours are a palette that stays apart for colour-blind readers; each CPU
// also has its own marker shape and line dash, so the chart reads in grey
// print as well.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"

namespace tolvarin_report {

namespace {

constexpr double chartWidth = 1000;
constexpr double legendRow = 18;
constexpr double valueFont = 10;
constexpr double tickFont = 11;

constexpr const char* palette[] = {"#D55E00", "#0072B2", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"};
constexpr std::size_t paletteSize = sizeof palette / sizeof palette[0];
constexpr const char* dashes[] = {"", "6 3", "2 2", "8 3 2 3"};
constexpr std::size_t shapeCount = 4;
constexpr double markerRadius = 4.5;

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

// How wide a text is drawn, in pixels, at `size` pixels in the chart's
// sans-serif face: a reckoning per character from the face's widths,
// generous so that a line reckoned to fit does fit.
double text_width(std::string_view text, double size, bool bold = false) {
    double ems = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0U) == 0x80U) {
            continue;  // a continuation byte: its character is counted once
        }
        if (u >= 0x80U) {
            ems += 0.8;
        } else if (std::string_view(" .,:;'!|()[]ilfjtrI-").find(c) != std::string_view::npos) {
            ems += 0.36;
        } else if (std::string_view("mwMW%@").find(c) != std::string_view::npos) {
            ems += 0.95;
        } else if (c >= 'A' && c <= 'Z') {
            ems += 0.72;
        } else {
            ems += 0.62;
        }
    }
    return ems * size * (bold ? 1.18 : 1.0);
}

// `text` broken into lines that each fit `width` at `size`: at spaces where
// it can, inside a word too long for a line of its own. No character is
// lost: the lines joined with spaces give the text back.
std::vector<std::string> wrapped(const std::string& text, double width, double size, bool bold = false) {
    std::vector<std::string> lines;
    std::string line;
    const auto fits = [&](const std::string& candidate) { return text_width(candidate, size, bold) <= width; };
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string word = text.substr(at, end - at);
        at = end + 1;
        std::string joined = line;
        joined += line.empty() ? "" : " ";
        joined += word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        // A word wider than a line: cut it between characters.
        while (!fits(word)) {
            std::size_t cut = 0;
            std::size_t next = 0;
            while (next < word.size()) {
                std::size_t after = next + 1;
                while (after < word.size() && (static_cast<unsigned char>(word[after]) & 0xC0U) == 0x80U) {
                    ++after;
                }
                if (!fits(word.substr(0, after)) && cut != 0) {
                    break;
                }
                cut = after;
                next = after;
            }
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line = word;
    }
    if (!line.empty() || lines.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Draws `text` wrapped to `width` from (x, y), one line every `leading`
// pixels; returns the number of lines.
std::size_t draw_wrapped(std::string& out, const std::string& text, double x, double y, double width, const char* cls,
                         double size, bool bold, double leading) {
    const std::vector<std::string> lines = wrapped(text, width, size, bold);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"%s\">%s</text>\n", x, y + leading * static_cast<double>(i),
                cls, xml(lines[i]).c_str());
    }
    return lines.size();
}

// The tool's percentages are 0 to 100 on a sound run and can reach any
// double on a broken one (a counter that went back divides by almost
// nothing). Drawn values are held within this much, so that every
// coordinate, and the axis range above the largest value, stays finite; the
// labels keep the printed text.
constexpr double drawnLimit = 1e12;

double drawn(double value) { return std::clamp(value, -drawnLimit, drawnLimit); }
double drawn(const FIGURE& figure) { return drawn(figure.value); }

// A figure as the chart writes it. The tool prints a share that divides by
// no time as "-nan" or "nan" (glibc's printf); a reader is told what that
// is: "not a number" in words where a sentence has room, "–" on a label
// over a bar or in a segment. Infinities and finite figures keep their
// printed text.
constexpr const char* notANumber = "not a number";
constexpr const char* noFigure = "\u2013";
std::string said(const FIGURE& figure) { return std::isnan(figure.value) ? notANumber : figure.text; }
std::string said_percent(const FIGURE& figure) { return std::isnan(figure.value) ? notANumber : figure.text + "%"; }
std::string label_of(const FIGURE& figure) { return std::isnan(figure.value) ? noFigure : figure.text; }
std::string label_percent(const FIGURE& figure) { return std::isnan(figure.value) ? noFigure : figure.text + "%"; }
FIGURE in_words(FIGURE figure) {
    figure.text = said(figure);
    return figure;
}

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

// Frequencies as the chart prints them: in GHz when its highest step is at
// least 1 GHz, else in MHz, with the fewest decimals (two or three for GHz,
// none for MHz, more only if needed) that keep every two steps apart.
struct FREQUENCY_UNIT {
    const char* name = "MHz";
    double khzPerUnit = 1000;
    int decimals = 0;

    std::string text(double khz) const {
        std::string out;
        appendf(out, "%.*f", decimals, khz / khzPerUnit);
        return out;
    }
    // For an axis: as many decimals as the tick needs, none more.
    std::string tick(double khz) const {
        std::string out;
        appendf(out, "%g", std::round(khz / khzPerUnit * 1000) / 1000);
        return out;
    }
};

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

// The cluster with its steps in ascending frequency, its figures moved with
// them. Kernels list a policy's steps in either order.
CLUSTER ascending(const CLUSTER& cluster) {
    std::vector<std::size_t> order(cluster.steps.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return cluster.steps[a].khz < cluster.steps[b].khz; });
    const auto permuted = [&](const std::vector<FIGURE>& figures) {
        std::vector<FIGURE> out;
        out.reserve(figures.size());
        for (const std::size_t m : order) {
            if (m < figures.size()) {
                out.push_back(figures[m]);
            }
        }
        return out;
    };
    CLUSTER out = cluster;
    for (std::size_t m = 0; m < order.size(); ++m) {
        out.steps[m] = cluster.steps[order[m]];
    }
    out.residency = permuted(cluster.residency);
    for (CPU_ROW& row : out.cpus) {
        row.busyAtStep = permuted(row.busyAtStep);
    }
    return out;
}

enum class TICKS {
    percent,  // "12.5%"
    plain,    // "12.5"
    whole,    // "13"
};

// Grid lines across the plot from `left`, `width` wide, at five divisions
// of the scale, each labelled left of the plot.
void draw_grid(std::string& out, const SCALE& scale, double left, double width, TICKS ticks,
               const FREQUENCY_UNIT* unit = nullptr) {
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

// Labels under a row of slots, `slot` wide from `left`: level where the
// widest fits its slot, else turned; where even turned labels would touch,
// every `every`-th is drawn, and the caller says so (each slot's tooltip
// still names it).
struct SLOT_LABELS {
    double height = 0;      // how far below `y` they reach
    std::size_t every = 1;  // 1: every label drawn
};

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
                             double y, double size, const char* cls = "tick") {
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

// "every 3rd", "every 2nd", for the note of thinned labels.
std::string ordinal(std::size_t n) {
    const std::size_t tens = n % 100;
    const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                         : n % 10 == 1              ? "st"
                         : n % 10 == 2              ? "nd"
                         : n % 10 == 3              ? "rd"
                                                    : "th";
    return std::to_string(n) + suffix;
}

// A marker centred on (x, y), one shape per CPU slot.
void marker(std::string& out, std::size_t slot, double x, double y, const char* colour, double r = markerRadius) {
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

// Machines with one policy per CPU have as many clusters as CPUs; their
// timeline panels go into columns so the chart stays within what renderers
// take (librsvg stops at 32767 pixels a side): up to 10 in one column, up
// to 32 rows beyond that.
std::size_t column_count(std::size_t clusters) {
    if (clusters <= 10) {
        return 1;
    }
    return std::max<std::size_t>((clusters + 31) / 32, std::min<std::size_t>(4, (clusters + 9) / 10));
}

// What every panel of one chart shares.
struct CHART {
    FREQUENCY_UNIT unit;
    double low = 0;  // the value axis, the same in every panel
    double high = 0;
    bool compact = false;  // small panels in a grid, after the overview
    // Said after a power figure: the model's unit, or what the tool's own
    // figures are.
    std::string powerUnit;
    std::string powerWord = "power";  // "current" for a model's currents
    // Why the tool's power figures are unavailable, if they are: they are
    // then not drawn as figures.
    std::optional<std::string> powerUnavailable;
    bool noBusyTime = false;  // no panel has a busy figure to draw
    // The panel's geometry.
    double width = chartWidth;
    double left = 70;
    double plotWidth = chartWidth - 70 - 260 - 30;
    double plotHeight = 210;
};

CHART chart_of(const SAVED_RUN& run, const std::vector<CLUSTER>& clusters) {
    const REPORT& report = *run.report;
    CHART chart;
    chart.powerUnavailable = run.power_unavailable();
    chart.noBusyTime = run.no_busy_time();
    std::vector<std::int64_t> steps;
    std::size_t widest = 0;
    for (const CLUSTER& cluster : clusters) {
        widest = std::max(widest, cluster.cpus.size());
        for (const STEP& step : cluster.steps) {
            steps.push_back(step.khz);
        }
        // Value range: every finite residency and busy share, with 0 always in it.
        for (const FIGURE& f : cluster.residency) {
            if (f.finite()) {
                chart.high = std::max(chart.high, drawn(f));
                chart.low = std::min(chart.low, drawn(f));
            }
        }
        for (const CPU_ROW& row : cluster.cpus) {
            for (const FIGURE& f : row.busyAtStep) {
                if (f.finite()) {
                    chart.high = std::max(chart.high, drawn(f));
                    chart.low = std::min(chart.low, drawn(f));
                }
            }
        }
    }
    chart.unit = frequency_unit(steps);
    chart.powerUnit = report.powerEstimate ? report.powerEstimate->unit : "(built-in coefficients)";
    chart.powerWord = report.powerEstimate ? quantity(*report.powerEstimate) : "power";
    chart.compact = clusters.size() > 8 || widest > 16;
    if (chart.compact) {
        chart.width = 470;
        chart.left = 62;
        chart.plotWidth = chart.width - chart.left - 24;
        chart.plotHeight = 150;
    }
    return chart;
}

// "41.79 (built-in coefficients)": the tool's own figures are sums of its
// chip's coefficients, of no physical unit; "28.60 mW" from a model.
// "unavailable" when the identification gave the tool no coefficients.
std::string power_text(const FIGURE& power, const CHART& chart) {
    return chart.powerUnavailable ? std::string("unavailable") : power.text + " " + chart.powerUnit;
}

// The frequency figure of the tool (a sum of kHz) in the chart's unit; one
// that is not finite as said(): "not a number", or an infinity's name.
std::string frequency_figure(const FIGURE& khz, const CHART& chart) {
    if (!khz.finite()) {
        return said(khz);
    }
    std::string out;
    appendf(out, "%.2f %s", khz.value / chart.unit.khzPerUnit, chart.unit.name);
    return out;
}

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
struct LEGEND_ENTRY {
    std::size_t slot = 0;
    bool online = false;
    std::string text;
    std::string warning;
};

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

void draw_legend_entry(std::string& out, const LEGEND_ENTRY& e, double x, double y) {
    if (!e.online) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend muted\">%s</text>\n", x + 22, y + 4,
                xml(e.text).c_str());
        return;
    }
    marker(out, e.slot, x + 7, y, palette[e.slot % paletteSize]);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">%s</text>\n", x + 22, y + 4, xml(e.text).c_str());
    if (!e.warning.empty()) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend warn\">%s</text>\n", x + 22, y + legendRow + 4,
                e.warning.c_str());
    }
}

double entry_rows(const LEGEND_ENTRY& e) { return e.warning.empty() ? 1 : 2; }

// The frequency a cap of the --limits section holds the policy to: the
// limit's new value, or the scaling maximum below the hardware's.
std::int64_t cap_khz(const LIMIT_CAP& cap) { return cap.changed ? cap.toKhz : cap.fromKhz; }

// Where a cap stands among the ascending steps: the boundary after the last
// step a maximum lets the policy reach, or before the first a minimum does.
std::size_t cap_boundary(const CLUSTER& cluster, const LIMIT_CAP& cap) {
    const bool floor = cap.limit.find("min") != std::string::npos;
    return static_cast<std::size_t>(std::count_if(cluster.steps.begin(), cluster.steps.end(), [&](const STEP& s) {
        return floor ? s.khz < cap_khz(cap) : s.khz <= cap_khz(cap);
    }));
}

std::string cap_label(const LIMIT_CAP& cap, const CHART& chart) {
    const auto f = [&](std::int64_t khz) { return chart.unit.text(static_cast<double>(khz)); };
    if (cap.changed) {
        return cap.limit + " " + f(cap.fromKhz) + " \u2192 " + f(cap.toKhz) + " " + chart.unit.name;
    }
    return "scaling_max_freq " + f(cap.fromKhz) + " " + chart.unit.name + " below cpuinfo_max_freq " + f(cap.toKhz) +
           " " + chart.unit.name;
}

// Whether the policy could not reach `khz` for the whole window (2), part
// of it (1) or could (0).
int out_of_reach(const POLICY_LIMITS* limits, std::int64_t khz) {
    if (limits == nullptr) {
        return 0;
    }
    const auto has = [&](const std::vector<std::int64_t>& steps) {
        return std::find(steps.begin(), steps.end(), khz) != steps.end();
    };
    return has(limits->unreachableWholeKhz) ? 2 : has(limits->unreachablePartKhz) ? 1 : 0;
}

constexpr const char* capColour = "#a00000";
constexpr const char* reachFill[] = {"", R"(fill="#D55E00" fill-opacity="0.07")",
                                     R"(fill="#D55E00" fill-opacity="0.18")"};

// Draws one cluster's panel with its top left corner at (0, 0) of a group
// placed at (`x`, `y`); returns the panel's height. With the policy's
// --limits figures, its caps stand on the frequency axis as dashed lines
// and the steps out of reach are shaded.
double draw_cluster(std::string& out, const CLUSTER& cluster, std::size_t index, double x, double y, const CHART& chart,
                    const POLICY_LIMITS* limits = nullptr) {
    const double left = chart.left;
    const double plotWidth = chart.plotWidth;
    appendf(out, "<g id=\"cluster%zu\" transform=\"translate(%.0f %.0f)\">\n", index, x, y);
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
    const std::size_t caps = limits != nullptr ? limits->caps.size() : 0;
    // Room for the caps' labels above the residency labels of the highest bars.
    top += caps != 0 ? 14 * static_cast<double>(caps) + 10 : 0;
    const double plotTop = top + 20;
    const double plotBottom = plotTop + chart.plotHeight;
    const SCALE scale = nice_scale(plotTop, chart.plotHeight, chart.low, chart.high, 10);

    draw_grid(out, scale, left, plotWidth, TICKS::percent);
    draw_axis_title(out, left - 48, (plotTop + plotBottom) / 2, "% of window");

    if (steps == 0) {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"note\" text-anchor=\"middle\">the report lists no frequency steps "
                "for this cluster</text>\n",
                left + plotWidth / 2, (plotTop + plotBottom) / 2);
    }
    const double slot = steps != 0U ? plotWidth / static_cast<double>(steps) : plotWidth;
    const double barWidth = slot * 0.7;
    const auto centre_of = [&](std::size_t m) { return left + slot * (static_cast<double>(m) + 0.5); };

    // Residency labels over the bars: level where they fit, else turned to
    // run up the bar, else on every few bars only.
    double widestValue = 0;
    for (const FIGURE& f : cluster.residency) {
        widestValue = std::max(widestValue, text_width(f.text, valueFont));
    }
    const bool levelValues = widestValue + 2 <= slot;
    const auto valueEvery = static_cast<std::size_t>(levelValues || slot >= 12 ? 1 : std::ceil(12 / slot));
    // Where the markers stand, so that a step's residency label clears
    // them: a bar of 0 has its CPUs' markers on the zero line.
    const std::vector<std::vector<double>> offsets = spread_markers(cluster, scale, barWidth);
    const double radius = std::clamp(slot / 5, 2.0, markerRadius);
    const auto markers_between = [&](std::size_t m, double top, double bottom) {
        for (const CPU_ROW& row : cluster.cpus) {
            if (row.online && m < row.busyAtStep.size() && row.busyAtStep[m].finite()) {
                const double my = scale.y(drawn(row.busyAtStep[m]));
                if (my + radius + 1 >= top && my - radius - 1 <= bottom) {
                    return true;
                }
            }
        }
        return false;
    };
    const auto markers_top = [&](std::size_t m) {
        double top = std::numeric_limits<double>::infinity();
        for (const CPU_ROW& row : cluster.cpus) {
            if (row.online && m < row.busyAtStep.size() && row.busyAtStep[m].finite()) {
                top = std::min(top, scale.y(drawn(row.busyAtStep[m])) - radius - 1);
            }
        }
        return top;
    };
    for (std::size_t m = 0; m < steps; ++m) {
        if (const int reach = out_of_reach(limits, cluster.steps[m].khz); reach != 0) {
            appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" %s class=\"unreachable\"/>\n",
                    centre_of(m) - slot / 2, plotTop, slot, chart.plotHeight, reachFill[reach]);
        }
    }
    for (std::size_t m = 0; m < steps; ++m) {
        const double centre = centre_of(m);
        const FIGURE& residency = cluster.residency[m];
        const std::string khz = std::to_string(cluster.steps[m].khz);
        // The whole slot carries the step's figures as a tooltip, so a
        // step whose labels are thinned out still tells them.
        std::string tip = chart.unit.text(static_cast<double>(cluster.steps[m].khz)) + " " + chart.unit.name + " (" +
                          khz + " kHz): residency " + said_percent(residency);
        for (const CPU_ROW& row : cluster.cpus) {
            if (row.online && m < row.busyAtStep.size()) {
                tip += ", cpu" + std::to_string(row.cpu) + " " + said_percent(row.busyAtStep[m]);
            }
        }
        if (const int reach = out_of_reach(limits, cluster.steps[m].khz); reach != 0) {
            tip += reach == 2 ? ", out of reach for the whole window" : ", out of reach for part of the window";
        }
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#ffffff\" fill-opacity=\"0\">"
                "<title>%s</title></rect>\n",
                centre - slot / 2, plotTop, slot, chart.plotHeight, xml(tip).c_str());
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
        if (m % valueEvery != 0) {
            continue;
        }
        // Above the bar and above the step's markers.
        labelY = std::min(labelY, markers_top(m) - 3);
        const std::string label = label_of(residency);
        if (levelValues) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n", centre,
                    labelY, xml(label).c_str());
        } else {
            // Turned: above the bar where there is room under the plot's top,
            // else inside the bar's top where no marker stands there.
            const double length = text_width(label, valueFont);
            const double vx = centre + valueFont * 0.35;
            if (labelY - length >= plotTop - 2 || scale.y(0) - barTop < length + 8 ||
                markers_between(m, barTop + 4, barTop + 4 + length)) {
                appendf(out,
                        "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
                        vx, labelY, vx, labelY, xml(label).c_str());
            } else {
                appendf(out,
                        "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"end\" transform=\"rotate(-90 %.1f "
                        "%.1f)\">%s</text>\n",
                        vx, barTop + 4, vx, barTop + 4, xml(label).c_str());
            }
        }
    }
    draw_zero_line(out, scale, left, plotWidth);
    for (std::size_t i = 0; i < caps; ++i) {
        const LIMIT_CAP& cap = limits->caps[i];
        const double cx = left + slot * static_cast<double>(cap_boundary(cluster, cap));
        const double ly = plotTop - 16 - 14 * static_cast<double>(caps - 1 - i);
        std::string label = cap_label(cap, chart);
        appendf(out,
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
                "stroke-dasharray=\"5 3\" class=\"cap\"><title>%s (%lld kHz)</title></line>\n",
                cx, ly - 4, cx, plotBottom, capColour, xml(label).c_str(), static_cast<long long>(cap_khz(cap)));
        // Toward the plot's middle, unless it would run out of the panel
        // there; shortened to the cap alone where it fits on neither side.
        const auto fits = [&](const std::string& text, bool before) {
            const double w = text_width(text, valueFont) * 1.15;
            return before ? cx - 4 - w >= 0 : cx + 4 + w <= chart.width - 10;
        };
        if (!fits(label, true) && !fits(label, false)) {
            label = "cap " + chart.unit.text(static_cast<double>(cap_khz(cap))) + " " + chart.unit.name;
        }
        const bool before = cx > left + plotWidth / 2 ? fits(label, true) : !fits(label, false);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" style=\"fill: %s\" text-anchor=\"%s\">%s</text>\n",
                before ? cx - 4 : cx + 4, ly, capColour, before ? "end" : "start", xml(label).c_str());
    }
    std::vector<std::string> stepLabels;
    for (const STEP& step : cluster.steps) {
        stepLabels.push_back(chart.unit.text(static_cast<double>(step.khz)));
    }
    const SLOT_LABELS ticks = draw_slot_labels(out, stepLabels, left, slot, plotBottom + 2, tickFont);
    double below = plotBottom + 2 + std::max(ticks.height, 16.0) + 16;
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">frequency step (%s)</text>\n",
            left + plotWidth / 2, below, chart.unit.name);
    const std::size_t every = std::max(ticks.every, valueEvery);
    if (every > 1 && steps != 0) {
        below += 16;
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"tick muted\" text-anchor=\"middle\">labels on every %s step of "
                "%zu; --csv or --json gives every step's figures</text>\n",
                left + plotWidth / 2, below, ordinal(every).c_str(), steps);
    }

    // Each online CPU: its busy share per step, joined so one CPU's profile
    // can be followed across the steps; markers that would cover one
    // another stand side by side.
    if (chart.noBusyTime && steps != 0) {
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"note\" text-anchor=\"middle\">%s: no CPU has a busy figure "
                "to mark</text>\n",
                left + plotWidth / 2, plotTop + 18, noBusyTimeText);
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
            const double mx = centre_of(m) + offsets[k][m];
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

    // Legend: beside the plot, or under it in two columns on a small panel.
    const std::vector<LEGEND_ENTRY> entries = legend_entries(cluster);
    const double legendX = chart.compact ? left - 50 : left + plotWidth + 24;
    double ly = chart.compact ? below + 22 : plotTop + 6;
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
    if (limits != nullptr) {
        ly += 4;
        if (caps != 0) {
            appendf(out,
                    "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
                    "stroke-dasharray=\"5 3\"/>\n",
                    legendX + 7, ly - 7, legendX + 7, ly + 6, capColour);
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">frequency cap (--limits)</text>\n", legendX + 22,
                    ly + 4);
            ly += legendRow;
        }
        for (const int reach : {2, 1}) {
            if (!(reach == 2 ? limits->unreachableWholeKhz : limits->unreachablePartKhz).empty()) {
                appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"12\" %s stroke=\"#D55E00\"/>\n",
                        legendX, ly - 6, reachFill[reach]);
                appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">out of reach, %s</text>\n", legendX + 22,
                        ly + 4, reach == 2 ? "the whole window" : "part of the window");
                ly += legendRow;
            }
        }
        std::string governor = "governor " + limits->governorStart;
        if (limits->governorEnd != limits->governorStart) {
            governor += " \u2192 " + limits->governorEnd;
        }
        if (limits->transitionsPerSecond) {
            governor += " \u00b7 " + limits->transitionsPerSecond->text + " transitions/s";
        }
        ly += legendRow * static_cast<double>(draw_wrapped(out, governor, legendX, ly + 4, chart.width - legendX - 10,
                                                           "legend muted", 12, false, legendRow));
    }
    out += "</g>\n";
    return std::max(below, ly) + 24;
}

// Colours of the heat map, light to dark, that keep their order in grey.
constexpr const char* heatStops[] = {"#f7fbff", "#c6dbef", "#6baed6", "#2171b5", "#08306b"};

std::string heat_colour(double share) {
    const double t = std::clamp(share, 0.0, 1.0) * 4;
    const auto low = static_cast<std::size_t>(std::min(3.0, std::floor(t)));
    const double f = t - static_cast<double>(low);
    unsigned a[3];
    unsigned b[3];
    std::sscanf(heatStops[low], "#%2x%2x%2x", &a[0], &a[1], &a[2]);      // NOLINT(cert-err34-c)
    std::sscanf(heatStops[low + 1], "#%2x%2x%2x", &b[0], &b[1], &b[2]);  // NOLINT(cert-err34-c)
    std::string out;
    appendf(out, "#%02x%02x%02x", static_cast<unsigned>(std::lround(a[0] + (b[0] - static_cast<double>(a[0])) * f)),
            static_cast<unsigned>(std::lround(a[1] + (b[1] - static_cast<double>(a[1])) * f)),
            static_cast<unsigned>(std::lround(a[2] + (b[2] - static_cast<double>(a[2])) * f)));
    return out;
}

// The overview of a large machine: one row per CPU, one column per step of
// any cluster (ascending), each cell the CPU's busy share at the step.
// Returns its height.
double draw_overview(std::string& out, const std::vector<CLUSTER>& clusters, const CHART& chart, double top,
                     double width) {
    std::vector<std::int64_t> steps;
    std::size_t cpus = 0;
    for (const CLUSTER& cluster : clusters) {
        cpus += cluster.cpus.size();
        for (const STEP& step : cluster.steps) {
            steps.push_back(step.khz);
        }
    }
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    double high = 0;
    for (const CLUSTER& cluster : clusters) {
        for (const CPU_ROW& row : cluster.cpus) {
            for (const FIGURE& f : row.busyAtStep) {
                if (f.finite()) {
                    high = std::max(high, drawn(f));
                }
            }
        }
    }
    high = std::max(nice_ceiling(high), 1.0);

    const double left = 90;
    const double gridWidth = std::clamp(60.0 * static_cast<double>(steps.size()), 480.0, 760.0);
    const double cell = gridWidth / static_cast<double>(std::max<std::size_t>(steps.size(), 1));
    const double row = std::clamp(1600 / static_cast<double>(std::max<std::size_t>(cpus, 1)), 3.0, 14.0);
    const auto labelEvery = static_cast<std::size_t>(std::ceil(11 / row));

    out += "<g id=\"overview\">\n";
    appendf(out, "<text x=\"20\" y=\"%.1f\" class=\"head\">Overview: busy share of each CPU at each step</text>\n",
            top + 18);
    const std::string what = std::to_string(cpus) + " CPUs in " + std::to_string(clusters.size()) +
                             (clusters.size() == 1 ? " cluster" : " clusters") +
                             "; a blank cell is not a step of the CPU's cluster, the panels of each cluster follow";
    const std::size_t lines = draw_wrapped(out, what, 20, top + 38, width - 40, "note", 13, false, 17);
    const double gridTop = top + 50 + 17 * static_cast<double>(lines);

    std::size_t r = 0;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const CLUSTER& cluster = clusters[c];
        if (c != 0 && clusters.size() < cpus) {
            const double y = gridTop + row * static_cast<double>(r);
            appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"axisline\"/>\n", left - 40, y,
                    left + gridWidth + 60, y);
        }
        for (const CPU_ROW& cpu : cluster.cpus) {
            const double y = gridTop + row * static_cast<double>(r);
            const std::string name = "cpu" + std::to_string(cpu.cpu);
            if (r % labelEvery == 0) {
                appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"end\">%s</text>\n", left - 6,
                        y + row / 2 + 3.5, name.c_str());
            }
            if (!cpu.online) {
                appendf(
                    out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#eeeeee\"><title>%s unplugged"
                    "</title></rect>\n",
                    left, y, gridWidth, row, name.c_str());
            }
            for (std::size_t m = 0; cpu.online && m < cluster.steps.size() && m < cpu.busyAtStep.size(); ++m) {
                const auto column = static_cast<std::size_t>(
                    std::lower_bound(steps.begin(), steps.end(), cluster.steps[m].khz) - steps.begin());
                const FIGURE& f = cpu.busyAtStep[m];
                const std::string fill = f.finite() ? heat_colour(drawn(f) / high) : std::string("#bbbbbb");
                appendf(out,
                        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%s at %s %s: "
                        "busy %s</title></rect>\n",
                        left + cell * static_cast<double>(column), y, cell, row, fill.c_str(), name.c_str(),
                        chart.unit.text(static_cast<double>(cluster.steps[m].khz)).c_str(), chart.unit.name,
                        xml(said_percent(f)).c_str());
                if (cell >= text_width(label_of(f), 9) + 4 && row >= 11) {
                    appendf(out,
                            "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" style=\"font-size: 9px; fill: %s\">"
                            "%s</text>\n",
                            left + cell * (static_cast<double>(column) + 0.5), y + row / 2 + 3,
                            f.finite() && drawn(f) / high > 0.55 ? "#ffffff" : "#333333", xml(label_of(f)).c_str());
                }
            }
            if (r % labelEvery == 0) {
                appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">%s</text>\n", left + gridWidth + 8,
                        y + row / 2 + 3.5,
                        xml(cpu.online ? label_percent(cpu.busy) : std::string("unplugged")).c_str());
            }
            ++r;
        }
    }
    const double gridBottom = gridTop + row * static_cast<double>(r);
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" class=\"axisline\"/>\n",
            left, gridTop, gridWidth, gridBottom - gridTop);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">busy</text>\n", left + gridWidth + 8, gridTop - 6);
    std::vector<std::string> labels;
    labels.reserve(steps.size());
    for (const std::int64_t khz : steps) {
        labels.push_back(chart.unit.text(static_cast<double>(khz)));
    }
    const SLOT_LABELS ticks = draw_slot_labels(out, labels, left, cell, gridBottom + 2, tickFont);
    double y = gridBottom + 2 + ticks.height + 16;
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">frequency step (%s)%s</text>\n",
            left + gridWidth / 2, y, chart.unit.name,
            ticks.every > 1 ? (", labels on every " + ordinal(ticks.every) + " step").c_str() : "");
    if (labelEvery > 1) {
        y += 16;
        appendf(out,
                "<text x=\"%.1f\" y=\"%.1f\" class=\"tick muted\" text-anchor=\"middle\">CPU names on every %s row; "
                "the panels below name each CPU</text>\n",
                left + gridWidth / 2, y, ordinal(labelEvery).c_str());
    }
    // The colour key.
    y += 24;
    const double keyWidth = 200;
    for (int i = 0; i < 20; ++i) {
        appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"12\" fill=\"%s\"/>\n",
                left + keyWidth / 20 * i, y, keyWidth / 20 + 0.5, heat_colour((i + 0.5) / 20).c_str());
    }
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"end\">0%%</text>\n", left - 4, y + 10);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">%g%% of window busy at the step</text>\n",
            left + keyWidth + 4, y + 10, high);
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"12\" fill=\"#bbbbbb\"/>\n", left + keyWidth + 190,
            y);
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\">not a number</text>\n", left + keyWidth + 206, y + 10);
    out += "</g>\n";
    return y + 30 - top;
}

// The panel of re-estimated power: one bar per cluster, on an axis titled
// with the model's unit, under a heading naming the model.
constexpr double powerHeadHeight = 60;
constexpr double powerPlotHeight = 180;

// Draws the panel with its top at `top`, `width` wide; the report must
// carry an estimate. Returns its height.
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
    const double barWidth = std::min(slot * 0.6, 120.0);
    std::vector<std::string> names;
    std::vector<std::string> domains;
    bool levelValues = true;
    for (const CLUSTER& cluster : report.clusters) {
        levelValues = levelValues && text_width(label_of(cluster.power), valueFont) + 2 <= slot;
    }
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
        names.push_back(label);
        domains.push_back("domain " + (c < estimate.clusters.size() ? estimate.clusters[c].domain : std::string()));
    }
    draw_zero_line(out, scale, left, plotWidth);
    const SLOT_LABELS first = draw_slot_labels(out, names, left, slot, plotBottom + 2, tickFont);
    const SLOT_LABELS second =
        draw_slot_labels(out, domains, left, slot, plotBottom + 2 + first.height, tickFont, "tick muted");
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

// The idle panel of a cluster (--idle): one bar per CPU across the window,
// 0 to 100 %, of the CPU's busy share as the report gives it, each idle
// state's time share in the kernel's order (light to dark, shallow to deep)
// and what is left to 100 % as unaccounted. A CPU whose shares come to more
// than the window has them drawn in proportion, so every bar is the window;
// its tooltip says so. CPUs unplugged, without states or with a warning in
// their place say that in their row.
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

// Draws the idle panel of `cpus` with its top left corner at (x, y);
// `head` names the cluster. Returns its height.
double draw_idle_panel(std::string& out, const IDLE_SECTION& idle, const std::vector<const IDLE_CPU*>& cpus,
                       const std::vector<CPU_ROW>& rows, const std::string& head, std::size_t index, double x, double y,
                       const CHART& chart) {
    const double left = chart.left;
    const double plotWidth = chart.plotWidth;
    const double row = chart.compact ? 14 : 20;
    const double bar = row - 5;
    appendf(out, "<g id=\"idle%zu\" transform=\"translate(%.0f %.0f)\">\n", index, x, y);
    const std::string text = head + " \u00b7 idle states over " + idle.window.text + " s, driver " + idle.driver +
                             ", governor " + idle.governor;
    const std::size_t headLines = draw_wrapped(out, text, left - 50, 18, chart.width - 30, "head", 15, true, 19);
    const double plotTop = 18 + 19 * static_cast<double>(headLines - 1) + 16;
    const double plotBottom = plotTop + row * static_cast<double>(cpus.size());
    for (int i = 0; i <= 4; ++i) {
        const double gx = left + plotWidth * i / 4;
        appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>\n", gx, plotTop, gx,
                plotBottom);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%d%%</text>\n", gx,
                plotBottom + 14, i * 25);
    }
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">%% of the window</text>\n",
            left + plotWidth / 2, plotBottom + 32);
    const std::vector<std::string> names = idle_state_names(cpus);
    std::vector<std::string> flagged;  // why a CPU's row has its warning sign
    for (std::size_t k = 0; k < cpus.size(); ++k) {
        const IDLE_CPU& cpu = *cpus[k];
        const double top = plotTop + row * static_cast<double>(k);
        const std::string name = "cpu" + std::to_string(cpu.cpu);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"end\">%s</text>\n", left - 6,
                top + row / 2 + 3.5, name.c_str());
        if (cpu.kind != IDLE_CPU_KIND::states) {
            const std::string why = cpu.kind == IDLE_CPU_KIND::unplugged  ? "unplugged: offline at both ends"
                                    : cpu.kind == IDLE_CPU_KIND::noStates ? "no idle states"
                                    : cpu.warning                         ? section_warning_text(*cpu.warning)
                                                                          : std::string("no figures");
            appendf(out,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f4\"><title>%s %s"
                    "</title></rect>\n",
                    left, top + 2.5, plotWidth, bar, name.c_str(), xml(why).c_str());
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value muted\">%s</text>\n", left + 6, top + row / 2 + 3.5,
                    xml(why).c_str());
            continue;
        }
        const auto match = std::find_if(rows.begin(), rows.end(), [&](const CPU_ROW& r) { return r.cpu == cpu.cpu; });
        std::string note;
        const std::vector<IDLE_SEGMENT> segments =
            idle_segments(cpu, match != rows.end() ? &*match : nullptr, names, note);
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
                    at, top + 2.5, w, bar, s.colour.c_str(), xml(tip).c_str());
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
    // The reasons, under the axis: a picture of the chart shows no tooltip.
    double notesBottom = plotBottom + 32;
    for (const std::string& line : flagged) {
        notesBottom += 18 * static_cast<double>(draw_wrapped(out, line, left - 50, notesBottom + 18, chart.width - 30,
                                                             "warn", 13, false, 18));
    }
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" class=\"axisline\"/>\n",
            left, plotTop, plotWidth, plotBottom - plotTop);

    // The legend: busy, the states shallow to deep, unaccounted.
    std::vector<std::pair<std::string, std::string>> keys{{idleBusyColour, "busy (the report's busy share)"}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        keys.emplace_back(idle_state_colour(i, names.size()), names[i]);
    }
    keys.emplace_back(unaccountedColour, "unaccounted: left to 100%");
    const double legendX = chart.compact ? left - 50 : left + plotWidth + 24;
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
    out += "</g>\n";
    return std::max(notesBottom + 8, ly) + 16;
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
    std::vector<CLUSTER> clusters;
    clusters.reserve(report.clusters.size());
    for (const CLUSTER& cluster : report.clusters) {
        clusters.push_back(ascending(cluster));
        clusters.back().power = in_words(clusters.back().power);
    }
    const CHART chart = chart_of(run, clusters);

    // Small panels go into a grid about as wide as it is tall, within what
    // renderers draw.
    std::size_t columns = 1;
    if (chart.compact && clusters.size() > 2) {
        const auto n = static_cast<double>(clusters.size());
        columns = static_cast<std::size_t>(std::ceil(std::sqrt(n * 300 / chart.width)));
        columns = std::max<std::size_t>(columns, static_cast<std::size_t>(std::ceil(n * 320 / 30000)));
        columns = std::clamp<std::size_t>(columns, 3, clusters.size());
    }
    const double width = std::max(chartWidth, chart.width * static_cast<double>(columns));

    const std::string chip = run.chip();
    const std::optional<std::int64_t> window = run.window_seconds();
    std::string title = "tolvarin: " + (chip.empty() ? std::string("chip not identified") : chip);
    if (window) {
        title += ", " + std::to_string(*window) + " s window";
    }
    // A run of -e: its window was the command's lifetime, as long as the
    // tool measured it.
    for (const MESSAGE& m : run.messages) {
        if (m.kind == MESSAGE_KIND::commandWindow) {
            const std::optional<std::string> measured = run.window_length();
            title += ", -e " + m.argument + (measured ? ", measured " + *measured + " s" : std::string());
        }
    }
    if (!run.trusted()) {
        title += " (not trusted: see the messages below)";
    }
    std::vector<std::string> notes;
    // A machine past the tool's CPU limit leaves the rest of its CPUs out
    // of the report: the chart says so, though the run stays trusted.
    for (const MESSAGE& m : run.messages) {
        if (m.kind == MESSAGE_KIND::cpuCap) {
            notes.push_back(std::string(stage_name(m.stage)) + ": " + message_text(m));
        }
    }
    // Every message that makes the run untrusted is shown under the chart.
    run.for_each_doubt(
        [&](const MESSAGE& m) { notes.push_back(std::string(stage_name(m.stage)) + ": " + message_text(m)); });
    if (report.powerEstimate) {
        notes.push_back(power_model_label(*report.powerEstimate));
    }
    if (chart.powerUnavailable) {
        notes.push_back("power unavailable: " + *chart.powerUnavailable);
    }
    // Partial power: the share of each such cluster's busy time at steps the
    // chip's table has no coefficient for.
    std::string partial;
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        if (const std::optional<FIGURE> share = run.unpriced_busy_share(c)) {
            partial += (partial.empty() ? "" : ", ") + share->text + "% of cluster " + std::to_string(c) + "'s";
        }
    }
    if (!partial.empty()) {
        notes.push_back("power partial: the chip's table has no coefficient for some steps, which add 0; they hold " +
                        partial + " busy time");
    }
    if (chart.noBusyTime) {
        notes.emplace_back(noBusyTimeText);
    }

    std::string body;
    const std::size_t titleLines = draw_wrapped(body, title, 20, 32, width - 40, "title", 22, true, 28);
    double y = 56 + 28 * static_cast<double>(titleLines - 1);
    for (const std::string& line : notes) {
        y += 18 * static_cast<double>(draw_wrapped(body, line, 20, y - 4, width - 40, "warn", 13, false, 18));
    }
    if (chart.compact) {
        y += draw_overview(body, clusters, chart, y, width);
    }
    double rowHeight = 0;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const POLICY_LIMITS* limits = nullptr;
        if (report.limits && !clusters[c].cpus.empty()) {
            for (const POLICY_LIMITS& policy : report.limits->policies) {
                limits = policy.policy == clusters[c].cpus.front().cpu ? &policy : limits;
            }
        }
        rowHeight = std::max(rowHeight, draw_cluster(body, clusters[c], c,
                                                     chart.width * static_cast<double>(c % columns), y, chart, limits));
        if (c % columns == columns - 1 || c + 1 == clusters.size()) {
            y += rowHeight;
            rowHeight = 0;
        }
    }
    if (clusters.empty()) {
        appendf(
            body,
            "<text x=\"20\" y=\"%.1f\" class=\"note\">No cpufreq clusters: the report holds only its totals.</text>\n",
            y + 24);
        y += 50;
    }
    if (report.idle && report.idle->driverPresent) {
        // The idle panels stand in the clusters' grid, then one for the CPUs
        // of no cluster, if the section has any.
        std::size_t panel = 0;
        const auto place = [&](const std::vector<const IDLE_CPU*>& cpus, const std::vector<CPU_ROW>& rows,
                               const std::string& head, bool last) {
            if (!cpus.empty()) {
                rowHeight =
                    std::max(rowHeight, draw_idle_panel(body, *report.idle, cpus, rows, head, panel,
                                                        chart.width * static_cast<double>(panel % columns), y, chart));
                ++panel;
            }
            if ((panel % columns == 0 || last) && rowHeight > 0) {
                y += rowHeight;
                rowHeight = 0;
            }
        };
        for (std::size_t c = 0; c < clusters.size(); ++c) {
            place(idle_cpus_of(*report.idle, &clusters[c], clusters), clusters[c].cpus,
                  "Cluster " + std::to_string(c) + ": " + cpu_span(clusters[c], "\u2013"), false);
        }
        place(idle_cpus_of(*report.idle, nullptr, clusters), {}, "CPUs of no cluster", true);
    } else if (report.idle) {
        appendf(body,
                "<text x=\"20\" y=\"%.1f\" class=\"note\">Idle states: none, the kernel has no cpuidle "
                "driver.</text>\n",
                y + 24);
        y += 40;
    }
    if (report.powerEstimate) {
        y += draw_power_panel(body, report, y, width);
    }
    const std::string totals =
        "Totals: sum " + frequency_figure(report.sumTotalKhz, chart) + " \u00b7 " + chart.powerWord + " " +
        power_text(in_words(report.powerTotal), chart) +
        (report.powerEstimate || chart.powerUnavailable ? "" : ", a sum of the chip's coefficients of no unit");
    y += 26;
    y += 20 * static_cast<double>(draw_wrapped(body, totals, 20, y, width - 40, "head", 15, true, 20) - 1);
    return document(width, std::ceil(y + 24), title, {}, std::move(body));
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
constexpr double stripGap = 44;  // from one strip to the next: room for the next strip's title
// A panel's height: two strips, or three with a power model.
double timeline_panel(bool power, bool timed) {
    return 58 + stripHeight + (stripGap + stripHeight) * (power ? 2 : 1) + 56 + (timed ? 14 : 0);
}

// What every panel of a timeline shares.
struct TIMELINE {
    FREQUENCY_UNIT unit;
    bool power = false;  // a power strip, of the model's estimates
    std::string powerUnit;
    // When every run has its window's length: where each window ends, in
    // microseconds, the windows laid end to end as a series runs them (back
    // to back, each -t seconds or as long as it was cut short); else empty.
    std::vector<std::int64_t> endsUs;
    // The columns' edges from the plot's left, one more than the runs.
    std::vector<double> edges;
};
// A column is at least this wide, unless that would take the chart past
// what renderers draw.
constexpr double narrowestColumn = 8;
constexpr double widestChart = 32000;
constexpr std::size_t noteLimit = 12;

const char* const timelineStyle =
    ".busy { fill: #0072B2; }\n"
    ".untrusted { fill: #f6dcc8; stroke: #D55E00; stroke-width: 1.5; stroke-dasharray: 3 2; }\n"
    ".gap { fill: #eeeeee; }\n"
    ".freq { fill: none; stroke: #009E73; stroke-width: 1.5; }\n"
    ".power { fill: #E69F00; stroke: #8a5f00; stroke-width: 1; }\n";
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

// A window's length in seconds as the timeline's title gives it: whole
// seconds as "60", what -e measured or a series' cut window as "1.250".
std::string seconds_text(double seconds) {
    std::string out;
    appendf(out, seconds == std::floor(seconds) && std::fabs(seconds) < 1e15 ? "%.0f" : "%.3f", seconds);
    return out;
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

void draw_timeline_cluster(std::string& out, const std::vector<RUN_POINT>& runs, const CLUSTER_POINT& panel,
                           std::size_t index, double left, double top, const TIMELINE& t) {
    const double width = t.edges.back();
    // Each run's column, from the plot's left: equal ones, or on a time
    // axis as long as its window.
    const auto column_left = [&](std::size_t r) { return timelineLeft + t.edges[r]; };
    const auto column_width = [&](std::size_t r) { return t.edges[r + 1] - t.edges[r]; };
    const auto centre_of = [&](std::size_t r) { return column_left(r) + column_width(r) / 2; };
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
    const SCALE busy = nice_scale(top + 58, stripHeight, busyLow, busyHigh, 10);
    const SCALE khz{busy.top + stripHeight + stripGap, stripHeight, 0, std::max(nice_ceiling(khzHigh), 1.0)};
    strip_axis(out, busy, width, "busy share: mean of the online CPUs (% of window)", TICKS::percent);
    strip_axis(out, khz, width, std::string("average busy frequency (") + t.unit.name + ")", TICKS::whole, &t.unit);
    double last = khz.top;  // the lowest strip's top
    if (t.power) {
        double powerHigh = 0;
        double powerLow = 0;
        for (const RUN_POINT& run : runs) {
            if (const CLUSTER_POINT* c = point_of(run, index, panel); c != nullptr && std::isfinite(c->power)) {
                powerHigh = std::max(powerHigh, drawn(c->power));
                powerLow = std::min(powerLow, drawn(c->power));
            }
        }
        const SCALE power = nice_scale(khz.top + stripHeight + stripGap, stripHeight, powerLow, powerHigh, 1);
        strip_axis(out, power, width,
                   std::string("re-estimated ") + (is_current_unit(t.powerUnit) ? "current" : "power") + " (" +
                       t.powerUnit + ")",
                   TICKS::plain);
        last = power.top;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const RUN_POINT& run = runs[r];
            const CLUSTER_POINT* c = point_of(run, index, panel);
            const double column = column_width(r);
            const double barWidth = std::min(column * 0.6, 48.0);
            const double centre = centre_of(r);
            if (c == nullptr || !run.powerError.empty() || !std::isfinite(c->power)) {
                const std::string why = c == nullptr ? column_title(run, c)
                                        : !run.powerError.empty()
                                            ? "run " + std::to_string(run.number) + ": " + run.powerError
                                            : "run " + std::to_string(run.number) + ": no power estimate";
                appendf(out,
                        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"gap\"><title>%s</title>"
                        "</rect>\n",
                        column_left(r), power.top, column, stripHeight, xml(why).c_str());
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
    }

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
        const double column = column_width(r);
        const double barWidth = std::min(column * 0.6, 48.0);
        const double centre = centre_of(r);
        const std::string title = xml(column_title(run, c));
        if (c == nullptr) {
            end_line();
            for (const SCALE* strip : {&busy, &khz}) {
                appendf(out,
                        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"gap\"><title>%s</title>"
                        "</rect>\n",
                        column_left(r), strip->top, column, stripHeight, title.c_str());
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
            // No finite figure to draw: its name where the bar would stand,
            // or, when the cluster saw no busy time at all, that said up the
            // column.
            if (std::isnan(c->averageKhz) && column >= 14) {
                appendf(out,
                        "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\" "
                        "transform=\"rotate(-90 %.1f %.1f)\">%s<title>%s</title></text>\n",
                        centre + 3, busy.top + stripHeight / 2, centre + 3, busy.top + stripHeight / 2, noBusyTimeText,
                        title.c_str());
            } else {
                appendf(out,
                        "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s<title>%s</title>"
                        "</text>\n",
                        centre, busy.y(0) - 4, std::isnan(c->busy) ? noFigure : non_finite_name(c->busy).c_str(),
                        title.c_str());
            }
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
                appendf(markers, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" text-anchor=\"middle\">%s</text>\n",
                        centre, y - 8, t.unit.text(c->averageKhz).c_str());
            }
        } else {
            end_line();
        }
    }
    end_line();
    out += markers;

    // With the windows' lengths, the axis is time: the seconds where each
    // window ends, as many as fit, and the run numbers under them.
    const bool timed = !t.endsUs.empty();
    double below = last + stripHeight;
    if (timed) {
        std::vector<std::string> seconds{"0"};
        double widest = text_width("0", tickFont);
        for (const std::int64_t us : t.endsUs) {
            seconds.push_back(seconds_text(static_cast<double>(us) / 1e6));
            widest = std::max(widest, text_width(seconds.back(), tickFont));
        }
        double drawnTo = -std::numeric_limits<double>::infinity();
        for (std::size_t r = 0; r < seconds.size(); ++r) {
            const double bx = column_left(r);
            if (bx - drawnTo < widest + 8) {
                continue;
            }
            drawnTo = bx;
            appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"axisline\"/>\n", bx, below, bx,
                    below + 4);
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%s</text>\n", bx,
                    below + 16, seconds[r].c_str());
        }
        below += 14;
    }
    // Run numbers under the lower strip, as many as fit; where every run
    // has its number, an untrusted one has a warning sign beside it.
    bool everyRun = true;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        everyRun = everyRun && column_width(r) >= 30;
    }
    double numberedTo = -std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (centre_of(r) - numberedTo < 30) {
            continue;
        }
        numberedTo = centre_of(r);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"%s\" text-anchor=\"middle\">%zu%s</text>\n", centre_of(r),
                below + 16, timed ? "tick muted" : "tick", runs[r].number,
                everyRun && !runs[r].trusted ? " \u26a0" : "");
    }
    // Under the number of a run of -e, its command, as much as the column
    // holds (the tooltips give it whole).
    bool commands = false;
    for (std::size_t r = 0; everyRun && r < runs.size(); ++r) {
        const double column = column_width(r);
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
                centre_of(r), below + 28, xml(label).c_str(), xml(runs[r].command).c_str());
    }
    appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">%s</text>\n",
            timelineLeft + width / 2, below + (commands ? 44 : 36),
            timed ? "seconds, the windows laid end to end (under each, its run)" : "run, in log order");
    out += "</g>\n";
}

}  // namespace

std::string render_timeline(const std::vector<RUN_POINT>& runs) {
    // The panels follow the clusters of the first report that has any.
    const auto first = std::find_if(runs.begin(), runs.end(), [](const RUN_POINT& r) { return !r.clusters.empty(); });
    const std::vector<CLUSTER_POINT> panels = first != runs.end() ? first->clusters : std::vector<CLUSTER_POINT>{};

    std::vector<std::string> chips;
    std::optional<double> shortest;
    std::optional<double> longest;
    std::size_t trusted = 0;
    std::size_t withoutReport = 0;
    std::vector<std::string> notes;
    std::size_t unnoted = 0;
    for (const RUN_POINT& run : runs) {
        if (!run.chip.empty() && std::find(chips.begin(), chips.end(), run.chip) == chips.end()) {
            chips.push_back(run.chip);
        }
        // The window each run had: -e's measured, a cut window's real length.
        if (run.windowLength) {
            const double seconds = std::strtod(run.windowLength->c_str(), nullptr);
            shortest = std::min(shortest.value_or(seconds), seconds);
            longest = std::max(longest.value_or(seconds), seconds);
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
    // The frequency axis in GHz once any run's average reaches 1 GHz; the
    // power strip when a model priced the runs, named under the title.
    TIMELINE t;
    double fastest = 0;
    std::vector<std::string> models;
    std::size_t uncovered = 0;
    for (const RUN_POINT& run : runs) {
        for (const CLUSTER_POINT& c : run.clusters) {
            if (std::isfinite(c.averageKhz)) {
                fastest = std::max(fastest, c.averageKhz);
            }
        }
        if (!run.powerModel.empty()) {
            t.power = true;
            t.powerUnit = run.powerUnit;
            if (std::find(models.begin(), models.end(), run.powerModel) == models.end()) {
                models.push_back(run.powerModel);
            }
        }
        uncovered += run.powerError.empty() ? 0 : 1;
    }
    t.power = t.power || uncovered != 0;
    if (fastest >= 1e6) {
        t.unit = {"GHz", 1e6, 2};
    }
    std::vector<std::string> modelNotes = models;
    if (uncovered != 0) {
        modelNotes.push_back(std::to_string(uncovered) + (uncovered == 1 ? " run" : " runs") +
                             " the power model does not cover: a grey column in the power strip");
    }
    // The sections of --idle and --limits have no strip: said, with where
    // to see them.
    const auto printed = [&](bool RUN_POINT::*section) {
        return static_cast<std::size_t>(
            std::count_if(runs.begin(), runs.end(), [&](const RUN_POINT& r) { return r.*section; }));
    };
    const std::size_t idleRuns = printed(&RUN_POINT::idle);
    const std::size_t limitsRuns = printed(&RUN_POINT::limits);
    if (idleRuns != 0 || limitsRuns != 0) {
        const auto of = [&](std::size_t n, const std::string& what) {
            return what + " of " + std::to_string(n) + (n == 1 ? " run" : " runs");
        };
        const std::string idleWords = "the idle states (--idle)";
        const std::string limitsWords = "the frequency limits (--limits)";
        const std::string sections = idleRuns == limitsRuns ? of(idleRuns, idleWords + " and " + limitsWords.substr(4))
                                     : limitsRuns == 0      ? of(idleRuns, idleWords)
                                     : idleRuns == 0        ? of(limitsRuns, limitsWords)
                                                     : of(idleRuns, idleWords) + " and " + of(limitsRuns, limitsWords);
        modelNotes.push_back(sections + " are not drawn in a timeline; --run N charts run N with them");
    }
    // A window's length for every run: the axis is then time.
    std::int64_t endUs = 0;
    for (const RUN_POINT& run : runs) {
        const std::optional<std::int64_t> us = run.windowLength ? window_length_us(*run.windowLength) : std::nullopt;
        if (!us || *us <= 0 || *us > std::numeric_limits<std::int64_t>::max() - endUs) {
            t.endsUs.clear();
            break;
        }
        endUs += *us;
        t.endsUs.push_back(endUs);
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
                     ? " of " + seconds_text(*shortest) + " s"
                     : ", windows of " + seconds_text(*shortest) + " to " + seconds_text(*longest) + " s";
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
    // The columns' edges: on a time axis each window as wide as it lasted,
    // unless the shortest would be too narrow to see; then one per run.
    const double plot = column * count;
    for (std::size_t r = 0; r < t.endsUs.size(); ++r) {
        const double from = r == 0 ? 0 : static_cast<double>(t.endsUs[r - 1]);
        if ((static_cast<double>(t.endsUs[r]) - from) * plot / static_cast<double>(t.endsUs.back()) < narrowestColumn) {
            t.endsUs.clear();
        }
    }
    t.edges.push_back(0);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        t.edges.push_back(t.endsUs.empty()
                              ? column * static_cast<double>(r + 1)
                              : plot * static_cast<double>(t.endsUs[r]) / static_cast<double>(t.endsUs.back()));
    }
    std::string body;
    const double shift =
        28 * static_cast<double>(
                 draw_wrapped(body, title, 20, 32, std::max(width, chartWidth) - 40, "title", 22, true, 28) - 1);
    appendf(body, "<text x=\"20\" y=\"%.1f\" class=\"legend\">%s</text>\n", 54 + shift, xml(summary).c_str());
    double y = 76 + shift;
    // A long note (a model's path and its per-cluster counts) wraps within
    // the chart, as the title does.
    const double noteWidth = std::max(width, chartWidth) - 40;
    for (const std::string& note : notes) {
        y += 18 * static_cast<double>(draw_wrapped(body, note, 20, y - 4, noteWidth, "warn", 13, false, 18));
    }
    for (const std::string& note : modelNotes) {
        y += 18 * static_cast<double>(draw_wrapped(body, note, 20, y - 4, noteWidth, "legend", 12, false, 18));
    }
    const double headerHeight = y + 22;
    const double rows = std::ceil(static_cast<double>(panels.size()) / static_cast<double>(columns));
    const double height = headerHeight + timeline_panel(t.power, !t.endsUs.empty()) * rows + 20;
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
        const double top = headerHeight + timeline_panel(t.power, !t.endsUs.empty()) * static_cast<double>(row);
        draw_timeline_cluster(body, runs, panels[c], c, panelWidth * static_cast<double>(c % columns), top, t);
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

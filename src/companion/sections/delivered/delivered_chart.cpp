// The panel of --delivered on a run's chart: one slot per CPU with a figure,
// a bar of the frequency it delivered while busy, a black line across the
// slot at the frequency its cluster's residency implies, and, where the two
// part, a red line between them: the gap. A machine without CPPC counters
// but with cpuinfo_avg_freq gets one slot per policy from its end sample,
// labelled as a sample. CPUs without a figure are named in a note.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/delivered/delivered.h"

namespace tolvarin_report::chart {

namespace {

constexpr const char* deliveredColour = "#0072B2";
constexpr const char* impliedColour = "#000000";
constexpr const char* gapColour = "#D55E00";

// One slot of the panel.
struct SLOT {
    std::string label;  // "0", "policy4"
    std::string name;   // "cpu0", "policy4's cpuinfo_avg_freq at the end"
    double khz = 0;
    bool implied = false;
    double impliedKhz = 0;
    std::string gap;  // as printed, or empty
};

std::vector<SLOT> slots_of(const DELIVERED_SECTION& d, bool& samples) {
    std::vector<SLOT> slots;
    for (const DELIVERED_CPU& cpu : d.cpus) {
        if (cpu.kind == DELIVERED_CPU_KIND::figure && cpu.khz) {
            SLOT s{std::to_string(cpu.cpu),
                   "cpu" + std::to_string(cpu.cpu),
                   static_cast<double>(*cpu.khz),
                   cpu.impliedKhz.has_value(),
                   cpu.impliedKhz ? static_cast<double>(*cpu.impliedKhz) : 0,
                   ""};
            if (cpu.gap) {
                s.gap = cpu.gap->khz.text + " kHz (" + cpu.gap->percent.text + "%)";
            }
            slots.push_back(std::move(s));
        }
    }
    samples = slots.empty();
    if (samples) {
        for (const DELIVERED_READING& r : d.readings) {
            if (r.average && r.end.khz) {
                SLOT s{"policy" + std::to_string(r.policy),
                       "policy" + std::to_string(r.policy) + "'s cpuinfo_avg_freq at the end",
                       static_cast<double>(*r.end.khz),
                       r.impliedKhz.has_value(),
                       r.impliedKhz ? static_cast<double>(*r.impliedKhz) : 0,
                       ""};
                if (r.gap) {
                    s.gap = r.gap->khz.text + " kHz (" + r.gap->percent.text + "%)";
                }
                slots.push_back(std::move(s));
            }
        }
    }
    return slots;
}

// The CPUs the table lists without a figure, in a few words.
std::string missing_of(const DELIVERED_SECTION& d) {
    std::string text;
    for (const DELIVERED_CPU& cpu : d.cpus) {
        if (cpu.kind == DELIVERED_CPU_KIND::figure && cpu.khz) {
            continue;
        }
        const char* why = cpu.kind == DELIVERED_CPU_KIND::unplugged    ? "unplugged"
                          : cpu.kind == DELIVERED_CPU_KIND::noCounters ? "no counters"
                          : cpu.kind == DELIVERED_CPU_KIND::warned     ? "warned"
                                                                       : "no frequency scale";
        text += (text.empty() ? "" : ", ") + std::string("cpu") + std::to_string(cpu.cpu) + " " + why;
    }
    return text;
}

void draw_legend(std::string& out, double width, double x, double y, bool samples, bool implied) {
    const std::pair<const char*, std::string> keys[] = {
        {deliveredColour, samples ? "cpuinfo_avg_freq at the end (a recent sample, not the window's)"
                                  : "delivered while busy (CPPC feedback counters)"},
        {impliedColour, "implied by the cluster's residency"},
        {gapColour, "the gap between them"},
    };
    double ly = y;
    // Without a residency there is nothing to set the bars against.
    for (std::size_t n = 0; n < (implied ? std::size(keys) : 1); ++n) {
        const auto& [colour, text] = keys[n];
        appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"%s\" fill=\"%s\"/>\n", x, ly - 6,
                colour == deliveredColour ? "12" : "3", colour);
        const std::vector<std::string> lines = wrapped(text, width - x - 40, 13);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">%s</text>\n", x + 22,
                    ly + 4 + 16 * static_cast<double>(k), xml(lines[k]).c_str());
        }
        ly += legendRow + 16 * static_cast<double>(lines.size() - 1);
    }
}

// The panel under the clusters' (and the other sections'), full width;
// returns the y under it.
double draw_delivered_panel(std::string& out, const DELIVERED_SECTION& d, const CHART& chart, std::size_t columns,
                            double y) {
    if (d.none) {
        appendf(out,
                "<text x=\"20\" y=\"%.1f\" class=\"note\">Delivered frequency: none, no CPPC feedback counters and "
                "no cpufreq policy.</text>\n",
                y + 24);
        return y + 40;
    }
    bool samples = false;
    const std::vector<SLOT> slots = slots_of(d, samples);
    if (slots.empty()) {
        appendf(out,
                "<text x=\"20\" y=\"%.1f\" class=\"note\">Delivered frequency: no CPU with a figure over the "
                "window.</text>\n",
                y + 24);
        return y + 40;
    }
    double high = 0;
    for (const SLOT& s : slots) {
        high = std::max({high, s.khz, s.implied ? s.impliedKhz : 0});
    }
    const FREQUENCY_UNIT unit = frequency_unit({static_cast<std::int64_t>(high)});
    // One panel across the chart, however many columns the clusters' grid
    // has, its legend beside the plot.
    const double width = std::max(chartWidth, chart.width * static_cast<double>(columns));
    const double left = chart.left;
    const double plotWidth = width - left - 300;
    appendf(out, "<g id=\"delivered\" transform=\"translate(0 %.0f)\">\n", y);
    const std::string head =
        samples ? "Frequency the activity monitors saw last, beside the residency's"
                : "Delivered frequency over the window " + d.window.text + " s, beside the residency's";
    const std::size_t headLines = draw_wrapped(out, head, left - 50, 18, width - 30, "head", 15, true, 19);
    const double plotTop = 18 + 19 * static_cast<double>(headLines - 1) + 16;
    const SCALE scale = nice_scale(plotTop, chart.plotHeight, 0, high, 1000);
    draw_grid(out, scale, left, plotWidth, TICKS::plain, &unit);
    draw_axis_title(out, left - 52, plotTop + chart.plotHeight / 2, unit.name);
    const double slot = plotWidth / static_cast<double>(slots.size());
    std::vector<std::string> labels;
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const SLOT& s = slots[k];
        labels.push_back(s.label);
        const double x0 = left + slot * static_cast<double>(k);
        const double bar = std::clamp(slot * 0.6, 1.0, 48.0);
        const double bx = x0 + (slot - bar) / 2;
        const double top = scale.y(drawn(s.khz));
        std::string title = s.name + ": " + unit.text(s.khz) + " " + unit.name;
        if (s.implied) {
            title += ", residency implies " + unit.text(s.impliedKhz) + " " + unit.name;
        }
        if (!s.gap.empty()) {
            title += ", gap " + s.gap;
        }
        appendf(out,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%s</title></rect>\n", bx,
                top, bar, scale.y(0) - top, deliveredColour, xml(title).c_str());
        if (s.implied) {
            const double iy = scale.y(drawn(s.impliedKhz));
            if (std::abs(iy - top) >= 1) {
                appendf(out,
                        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"%.1f\"/>\n",
                        x0 + slot / 2, top, x0 + slot / 2, iy, gapColour, std::clamp(bar / 3, 1.5, 6.0));
            }
            appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>\n",
                    x0 + slot / 2 - bar * 0.8, iy, x0 + slot / 2 + bar * 0.8, iy, impliedColour);
        }
    }
    const double plotBottom = plotTop + chart.plotHeight;
    appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" class=\"axisline\"/>\n",
            left, plotTop, plotWidth, chart.plotHeight);
    const SLOT_LABELS placed = draw_slot_labels(out, labels, left, slot, plotBottom + 14, 11);
    double bottom = plotBottom + 14 + placed.height;
    if (!samples) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\" text-anchor=\"middle\">CPU%s</text>\n",
                left + plotWidth / 2, bottom + 16,
                placed.every > 1 ? (", every " + ordinal(placed.every) + " labelled").c_str() : "");
        bottom += 16;
    }
    const std::string missing = missing_of(d);
    if (!missing.empty()) {
        bottom += 18 * static_cast<double>(draw_wrapped(out, "No figure: " + missing, left - 50, bottom + 20,
                                                        width - 30, "warn", 13, false, 18));
    }
    const bool implied = std::any_of(slots.begin(), slots.end(), [](const SLOT& s) { return s.implied; });
    draw_legend(out, width, left + plotWidth + 24, plotTop + 6, samples, implied);
    out += "</g>\n";
    return y + std::max(bottom + 8, plotTop + 3 * legendRow + 40) + 16;
}

}  // namespace

}  // namespace tolvarin_report::chart

namespace tolvarin_report {

double DELIVERED_SECTION::chart_panel(std::string& out, const std::vector<CLUSTER>& /*clusters*/,
                                      const chart::CHART& chart, std::size_t columns, double y) const {
    return chart::draw_delivered_panel(out, *this, chart, columns, y);
}

}  // namespace tolvarin_report

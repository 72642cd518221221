// The --limits section on a cluster's panel: the policy's caps stand on the
// frequency axis as dashed lines, the steps it could not reach are shaded
// (paler for part of the window), and the legend names both with the
// policy's governor.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/limits/limits.h"

namespace tolvarin_report::chart {

namespace {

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

class LIMITS_MARKS final : public CLUSTER_MARKS {
public:
    explicit LIMITS_MARKS(const POLICY_LIMITS& limits) : limits_(limits) {}

    // Room for the caps' labels above the residency labels of the highest bars.
    double head_room() const override {
        const std::size_t caps = limits_.caps.size();
        return caps != 0 ? 14 * static_cast<double>(caps) + 10 : 0;
    }

    void draw_behind(std::string& out, const CLUSTER_PLOT& plot) const override {
        for (std::size_t m = 0; m < plot.cluster.steps.size(); ++m) {
            if (const int reach = out_of_reach(&limits_, plot.cluster.steps[m].khz); reach != 0) {
                appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" %s class=\"unreachable\"/>\n",
                        plot.centre(m) - plot.slot / 2, plot.plotTop, plot.slot, plot.chart.plotHeight,
                        reachFill[reach]);
            }
        }
    }

    std::string step_note(std::int64_t khz) const override {
        const int reach = out_of_reach(&limits_, khz);
        return reach == 0   ? std::string()
               : reach == 2 ? ", out of reach for the whole window"
                            : ", out of reach for part of the window";
    }

    void draw_over(std::string& out, const CLUSTER_PLOT& plot) const override;
    double draw_legend(std::string& out, double x, double y, const CHART& chart) const override;

private:
    const POLICY_LIMITS& limits_;
};

void LIMITS_MARKS::draw_over(std::string& out, const CLUSTER_PLOT& plot) const {
    const CHART& chart = plot.chart;
    const std::size_t caps = limits_.caps.size();
    for (std::size_t i = 0; i < caps; ++i) {
        const LIMIT_CAP& cap = limits_.caps[i];
        const double cx = plot.left + plot.slot * static_cast<double>(cap_boundary(plot.cluster, cap));
        const double ly = plot.plotTop - 16 - 14 * static_cast<double>(caps - 1 - i);
        std::string label = cap_label(cap, chart);
        appendf(out,
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
                "stroke-dasharray=\"5 3\" class=\"cap\"><title>%s (%lld kHz)</title></line>\n",
                cx, ly - 4, cx, plot.plotBottom, capColour, xml(label).c_str(), static_cast<long long>(cap_khz(cap)));
        // Toward the plot's middle, unless it would run out of the panel
        // there; shortened to the cap alone where it fits on neither side.
        const auto fits = [&](const std::string& text, bool before) {
            const double w = text_width(text, valueFont) * 1.15;
            return before ? cx - 4 - w >= 0 : cx + 4 + w <= chart.width - 10;
        };
        if (!fits(label, true) && !fits(label, false)) {
            label = "cap " + chart.unit.text(static_cast<double>(cap_khz(cap))) + " " + chart.unit.name;
        }
        const bool before = cx > plot.left + plot.plotWidth / 2 ? fits(label, true) : !fits(label, false);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"value\" style=\"fill: %s\" text-anchor=\"%s\">%s</text>\n",
                before ? cx - 4 : cx + 4, ly, capColour, before ? "end" : "start", xml(label).c_str());
    }
}

double LIMITS_MARKS::draw_legend(std::string& out, double x, double y, const CHART& chart) const {
    const double legendX = x;
    double ly = y + 4;
    if (!limits_.caps.empty()) {
        appendf(out,
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
                "stroke-dasharray=\"5 3\"/>\n",
                legendX + 7, ly - 7, legendX + 7, ly + 6, capColour);
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">frequency cap (--limits)</text>\n", legendX + 22,
                ly + 4);
        ly += legendRow;
    }
    for (const int reach : {2, 1}) {
        if (!(reach == 2 ? limits_.unreachableWholeKhz : limits_.unreachablePartKhz).empty()) {
            appendf(out, "<rect x=\"%.1f\" y=\"%.1f\" width=\"14\" height=\"12\" %s stroke=\"#D55E00\"/>\n", legendX,
                    ly - 6, reachFill[reach]);
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\">out of reach, %s</text>\n", legendX + 22, ly + 4,
                    reach == 2 ? "the whole window" : "part of the window");
            ly += legendRow;
        }
    }
    std::string governor = "governor " + limits_.governorStart;
    if (limits_.governorEnd != limits_.governorStart) {
        governor += " \u2192 " + limits_.governorEnd;
    }
    if (limits_.transitionsPerSecond) {
        governor += " \u00b7 " + limits_.transitionsPerSecond->text + " transitions/s";
    }
    ly += legendRow * static_cast<double>(draw_wrapped(out, governor, legendX, ly + 4, chart.width - legendX - 10,
                                                       "legend muted", 12, false, legendRow));
    return ly;
}

}  // namespace

}  // namespace tolvarin_report::chart

namespace tolvarin_report {

// The marks of the cluster's policy: the one named by the cluster's first
// CPU. None when the section has no figures of it.
std::unique_ptr<chart::CLUSTER_MARKS> LIMITS_SECTION::cluster_marks(const CLUSTER& cluster) const {
    const POLICY_LIMITS* limits = nullptr;
    if (!cluster.cpus.empty()) {
        for (const POLICY_LIMITS& policy : policies) {
            limits = policy.policy == cluster.cpus.front().cpu ? &policy : limits;
        }
    }
    if (limits == nullptr) {
        return nullptr;
    }
    return std::make_unique<chart::LIMITS_MARKS>(*limits);
}

}  // namespace tolvarin_report

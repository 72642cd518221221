// The panels of a run's chart and what they share: a panel per cluster,
// the overview of a large machine as a heat map, the panel of re-estimated
// power, and what a section (sections/NAME/) draws with: the chart's shared
// figures and the marks it may lay on a cluster's panel (CLUSTER_MARKS).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "companion/outputs/chart/primitives.h"
#include "companion/reading/reading.h"

namespace tolvarin_report::chart {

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

CHART chart_of(const SAVED_RUN& run, const std::vector<CLUSTER>& clusters);

// The cluster with its steps in ascending frequency, its figures moved with
// them. Kernels list a policy's steps in either order.
CLUSTER ascending(const CLUSTER& cluster);

// "41.79 (built-in coefficients)": the tool's own figures are sums of its
// chip's coefficients, of no physical unit; "28.60 mW" from a model.
// "unavailable" when the identification gave the tool no coefficients.
std::string power_text(const FIGURE& power, const CHART& chart);

// The frequency figure of the tool (a sum of kHz) in the chart's unit; one
// that is not finite as said(): "not a number", or an infinity's name.
std::string frequency_figure(const FIGURE& khz, const CHART& chart);

// Where a cluster panel's plot stands within its group: its steps' slots
// from `left`, and the plot from `plotTop` down to `plotBottom`.
struct CLUSTER_PLOT {
    const CLUSTER& cluster;
    const CHART& chart;
    double left = 0;
    double plotWidth = 0;
    double plotTop = 0;
    double plotBottom = 0;
    double slot = 0;  // the width of one step's slot
    double centre(std::size_t m) const { return left + slot * (static_cast<double>(m) + 0.5); }
};

// What a section lays on a cluster's panel, in the panel's drawing order:
// room above the plot for its labels, marks behind the bars, a word in
// each step's tooltip, marks over the bars, and its entries after the
// panel's legend.
class CLUSTER_MARKS {
public:
    CLUSTER_MARKS() = default;
    CLUSTER_MARKS(const CLUSTER_MARKS&) = delete;
    CLUSTER_MARKS& operator=(const CLUSTER_MARKS&) = delete;
    virtual ~CLUSTER_MARKS() = default;

    // Pixels between the panel's heading and its plot.
    virtual double head_room() const = 0;
    virtual void draw_behind(std::string& out, const CLUSTER_PLOT& plot) const = 0;
    // Said after the figures in the tooltip of the step at `khz`; empty for none.
    virtual std::string step_note(std::int64_t khz) const = 0;
    virtual void draw_over(std::string& out, const CLUSTER_PLOT& plot) const = 0;
    // Draws its legend entries from (x, y); returns the y after them.
    virtual double draw_legend(std::string& out, double x, double y, const CHART& chart) const = 0;
};

// Draws one cluster's panel with its top left corner at (0, 0) of a group
// placed at (`x`, `y`); returns the panel's height. A section's marks, when
// given, are laid on it.
double draw_cluster(std::string& out, const CLUSTER& cluster, std::size_t index, double x, double y, const CHART& chart,
                    const CLUSTER_MARKS* marks);

// The overview of a large machine: one row per CPU, one column per step of
// any cluster (ascending), each cell the CPU's busy share at the step.
// Returns its height.
double draw_overview(std::string& out, const std::vector<CLUSTER>& clusters, const CHART& chart, double top,
                     double width);

// The panel of re-estimated power, with its top at `top`, `width` wide; the
// report must carry an estimate. Returns its height.
double draw_power_panel(std::string& out, const REPORT& report, double top, double width);

}  // namespace tolvarin_report::chart

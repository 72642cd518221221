// The chart of one run: a panel per cluster, the sections' panels and the
// power model's, under a title and the run's notes.
//
// Steps stand in ascending frequency whatever order the kernel listed them
// in, in MHz or GHz as suits the chart's highest step; every panel shares
// one value axis, so clusters compare at a glance. A machine of many
// clusters or a cluster of many CPUs opens with an overview: a heat map of
// the busy share of every CPU at every step. Its panels then are smaller
// and stand in a grid.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/sections/section.h"

namespace tolvarin_report {

namespace chart {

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

namespace {

// The chart's title: the chip, the window, and whether the run is trusted.
std::string run_title(const SAVED_RUN& run) {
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
    return title;
}

// The notes under the title.
std::vector<std::string> run_notes(const SAVED_RUN& run, const CHART& chart) {
    const REPORT& report = *run.report;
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
    return notes;
}

// Small panels go into a grid about as wide as it is tall, within what
// renderers draw.
std::size_t grid_columns(const CHART& chart, std::size_t clusters) {
    std::size_t columns = 1;
    if (chart.compact && clusters > 2) {
        const auto n = static_cast<double>(clusters);
        columns = static_cast<std::size_t>(std::ceil(std::sqrt(n * 300 / chart.width)));
        columns = std::max<std::size_t>(columns, static_cast<std::size_t>(std::ceil(n * 320 / 30000)));
        columns = std::clamp<std::size_t>(columns, 3, clusters);
    }
    return columns;
}

// The clusters' panels in a grid of `columns` from `y`, with the marks of
// the first section that lays some on each (--limits); returns the y under
// them.
double draw_clusters(std::string& body, const REPORT& report, const std::vector<CLUSTER>& clusters, const CHART& chart,
                     std::size_t columns, double y) {
    double rowHeight = 0;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        std::unique_ptr<CLUSTER_MARKS> marks;
        for (std::size_t s = 0; s < report.sections.size() && !marks; ++s) {
            marks = report.sections[s]->cluster_marks(clusters[c]);
        }
        rowHeight = std::max(
            rowHeight,
            draw_cluster(body, clusters[c], c, chart.width * static_cast<double>(c % columns), y, chart, marks.get()));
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
    return y;
}

// The chart of one run.
std::string run_chart(const SAVED_RUN& run) {
    const REPORT& report = *run.report;
    std::vector<CLUSTER> clusters;
    clusters.reserve(report.clusters.size());
    for (const CLUSTER& cluster : report.clusters) {
        clusters.push_back(ascending(cluster));
        clusters.back().power = in_words(clusters.back().power);
    }
    const CHART chart = chart_of(run, clusters);
    const std::size_t columns = grid_columns(chart, clusters.size());
    const double width = std::max(chartWidth, chart.width * static_cast<double>(columns));
    const std::string title = run_title(run);

    std::string body;
    const std::size_t titleLines = draw_wrapped(body, title, 20, 32, width - 40, "title", 22, true, 28);
    double y = 56 + 28 * static_cast<double>(titleLines - 1);
    for (const std::string& line : run_notes(run, chart)) {
        y += 18 * static_cast<double>(draw_wrapped(body, line, 20, y - 4, width - 40, "warn", 13, false, 18));
    }
    if (chart.compact) {
        y += draw_overview(body, clusters, chart, y, width);
    }
    y = draw_clusters(body, report, clusters, chart, columns, y);
    // The sections' panels, in the printed order.
    for (const std::shared_ptr<const SECTION>& section : report.sections) {
        y = section->chart_panel(body, clusters, chart, columns, y);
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

}  // namespace

}  // namespace chart

std::string render_svg(const SAVED_RUN& run) { return chart::run_chart(run); }

}  // namespace tolvarin_report

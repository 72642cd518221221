#include <algorithm>
#include <cmath>
#include <functional>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/sections/section.h"

namespace tolvarin_report {

RUN_POINT run_point(const SAVED_RUN& run, std::size_t number) {
    RUN_POINT point;
    point.number = number;
    point.line = first_line(run);
    point.report = run.report.has_value();
    point.trusted = run.trusted();
    point.chip = run.chip();
    point.window = run.window_seconds();
    point.windowLength = run.window_length();
    for (const MESSAGE& m : run.messages) {
        if (m.kind == MESSAGE_KIND::commandWindow) {
            point.command = m.argument;
        }
        point.cutShort = point.cutShort || m.kind == MESSAGE_KIND::cutShort;
    }
    if (!point.trusted) {
        // The reason is the first message that is neither the chip line nor
        // the window; a run without a report ended at its usage text.
        std::size_t more = 0;
        run.for_each_doubt([&](const MESSAGE& m) {
            if (point.reason.empty()) {
                point.reason = std::string(stage_name(m.stage)) + ": " +
                               (m.kind == MESSAGE_KIND::usage || m.kind == MESSAGE_KIND::help
                                    ? std::string("the usage text, no report")
                                    : message_text(m));
            } else {
                ++more;
            }
        });
        if (more != 0) {
            point.reason += " (and " + std::to_string(more) + " more)";
        }
    }
    if (!run.report) {
        return point;
    }
    for (const std::shared_ptr<const SECTION>& section : run.report->sections) {
        point.sections.emplace_back(section->kind().name);
    }
    for (const CLUSTER& cluster : run.report->clusters) {
        CLUSTER_POINT c;
        c.firstCpu = cluster.cpus.front().cpu;
        c.lastCpu = cluster.cpus.back().cpu;
        c.flagged = cluster.residencyWentBack;
        double busySum = 0;
        std::size_t busyCount = 0;
        double weighted = 0;
        double weights = 0;
        for (const CPU_ROW& row : cluster.cpus) {
            c.flagged = c.flagged || row.flagged();
            if (!row.online) {
                continue;
            }
            if (row.busy.finite()) {
                busySum += row.busy.value;
                ++busyCount;
            }
            for (std::size_t m = 0; m < cluster.steps.size() && m < row.busyAtStep.size(); ++m) {
                const FIGURE& share = row.busyAtStep[m];
                if (share.finite()) {
                    weighted += static_cast<double>(cluster.steps[m].khz) * share.value;
                    weights += share.value;
                }
            }
        }
        if (busyCount != 0) {
            c.busy = busySum / static_cast<double>(busyCount);
        }
        // Shares below 0.005% print as 0.00: no busy time seen at all.
        if (weights > 0 && std::isfinite(weighted / weights)) {
            c.averageKhz = weighted / weights;
        }
        if (run.report->powerEstimate && cluster.power.finite()) {
            c.power = cluster.power.value;
        }
        point.clusters.push_back(c);
    }
    if (run.report->powerEstimate) {
        point.powerModel = power_model_label(*run.report->powerEstimate);
        point.powerUnit = run.report->powerEstimate->unit;
    }
    return point;
}

bool chart_of_log(const LOG_FILE& log, std::string& chart, std::string& error) {
    std::optional<SAVED_RUN> kept;
    std::size_t count = 0;
    std::vector<RUN_POINT> points;
    std::function<void(const SAVED_RUN&, std::size_t)> each;
    // For a single requested run the callback stays empty and the result comes through `kept`.
    if (log.run == 0) {
        each = [&](const SAVED_RUN& run, std::size_t number) {
            if (log.power == nullptr || log.power->table == nullptr || !run.report) {
                points.push_back(run_point(run, number));
                return;
            }
            // Each run priced with the log's model; a run it does not cover
            // keeps its column, with the reason.
            SAVED_RUN priced = run;
            // Pricing works on a copy, so the run as read is still there to plot if it fails.
            std::string why;
            if (prepared(log, priced, why)) {
                points.push_back(run_point(priced, number));
            } else {
                points.push_back(run_point(run, number));
                points.back().powerError = why;
            }
        };
    }
    if (!read_runs(log, kept, count, error, each)) {
        return false;
    }
    // A log holding just one run gets the detailed chart too, and its collected point goes unused.
    if (log.run != 0 || count == 1) {
        if (!has_report(log, *kept, error)) {
            return false;
        }
        chart = render_svg(*kept);
        return true;
    }
    // One report among the runs is enough; those without one stay in the timeline as points with
    // no clusters.
    if (std::none_of(points.begin(), points.end(), [](const RUN_POINT& p) { return p.report; })) {
        error = log.name + ": none of its " + runs_text(count) + " printed a report (each ended at the command line)";
        return false;
    }
    chart = render_timeline(points);
    return true;
}

}  // namespace tolvarin_report

// Two runs of one machine side by side: per cluster and step the residency
// before and after and the change of every CPU's busy share, then the
// change of sum and power. Changes are in percentage points, NEW minus OLD,
// with stars beside the large ones and the largest listed first.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "companion/formats.h"
#include "companion/multi_run.h"

namespace tolvarin_report {

namespace {

// One star from a shift of 1 point, two from 5, three from 10.
const char* stars(double change) {
    const double size = std::fabs(change);
    if (!(size >= 1)) {  // also NaN
        return "";
    }
    return size >= 10 ? "***" : size >= 5 ? "**" : "*";
}

// A change cell: 8 characters of number and 3 of stars.
std::string change_cell(double change) {
    char cell[32];
    if (std::isnan(change)) {
        std::snprintf(cell, sizeof cell, "%8s%-3s", "nan", "");
    } else {
        std::snprintf(cell, sizeof cell, "%+8.2f%-3s", change, stars(change));
    }
    return cell;
}

std::string steps_text(const CLUSTER& cluster) {
    std::string text;
    for (const STEP& step : cluster.steps) {
        text += (text.empty() ? "" : " ") + std::to_string(step.khz);
    }
    return text.empty() ? "none" : text;
}

// Same clusters, same CPUs, same steps: otherwise the two runs are not of
// one machine and a step-by-step comparison means nothing.
std::string layout_mismatch(const REPORT& before, const REPORT& after) {
    if (before.clusters.size() != after.clusters.size()) {
        return "not the same machine: OLD has " + std::to_string(before.clusters.size()) + " clusters and NEW " +
               std::to_string(after.clusters.size());
    }
    for (std::size_t c = 0; c < before.clusters.size(); ++c) {
        const CLUSTER& a = before.clusters[c];
        const CLUSTER& b = after.clusters[c];
        const std::string name = "not the same machine: cluster " + std::to_string(c);
        if (a.cpus.front().cpu != b.cpus.front().cpu || a.cpus.size() != b.cpus.size()) {
            return name + " covers " + cpu_span(a, "-") + " in OLD and " + cpu_span(b, "-") + " in NEW";
        }
        bool sameSteps = a.steps.size() == b.steps.size();
        for (std::size_t m = 0; sameSteps && m < a.steps.size(); ++m) {
            sameSteps = a.steps[m].khz == b.steps[m].khz;
        }
        if (!sameSteps) {
            return name + " has the steps (kHz) " + steps_text(a) + " in OLD and " + steps_text(b) + " in NEW";
        }
    }
    return {};
}

// NEW - OLD of two printed figures, to the two decimals they were printed
// with, so a printed -1.00 is a shift of 1 point and gets its star.
double change_of(const FIGURE& before, const FIGURE& after) {
    return std::round((after.value - before.value) * 100) / 100;
}

// Cells are padded to a fixed width; the padding at a line's end goes.
std::string trim_line_ends(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::size_t last = end;
        while (last > start && text[last - 1] == ' ') {
            --last;
        }
        out.append(text, start, last - start);
        if (end < text.size()) {
            out += '\n';
        }
        start = end + 1;
    }
    return out;
}

struct SHIFT {
    double change;
    std::string what;
};

// Which of the two runs flagged a CPU or cluster: "OLD", "NEW" or both.
std::string which_runs(bool before, bool after) { return before && after ? "OLD and NEW" : before ? "OLD" : "NEW"; }

std::string cpu_flags(const CPU_ROW& before, const CPU_ROW& after) {
    std::string text;
    const auto add = [&](bool a, bool b, const char* what) {
        if (a || b) {
            text += (text.empty() ? "" : "; ") + std::string(what) + " during the window of " + which_runs(a, b);
        }
    };
    add(before.wentOffline, after.wentOffline, "went offline");
    add(before.ticksWentBack, after.ticksWentBack, "ticks went back");
    return text;
}

std::string describe_run(const SAVED_RUN& run) {
    const std::string chip = run.chip();
    const std::optional<std::int64_t> window = run.window_seconds();
    std::string text = chip.empty() ? "chip not identified" : chip;
    if (window) {
        text += ", " + std::to_string(*window) + " s window";
    }
    if (run.test_failed()) {
        text += ", Test fail!";
    }
    text += run.trusted() ? ", trusted" : ", not trusted";
    return text;
}

void figure_line(std::string& out, const char* label, const FIGURE& before, const FIGURE& after) {
    const double change = change_of(before, after);
    appendf(out, "%-10s %14s -> %-14s", label, before.text.c_str(), after.text.c_str());
    if (std::isnan(change)) {
        appendf(out, " %14s\n", "nan");
        return;
    }
    appendf(out, " %+14.2f", change);
    if (before.value != 0 && std::isfinite(change)) {
        appendf(out, " (%+.1f%%)", change * 100 / std::fabs(before.value));
    }
    out += '\n';
}

// The diff of two runs; `top`, when given, gets the largest ranked shift as
// its line of the list shows it, or stays empty when no shift reaches 1
// point.
std::string diff_text(const SAVED_RUN& before, const SAVED_RUN& after, std::string& error, std::string* top) {
    const REPORT& a = *before.report;
    const REPORT& b = *after.report;
    error = layout_mismatch(a, b);
    if (!error.empty()) {
        return {};
    }

    // Figures that rest on counters the tool flagged are shown, marked "!",
    // but kept out of the ranking: a CPU that went offline shows its idle
    // share since boot, and a counter that went back gives any number.
    std::vector<SHIFT> shifts;
    std::string unranked;
    std::string body;
    for (std::size_t c = 0; c < a.clusters.size(); ++c) {
        const CLUSTER& ca = a.clusters[c];
        const CLUSTER& cb = b.clusters[c];
        const bool residencyFlagged = ca.residencyWentBack || cb.residencyWentBack;
        appendf(body, "\ncluster %zu: %s%s\n", c, cpu_span(ca, "-").c_str(), residencyFlagged ? " !" : "");
        if (residencyFlagged) {
            unranked += "  cluster " + std::to_string(c) + " residency: went back during the window of " +
                        which_runs(ca.residencyWentBack, cb.residencyWentBack) + "\n";
        }
        appendf(body, "%-10s %-29s %s\n", "", "residency %", "busy share %, change");
        appendf(body, "%10s %8s %8s %-11s", "kHz", "OLD", "NEW", "  change");
        for (std::size_t k = 0; k < ca.cpus.size(); ++k) {
            const bool flagged = ca.cpus[k].flagged() || cb.cpus[k].flagged();
            appendf(body, " %8s   ", ("cpu" + std::to_string(ca.cpus[k].cpu) + (flagged ? "!" : "")).c_str());
            if (flagged) {
                unranked += "  cpu" + std::to_string(ca.cpus[k].cpu) + ": " + cpu_flags(ca.cpus[k], cb.cpus[k]) + "\n";
            }
        }
        body += '\n';
        for (std::size_t m = 0; m < ca.steps.size(); ++m) {
            const std::string step = std::to_string(ca.steps[m].khz);
            const double residency = change_of(ca.residency[m], cb.residency[m]);
            appendf(body, "%10s %8s %8s %s", step.c_str(), ca.residency[m].text.c_str(), cb.residency[m].text.c_str(),
                    change_cell(residency).c_str());
            if (!residencyFlagged) {
                shifts.push_back({residency, "cluster " + std::to_string(c) + " residency at " + step + " kHz"});
            }
            for (std::size_t k = 0; k < ca.cpus.size(); ++k) {
                const CPU_ROW& ra = ca.cpus[k];
                const CPU_ROW& rb = cb.cpus[k];
                if (!ra.online || !rb.online) {
                    appendf(body, " %8s   ",
                            !ra.online && !rb.online ? "unplgd"
                            : !ra.online             ? "was unpl"
                                                     : "now unpl");
                    continue;
                }
                const double share = change_of(ra.busyAtStep[m], rb.busyAtStep[m]);
                body += ' ' + change_cell(share);
                if (!ra.flagged() && !rb.flagged()) {
                    shifts.push_back({share, "cpu" + std::to_string(ra.cpu) + " busy share at " + step + " kHz"});
                }
            }
            body += '\n';
        }
        appendf(body, "%-10s %8s %8s %-11s", "busy %", "", "", "");
        for (std::size_t k = 0; k < ca.cpus.size(); ++k) {
            const CPU_ROW& ra = ca.cpus[k];
            const CPU_ROW& rb = cb.cpus[k];
            if (!ra.online || !rb.online) {
                appendf(body, " %8s   ", !ra.online && !rb.online ? "unplgd" : !ra.online ? "was unpl" : "now unpl");
                continue;
            }
            const double busy = change_of(ra.busy, rb.busy);
            body += ' ' + change_cell(busy);
            if (!ra.flagged() && !rb.flagged()) {
                shifts.push_back({busy, "cpu" + std::to_string(ra.cpu) + " busy"});
            }
        }
        body += '\n';
        figure_line(body, "sum kHz", ca.sumKhz, cb.sumKhz);
        figure_line(body, "power", ca.power, cb.power);
    }
    body += "\ntotals\n";
    figure_line(body, "sum kHz", a.sumTotalKhz, b.sumTotalKhz);
    figure_line(body, "power", a.powerTotal, b.powerTotal);

    std::string out = "OLD: " + describe_run(before) + "\nNEW: " + describe_run(after) + "\n";
    out += "Changes are NEW - OLD in percentage points; * from 1 point, ** from 5, *** from 10.\n";
    // The largest shifts first, so a governor change shows at a glance.
    std::stable_sort(shifts.begin(), shifts.end(), [](const SHIFT& x, const SHIFT& y) {
        const double sx = std::isnan(x.change) ? -1 : std::fabs(x.change);
        const double sy = std::isnan(y.change) ? -1 : std::fabs(y.change);
        return sx > sy;
    });
    constexpr std::size_t shown = 5;
    std::string largest;
    for (std::size_t i = 0; i < shifts.size() && i < shown; ++i) {
        if (!(std::fabs(shifts[i].change) >= 1)) {
            break;
        }
        appendf(largest, "  %+8.2f  %s\n", shifts[i].change, shifts[i].what.c_str());
    }
    if (top != nullptr && !largest.empty()) {
        *top = largest.substr(2, largest.find('\n') - 2);  // without the list's indent
    }
    out += largest.empty() ? "\nNo shift of 1 point or more.\n" : "\nLargest shifts:\n" + largest;
    if (!unranked.empty()) {
        out += "\nNot ranked, marked ! below: the tool flagged their counters as not to be trusted.\n" + unranked;
    }
    return trim_line_ends(out + body);
}

}  // namespace

std::string render_diff(const SAVED_RUN& before, const SAVED_RUN& after, std::string& error) {
    return diff_text(before, after, error, nullptr);
}

std::string render_pair_diff(const SAVED_RUN& before, const SAVED_RUN& after, std::string& error,
                             std::string& largest) {
    largest.clear();
    return diff_text(before, after, error, &largest);
}

}  // namespace tolvarin_report

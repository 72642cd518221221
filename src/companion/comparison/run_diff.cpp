// Two runs of one machine side by side: per cluster and step the residency
// before and after and the change of every CPU's busy share, then the
// change of sum and power. Changes are in percentage points, NEW minus OLD,
// with stars beside the large ones and the largest listed first.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "companion/comparison/comparison.h"
#include "companion/comparison/diff_lines.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "companion/sections/section.h"
#include "parsers/char_class.h"

namespace tolvarin_report {

namespace {

// A CPU's cell of one row: the change of its figure, or the words for a CPU
// that was unplugged in one run or both.
struct CPU_CELL {
    std::optional<CHANGE> change;
    std::string words;
};

CPU_CELL unplugged_cell(const CPU_ROW& before, const CPU_ROW& after) {
    return {std::nullopt, !before.online && !after.online ? "unplugged"
                          : !before.online                ? "was unplugged"
                                                          : "now unplugged"};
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
    CHANGE change;
    std::string what;
};

std::string cpu_flags(const CPU_ROW& before, const CPU_ROW& after) {
    std::string text;
    const auto add = [&](bool a, bool b, const char* what) {
        if (a || b) {
            text += (text.empty() ? "" : "; ") + std::string(what) + " during the window of " + which_runs(a, b);
        }
    };
    add(before.wentOffline, after.wentOffline, "went offline");
    add(before.cameOnline, after.cameOnline, "came online");
    add(before.offlineForPart, after.offlineForPart, "was offline for part");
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
    if (const std::optional<std::string> reason = run.power_unavailable()) {
        text += ", power unavailable: " + *reason;
    }
    if (run.no_busy_time()) {
        text += std::string(", ") + noBusyTimeText;
    }
    if (run.power_partial()) {
        text += ", power partial";
    }
    return text;
}

// What a power line says when the power of either run is partial: the
// chip's table has no coefficient for some steps, which add 0 to the figure,
// so its change is not one of like with like. Empty when both are whole.
std::string partial_note(const SAVED_RUN& before, const SAVED_RUN& after, const std::optional<std::size_t>& cluster) {
    const auto share = [&](const SAVED_RUN& run) -> std::optional<std::string> {
        if (cluster) {
            const std::optional<FIGURE> unpriced = run.unpriced_busy_share(*cluster);
            return unpriced ? std::optional<std::string>(unpriced->text + "%") : std::nullopt;
        }
        return run.power_partial() ? std::optional<std::string>("") : std::nullopt;
    };
    const std::optional<std::string> a = share(before);
    const std::optional<std::string> b = share(after);
    if (!a && !b) {
        return {};
    }
    std::string note = std::string(11, ' ') + "partial in " + which_runs(a.has_value(), b.has_value()) + ": ";
    if (!cluster) {
        return note + "the clusters marked partial above add 0 for their steps without a coefficient\n";
    }
    note += "its steps without a coefficient, priced as 0, hold ";
    if (a && b) {
        return note + *a + " of the cluster's busy time in OLD and " + *b + " in NEW\n";
    }
    return note + (a ? *a : *b) + " of the cluster's busy time" + (a ? " in OLD" : " in NEW") +
           ", and the other run prices every step\n";
}

// The power line of a cluster or of the totals when one run's power
// figures are unavailable: no change can be given.
void unavailable_power_line(std::string& out, const SAVED_RUN& before, const SAVED_RUN& after) {
    appendf(out, "%-10s unavailable in %s\n", "power",
            which_runs(before.power_unavailable().has_value(), after.power_unavailable().has_value()).c_str());
}

void figure_line(std::string& out, const char* label, const FIGURE& before, const FIGURE& after) {
    const CHANGE change = change_of(before, after);
    appendf(out, "%-10s %14s -> %-14s %14s", label, before.text.c_str(), after.text.c_str(), change.text.c_str());
    // As a share of OLD: none of an OLD of 0, nor where the share passes the
    // double range.
    if (before.value != 0) {
        const double percent = change.value * 100 / std::fabs(before.value);
        if (std::isfinite(percent)) {
            appendf(out, " (%+.1f%%)", percent);
        }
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
    const bool powerAvailable = !before.power_unavailable() && !after.power_unavailable();
    for (std::size_t c = 0; c < a.clusters.size(); ++c) {
        const CLUSTER& ca = a.clusters[c];
        const CLUSTER& cb = b.clusters[c];
        const bool residencyFlagged = ca.residencyWentBack || cb.residencyWentBack;
        appendf(body, "\ncluster %zu: %s%s\n", c, cpu_span(ca, "-").c_str(), residencyFlagged ? " !" : "");
        if (residencyFlagged) {
            unranked += "  cluster " + std::to_string(c) + " residency: went back during the window of " +
                        which_runs(ca.residencyWentBack, cb.residencyWentBack) + "\n";
        }
        // Every cell is worked out first, so that each column is as wide as
        // its longest text: 10 characters of step, 8 of each residency and 8
        // of each CPU's change at least, as most reports need.
        std::vector<std::string> stepTexts;
        std::vector<CHANGE> residencyChanges;
        std::vector<std::vector<CPU_CELL>> rows;  // one per step, then the busy row
        std::vector<std::string> names;
        std::size_t stepWidth = 10;
        std::size_t residencyWidth = 8;
        std::size_t residencyChangeWidth = 8;
        for (std::size_t k = 0; k < ca.cpus.size(); ++k) {
            const bool flagged = ca.cpus[k].flagged() || cb.cpus[k].flagged();
            names.push_back("cpu" + std::to_string(ca.cpus[k].cpu) + (flagged ? "!" : ""));
            if (flagged) {
                unranked += "  cpu" + std::to_string(ca.cpus[k].cpu) + ": " + cpu_flags(ca.cpus[k], cb.cpus[k]) + "\n";
            }
        }
        for (std::size_t m = 0; m <= ca.steps.size(); ++m) {
            const bool busyRow = m == ca.steps.size();
            const std::string step = busyRow ? std::string() : std::to_string(ca.steps[m].khz);
            if (!busyRow) {
                stepTexts.push_back(step);
                stepWidth = widest(stepWidth, step);
                residencyChanges.push_back(change_of(ca.residency[m], cb.residency[m]));
                residencyWidth = widest(widest(residencyWidth, ca.residency[m].text), cb.residency[m].text);
                residencyChangeWidth = widest(residencyChangeWidth, residencyChanges.back().text);
                if (!residencyFlagged) {
                    shifts.push_back(
                        {residencyChanges.back(), "cluster " + std::to_string(c) + " residency at " + step + " kHz"});
                }
            }
            std::vector<CPU_CELL> cells;
            for (std::size_t k = 0; k < ca.cpus.size(); ++k) {
                const CPU_ROW& ra = ca.cpus[k];
                const CPU_ROW& rb = cb.cpus[k];
                if (!ra.online || !rb.online) {
                    cells.push_back(unplugged_cell(ra, rb));
                    continue;
                }
                const CHANGE change =
                    busyRow ? change_of(ra.busy, rb.busy) : change_of(ra.busyAtStep[m], rb.busyAtStep[m]);
                cells.push_back({change, {}});
                if (!ra.flagged() && !rb.flagged()) {
                    shifts.push_back(
                        {change, "cpu" + std::to_string(ra.cpu) +
                                     (busyRow ? std::string(" busy") : " busy share at " + step + " kHz")});
                }
            }
            rows.push_back(std::move(cells));
        }
        // Words may take the stars' place too: "unplugged" fits the
        // column as most reports need it.
        std::vector<std::size_t> cpuWidths;
        for (std::size_t k = 0; k < ca.cpus.size(); ++k) {
            std::size_t width = widest(8, names[k]);
            for (const std::vector<CPU_CELL>& cells : rows) {
                width = cells[k].change
                            ? widest(width, cells[k].change->text)
                            : std::max(width, cells[k].words.size() - std::min<std::size_t>(3, cells[k].words.size()));
            }
            cpuWidths.push_back(width);
        }
        const auto width = [](std::size_t w) { return static_cast<int>(w); };
        const auto cpu_cells = [&](const std::vector<CPU_CELL>& cells) {
            for (std::size_t k = 0; k < cells.size(); ++k) {
                if (cells[k].change) {
                    body += ' ' + change_cell(*cells[k].change, cpuWidths[k]);
                } else if (cells[k].words.size() <= cpuWidths[k]) {
                    appendf(body, " %*s   ", width(cpuWidths[k]), cells[k].words.c_str());
                } else {
                    appendf(body, " %-*s", width(cpuWidths[k] + 3), cells[k].words.c_str());
                }
            }
            body += '\n';
        };
        appendf(body, "%-*s %-*s %s\n", width(stepWidth), "", width(2 * residencyWidth + residencyChangeWidth + 5),
                "residency %", "busy share %, change");
        appendf(body, "%*s %*s %*s %-*s", width(stepWidth), "kHz", width(residencyWidth), "OLD", width(residencyWidth),
                "NEW", width(residencyChangeWidth + 3), "  change");
        for (std::size_t k = 0; k < names.size(); ++k) {
            appendf(body, " %*s   ", width(cpuWidths[k]), names[k].c_str());
        }
        body += '\n';
        // A step where nothing changed (residency and every CPU's busy
        // share, CPUs unplugged in both runs aside) is left out, and counted.
        std::size_t unchanged = 0;
        for (std::size_t m = 0; m < ca.steps.size(); ++m) {
            const bool same =
                residencyChanges[m].value == 0 && std::all_of(rows[m].begin(), rows[m].end(), [](const CPU_CELL& cell) {
                    return cell.change ? cell.change->value == 0 : cell.words == "unplugged";
                });
            if (same) {
                ++unchanged;
                continue;
            }
            appendf(body, "%*s %*s %*s %s", width(stepWidth), stepTexts[m].c_str(), width(residencyWidth),
                    ca.residency[m].text.c_str(), width(residencyWidth), cb.residency[m].text.c_str(),
                    change_cell(residencyChanges[m], residencyChangeWidth).c_str());
            cpu_cells(rows[m]);
        }
        if (unchanged > 0) {
            appendf(body, "%*s (%zu unchanged %s left out)\n", width(stepWidth), "", unchanged,
                    unchanged == 1 ? "step" : "steps");
        }
        appendf(body, "%-*s %*s %*s %-*s", width(stepWidth), "busy %", width(residencyWidth), "", width(residencyWidth),
                "", width(residencyChangeWidth + 3), "");
        cpu_cells(rows.back());
        figure_line(body, "sum kHz", ca.sumKhz, cb.sumKhz);
        if (powerAvailable) {
            figure_line(body, "power", ca.power, cb.power);
            body += partial_note(before, after, c);
        } else {
            unavailable_power_line(body, before, after);
        }
    }
    body += "\ntotals\n";
    figure_line(body, "sum kHz", a.sumTotalKhz, b.sumTotalKhz);
    if (powerAvailable) {
        figure_line(body, "power", a.powerTotal, b.powerTotal);
        body += partial_note(before, after, std::nullopt);
    } else {
        unavailable_power_line(body, before, after);
    }

    // The sections after the report, each when both runs printed it.
    for (const SECTION_KIND* kind : section_kinds()) {
        const SECTION* sa = find_section(a, *kind);
        const SECTION* sb = find_section(b, *kind);
        if (sa != nullptr && sb != nullptr) {
            sa->diff(*sb, body);
        }
    }
    // With a power model, what the sections set beside its estimate.
    for (const SECTION_KIND* kind : section_kinds()) {
        const SECTION* sa = find_section(a, *kind);
        const SECTION* sb = find_section(b, *kind);
        if (sa != nullptr && sb != nullptr) {
            sa->power_model_diff(a, *sb, b, body);
        }
    }

    std::string out = "OLD: " + describe_run(before) + "\nNEW: " + describe_run(after) + "\n";
    out += "Changes are NEW - OLD in percentage points; * from 1 point, ** from 5, *** from 10.\n";
    if (powerAvailable && (before.power_partial() || after.power_partial())) {
        out += "Power is partial in " + which_runs(before.power_partial(), after.power_partial()) +
               ": the chip's table has no coefficient for some steps, which add 0, so a power change there compares "
               "only the busy time at the other steps (see the clusters' power lines).\n";
    }
    // The largest shifts first, so a governor change shows at a glance.
    std::stable_sort(shifts.begin(), shifts.end(), [](const SHIFT& x, const SHIFT& y) {
        const double sx = std::isnan(x.change.value) ? -1 : std::fabs(x.change.value);
        const double sy = std::isnan(y.change.value) ? -1 : std::fabs(y.change.value);
        return sx > sy;
    });
    constexpr std::size_t shown = 5;
    std::string largest;
    // Against a run that measured no busy time every shift is one of
    // nothing: the busy shares are not numbers and the residency is all 0.
    const bool idle = before.no_busy_time() || after.no_busy_time();
    if (idle) {
        const std::string why =
            std::string(noBusyTimeText) + " in " + which_runs(before.no_busy_time(), after.no_busy_time());
        if (top != nullptr) {
            *top = "not ranked: " + why;
        }
        out += "\nNot ranked: " + why + ".\n";
        shifts.clear();
    }
    for (std::size_t i = 0; i < shifts.size() && i < shown; ++i) {
        if (!(std::fabs(shifts[i].change.value) >= 1)) {
            break;
        }
        appendf(largest, "  %8s  %s\n", shifts[i].change.text.c_str(), shifts[i].what.c_str());
    }
    if (top != nullptr && !largest.empty()) {
        *top = largest.substr(2, largest.find('\n') - 2);  // without the list's indent
    }
    if (!idle) {
        out += largest.empty() ? "\nNo shift of 1 point or more.\n" : "\nLargest shifts:\n" + largest;
    }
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

// The timeline's entry: the log's runs summed up under a title, the notes of
// the runs not trusted and of the power model, a legend, and a panel per
// cluster in as many columns as keep the chart within what renderers draw.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/chart/timeline.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/section.h"

namespace tolvarin_report {

namespace chart {

namespace {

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

// What the title and the notes say of the runs.
struct RUNS_SUMMARY {
    std::vector<std::string> chips;
    std::optional<double> shortest;
    std::optional<double> longest;
    std::size_t trusted = 0;
    std::size_t withoutReport = 0;
    std::vector<std::string> notes;  // of the runs not trusted
};

RUNS_SUMMARY summary_of(const std::vector<RUN_POINT>& runs) {
    RUNS_SUMMARY s;
    std::size_t unnoted = 0;
    for (const RUN_POINT& run : runs) {
        if (!run.chip.empty() && std::find(s.chips.begin(), s.chips.end(), run.chip) == s.chips.end()) {
            s.chips.push_back(run.chip);
        }
        // The window each run had: -e's measured, a cut window's real length.
        if (run.windowLength) {
            const double seconds = std::strtod(run.windowLength->c_str(), nullptr);
            s.shortest = std::min(s.shortest.value_or(seconds), seconds);
            s.longest = std::max(s.longest.value_or(seconds), seconds);
        }
        s.trusted += run.trusted ? 1 : 0;
        s.withoutReport += run.report ? 0 : 1;
        if (!run.trusted) {
            if (s.notes.size() < noteLimit) {
                s.notes.push_back(
                    "run " + std::to_string(run.number) + " (line " + std::to_string(run.line) + "), " +
                    (run.report ? "not trusted: " + run.reason : std::string("ended at the command line: no report")));
            } else {
                ++unnoted;
            }
        }
    }
    if (unnoted != 0) {
        s.notes.push_back("\u2026 and " + std::to_string(unnoted) +
                          " more runs not trusted (tolvarin-report --json lists every message)");
    }
    return s;
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        out += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
    }
    return out;
}

// The sections after the report (--idle, --limits, ...) have no strip:
// said, with where to see them, each with the runs that printed it; those
// next to each other in the list that the same number of runs printed are
// said together. Empty when no run printed any.
std::string sections_note(const std::vector<RUN_POINT>& runs) {
    struct GROUP {
        std::size_t runs;
        std::vector<std::string> titles;
    };
    std::vector<GROUP> groups;
    for (const SECTION_KIND* kind : section_kinds()) {
        const auto n = static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [&](const RUN_POINT& r) {
            return std::find(r.sections.begin(), r.sections.end(), kind->name) != r.sections.end();
        }));
        if (n == 0) {
            continue;
        }
        if (!groups.empty() && groups.back().runs == n) {
            groups.back().titles.emplace_back(kind->title);
        } else {
            groups.push_back({n, {kind->title}});
        }
    }
    if (groups.empty()) {
        return {};
    }
    std::vector<std::string> parts;
    parts.reserve(groups.size());
    for (const GROUP& group : groups) {
        parts.push_back("the " + listed(group.titles) + " of " + std::to_string(group.runs) +
                        (group.runs == 1 ? " run" : " runs"));
    }
    return listed(parts) + " are not drawn in a timeline; --run N charts run N with them";
}

// The frequency axis in GHz once any run's average reaches 1 GHz; the power
// strip when a model priced the runs, named under the title (`modelNotes`);
// the windows' ends when every run has its window's length.
TIMELINE timeline_of(const std::vector<RUN_POINT>& runs, std::vector<std::string>& modelNotes) {
    TIMELINE t;
    double fastest = 0;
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
            if (std::find(modelNotes.begin(), modelNotes.end(), run.powerModel) == modelNotes.end()) {
                modelNotes.push_back(run.powerModel);
            }
        }
        uncovered += run.powerError.empty() ? 0 : 1;
    }
    t.power = t.power || uncovered != 0;
    if (fastest >= 1e6) {
        t.unit = {"GHz", 1e6, 2};
    }
    if (uncovered != 0) {
        modelNotes.push_back(std::to_string(uncovered) + (uncovered == 1 ? " run" : " runs") +
                             " the power model does not cover: a grey column in the power strip");
    }
    if (std::string note = sections_note(runs); !note.empty()) {
        modelNotes.push_back(std::move(note));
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
    return t;
}

std::string timeline_title(const RUNS_SUMMARY& s, std::size_t runs) {
    std::string title = "tolvarin: ";
    if (s.chips.empty()) {
        title += "chip not identified";
    } else {
        for (std::size_t i = 0; i < s.chips.size(); ++i) {
            title += (i == 0 ? "" : " and ") + s.chips[i];
        }
    }
    title += ", " + std::to_string(runs) + " runs";
    if (s.shortest) {
        title += *s.shortest == *s.longest
                     ? " of " + seconds_text(*s.shortest) + " s"
                     : ", windows of " + seconds_text(*s.shortest) + " to " + seconds_text(*s.longest) + " s";
    }
    return title;
}

// The columns' edges for runs `column` wide: on a time axis each window as
// wide as it lasted, unless the shortest would be too narrow to see; then
// one per run.
void lay_columns(TIMELINE& t, std::size_t runs, double column) {
    const double plot = column * static_cast<double>(runs);
    for (std::size_t r = 0; r < t.endsUs.size(); ++r) {
        const double from = r == 0 ? 0 : static_cast<double>(t.endsUs[r - 1]);
        if ((static_cast<double>(t.endsUs[r]) - from) * plot / static_cast<double>(t.endsUs.back()) < narrowestColumn) {
            t.endsUs.clear();
        }
    }
    t.edges.push_back(0);
    for (std::size_t r = 0; r < runs; ++r) {
        t.edges.push_back(t.endsUs.empty()
                              ? column * static_cast<double>(r + 1)
                              : plot * static_cast<double>(t.endsUs[r]) / static_cast<double>(t.endsUs.back()));
    }
}

// The legend, in one row at `y`.
void draw_timeline_legend(std::string& body, double y) {
    appendf(body, "<rect x=\"20\" y=\"%.1f\" width=\"14\" height=\"12\" class=\"busy\"/>\n", y - 6);
    appendf(body, "<text x=\"40\" y=\"%.1f\" class=\"legend\">busy share</text>\n", y + 4);
    appendf(body, "<circle cx=\"147\" cy=\"%.1f\" r=\"4.5\" fill=\"#009E73\"/>\n", y);
    appendf(body, "<text x=\"158\" y=\"%.1f\" class=\"legend\">average busy frequency</text>\n", y + 4);
    appendf(body, "<rect x=\"320\" y=\"%.1f\" width=\"14\" height=\"12\" class=\"untrusted\"/>\n", y - 6);
    appendf(body, "<text x=\"340\" y=\"%.1f\" class=\"legend\">\u26a0 not trusted (hollow marker)</text>\n", y + 4);
    appendf(body, "<rect x=\"530\" y=\"%.1f\" width=\"14\" height=\"12\" class=\"gap\"/>\n", y - 6);
    appendf(body, "<text x=\"550\" y=\"%.1f\" class=\"legend\">no report, or other clusters</text>\n", y + 4);
}

// The title, the summary and the notes, wrapped within the chart, as wide
// as `width`. Returns the y of the legend's row.
double draw_timeline_head(std::string& body, const std::string& title, const RUNS_SUMMARY& s, std::size_t runs,
                          const std::vector<std::string>& modelNotes, double width) {
    std::string summary = std::to_string(s.trusted) + " trusted, " + std::to_string(runs - s.trusted) + " not trusted";
    if (s.withoutReport != 0) {
        summary += " (" + std::to_string(s.withoutReport) + " without a report)";
    }
    const double shift =
        28 * static_cast<double>(
                 draw_wrapped(body, title, 20, 32, std::max(width, chartWidth) - 40, "title", 22, true, 28) - 1);
    appendf(body, "<text x=\"20\" y=\"%.1f\" class=\"legend\">%s</text>\n", 54 + shift, xml(summary).c_str());
    double y = 76 + shift;
    // A long note (a model's path and its per-cluster counts) wraps within
    // the chart, as the title does.
    const double noteWidth = std::max(width, chartWidth) - 40;
    for (const std::string& note : s.notes) {
        y += 18 * static_cast<double>(draw_wrapped(body, note, 20, y - 4, noteWidth, "warn", 13, false, 18));
    }
    for (const std::string& note : modelNotes) {
        y += 18 * static_cast<double>(draw_wrapped(body, note, 20, y - 4, noteWidth, "legend", 12, false, 18));
    }
    return y;
}

// The timeline of the runs.
std::string timeline_chart(const std::vector<RUN_POINT>& runs) {
    // The panels follow the clusters of the first report that has any.
    const auto first = std::find_if(runs.begin(), runs.end(), [](const RUN_POINT& r) { return !r.clusters.empty(); });
    const std::vector<CLUSTER_POINT> panels = first != runs.end() ? first->clusters : std::vector<CLUSTER_POINT>{};
    const RUNS_SUMMARY summary = summary_of(runs);
    std::vector<std::string> modelNotes;
    TIMELINE t = timeline_of(runs, modelNotes);
    const std::string title = timeline_title(summary, runs.size());

    const std::size_t columns = column_count(panels.size());
    const double panelBudget = widestChart / static_cast<double>(columns) - timelineLeft - timelineRight;
    const auto count = static_cast<double>(runs.size());
    const double column = std::min(std::max(timelinePlot / count, narrowestColumn), panelBudget / count);
    const double panelWidth = timelineLeft + column * count + timelineRight;
    const double width = panelWidth * static_cast<double>(columns);
    lay_columns(t, runs.size(), column);
    std::string body;
    const double y = draw_timeline_head(body, title, summary, runs.size(), modelNotes, width);
    const double headerHeight = y + 22;
    const double rows = std::ceil(static_cast<double>(panels.size()) / static_cast<double>(columns));
    const double height = headerHeight + timeline_panel(t.power, !t.endsUs.empty()) * rows + 20;
    draw_timeline_legend(body, y);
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

}  // namespace

}  // namespace chart

std::string render_timeline(const std::vector<RUN_POINT>& runs) { return chart::timeline_chart(runs); }

}  // namespace tolvarin_report

// The timeline of a log of several runs: per cluster two strips over one
// column per run, the cluster's mean busy share as a bar and its average
// busy frequency as a marker, joined from run to run. A run that is not
// trusted has a pale bar with a dashed outline and a hollow marker, so it
// shows in grey print too; a run without a report, or whose
// report lacks the cluster, is a grey column. Runs are never left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/outputs/chart/primitives.h"
#include "companion/outputs/outputs.h"

namespace tolvarin_report::chart {

constexpr double timelineLeft = 80;
constexpr double timelineRight = 30;
constexpr double timelinePlot = chartWidth - timelineLeft - timelineRight;
constexpr double stripHeight = 130;
constexpr double stripGap = 44;  // from one strip to the next: room for the next strip's title
// A panel's height: two strips, or three with a power model.
inline double timeline_panel(bool power, bool timed) {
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

// A window's length in seconds as the timeline's title gives it: whole
// seconds as "60", what -e measured or a series' cut window as "1.250".
std::string seconds_text(double seconds);

// Draws the panel of the cluster `panel`, the `index`-th, with its top at
// `top` in a group placed `left` across.
void draw_timeline_cluster(std::string& out, const std::vector<RUN_POINT>& runs, const CLUSTER_POINT& panel,
                           std::size_t index, double left, double top, const TIMELINE& t);

}  // namespace tolvarin_report::chart

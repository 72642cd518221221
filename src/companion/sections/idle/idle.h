// --idle: "idle states: window S.mmms, driver D, governor G" and a block
// per CPU (its idle states' shares of the window, entries per second, too
// deep and too shallow entries, and their sum against /proc/stat's idle),
// or "idle states: none, the kernel has no cpuidle driver".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/sections/section.h"
#include "companion/sections/section_text.h"

namespace tolvarin_report {

extern const SECTION_KIND idleKind;

// Its CSV columns, among the fixed ones: a row per state ("idle_state"),
// per CPU ("idle_cpu"), or one for a kernel without a driver ("idle_none").
inline constexpr std::string_view idleCsvColumns[] = {
    "idle_window_s",   "idle_driver",        "idle_governor",      "idle_cpu_kind",     "idle_state",
    "idle_state_name", "idle_time_pct",      "idle_entries_per_s", "idle_too_deep_pct", "idle_too_shallow_pct",
    "idle_sum_pct",    "idle_stat_idle_pct", "idle_flag"};

// One idle state of a CPU. A figure the tool could not form (a counter the
// kernel lacks, no entry) is "-": no value.
struct IDLE_STATE_SHARE {
    std::string name;                         // the kernel's name of the state ("WFI", "cpu-sleep-0")
    std::optional<FIGURE> timePercent;        // share of the window spent in it
    std::optional<FIGURE> entriesPerSecond;   // its entries per second
    std::optional<FIGURE> tooDeepPercent;     // share of its entries that were too deep ("above")
    std::optional<FIGURE> tooShallowPercent;  // share of its entries that were too shallow ("below")
    // "Warning: cpuN stateK idle counters went back during the window",
    // printed after the state's line.
    std::optional<MESSAGE> countersBack;
    std::size_t line = 0;
};

// What the section holds for one CPU: its states and their sum, or one line
// in their place.
enum class IDLE_CPU_KIND {
    states,     // the states' lines and "cpuN\tsum\tS%\tstat idle\tI%"
    unplugged,  // "cpuN\tunplugged": offline at both ends
    noStates,   // "cpuN\tno states"
    warned,     // a warning in place of the states (went offline, came online, states changed)
};

struct IDLE_CPU {
    std::int64_t cpu = 0;
    IDLE_CPU_KIND kind = IDLE_CPU_KIND::states;
    std::vector<IDLE_STATE_SHARE> states;
    FIGURE sumPercent;               // the states' shares added
    FIGURE statIdlePercent;          // the idle share /proc/stat gives: the report's idle column
    std::optional<MESSAGE> warning;  // for `warned`
    std::size_t line = 0;
};

class IDLE_SECTION : public SECTION {
public:
    bool driverPresent = false;
    WINDOW_LENGTH window;
    std::string driver;
    std::string governor;  // "-" when the kernel names none
    std::vector<IDLE_CPU> cpus;
    std::size_t line = 0;  // line of the heading

    const SECTION_KIND& kind() const override { return idleKind; }
    void render(std::string& out) const override;
    void for_each_warning(const std::function<void(const MESSAGE&)>& each) const override;
    std::string json() const override;
    void csv_rows(const REPORT& report, CSV_ROWS& rows) const override;
    void metrics(PROM_METRICS& metrics) const override;
    void trace_tracks(TRACE_TRACKS& tracks) const override;
    void diff(const SECTION& after, std::string& body) const override;
    double chart_panel(std::string& out, const std::vector<CLUSTER>& clusters, const chart::CHART& chart,
                       std::size_t columns, double y) const override;
};

// The report's --idle section, or null.
inline const IDLE_SECTION* idle_of(const REPORT& report) { return find_section_as<IDLE_SECTION>(report, idleKind); }

}  // namespace tolvarin_report

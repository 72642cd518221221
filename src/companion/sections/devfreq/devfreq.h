// --devfreq: "devfreq devices: window S.mmms" and a block per devfreq device
// (a GPU, a DDR or interconnect bus, a last-level cache): its governor and
// frequency limits at both ends of the window, the caps that held it, and
// from its trans_stat the share of the window at each frequency in Hz, the
// transitions per second and the average frequency; or the reason its table
// gives no figure, or the warning that replaced them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/sections/section.h"
#include "companion/sections/section_text.h"

namespace tolvarin_report {

extern const SECTION_KIND devfreqKind;

// Its CSV columns, appended after the fixed ones when a run of the input
// has the section: a row per device ("devfreq_device") and per frequency of
// its table ("devfreq_step").
inline constexpr std::string_view devfreqCsvColumns[] = {"devfreq_window_s",
                                                         "device",
                                                         "devfreq_state",
                                                         "devfreq_reason",
                                                         "device_governor_start",
                                                         "device_governor_end",
                                                         "device_min_freq_start_hz",
                                                         "device_min_freq_end_hz",
                                                         "device_max_freq_start_hz",
                                                         "device_max_freq_end_hz",
                                                         "device_cap",
                                                         "device_time_unit",
                                                         "device_accounted_ratio",
                                                         "device_transitions_per_s",
                                                         "device_average_hz",
                                                         "device_hz",
                                                         "device_residency_ratio"};

// A cap line: "LIMIT changed from A to B Hz", else "max_freq A Hz below the
// table's highest B Hz".
struct DEVFREQ_CAP {
    bool changed = false;
    std::string limit;  // "min_freq" or "max_freq"
    std::int64_t fromHz = 0;
    std::int64_t toHz = 0;
};

// One frequency of a device's table and its share of the window ("-" when
// the window was not positive).
struct DEVFREQ_STEP {
    std::int64_t hz = 0;
    std::optional<FIGURE> share;  // percent
};

// What a device's block ends in.
enum class DEVFREQ_STATE {
    measured,      // the residency lines
    noFigures,     // "NAME\ttrans_stat\tREASON"
    reset,         // "Warning: devfreq NAME statistics went back during the window (reset)"
    tableChanged,  // "Warning: devfreq NAME frequency table changed during the window"
    wentAway,      // "Warning: devfreq NAME went away during the window", the block's only line
    appeared,      // "Warning: devfreq NAME appeared during the window", the block's only line
};

struct DEVFREQ_DEVICE_BLOCK {
    std::string name;
    DEVFREQ_STATE state = DEVFREQ_STATE::measured;
    std::string governorStart;  // "-" when not read
    std::string governorEnd;
    std::optional<std::int64_t> minStartHz;
    std::optional<std::int64_t> minEndHz;
    std::optional<std::int64_t> maxStartHz;
    std::optional<std::int64_t> maxEndHz;
    std::vector<DEVFREQ_CAP> caps;  // empty: "cap\tnone"
    std::string reason;             // noFigures
    // measured: "accounted\tP% of the window" (milliseconds: `accounted`
    // set, or "-" for a window that was not positive), else
    // "accounted\ttime(UNIT), shares of the table's total".
    std::string timeUnit;  // "ms" or the table's label's word
    bool accountedKnown = false;
    std::optional<FIGURE> accounted;  // percent of the window
    std::vector<DEVFREQ_STEP> steps;
    std::optional<FIGURE> transitionsPerSecond;
    std::optional<FIGURE> averageHz;  // "%.0f Hz"
    std::optional<MESSAGE> warning;   // reset, tableChanged, wentAway, appeared
    std::size_t line = 0;
};

class DEVFREQ_SECTION : public SECTION {
public:
    bool none = false;  // "devfreq devices: none"
    WINDOW_LENGTH window;
    std::vector<DEVFREQ_DEVICE_BLOCK> devices;
    // "devfreq: only the first 32 devices are read, N more are not"
    std::optional<std::int64_t> skipped;
    // "devfreq: N devices with names of 96 bytes or more are not read"
    std::optional<std::int64_t> longNames;
    std::size_t line = 0;

    const SECTION_KIND& kind() const override { return devfreqKind; }
    void render(std::string& out) const override;
    void for_each_warning(const std::function<void(const MESSAGE&)>& each) const override;
    std::string json() const override;
    void csv_rows(const REPORT& report, CSV_ROWS& rows) const override;
    void metrics(PROM_METRICS& e) const override;
    void diff(const SECTION& after, std::string& body) const override;
    void trace_tracks(TRACE_TRACKS& tracks) const override;
    double chart_panel(std::string& out, const std::vector<CLUSTER>& clusters, const chart::CHART& chart,
                       std::size_t columns, double y) const override;
};

// The report's --devfreq section, or null.
inline const DEVFREQ_SECTION* devfreq_of(const REPORT& report) {
    return find_section_as<DEVFREQ_SECTION>(report, devfreqKind);
}

// "measured", "no_figures", "reset", "table_changed", "went_away",
// "appeared": the state's name in JSON, CSV and the metrics.
const char* devfreq_state_name(DEVFREQ_STATE state);

// For a trace's clock tracks: each measured device's name with its
// frequencies (Hz) and their shares of the window as ratios (0..1, the
// kernel's order), for the window that starts at the run's start. Devices
// without figures are left out.
struct DEVFREQ_RESIDENCY {
    std::string name;
    std::vector<std::pair<std::int64_t, double>> hzAndRatio;
    std::optional<double> averageHz;
};
std::vector<DEVFREQ_RESIDENCY> devfreq_residency(const REPORT& report);

}  // namespace tolvarin_report

// --delivered: "delivered frequency: window S.mmms", a table of each CPU's
// delivered frequency from its CPPC feedback counters beside the frequency
// its residency implies (with a line per cluster), and each policy's
// cpuinfo_avg_freq and scaling_cur_freq at both ends; or "delivered
// frequency: none, ..." on a machine with neither source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/sections/section.h"
#include "companion/sections/section_text.h"

namespace tolvarin_report {

extern const SECTION_KIND deliveredKind;

// Its CSV columns, appended after the fixed ones when a run has the
// section: a row per CPU ("delivered_cpu"), per cluster ("delivered_average")
// and per policy reading ("delivered_reading").
inline constexpr std::string_view deliveredCsvColumns[] = {
    "delivered_window_s", "delivered_row",         "delivered_cpu",       "delivered_policy",  "delivered_khz",
    "delivered_perf",     "delivered_implied_khz", "delivered_gap_khz",   "delivered_gap_pct", "delivered_scale",
    "delivered_cpus",     "delivered_reading",     "delivered_start_khz", "delivered_end_khz", "delivered_flag"};

// "-40000 (-1.54%)": a frequency less the residency's, in kHz and in
// percent of the residency's.
struct DELIVERED_GAP {
    FIGURE khz;
    FIGURE percent;
};

enum class DELIVERED_CPU_KIND {
    figure,      // "cpuN\tKHZ\tPERF\tIMPLIED\tGAP\tSCALE"
    unplugged,   // "cpuN\tunplugged": offline at both ends
    noCounters,  // "cpuN\tno counters": online without feedback_ctrs
    warned,      // a warning in its place: no figure
};

struct DELIVERED_CPU {
    std::int64_t cpu = 0;
    DELIVERED_CPU_KIND kind = DELIVERED_CPU_KIND::figure;
    std::optional<std::int64_t> khz;  // "-": the scale is none
    FIGURE perf;                      // on the firmware's abstract scale
    std::optional<std::int64_t> impliedKhz;
    std::optional<DELIVERED_GAP> gap;
    std::string scale;  // "linear", "nominal" or "none"
    std::optional<MESSAGE> warning;
    std::size_t line = 0;
};

// "policyN\taverage\tKHZ\tPERF\tIMPLIED\tGAP\tK of M CPUs".
struct DELIVERED_AVERAGE {
    std::int64_t policy = 0;
    std::optional<std::int64_t> khz;
    std::optional<FIGURE> perf;
    std::optional<std::int64_t> impliedKhz;
    std::optional<DELIVERED_GAP> gap;
    std::int64_t figures = 0;  // CPUs with a kHz figure
    std::int64_t cpus = 0;     // the cluster's CPUs
    std::size_t line = 0;
};

// A reading at one end: kHz, "idle" (EAGAIN) or "-" (not there, parked).
struct DELIVERED_VALUE {
    std::optional<std::int64_t> khz;
    bool idle = false;
};

// "policyN\tcpuinfo_avg_freq\t..." or "policyN\tscaling_cur_freq\t...",
// with the warnings of a read that failed after it.
struct DELIVERED_READING {
    std::int64_t policy = 0;
    bool average = false;  // cpuinfo_avg_freq; else scaling_cur_freq
    DELIVERED_VALUE start;
    DELIVERED_VALUE end;
    std::optional<std::int64_t> impliedKhz;
    std::optional<DELIVERED_GAP> gap;  // of the end's sample
    std::vector<MESSAGE> warnings;
    std::size_t line = 0;
};

class DELIVERED_SECTION : public SECTION {
public:
    bool none = false;  // neither CPPC nor a cpufreq policy
    WINDOW_LENGTH window;
    bool counters = false;  // the CPU table; else "cpu\tnone, ..."
    std::vector<DELIVERED_CPU> cpus;
    std::vector<DELIVERED_AVERAGE> averages;
    bool readingsColumns = false;  // the policies' column line
    std::vector<DELIVERED_READING> readings;
    std::size_t line = 0;

    const SECTION_KIND& kind() const override { return deliveredKind; }
    void render(std::string& out) const override;
    void for_each_warning(const std::function<void(const MESSAGE&)>& each) const override;
    std::string json() const override;
    void csv_rows(const REPORT& report, CSV_ROWS& rows) const override;
    void metrics(PROM_METRICS& e) const override;
    void diff(const SECTION& after, std::string& body) const override;
    double chart_panel(std::string& out, const std::vector<CLUSTER>& clusters, const chart::CHART& chart,
                       std::size_t columns, double y) const override;
};

// The report's --delivered section, or null.
inline const DELIVERED_SECTION* delivered_of(const REPORT& report) {
    return find_section_as<DELIVERED_SECTION>(report, deliveredKind);
}

// The kind of a warning of the section ("delivered_counters_went_back") and
// the CPU or policy it names.
WARNING_FIELDS delivered_warning_fields(const MESSAGE& message);

}  // namespace tolvarin_report

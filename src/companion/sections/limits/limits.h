// --limits: "frequency limits: window S.mmms" and a block per policy: its
// scaling and cpuinfo limits at both ends of the window, its governors, its
// transitions per second, the caps that held it and the steps out of reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companion/sections/section.h"
#include "companion/sections/section_text.h"

namespace tolvarin_report {

extern const SECTION_KIND limitsKind;

// Its CSV columns, among the fixed ones: a row per policy
// ("policy_limits") and per cap ("policy_cap").
inline constexpr std::string_view limitsCsvColumns[] = {"limits_window_s",
                                                        "policy",
                                                        "scaling_min_freq_start_khz",
                                                        "scaling_min_freq_end_khz",
                                                        "scaling_max_freq_start_khz",
                                                        "scaling_max_freq_end_khz",
                                                        "cpuinfo_min_freq_start_khz",
                                                        "cpuinfo_min_freq_end_khz",
                                                        "cpuinfo_max_freq_start_khz",
                                                        "cpuinfo_max_freq_end_khz",
                                                        "scaling_governor_start",
                                                        "scaling_governor_end",
                                                        "transitions_per_s",
                                                        "unreachable_whole_window_khz",
                                                        "unreachable_part_of_window_khz",
                                                        "limits_flag",
                                                        "cap_kind",
                                                        "cap_limit",
                                                        "cap_from_khz",
                                                        "cap_to_khz"};

// A cap line of a policy.
struct LIMIT_CAP {
    // "LIMIT changed from A to B kHz"; else "scaling_max_freq A kHz below
    // cpuinfo_max_freq B kHz".
    bool changed = false;
    std::string limit;         // the limit that changed, or "scaling_max_freq"
    std::int64_t fromKhz = 0;  // A
    std::int64_t toKhz = 0;    // B
};

// A limit at the start and the end of the window, in kHz; "-" (not read)
// is no value.
struct LIMIT_ENDS {
    std::optional<std::int64_t> startKhz;
    std::optional<std::int64_t> endKhz;
};

struct POLICY_LIMITS {
    std::int64_t policy = 0;  // the policy's first CPU
    // "policyN\tinactive\t<when>": the policy had no online CPU at that end
    // ("start", "end" or "both ends"), so its values there are "-"; empty:
    // active at both.
    std::string inactive;
    LIMIT_ENDS scalingMin;
    LIMIT_ENDS scalingMax;
    LIMIT_ENDS cpuinfoMin;
    LIMIT_ENDS cpuinfoMax;
    std::string governorStart;  // "-" when not read
    std::string governorEnd;
    std::optional<FIGURE> transitionsPerSecond;
    std::vector<LIMIT_CAP> caps;  // empty: "cap\tnone"
    // The table's steps out of the scaling limits at both ends, and at one
    // end only.
    std::vector<std::int64_t> unreachableWholeKhz;
    std::vector<std::int64_t> unreachablePartKhz;
    std::optional<MESSAGE> transitionsBack;  // "Warning: policyN transitions went back during the window"
    std::size_t line = 0;
};

class LIMITS_SECTION : public SECTION {
public:
    WINDOW_LENGTH window;
    bool columns = false;  // the column line under the heading (reports of earlier versions have none)
    std::vector<POLICY_LIMITS> policies;
    std::size_t line = 0;

    const SECTION_KIND& kind() const override { return limitsKind; }
    void render(std::string& out) const override;
    void for_each_warning(const std::function<void(const MESSAGE&)>& each) const override;
    std::string json() const override;
    void csv_rows(const REPORT& report, CSV_ROWS& rows) const override;
    void metrics(PROM_METRICS& metrics) const override;
    void diff(const SECTION& after, std::string& body) const override;
    std::unique_ptr<chart::CLUSTER_MARKS> cluster_marks(const CLUSTER& cluster) const override;
};

// The report's --limits section, or null.
inline const LIMITS_SECTION* limits_of(const REPORT& report) {
    return find_section_as<LIMITS_SECTION>(report, limitsKind);
}

}  // namespace tolvarin_report

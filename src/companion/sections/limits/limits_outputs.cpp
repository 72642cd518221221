// --limits in the JSON, the CSV and the Prometheus export.
#include <tuple>

#include "companion/outputs/section_outputs.h"
#include "companion/sections/limits/limits.h"

namespace tolvarin_report {

namespace {

std::string json_khz(const std::optional<std::int64_t>& khz) { return khz ? std::to_string(*khz) : "null"; }

std::string json_khz_list(const std::vector<std::int64_t>& steps) {
    std::string out = "[";
    for (std::size_t k = 0; k < steps.size(); ++k) {
        out += (k == 0 ? "" : ", ") + std::to_string(steps[k]);
    }
    return out + "]";
}

std::string csv_khz(const std::optional<std::int64_t>& khz) { return khz ? std::to_string(*khz) : std::string(); }

std::string csv_khz_list(const std::vector<std::int64_t>& steps) {
    std::string out;
    for (const std::int64_t khz : steps) {
        out += (out.empty() ? "" : " ") + std::to_string(khz);
    }
    return out;
}

std::string csv_governor(const std::string& governor) { return governor == "-" ? std::string() : csv_text(governor); }

constexpr std::string_view startColumns[] = {"scaling_min_freq_start_khz", "scaling_max_freq_start_khz",
                                             "cpuinfo_min_freq_start_khz", "cpuinfo_max_freq_start_khz"};
constexpr std::string_view endColumns[] = {"scaling_min_freq_end_khz", "scaling_max_freq_end_khz",
                                           "cpuinfo_min_freq_end_khz", "cpuinfo_max_freq_end_khz"};

}  // namespace

// Per policy the limits at both ends in kHz, the governors, the
// transitions, the caps and the steps out of reach.
std::string LIMITS_SECTION::json() const {
    const LIMITS_SECTION& limits = *this;
    std::string out = R"({"window_seconds": )" + limits.window.text + ", \"policies\": [";
    for (std::size_t p = 0; p < limits.policies.size(); ++p) {
        const POLICY_LIMITS& l = limits.policies[p];
        out += (p == 0 ? "\n" : ",\n") + std::string(R"(      {"policy": )") + std::to_string(l.policy);
        // At which end a parked policy was inactive; null when it was active
        // at both.
        out += ", \"inactive\": " + (l.inactive.empty() ? std::string("null") : json_string(l.inactive));
        for (const auto& [key, ends] :
             {std::pair{"scaling_min_freq_khz", &l.scalingMin}, std::pair{"scaling_max_freq_khz", &l.scalingMax},
              std::pair{"cpuinfo_min_freq_khz", &l.cpuinfoMin}, std::pair{"cpuinfo_max_freq_khz", &l.cpuinfoMax}}) {
            out += ", \"" + std::string(key) + R"(": {"start": )" + json_khz(ends->startKhz) +
                   ", \"end\": " + json_khz(ends->endKhz) + "}";
        }
        const auto governor = [](const std::string& g) { return g == "-" ? std::string("null") : json_string(g); };
        out += R"(, "scaling_governor": {"start": )" + governor(l.governorStart) +
               ", \"end\": " + governor(l.governorEnd) + "}";
        out += ", \"transitions_per_second\": " + json_optional(l.transitionsPerSecond) + ", \"caps\": [";
        for (std::size_t k = 0; k < l.caps.size(); ++k) {
            const LIMIT_CAP& cap = l.caps[k];
            out += k == 0 ? "" : ", ";
            // Both kinds have every key, null where it belongs to the other.
            out += cap.changed ? R"({"kind": "changed", "limit": ")" + cap.limit + R"(", "from_khz": )" +
                                     std::to_string(cap.fromKhz) + ", \"to_khz\": " + std::to_string(cap.toKhz) +
                                     R"(, "scaling_max_freq_khz": null, "cpuinfo_max_freq_khz": null})"
                               : R"({"kind": "held_below", "limit": null, "from_khz": null, "to_khz": null, )"
                                 R"("scaling_max_freq_khz": )" +
                                     std::to_string(cap.fromKhz) +
                                     ", \"cpuinfo_max_freq_khz\": " + std::to_string(cap.toKhz) + "}";
        }
        out += "], \"unreachable_whole_window_khz\": " + json_khz_list(l.unreachableWholeKhz) +
               ", \"unreachable_part_of_window_khz\": " + json_khz_list(l.unreachablePartKhz) +
               ", \"transitions_went_back\": " + (l.transitionsBack ? "true" : "false") + "}";
    }
    return out + (limits.policies.empty() ? "]}" : "\n    ]}");
}

void LIMITS_SECTION::csv_rows(const REPORT& report, CSV_ROWS& rows) const {
    for (const POLICY_LIMITS& l : policies) {
        const std::string number = std::to_string(l.policy);
        CSV_ROW heading = rows.row();
        heading["cluster"] = cluster_cell(report, l.policy);
        heading["cpu"] = number;
        heading["limits_window_s"] = window.text;
        heading["policy"] = number;
        CSV_ROW row = heading;
        row["row_kind"] = "policy_limits";
        const LIMIT_ENDS* const ends[] = {&l.scalingMin, &l.scalingMax, &l.cpuinfoMin, &l.cpuinfoMax};
        for (std::size_t k = 0; k < std::size(ends); ++k) {
            row[startColumns[k]] = csv_khz(ends[k]->startKhz);
            row[endColumns[k]] = csv_khz(ends[k]->endKhz);
        }
        row["scaling_governor_start"] = csv_governor(l.governorStart);
        row["scaling_governor_end"] = csv_governor(l.governorEnd);
        row["transitions_per_s"] = csv_optional(l.transitionsPerSecond);
        row["unreachable_whole_window_khz"] = csv_khz_list(l.unreachableWholeKhz);
        row["unreachable_part_of_window_khz"] = csv_khz_list(l.unreachablePartKhz);
        row["limits_flag"] = l.transitionsBack ? "transitions_went_back" : "";
        rows.add(row);
        for (const LIMIT_CAP& cap : l.caps) {
            CSV_ROW capRow = heading;
            capRow["row_kind"] = "policy_cap";
            capRow["cap_kind"] = cap.changed ? "changed" : "held_below";
            capRow["cap_limit"] = cap.changed ? cap.limit : "scaling_max_freq";
            capRow["cap_from_khz"] = std::to_string(cap.fromKhz);
            capRow["cap_to_khz"] = std::to_string(cap.toKhz);
            rows.add(capRow);
        }
    }
}

// Per policy its limits at the window's end in hertz, its governor, its
// transitions per second, whether a cap held it and how many of its steps
// were out of reach.
void LIMITS_SECTION::metrics(PROM_METRICS& metrics) const {
    const LIMITS_SECTION& limits = *this;
    metrics.add("tolvarin_limits_window_seconds", "Length of the window of the frequency limits (--limits)", {},
                shifted(limits.window.text, 0));
    for (const POLICY_LIMITS& l : limits.policies) {
        const LABELS policy = {{"policy", std::to_string(l.policy)}};
        for (const auto& [name, help, ends] :
             {std::tuple{"tolvarin_policy_scaling_min_hertz", "The policy's scaling_min_freq at the window's end",
                         &l.scalingMin},
              std::tuple{"tolvarin_policy_scaling_max_hertz", "The policy's scaling_max_freq at the window's end",
                         &l.scalingMax},
              std::tuple{"tolvarin_policy_cpuinfo_min_hertz", "The policy's cpuinfo_min_freq at the window's end",
                         &l.cpuinfoMin},
              std::tuple{"tolvarin_policy_cpuinfo_max_hertz", "The policy's cpuinfo_max_freq at the window's end",
                         &l.cpuinfoMax}}) {
            if (ends->endKhz) {
                metrics.add(name, help, policy, hertz(*ends->endKhz));
            }
        }
        if (l.governorEnd != "-") {
            LABELS info = policy;
            info.emplace_back("governor", l.governorEnd);
            metrics.add("tolvarin_policy_governor_info", "The policy's scaling_governor at the window's end",
                        std::move(info), "1");
        }
        if (l.transitionsPerSecond && l.transitionsPerSecond->finite()) {
            metrics.add("tolvarin_policy_transitions_per_second",
                        "Frequency transitions of the policy per second of the window", policy,
                        shifted(l.transitionsPerSecond->text, 0));
        }
        metrics.add(
            "tolvarin_policy_capped",
            "1 when a limit of the policy changed during the window or scaling_max_freq was below cpuinfo_max_freq, "
            "else 0",
            policy, l.caps.empty() ? "0" : "1");
        for (const auto& [during, steps] :
             {std::pair{"whole_window", &l.unreachableWholeKhz}, std::pair{"part_of_window", &l.unreachablePartKhz}}) {
            LABELS labels = policy;
            labels.emplace_back("during", during);
            metrics.add("tolvarin_policy_unreachable_steps",
                        "Frequency steps of the policy out of its scaling limits for the whole window or part of it",
                        std::move(labels), std::to_string(steps->size()));
        }
    }
}

}  // namespace tolvarin_report

// --limits in --diff.
#include <algorithm>
#include <tuple>

#include "companion/comparison/diff_lines.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/limits/limits.h"

namespace tolvarin_report {

namespace {

std::string khz_text(const std::optional<std::int64_t>& khz) { return khz ? std::to_string(*khz) : "-"; }

std::string cap_text(const LIMIT_CAP& cap) {
    return cap.changed ? cap.limit + " changed from " + std::to_string(cap.fromKhz) + " to " +
                             std::to_string(cap.toKhz) + " kHz"
                       : "scaling_max_freq " + std::to_string(cap.fromKhz) + " kHz below cpuinfo_max_freq " +
                             std::to_string(cap.toKhz) + " kHz";
}

// Both runs' limits: per policy each limit and the governor at the window's
// end where they differ, the transitions per second, and the caps that only
// one run has.
void limits_diff(std::string& body, const LIMITS_SECTION& a, const LIMITS_SECTION& b) {
    body += "\nfrequency limits: at the window's end, OLD -> NEW\n";
    std::vector<std::int64_t> policies;
    for (const LIMITS_SECTION* section : {&a, &b}) {
        for (const POLICY_LIMITS& p : section->policies) {
            if (std::find(policies.begin(), policies.end(), p.policy) == policies.end()) {
                policies.push_back(p.policy);
            }
        }
    }
    const auto policy_of = [](const LIMITS_SECTION& section, std::int64_t policy) -> const POLICY_LIMITS* {
        const auto found = std::find_if(section.policies.begin(), section.policies.end(),
                                        [&](const POLICY_LIMITS& p) { return p.policy == policy; });
        return found != section.policies.end() ? &*found : nullptr;
    };
    for (const std::int64_t policy : policies) {
        const std::string name = "policy" + std::to_string(policy);
        const POLICY_LIMITS* pa = policy_of(a, policy);
        const POLICY_LIMITS* pb = policy_of(b, policy);
        if (pa == nullptr || pb == nullptr) {
            appendf(body, "%-9s only in %s\n", name.c_str(), which_runs(pa != nullptr, pb != nullptr).c_str());
            continue;
        }
        bool changed = false;
        for (const auto& [limit, ea, eb] : {std::tuple{"scaling_min_freq", &pa->scalingMin, &pb->scalingMin},
                                            std::tuple{"scaling_max_freq", &pa->scalingMax, &pb->scalingMax},
                                            std::tuple{"cpuinfo_min_freq", &pa->cpuinfoMin, &pb->cpuinfoMin},
                                            std::tuple{"cpuinfo_max_freq", &pa->cpuinfoMax, &pb->cpuinfoMax}}) {
            if (ea->endKhz != eb->endKhz) {
                appendf(body, "%-9s %-17s %s -> %s kHz\n", name.c_str(), limit, khz_text(ea->endKhz).c_str(),
                        khz_text(eb->endKhz).c_str());
                changed = true;
            }
        }
        if (pa->governorEnd != pb->governorEnd) {
            appendf(body, "%-9s %-17s %s -> %s\n", name.c_str(), "scaling_governor", pa->governorEnd.c_str(),
                    pb->governorEnd.c_str());
            changed = true;
        }
        for (const auto& [from, to, which] : {std::tuple{pa, pb, "OLD"}, std::tuple{pb, pa, "NEW"}}) {
            for (const LIMIT_CAP& cap : from->caps) {
                const std::string text = cap_text(cap);
                if (std::none_of(to->caps.begin(), to->caps.end(),
                                 [&](const LIMIT_CAP& other) { return cap_text(other) == text; })) {
                    appendf(body, "%-9s cap only in %s: %s\n", name.c_str(), which, text.c_str());
                    changed = true;
                }
            }
        }
        if (pa->transitionsPerSecond && pb->transitionsPerSecond) {
            const CHANGE change = change_of(*pa->transitionsPerSecond, *pb->transitionsPerSecond);
            if (change.value != 0) {
                appendf(body, "%-9s %-17s %s -> %s, %s\n", name.c_str(), "transitions/s",
                        pa->transitionsPerSecond->text.c_str(), pb->transitionsPerSecond->text.c_str(),
                        change.text.c_str());
                changed = true;
            }
        }
        if (!changed) {
            appendf(body, "%-9s no change\n", name.c_str());
        }
    }
}

}  // namespace

void LIMITS_SECTION::diff(const SECTION& after, std::string& body) const {
    limits_diff(body, *this, static_cast<const LIMITS_SECTION&>(after));
}

}  // namespace tolvarin_report

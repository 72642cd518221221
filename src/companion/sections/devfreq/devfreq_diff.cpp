// --devfreq in --diff.
#include <algorithm>
#include <set>
#include <tuple>

#include "companion/comparison/diff_lines.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/devfreq/devfreq.h"

namespace tolvarin_report {

namespace {

const DEVFREQ_DEVICE_BLOCK* device_of(const DEVFREQ_SECTION& section, const std::string& name) {
    const auto found = std::find_if(section.devices.begin(), section.devices.end(),
                                    [&](const DEVFREQ_DEVICE_BLOCK& d) { return d.name == name; });
    return found != section.devices.end() ? &*found : nullptr;
}

const DEVFREQ_STEP* step_of(const DEVFREQ_DEVICE_BLOCK& device, std::int64_t hz) {
    const auto found =
        std::find_if(device.steps.begin(), device.steps.end(), [&](const DEVFREQ_STEP& s) { return s.hz == hz; });
    return found != device.steps.end() ? &*found : nullptr;
}

std::string hz_text(const std::optional<std::int64_t>& hz) { return hz ? std::to_string(*hz) : "-"; }

}  // namespace

// Both runs' devices: per device its outcome where it differs, the limits
// and governor at the window's end where they differ, the change of each
// frequency's share (points), of the transitions per second and of the
// average frequency (Hz); a device one run lacks is named as such.
void DEVFREQ_SECTION::diff(const SECTION& after, std::string& body) const {
    const DEVFREQ_SECTION& a = *this;
    const auto& b = static_cast<const DEVFREQ_SECTION&>(after);
    body += "\ndevfreq devices: NEW - OLD\n";
    std::set<std::string> names;
    for (const DEVFREQ_SECTION* section : {&a, &b}) {
        for (const DEVFREQ_DEVICE_BLOCK& d : section->devices) {
            names.insert(d.name);
        }
    }
    for (const std::string& name : names) {
        const DEVFREQ_DEVICE_BLOCK* da = device_of(a, name);
        const DEVFREQ_DEVICE_BLOCK* db = device_of(b, name);
        if (da == nullptr || db == nullptr) {
            appendf(body, "%s only in %s\n", name.c_str(), which_runs(da != nullptr, db != nullptr).c_str());
            continue;
        }
        bool changed = false;
        if (da->state != db->state) {
            appendf(body, "%s state %s -> %s\n", name.c_str(), devfreq_state_name(da->state),
                    devfreq_state_name(db->state));
            changed = true;
        }
        for (const auto& [limit, ea, eb] : {std::tuple{"min_freq", &da->minEndHz, &db->minEndHz},
                                            std::tuple{"max_freq", &da->maxEndHz, &db->maxEndHz}}) {
            if (*ea != *eb) {
                appendf(body, "%s %s %s -> %s Hz\n", name.c_str(), limit, hz_text(*ea).c_str(), hz_text(*eb).c_str());
                changed = true;
            }
        }
        if (da->governorEnd != db->governorEnd) {
            appendf(body, "%s governor %s -> %s\n", name.c_str(), da->governorEnd.c_str(), db->governorEnd.c_str());
            changed = true;
        }
        if (da->state == DEVFREQ_STATE::measured && db->state == DEVFREQ_STATE::measured) {
            std::set<std::int64_t> steps;
            for (const DEVFREQ_DEVICE_BLOCK* d : {da, db}) {
                for (const DEVFREQ_STEP& s : d->steps) {
                    steps.insert(s.hz);
                }
            }
            for (const std::int64_t hz : steps) {
                const DEVFREQ_STEP* sa = step_of(*da, hz);
                const DEVFREQ_STEP* sb = step_of(*db, hz);
                if (sa == nullptr || sb == nullptr) {
                    appendf(body, "%s %lld Hz only in %s\n", name.c_str(), static_cast<long long>(hz),
                            which_runs(sa != nullptr, sb != nullptr).c_str());
                    changed = true;
                    continue;
                }
                if (sa->share && sb->share) {
                    const CHANGE change = change_of(*sa->share, *sb->share);
                    if (change.value != 0) {
                        appendf(body, "%s %lld Hz %s%% -> %s%% %s\n", name.c_str(), static_cast<long long>(hz),
                                sa->share->text.c_str(), sb->share->text.c_str(), change_cell(change, 7).c_str());
                        changed = true;
                    }
                }
            }
            for (const auto& [item, unit, fa, fb] :
                 {std::tuple{"transitions", "/s", &da->transitionsPerSecond, &db->transitionsPerSecond},
                  std::tuple{"average", " Hz", &da->averageHz, &db->averageHz}}) {
                if (*fa && *fb) {
                    const CHANGE change = change_of(**fa, **fb);
                    if (change.value != 0) {
                        appendf(body, "%s %s %s%s -> %s%s (%s)\n", name.c_str(), item, (*fa)->text.c_str(), unit,
                                (*fb)->text.c_str(), unit, change.text.c_str());
                        changed = true;
                    }
                }
            }
        }
        if (!changed) {
            appendf(body, "%s unchanged\n", name.c_str());
        }
    }
}

}  // namespace tolvarin_report

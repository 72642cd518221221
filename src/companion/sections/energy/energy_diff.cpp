// --energy in --diff.
#include <algorithm>
#include <vector>

#include "companion/comparison/diff_lines.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/energy/energy.h"

namespace tolvarin_report {

namespace {

// The figure a sensor's line has over the window, with its unit: the
// energy of a counter, battery or charge counter; nothing for a reading at
// each end.
struct WINDOW_FIGURE {
    std::string key;  // "source sensor (label)"
    std::optional<FIGURE> figure;
    const char* unit = "J";
};

std::vector<WINDOW_FIGURE> figures_of(const ENERGY_SECTION& section) {
    std::vector<WINDOW_FIGURE> figures;
    for (const ENERGY_LINE& entry : section.lines) {
        if (entry.type != ENERGY_LINE::TYPE::sensor) {
            continue;
        }
        const ENERGY_SENSOR_LINE& s = entry.sensor;
        WINDOW_FIGURE f;
        f.key = energy_source(s) + " " + energy_sensor_text(s);
        switch (s.reading) {
        case ENERGY_READING::counter:
        case ENERGY_READING::drawn:
            f.figure = s.joules;
            break;
        case ENERGY_READING::charge:
            f.figure = s.mah;
            f.unit = "mAh";
            break;
        case ENERGY_READING::none:
            break;
        default:
            continue;
        }
        figures.push_back(std::move(f));
    }
    return figures;
}

std::string figure_text(const std::optional<FIGURE>& figure) { return figure ? figure->text : "-"; }

}  // namespace

// Each sensor's energy (or charge drawn) over the window in both runs and
// its change; a sensor only one run has is named as such.
void ENERGY_SECTION::diff(const SECTION& after, std::string& body) const {
    const auto& b = static_cast<const ENERGY_SECTION&>(after);
    const std::vector<WINDOW_FIGURE> old = figures_of(*this);
    const std::vector<WINDOW_FIGURE> now = figures_of(b);
    if (old.empty() && now.empty()) {
        return;
    }
    body += "\nenergy over the window: OLD -> NEW\n";
    std::size_t width = 6;
    for (const std::vector<WINDOW_FIGURE>* list : {&old, &now}) {
        for (const WINDOW_FIGURE& f : *list) {
            width = widest(width, f.key);
        }
    }
    std::vector<std::string> keys;
    for (const std::vector<WINDOW_FIGURE>* list : {&old, &now}) {
        for (const WINDOW_FIGURE& f : *list) {
            if (std::find(keys.begin(), keys.end(), f.key) == keys.end()) {
                keys.push_back(f.key);
            }
        }
    }
    const auto find = [](const std::vector<WINDOW_FIGURE>& list, const std::string& key) -> const WINDOW_FIGURE* {
        const auto found = std::find_if(list.begin(), list.end(), [&](const WINDOW_FIGURE& f) { return f.key == key; });
        return found != list.end() ? &*found : nullptr;
    };
    for (const std::string& key : keys) {
        const WINDOW_FIGURE* fa = find(old, key);
        const WINDOW_FIGURE* fb = find(now, key);
        if (fa == nullptr || fb == nullptr) {
            appendf(body, "%-*s only in %s\n", static_cast<int>(width), key.c_str(),
                    which_runs(fa != nullptr, fb != nullptr).c_str());
            continue;
        }
        appendf(body, "%-*s %s -> %s %s", static_cast<int>(width), key.c_str(), figure_text(fa->figure).c_str(),
                figure_text(fb->figure).c_str(), fb->unit);
        if (fa->figure && fb->figure) {
            appendf(body, "  %s", change_of(*fa->figure, *fb->figure).text.c_str());
        }
        body += '\n';
    }
}

}  // namespace tolvarin_report

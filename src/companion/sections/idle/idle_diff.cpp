// --idle in --diff.
#include <algorithm>

#include "companion/comparison/diff_lines.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/idle/idle.h"

namespace tolvarin_report {

namespace {

// What stands in place of a CPU's idle states, in a few words.
std::string idle_cpu_words(const IDLE_CPU& cpu) {
    switch (cpu.kind) {
    case IDLE_CPU_KIND::states:
        return "states";
    case IDLE_CPU_KIND::unplugged:
        return "unplugged";
    case IDLE_CPU_KIND::noStates:
        return "no states";
    case IDLE_CPU_KIND::warned:
        break;
    }
    switch (cpu.warning->kind) {
    case MESSAGE_KIND::idleWentOffline:
        return "went offline";
    case MESSAGE_KIND::idleCameOnline:
        return "came online";
    default:
        return "states changed";
    }
}

const IDLE_CPU* idle_cpu_of(const IDLE_SECTION& idle, std::int64_t cpu) {
    const auto found =
        std::find_if(idle.cpus.begin(), idle.cpus.end(), [&](const IDLE_CPU& c) { return c.cpu == cpu; });
    return found != idle.cpus.end() ? &*found : nullptr;
}

const IDLE_STATE_SHARE* idle_state_of(const IDLE_CPU& cpu, const std::string& name) {
    const auto found =
        std::find_if(cpu.states.begin(), cpu.states.end(), [&](const IDLE_STATE_SHARE& s) { return s.name == name; });
    return found != cpu.states.end() ? &*found : nullptr;
}

// Both runs' idle states: per CPU and state (matched by name) the share of
// the window spent in it, before and after, and its change in points.
void idle_diff(std::string& body, const IDLE_SECTION& a, const IDLE_SECTION& b) {
    body += "\nidle states: time %, change\n";
    if (!a.driverPresent || !b.driverPresent) {
        body += "no cpuidle driver in " + which_runs(!a.driverPresent, !b.driverPresent) + "\n";
        return;
    }
    if (a.driver != b.driver) {
        body += "driver " + a.driver + " -> " + b.driver + "\n";
    }
    if (a.governor != b.governor) {
        body += "governor " + a.governor + " -> " + b.governor + "\n";
    }
    // The CPUs of OLD, then those only NEW has.
    std::vector<std::int64_t> cpus;
    for (const IDLE_SECTION* section : {&a, &b}) {
        for (const IDLE_CPU& cpu : section->cpus) {
            if (std::find(cpus.begin(), cpus.end(), cpu.cpu) == cpus.end()) {
                cpus.push_back(cpu.cpu);
            }
        }
    }
    struct LINE {
        std::string cpu;
        std::string state;
        std::string before;
        std::string after;
        std::optional<CHANGE> change;
        std::string words;
    };
    std::vector<LINE> lines;
    bool wentBack = false;
    for (const std::int64_t number : cpus) {
        const std::string cpu = "cpu" + std::to_string(number);
        const IDLE_CPU* ca = idle_cpu_of(a, number);
        const IDLE_CPU* cb = idle_cpu_of(b, number);
        if (ca == nullptr || cb == nullptr) {
            lines.push_back({cpu, {}, {}, {}, {}, "only in " + which_runs(ca != nullptr, cb != nullptr)});
            continue;
        }
        if (ca->kind != IDLE_CPU_KIND::states || cb->kind != IDLE_CPU_KIND::states) {
            lines.push_back({cpu, {}, {}, {}, {}, "OLD " + idle_cpu_words(*ca) + ", NEW " + idle_cpu_words(*cb)});
            continue;
        }
        std::vector<std::string> names;
        for (const IDLE_CPU* c : {ca, cb}) {
            for (const IDLE_STATE_SHARE& state : c->states) {
                if (std::find(names.begin(), names.end(), state.name) == names.end()) {
                    names.push_back(state.name);
                }
            }
        }
        for (const std::string& name : names) {
            const IDLE_STATE_SHARE* sa = idle_state_of(*ca, name);
            const IDLE_STATE_SHARE* sb = idle_state_of(*cb, name);
            if (sa == nullptr || sb == nullptr) {
                lines.push_back({cpu, name, {}, {}, {}, "only in " + which_runs(sa != nullptr, sb != nullptr)});
                continue;
            }
            const bool back = sa->countersBack || sb->countersBack;
            wentBack = wentBack || back;
            LINE line{cpu + (back ? "!" : ""),
                      name,
                      sa->timePercent ? sa->timePercent->text : "-",
                      sb->timePercent ? sb->timePercent->text : "-",
                      {},
                      {}};
            if (sa->timePercent && sb->timePercent) {
                line.change = change_of(*sa->timePercent, *sb->timePercent);
            }
            lines.push_back(std::move(line));
        }
    }
    std::size_t cpuWidth = 6;
    std::size_t stateWidth = 5;
    std::size_t figureWidth = 8;
    std::size_t changeWidth = 8;
    for (const LINE& line : lines) {
        cpuWidth = widest(cpuWidth, line.cpu);
        stateWidth = widest(stateWidth, line.state);
        figureWidth = widest(widest(figureWidth, line.before), line.after);
        changeWidth = line.change ? widest(changeWidth, line.change->text) : changeWidth;
    }
    const auto width = [](std::size_t w) { return static_cast<int>(w); };
    appendf(body, "%-*s %-*s %*s %*s %*s\n", width(cpuWidth), "cpu", width(stateWidth), "state", width(figureWidth),
            "OLD", width(figureWidth), "NEW", width(changeWidth), "change");
    for (const LINE& line : lines) {
        appendf(body, "%-*s %-*s ", width(cpuWidth), line.cpu.c_str(), width(stateWidth), line.state.c_str());
        if (!line.words.empty()) {
            body += line.words + "\n";
            continue;
        }
        appendf(body, "%*s %*s ", width(figureWidth), line.before.c_str(), width(figureWidth), line.after.c_str());
        body += (line.change ? change_cell(*line.change, changeWidth) : std::string()) + "\n";
    }
    if (wentBack) {
        body += "! the state's counters went back during the window\n";
    }
}

}  // namespace

void IDLE_SECTION::diff(const SECTION& after, std::string& body) const {
    idle_diff(body, *this, static_cast<const IDLE_SECTION&>(after));
}

}  // namespace tolvarin_report

// --delivered in --diff.
#include <algorithm>
#include <cstdio>

#include "companion/comparison/diff_lines.h"
#include "companion/outputs/outputs.h"
#include "companion/sections/delivered/delivered.h"

namespace tolvarin_report {

namespace {

std::string cpu_words(const DELIVERED_CPU& cpu) {
    switch (cpu.kind) {
    case DELIVERED_CPU_KIND::figure:
        return cpu.khz ? std::to_string(*cpu.khz) : "no scale";
    case DELIVERED_CPU_KIND::unplugged:
        return "unplugged";
    case DELIVERED_CPU_KIND::noCounters:
        return "no counters";
    case DELIVERED_CPU_KIND::warned:
        break;
    }
    return "warned";
}

const DELIVERED_CPU* cpu_of(const DELIVERED_SECTION& section, std::int64_t cpu) {
    const auto found =
        std::find_if(section.cpus.begin(), section.cpus.end(), [&](const DELIVERED_CPU& c) { return c.cpu == cpu; });
    return found != section.cpus.end() ? &*found : nullptr;
}

// NEW's kHz in percent of OLD's, so the change is in percent and its stars
// mark a shift of 1, 5 and 10% of the frequency.
CHANGE percent_change(std::int64_t before, std::int64_t after) {
    const double share = before > 0 ? static_cast<double>(after) * 100 / static_cast<double>(before) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", share);
    return change_of(FIGURE{"100.00", 100}, FIGURE{text, share});
}

}  // namespace

// Both runs' delivered frequencies: per CPU the kHz before and after and
// the change in percent of OLD's; a CPU without a figure in either run is named with what
// it has instead.
void DELIVERED_SECTION::diff(const SECTION& after, std::string& body) const {
    const DELIVERED_SECTION& a = *this;
    const auto& b = static_cast<const DELIVERED_SECTION&>(after);
    body += "\ndelivered frequency: kHz, change in %\n";
    if (!a.counters || !b.counters) {
        body += "no CPPC feedback counters in " + which_runs(!a.counters, !b.counters) + "\n";
        return;
    }
    std::vector<std::int64_t> numbers;
    for (const DELIVERED_SECTION* section : {&a, &b}) {
        for (const DELIVERED_CPU& cpu : section->cpus) {
            if (std::find(numbers.begin(), numbers.end(), cpu.cpu) == numbers.end()) {
                numbers.push_back(cpu.cpu);
            }
        }
    }
    struct LINE {
        std::string cpu;
        std::string before;
        std::string after;
        std::optional<CHANGE> change;
        std::string words;
    };
    std::vector<LINE> lines;
    for (const std::int64_t number : numbers) {
        const std::string name = "cpu" + std::to_string(number);
        const DELIVERED_CPU* ca = cpu_of(a, number);
        const DELIVERED_CPU* cb = cpu_of(b, number);
        if (ca == nullptr || cb == nullptr) {
            lines.push_back({name, {}, {}, {}, "only in " + which_runs(ca != nullptr, cb != nullptr)});
            continue;
        }
        const bool both =
            ca->kind == DELIVERED_CPU_KIND::figure && cb->kind == DELIVERED_CPU_KIND::figure && ca->khz && cb->khz;
        if (!both) {
            lines.push_back({name, {}, {}, {}, "OLD " + cpu_words(*ca) + ", NEW " + cpu_words(*cb)});
            continue;
        }
        lines.push_back(
            {name, std::to_string(*ca->khz), std::to_string(*cb->khz), percent_change(*ca->khz, *cb->khz), {}});
    }
    std::size_t cpuWidth = 6;
    std::size_t figureWidth = 8;
    std::size_t changeWidth = 8;
    for (const LINE& row : lines) {
        cpuWidth = widest(cpuWidth, row.cpu);
        figureWidth = widest(widest(figureWidth, row.before), row.after);
        changeWidth = row.change ? widest(changeWidth, row.change->text) : changeWidth;
    }
    const auto width = [](std::size_t w) { return static_cast<int>(w); };
    appendf(body, "%-*s %*s %*s %*s\n", width(cpuWidth), "cpu", width(figureWidth), "OLD", width(figureWidth), "NEW",
            width(changeWidth), "change");
    for (const LINE& row : lines) {
        appendf(body, "%-*s ", width(cpuWidth), row.cpu.c_str());
        if (!row.words.empty()) {
            body += row.words + "\n";
            continue;
        }
        appendf(body, "%*s %*s ", width(figureWidth), row.before.c_str(), width(figureWidth), row.after.c_str());
        body += (row.change ? change_cell(*row.change, changeWidth) : std::string()) + "\n";
    }
}

}  // namespace tolvarin_report

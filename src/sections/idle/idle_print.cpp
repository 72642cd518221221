#include <cinttypes>
#include <cstring>

#include "model/counter_math.h"
#include "sections/idle/idle.h"
#include "sections/section_print.h"

namespace {

// An entry share: part of the entries, in percent of them.
void print_entry_share(std::FILE* out, std::int64_t partBefore, std::int64_t partAfter, bool haveEntries,
                       std::int64_t entries) {
    std::int64_t part = 0;
    if (!haveEntries || entries == 0 || !counter_delta(partBefore, partAfter, part)) {
        std::fputs("\t-", out);
        return;
    }
    std::fprintf(out, "\t%.2f%%", static_cast<double>(part) * 100 / static_cast<double>(entries));
}

bool same_states(const IDLE_INFO& a, const IDLE_INFO& b) {
    if (a.stateNum != b.stateNum) {
        return false;
    }
    for (int k = 0; k < a.stateNum; ++k) {
        if (std::strcmp(a.state[k].name, b.state[k].name) != 0) {
            return false;
        }
    }
    return true;
}

// One CPU online at both ends with the same states. Returns the warnings.
int print_cpu_states(std::FILE* out, int cpu, const IDLE_INFO& before, const IDLE_INFO& after, std::int64_t window,
                     double statIdle) {
    if (after.stateNum == 0) {
        std::fprintf(out, "cpu%d\tno states\n", cpu);
        return 0;
    }
    int warnings = 0;
    double sum = 0;
    for (int k = 0; k < after.stateNum; ++k) {
        const IDLE_STATE& a = before.state[k];
        const IDLE_STATE& b = after.state[k];
        std::fprintf(out, "cpu%d\t%s", cpu, b.name);
        std::int64_t time = 0;
        if (window > 0 && counter_delta(a.time, b.time, time)) {
            // time is in microseconds, the window in nanoseconds.
            const double share = static_cast<double>(time) * 1000 * 100 / static_cast<double>(window);
            sum += share;
            std::fprintf(out, "\t%.2f%%", share);
        } else {
            std::fputs("\t-", out);
        }
        std::int64_t entries = 0;
        const bool haveEntries = counter_delta(a.usage, b.usage, entries);
        if (window > 0 && haveEntries) {
            std::fprintf(out, "\t%.2f/s",
                         static_cast<double>(entries) * nanosecondsPerSecond / static_cast<double>(window));
        } else {
            std::fputs("\t-", out);
        }
        print_entry_share(out, a.above, b.above, haveEntries, entries);
        print_entry_share(out, a.below, b.below, haveEntries, entries);
        std::fputs("\n", out);
        if (went_back(a.time, b.time) || went_back(a.usage, b.usage) || went_back(a.above, b.above) ||
            went_back(a.below, b.below) || went_back(a.rejected, b.rejected)) {
            std::fprintf(out, "Warning: cpu%d state%d idle counters went back during the window\n", cpu, k);
            ++warnings;
        }
    }
    std::fprintf(out, "cpu%d\tsum\t%.2f%%\tstat idle\t%.2f%%\n", cpu, sum, statIdle);
    return warnings;
}

}  // namespace

int idle_print(std::FILE* out, const SECTION_WINDOW& w) {
    if (!idleHead.present) {
        std::fputs("idle states: none, the kernel has no cpuidle driver\n\n", out);
        return 0;
    }
    const std::int64_t window = wrap_sub(w.endAt, w.startAt);
    const IDLE_INFO_ARRAY& start = idleInfo[static_cast<std::size_t>(w.startSlot)];
    const IDLE_INFO_ARRAY& end = idleInfo[static_cast<std::size_t>(w.endSlot)];
    std::fputs("idle states: ", out);
    print_window_length(out, window);
    std::fprintf(out, ", driver %s, governor %s\n", idleHead.driver,
                 idleHead.governor[0] != '\0' ? idleHead.governor : "-");
    std::fputs("cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow\n", out);
    int warnings = 0;
    const int first = CPU_CLASS_NUM > 0 ? cpuClass[0] : cpuNum;
    for (int cpu = first; cpu < cpuNum; ++cpu) {
        const IDLE_INFO& before = start[cpu];
        const IDLE_INFO& after = end[cpu];
        const bool onlineBefore = before.ifOnline != 0;
        const bool onlineAfter = after.ifOnline != 0;
        if (!onlineBefore && !onlineAfter) {
            std::fprintf(out, "cpu%d\tunplugged\n", cpu);
        } else if (!onlineAfter) {
            std::fprintf(out, "Warning: cpu%d went offline during the window, its idle states cover part of it\n", cpu);
            ++warnings;
        } else if (!onlineBefore) {
            std::fprintf(out, "Warning: cpu%d came online during the window, its idle states cover part of it\n", cpu);
            ++warnings;
        } else if (!same_states(before, after)) {
            std::fprintf(out, "Warning: cpu%d idle states changed during the window\n", cpu);
            ++warnings;
        } else {
            warnings += print_cpu_states(out, cpu, before, after, window, w.print[cpu].idlePercent);
        }
    }
    std::fputs("\n", out);
    if (warnings > 0) {
        countersWarned = true;
    }
    return warnings;
}

#include "report/extra_report.h"

#include <cinttypes>
#include <cstring>

#include "model/counter_math.h"

namespace {

constexpr double nanosecondsPerSecond = 1e9;

// "window S.mmms": the snapshots' distance, cut to the millisecond as the
// other measured lengths are printed.
void print_window_length(std::FILE* out, std::int64_t window) {
    // Without the clamp a negative length would put a minus sign into both halves of the figure,
    // as in "-1.-500". Only the printed text is clamped: the callers keep the raw window and test
    // it before dividing by it.
    const std::int64_t shown = window < 0 ? 0 : window;
    // 60004567890 ns gives 60 and 4567890 / 1000000 = 4, printed as "60.004s"; the zero padding
    // keeps it from reading as 60.4.
    std::fprintf(out, "window %" PRId64 ".%03" PRId64 "s", shown / 1000000000, shown % 1000000000 / 1000000);
}

// "-" where a counter is missing at either end; otherwise the difference.
bool counter_delta(std::int64_t before, std::int64_t after, std::int64_t& delta) {
    // On false, delta keeps its old value, so callers must test the result before using it.
    if (before < 0 || after < 0) {
        return false;
    }
    // The difference is negative when the counter went back; it is still printed, and went_back()
    // supplies the warning beside it.
    delta = wrap_sub(after, before);
    return true;
}

// An entry share: part of the entries, in percent of them.
void print_entry_share(std::FILE* out, std::int64_t partBefore, std::int64_t partAfter, bool haveEntries,
                       std::int64_t entries) {
    std::int64_t part = 0;
    // Zero entries would divide by zero, so an idle state that was not entered shows "-" here.
    // With 40 entries, 5 of them too deep, the cell is 12.50%.
    if (!haveEntries || entries == 0 || !counter_delta(partBefore, partAfter, part)) {
        std::fputs("\t-", out);
        return;
    }
    std::fprintf(out, "\t%.2f%%", static_cast<double>(part) * 100 / static_cast<double>(entries));
}

// A counter missing at either end is not a step back, so a file that became unreadable gives "-"
// without a warning.
bool went_back(std::int64_t before, std::int64_t after) { return before >= 0 && after >= 0 && after < before; }

// Names must match position by position, because print_cpu_states() pairs the two records by index
// alone.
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
            // 30000000 us in a window of 60000000000 ns is a share of 50.00. A state whose time is
            // missing adds nothing, so the sum then covers only the states that were read.
            sum += share;
            std::fprintf(out, "\t%.2f%%", share);
        } else {
            std::fputs("\t-", out);
        }
        std::int64_t entries = 0;
        // Taken once per state, since it feeds the rate and is also the denominator of both entry
        // shares.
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
        // At most one warning per state, however many of its counters fell. The rejected counter
        // has no column of its own and is checked only here.
        if (went_back(a.time, b.time) || went_back(a.usage, b.usage) || went_back(a.above, b.above) ||
            went_back(a.below, b.below) || went_back(a.rejected, b.rejected)) {
            std::fprintf(out, "Warning: cpu%d state%d idle counters went back during the window\n", cpu, k);
            ++warnings;
        }
    }
    std::fprintf(out, "cpu%d\tsum\t%.2f%%\tstat idle\t%.2f%%\n", cpu, sum, statIdle);
    return warnings;
}

// The steps of the table outside [min, max] at one end; a limit not read
// bounds nothing.
bool out_of_reach(std::int64_t step, const LIMITS_INFO& limits) {
    // A step equal to a limit is within reach. With limits 300000 and 1800000, step 1800000 passes
    // and 2000000 does not.
    return (limits.scalingMin >= 0 && step < limits.scalingMin) || (limits.scalingMax >= 0 && step > limits.scalingMax);
}

void print_limit(std::FILE* out, int policy, const char* name, std::int64_t before, std::int64_t after) {
    std::fprintf(out, "policy%d\t%s", policy, name);
    for (const std::int64_t value : {before, after}) {
        if (value < 0) {
            std::fputs("\t-", out);
        } else {
            std::fprintf(out, "\t%" PRId64, value);
        }
    }
    std::fputs("\n", out);
}

struct LIMIT_FIELD {
    const char* name;
    std::int64_t LIMITS_INFO::*field;
};
// Drives both the value lines and the change lines of a policy, so the order here is the order of
// output and the names are printed as written.
constexpr LIMIT_FIELD limitFields[] = {{"scaling_min_freq", &LIMITS_INFO::scalingMin},
                                       {"scaling_max_freq", &LIMITS_INFO::scalingMax},
                                       {"cpuinfo_min_freq", &LIMITS_INFO::cpuinfoMin},
                                       {"cpuinfo_max_freq", &LIMITS_INFO::cpuinfoMax}};

// "policyN\tunreachable\t<when>\t<steps> kHz" for the steps out of reach at
// both ends (whole) or at one end only; nothing when there are none.
void print_unreachable(std::FILE* out, int policy, const CPU_INFO& steps, const LIMITS_INFO& before,
                       const LIMITS_INFO& after, bool whole) {
    bool any = false;
    for (int m = 0; m < steps.freqNum; ++m) {
        const bool atStart = out_of_reach(steps.freq[m], before);
        const bool atEnd = out_of_reach(steps.freq[m], after);
        // The two modes exclude each other: a step blocked at both ends is listed only by the
        // whole pass, one blocked at a single end only by the other, and one free at both ends by
        // neither.
        if (whole ? !(atStart && atEnd) : atStart == atEnd) {
            continue;
        }
        // The line's head waits for the first match, so a policy without such steps prints
        // nothing.
        if (!any) {
            std::fprintf(out, "policy%d\tunreachable\t%s\t", policy, whole ? "whole window" : "part of the window");
            any = true;
        } else {
            std::fputs(" ", out);
        }
        std::fprintf(out, "%d", steps.freq[m]);
    }
    if (any) {
        std::fputs(" kHz\n", out);
    }
}

}  // namespace

int print_idle_section(std::FILE* out, const WINDOW_EXTRA& start, const WINDOW_EXTRA& end, const RESULT_PRINTF* print) {
    if (!idleHead.present) {
        std::fputs("idle states: none, the kernel has no cpuidle driver\n\n", out);
        return 0;
    }
    const std::int64_t window = wrap_sub(end.takenAt, start.takenAt);
    std::fputs("idle states: ", out);
    print_window_length(out, window);
    std::fprintf(out, ", driver %s, governor %s\n", idleHead.driver,
                 idleHead.governor[0] != '\0' ? idleHead.governor : "-");
    std::fputs("cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow\n", out);
    int warnings = 0;
    // CPUs numbered below the first cluster are skipped. Without clusters the start equals cpuNum
    // and the loop does not run.
    const int first = CPU_CLASS_NUM > 0 ? cpuClass[0] : cpuNum;
    for (int cpu = first; cpu < cpuNum; ++cpu) {
        const IDLE_INFO& before = start.idle[cpu];
        const IDLE_INFO& after = end.idle[cpu];
        const bool onlineBefore = before.ifOnline != 0;
        const bool onlineAfter = after.ifOnline != 0;
        // Online state is settled before the state lists are compared, so a CPU that was offline
        // at one end gets the hotplug warning and not one about changed states.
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
            // Only this branch reads print, so idlePercent is used just for CPUs online at both
            // ends.
            warnings += print_cpu_states(out, cpu, before, after, window, print[cpu].idlePercent);
        }
    }
    std::fputs("\n", out);
    if (warnings > 0) {
        countersWarned = true;
    }
    return warnings;
}

int print_limits_section(std::FILE* out, const WINDOW_EXTRA& start, const WINDOW_EXTRA& end,
                         const CPU_INFO_ARRAY& endInfo) {
    const std::int64_t window = wrap_sub(end.takenAt, start.takenAt);
    std::fputs("frequency limits: ", out);
    print_window_length(out, window);
    std::fputs("\n", out);
    std::fputs(limitsColumns, out);
    int warnings = 0;
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int policy = cpuClass[c];
        const LIMITS_INFO& before = start.limits[c];
        const LIMITS_INFO& after = end.limits[c];
        if (before.inactive || after.inactive) {
            // The kernel refuses to show a parked policy's limits, so the
            // values of that end are "-".
            std::fprintf(out, "policy%d\tinactive\t%s\n", policy,
                         before.inactive && after.inactive ? "both ends"
                         : before.inactive                 ? "start"
                                                           : "end");
        }
        for (const LIMIT_FIELD& limit : limitFields) {
            print_limit(out, policy, limit.name, before.*limit.field, after.*limit.field);
        }
        std::fprintf(out, "policy%d\tscaling_governor\t%s\t%s\n", policy,
                     before.governor[0] != '\0' ? before.governor : "-",
                     after.governor[0] != '\0' ? after.governor : "-");
        std::int64_t transitions = 0;
        if (window > 0 && counter_delta(before.totalTrans, after.totalTrans, transitions)) {
            std::fprintf(out, "policy%d\ttransitions\t%.2f/s\n", policy,
                         static_cast<double>(transitions) * nanosecondsPerSecond / static_cast<double>(window));
        } else {
            std::fprintf(out, "policy%d\ttransitions\t-\n", policy);
        }
        bool capped = false;
        for (const LIMIT_FIELD& limit : limitFields) {
            const std::int64_t a = before.*limit.field;
            const std::int64_t b = after.*limit.field;
            if (a >= 0 && b >= 0 && a != b) {
                std::fprintf(out, "policy%d\tcap\t%s changed from %" PRId64 " to %" PRId64 " kHz\n", policy, limit.name,
                             a, b);
                capped = true;
            }
        }
        // A maximum held below the hardware's for the whole window: a user's
        // or a thermal cap that was already there and stayed.
        if (before.scalingMax >= 0 && before.scalingMax == after.scalingMax && after.cpuinfoMax >= 0 &&
            after.scalingMax < after.cpuinfoMax) {
            std::fprintf(out,
                         "policy%d\tcap\tscaling_max_freq %" PRId64 " kHz below cpuinfo_max_freq %" PRId64 " kHz\n",
                         policy, after.scalingMax, after.cpuinfoMax);
            capped = true;
        }
        if (!capped) {
            std::fprintf(out, "policy%d\tcap\tnone\n", policy);
        }
        const CPU_INFO& steps = endInfo[policy];
        print_unreachable(out, policy, steps, before, after, true);
        print_unreachable(out, policy, steps, before, after, false);
        if (went_back(before.totalTrans, after.totalTrans)) {
            std::fprintf(out, "Warning: policy%d transitions went back during the window\n", policy);
            ++warnings;
        }
    }
    std::fputs("\n", out);
    if (warnings > 0) {
        countersWarned = true;
    }
    return warnings;
}

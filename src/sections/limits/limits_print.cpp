#include <cinttypes>

#include "model/counter_math.h"
#include "sections/limits/limits.h"
#include "sections/section_print.h"

namespace {

// The steps of the table outside [min, max] at one end; a limit not read
// bounds nothing.
bool out_of_reach(std::int64_t step, const LIMITS_INFO& limits) {
    return (limits.scalingMin >= 0 && step < limits.scalingMin) || (limits.scalingMax >= 0 && step > limits.scalingMax);
}

void print_limit(std::FILE* out, int policy, const char* name, std::int64_t before, std::int64_t after) {
    std::fprintf(out, "policy%d\t%s", policy, name);
    print_ends(out, before, after);
}

struct LIMIT_FIELD {
    const char* name;
    std::int64_t LIMITS_INFO::*field;
};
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
        if (whole ? !(atStart && atEnd) : atStart == atEnd) {
            continue;
        }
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

// The cap rule of the "cap" lines, for a policy's two ends.
bool capped_over(const LIMITS_INFO& before, const LIMITS_INFO& after) {
    for (const LIMIT_FIELD& limit : limitFields) {
        const std::int64_t a = before.*limit.field;
        const std::int64_t b = after.*limit.field;
        if (a >= 0 && b >= 0 && a != b) {
            return true;
        }
    }
    return before.scalingMax >= 0 && before.scalingMax == after.scalingMax && after.cpuinfoMax >= 0 &&
           after.scalingMax < after.cpuinfoMax;
}

}  // namespace

bool limits_capped(int c, const SECTION_WINDOW& w) {
    if (c < 0 || c >= CPU_CLASS_NUM) {
        return false;
    }
    const auto cluster = static_cast<std::size_t>(c);
    return capped_over(limitsInfo[static_cast<std::size_t>(w.startSlot)][cluster],
                       limitsInfo[static_cast<std::size_t>(w.endSlot)][cluster]);
}

int limits_print(std::FILE* out, const SECTION_WINDOW& w) {
    const std::int64_t window = wrap_sub(w.endAt, w.startAt);
    const LIMITS_INFO_ARRAY& start = limitsInfo[static_cast<std::size_t>(w.startSlot)];
    const LIMITS_INFO_ARRAY& end = limitsInfo[static_cast<std::size_t>(w.endSlot)];
    std::fputs("frequency limits: ", out);
    print_window_length(out, window);
    std::fputs("\n", out);
    std::fputs(limitsColumns, out);
    int warnings = 0;
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int policy = cpuClass[c];
        const LIMITS_INFO& before = start[c];
        const LIMITS_INFO& after = end[c];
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
        // capped_over gives the same answer, for limits_capped.
        if (!capped) {
            std::fprintf(out, "policy%d\tcap\tnone\n", policy);
        }
        const CPU_INFO& steps = w.end[policy];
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

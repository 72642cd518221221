#include <cinttypes>
#include <utility>

#include "sections/delivered/delivered.h"
#include "sections/delivered/delivered_math.h"
#include "sections/section_print.h"

namespace {

bool has_counters(READ_STATE state) { return state != READ_STATE::notRead && state != READ_STATE::absent; }

// "\t<kHz>", or "\t-" without one.
void print_khz(std::FILE* out, bool have, double khz) {
    if (have) {
        std::fprintf(out, "\t%.0f", khz);
    } else {
        std::fputs("\t-", out);
    }
}

// "\t<gap kHz> (<gap %>)" of a frequency against the residency's, or "\t-".
void print_gap(std::FILE* out, bool have, double khz, bool haveImplied, double implied) {
    if (!have || !haveImplied || implied <= 0) {
        std::fputs("\t-", out);
        return;
    }
    std::fprintf(out, "\t%+.0f (%+.2f%%)", khz - implied, (khz - implied) * 100 / implied);
}

const char* scale_name(CPPC_SCALE scale) {
    switch (scale) {
    case CPPC_SCALE::linear:
        return "linear";
    case CPPC_SCALE::nominal:
        return "nominal";
    case CPPC_SCALE::none:
        break;
    }
    return "none";
}

// The cluster of a CPU, or -1 for one outside every cluster.
int cluster_of(int cpu) {
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        if (cpu >= cpuClass[c] && cpu < cpuClass[c + 1]) {
            return c;
        }
    }
    return -1;
}

struct CLUSTER_SUM {
    double khz;
    double perf;
    int figures;  // CPUs with a kHz figure
    int listed;   // the cluster's CPUs
};

// The scale the end's registers give, else the start's.
CPPC_CAPS caps_of(const CPPC_READING& before, const CPPC_READING& after) {
    const CPPC_READING& from = after.nominalFreq >= 0 || before.nominalFreq < 0 ? after : before;
    return {from.highestPerf, from.nominalPerf, from.lowestPerf, from.nominalFreq, from.lowestFreq};
}

// One CPU of the table. Returns the warnings.
int print_cpu(std::FILE* out, int cpu, const CPPC_READING& before, const CPPC_READING& after, std::int64_t window,
              bool haveImplied, double implied, CLUSTER_SUM* sum) {
    if (before.ifOnline == 0 && after.ifOnline == 0) {
        std::fprintf(out, "cpu%d\tunplugged\n", cpu);
        return 0;
    }
    if (after.ifOnline == 0) {
        std::fprintf(out, "Warning: cpu%d went offline during the window, it has no delivered frequency\n", cpu);
        return 1;
    }
    if (before.ifOnline == 0) {
        std::fprintf(out, "Warning: cpu%d came online during the window, it has no delivered frequency\n", cpu);
        return 1;
    }
    if (before.counters == READ_STATE::absent && after.counters == READ_STATE::absent) {
        std::fprintf(out, "cpu%d\tno counters\n", cpu);
        return 0;
    }
    if (before.counters != READ_STATE::read || after.counters != READ_STATE::read) {
        std::fprintf(out, "Warning: cpu%d acpi_cppc/feedback_ctrs could not be read at the %s of the window\n", cpu,
                     before.counters != READ_STATE::read ? "start" : "end");
        return 1;
    }
    const std::int64_t referencePerf = after.referencePerf >= 0 ? after.referencePerf : before.referencePerf;
    const std::int64_t nominalPerf = after.nominalPerf >= 0 ? after.nominalPerf : before.nominalPerf;
    const std::int64_t wraparound = after.wraparoundTime >= 0 ? after.wraparoundTime : before.wraparoundTime;
    const DELIVERED_FIGURE figure = delivered_perf(before.reference, before.delivered, after.reference, after.delivered,
                                                   referencePerf, nominalPerf, wraparound, window);
    switch (figure.verdict) {
    case DELIVERED_VERDICT::figure:
        break;
    case DELIVERED_VERDICT::wentBack:
        std::fprintf(out, "Warning: cpu%d CPPC feedback counters went back during the window\n", cpu);
        return 1;
    case DELIVERED_VERDICT::referenceStill:
        std::fprintf(out, "Warning: cpu%d CPPC reference counter did not advance during the window\n", cpu);
        return 1;
    case DELIVERED_VERDICT::wrapped:
        std::fprintf(out,
                     "Warning: cpu%d CPPC feedback counters may have wrapped: the window is not shorter than "
                     "wraparound_time (%" PRId64 "s)\n",
                     cpu, wraparound);
        return 1;
    case DELIVERED_VERDICT::noReference:
        std::fprintf(out, "Warning: cpu%d acpi_cppc/reference_perf could not be read\n", cpu);
        return 1;
    }
    const CPPC_CAPS caps = caps_of(before, after);
    const CPPC_SCALE scale = cppc_scale(caps);
    const bool haveKhz = scale != CPPC_SCALE::none;
    const double khz = haveKhz ? cppc_khz(caps, scale, figure.perf) : 0;
    std::fprintf(out, "cpu%d", cpu);
    print_khz(out, haveKhz, khz);
    std::fprintf(out, "\t%.2f", figure.perf);
    print_khz(out, haveImplied, implied);
    print_gap(out, haveKhz, khz, haveImplied, implied);
    std::fprintf(out, "\t%s\n", scale_name(scale));
    if (sum != nullptr && haveKhz) {
        sum->khz += khz;
        sum->perf += figure.perf;
        ++sum->figures;
    }
    return 0;
}

// "\t<kHz>", "\tidle" (EAGAIN) or "\t-" (not there, not read, parked).
void print_reading(std::FILE* out, READ_STATE state, std::int64_t khz) {
    if (state == READ_STATE::read) {
        std::fprintf(out, "\t%" PRId64, khz);
    } else if (state == READ_STATE::again) {
        std::fputs("\tidle", out);
    } else {
        std::fputs("\t-", out);
    }
}

// Returns the warnings: a reading that failed at either end.
int print_policy_reading(std::FILE* out, int policy, const char* name, READ_STATE before, READ_STATE after) {
    int warnings = 0;
    for (const auto& [state, end] : {std::pair{before, "start"}, std::pair{after, "end"}}) {
        if (state == READ_STATE::failed) {
            std::fprintf(out, "Warning: policy%d %s could not be read at the %s of the window\n", policy, name, end);
            ++warnings;
        }
    }
    return warnings;
}

}  // namespace

int delivered_print(std::FILE* out, const SECTION_WINDOW& window) {
    if (window.startSlot < 0 || window.startSlot >= snapshotSlots || window.endSlot < 0 ||
        window.endSlot >= snapshotSlots) {
        return 0;
    }
    return delivered_print_slots(out, deliveredSlots[static_cast<std::size_t>(window.startSlot)],
                                 deliveredSlots[static_cast<std::size_t>(window.endSlot)], window.start, window.end,
                                 window.endAt - window.startAt);
}

int delivered_print_slots(std::FILE* out, const DELIVERED_SLOT& start, const DELIVERED_SLOT& end,
                          const CPU_INFO_ARRAY& startInfo, const CPU_INFO_ARRAY& endInfo, std::int64_t window) {
    bool anyCounters = false;
    for (int cpu = 0; cpu < cpuNum && !anyCounters; ++cpu) {
        anyCounters = has_counters(start.cpu[cpu].counters) || has_counters(end.cpu[cpu].counters);
    }
    bool anyAverage = false;
    for (int c = 0; c < CPU_CLASS_NUM && !anyAverage; ++c) {
        anyAverage = start.policy[c].avgState != READ_STATE::absent || end.policy[c].avgState != READ_STATE::absent;
    }
    if (!anyCounters && !anyAverage && CPU_CLASS_NUM == 0) {
        std::fputs("delivered frequency: none, the kernel shows no CPPC feedback counters and no cpufreq policy\n\n",
                   out);
        return 0;
    }
    std::fputs("delivered frequency: ", out);
    print_window_length(out, window);
    std::fputs("\n", out);

    std::array<bool, clusterCapacity> haveImplied{};
    std::array<double, clusterCapacity> implied{};
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        haveImplied[c] = implied_khz(startInfo[cpuClass[c]], endInfo[cpuClass[c]], implied[c]);
    }

    int warnings = 0;
    if (anyCounters) {
        std::fputs("cpu\tdelivered\tperf\timplied\tgap\tscale\t(CPPC feedback counters, kHz while busy)\n", out);
        std::array<CLUSTER_SUM, clusterCapacity> sums{};
        for (int cpu = 0; cpu < cpuNum; ++cpu) {
            const int c = cluster_of(cpu);
            CLUSTER_SUM* const sum = c >= 0 ? &sums[c] : nullptr;
            if (sum != nullptr) {
                ++sum->listed;
            }
            warnings += print_cpu(out, cpu, start.cpu[cpu], end.cpu[cpu], window, c >= 0 && haveImplied[c],
                                  c >= 0 ? implied[c] : 0, sum);
        }
        for (int c = 0; c < CPU_CLASS_NUM; ++c) {
            const CLUSTER_SUM& sum = sums[c];
            const bool have = sum.figures > 0;
            const double khz = have ? sum.khz / sum.figures : 0;
            std::fprintf(out, "policy%d\taverage", cpuClass[c]);
            print_khz(out, have, khz);
            if (have) {
                std::fprintf(out, "\t%.2f", sum.perf / sum.figures);
            } else {
                std::fputs("\t-", out);
            }
            print_khz(out, haveImplied[c], implied[c]);
            print_gap(out, have, khz, haveImplied[c], implied[c]);
            std::fprintf(out, "\t%d of %d CPUs\n", sum.figures, sum.listed);
        }
    } else {
        std::fputs("cpu\tnone, the firmware describes no CPPC feedback counters\n", out);
    }

    if (CPU_CLASS_NUM > 0) {
        std::fputs("policy\treading\tstart\tend\timplied\tgap\t(kHz at each end of the window)\n", out);
    }
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int policy = cpuClass[c];
        const POLICY_READING& before = start.policy[c];
        const POLICY_READING& after = end.policy[c];
        if (before.avgState != READ_STATE::absent || after.avgState != READ_STATE::absent) {
            std::fprintf(out, "policy%d\tcpuinfo_avg_freq", policy);
            print_reading(out, before.avgState, before.avgFreq);
            print_reading(out, after.avgState, after.avgFreq);
            print_khz(out, haveImplied[c], implied[c]);
            print_gap(out, after.avgState == READ_STATE::read, static_cast<double>(after.avgFreq), haveImplied[c],
                      implied[c]);
            std::fputs("\trecent samples, not the window's\n", out);
            warnings += print_policy_reading(out, policy, "cpuinfo_avg_freq", before.avgState, after.avgState);
        }
        std::fprintf(out, "policy%d\tscaling_cur_freq", policy);
        print_reading(out, before.curState, before.curFreq);
        print_reading(out, after.curState, after.curFreq);
        std::fputs("\t-\t-\tinstantaneous\n", out);
        warnings += print_policy_reading(out, policy, "scaling_cur_freq", before.curState, after.curState);
    }
    std::fputs("\n", out);
    if (warnings > 0) {
        countersWarned = true;
    }
    return warnings;
}

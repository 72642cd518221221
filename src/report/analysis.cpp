#include "report/analysis.h"

#include "model/counter_math.h"

std::int32_t get_cpu_result(const CPU_INFO* cpuInfoStart, const CPU_INFO* cpuInfoEnd, CPU_INFO* cpuInfoResult) {
    if (cpuInfoStart == nullptr || cpuInfoEnd == nullptr || cpuInfoResult == nullptr) {
        return 0;
    }
    for (int i = 0; i < cpuNum; ++i) {
        const CPU_INFO& start = cpuInfoStart[i];
        const CPU_INFO& end = cpuInfoEnd[i];
        CPU_INFO& result = cpuInfoResult[i];
        // A CPU counts as online for the window when it was online at its
        // start, whatever happened later.
        result.ifOnline = start.ifOnline;
        result.cpuIdle = wrap_sub(end.cpuIdle, start.cpuIdle);
        result.SumState = wrap_sub(end.SumState, start.SumState);
        if (start.policyInactive != 0 || end.policyInactive != 0) {
            // The policy was parked at one end or both: there is no list to
            // compare and no residency to difference. The report shows the
            // steps of the end that had them, with no time at any.
            const CPU_INFO& listed = start.policyInactive != 0 ? end : start;
            result.freqNum = listed.policyInactive != 0 ? 0 : listed.freqNum;
            for (int k = 0; k < result.freqNum; ++k) {
                result.freq[k] = listed.freq[k];
                result.loading[k] = 0;
            }
            continue;
        }
        if (start.freqNum != end.freqNum) {
            return -1;
        }
        result.freqNum = start.freqNum;
        for (int k = 0; k < start.freqNum; ++k) {
            if (start.freq[k] != end.freq[k]) {
                return -1;
            }
            result.freq[k] = start.freq[k];
            result.loading[k] = wrap_sub(end.loading[k], start.loading[k]);
        }
    }
    return 0;
}

void get_cpu_print_info(const CPU_INFO* cpuInfoResult, RESULT_PRINTF* cpuPrint) {
    if (cpuNum <= 0 || cpuInfoResult == nullptr || cpuPrint == nullptr) {
        return;
    }
    // One denominator for every CPU, from one CPU alone: the larger of its
    // summed residency and its idle ticks. Residency and ticks are compared
    // in whatever units the kernel gives them. That CPU is the highest-
    // numbered one online at both snapshots: a CPU that came online has its
    // idle ticks since boot as its difference, and a parked policy's CPU has
    // nothing, and either would scale every figure of every cluster.
    std::int64_t denominator = 0;
    const int from = denominatorCpu == denominatorFromLast ? cpuNum - 1 : denominatorCpu;
    if (from >= 0 && from < cpuNum) {
        const CPU_INFO& chosen = cpuInfoResult[from];
        std::int64_t residency = 0;
        for (int k = 0; k < chosen.freqNum; ++k) {
            residency = wrap_add(residency, chosen.loading[k]);
        }
        denominator = residency > chosen.cpuIdle ? residency : chosen.cpuIdle;
    }

    for (int i = 0; i < cpuNum; ++i) {
        const CPU_INFO& result = cpuInfoResult[i];
        RESULT_PRINTF& print = cpuPrint[i];
        print.ifOnline = result.ifOnline;
        if (result.ifOnline == 0) {
            continue;
        }
        // A window without ticks divides by zero on purpose: the figure is
        // not a number and the report shows it as such.
        print.idlePercent = static_cast<double>(wrap_mul(result.cpuIdle, 100)) / static_cast<double>(result.SumState);
        print.onlinePercent = 100 - print.idlePercent;
        if (denominator != 0) {
            for (int k = 0; k < result.freqNum; ++k) {
                print.freqPercent[k] =
                    static_cast<double>(wrap_mul(result.loading[k], 100)) / static_cast<double>(denominator);
            }
        }
    }
}

// The arithmetic of the delivered frequency, on plain values: the parser of
// feedback_ctrs, the figure over a window, the conversion to kHz, and the
// frequency a cluster's residency implies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/records.h"

// feedback_ctrs as the kernel's show function prints it: "ref:%llu
// del:%llu\n", both counters unsigned 64-bit. False, leaving both as they
// were, unless the text is exactly that (a missing line end, or white space
// after it, is taken; a value past 2^64 - 1 is not).
bool parse_feedback_ctrs(const char* text, std::size_t size, std::uint64_t& reference, std::uint64_t& delivered);

// The CPU's performance scale; -1: not read.
struct CPPC_CAPS {
    std::int64_t highestPerf;
    std::int64_t nominalPerf;
    std::int64_t lowestPerf;
    std::int64_t nominalFreq;  // MHz
    std::int64_t lowestFreq;   // MHz
};

// How performance becomes kHz.
enum class CPPC_SCALE {
    // The kernel's: the line through (lowest_perf, lowest_freq) and
    // (nominal_perf, nominal_freq).
    linear,
    // Proportional, through zero and (nominal_perf, nominal_freq): when
    // lowest_freq is 0 or absent, or equals nominal_freq (the kernel's own
    // choice in that case). The kernel, missing lowest_freq, takes the
    // processor's top speed from the SMBIOS tables over highest_perf
    // instead, which sysfs does not show.
    nominal,
    // No frequency: nominal_freq or nominal_perf is 0 or absent, or the
    // linear scale's two points share their performance.
    none,
};

CPPC_SCALE cppc_scale(const CPPC_CAPS& caps);

// perf in kHz on the scale (not none); below 0 is 0, as the kernel clamps.
double cppc_khz(const CPPC_CAPS& caps, CPPC_SCALE scale, double perf);

// What the two readings of one CPU's counters give.
enum class DELIVERED_VERDICT {
    figure,          // perf holds reference_perf x delta delivered / delta reference
    wentBack,        // a counter is lower at the end
    referenceStill,  // delta reference is 0: nothing to divide by
    wrapped,         // the window is not shorter than wraparound_time: either counter may have wrapped
    noReference,     // reference_perf (or nominal_perf in its place) is 0 or not read
};

struct DELIVERED_FIGURE {
    DELIVERED_VERDICT verdict;
    double perf;
};

// referencePerf: the CPU's reference_perf, or -1 when not read (then
// nominalPerf stands in, as the kernel reads nominal_perf when the firmware
// has no reference register). wraparoundTime in seconds, 0 or -1 when not
// known: no check. window in nanoseconds.
DELIVERED_FIGURE delivered_perf(std::uint64_t reference0, std::uint64_t delivered0, std::uint64_t reference1,
                                std::uint64_t delivered1, std::int64_t referencePerf, std::int64_t nominalPerf,
                                std::int64_t wraparoundTime, std::int64_t window);

// The average frequency, in kHz, of a policy's time_in_state over the
// window: each step weighed by its residency's growth. The CPU's busy time
// is taken to fall on the steps as its residency does. False when the two
// lists differ, either is empty or parked, a residency went back, or none
// grew.
bool implied_khz(const CPU_INFO& start, const CPU_INFO& end, double& khz);

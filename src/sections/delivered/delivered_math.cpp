#include "sections/delivered/delivered_math.h"

#include "model/counter_math.h"

namespace {

// The digits at *at, as far as they go, into value; false when there are
// none or they pass 2^64 - 1.
bool scan_unsigned(const char*& at, const char* end, std::uint64_t& value) {
    const char* const first = at;
    std::uint64_t sum = 0;
    while (at < end && *at >= '0' && *at <= '9') {
        const auto digit = static_cast<std::uint64_t>(*at - '0');
        if (sum > (UINT64_MAX - digit) / 10) {
            return false;
        }
        sum = sum * 10 + digit;
        ++at;
    }
    value = sum;
    return at > first;
}

bool take(const char*& at, const char* end, const char* literal) {
    for (; *literal != '\0'; ++literal, ++at) {
        if (at >= end || *at != *literal) {
            return false;
        }
    }
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool parse_feedback_ctrs(const char* text, std::size_t size, std::uint64_t& reference, std::uint64_t& delivered) {
    if (text == nullptr) {
        return false;
    }
    const char* at = text;
    const char* const end = text + size;
    std::uint64_t ref = 0;
    std::uint64_t del = 0;
    if (!take(at, end, "ref:") || !scan_unsigned(at, end, ref) || !take(at, end, " del:") ||
        !scan_unsigned(at, end, del)) {
        return false;
    }
    for (; at < end; ++at) {
        if (!is_space(*at)) {
            return false;
        }
    }
    reference = ref;
    delivered = del;
    return true;
}

CPPC_SCALE cppc_scale(const CPPC_CAPS& caps) {
    if (caps.nominalFreq <= 0 || caps.nominalPerf <= 0) {
        return CPPC_SCALE::none;
    }
    if (caps.lowestFreq <= 0 || caps.lowestFreq == caps.nominalFreq || caps.lowestPerf < 0) {
        return CPPC_SCALE::nominal;
    }
    return caps.lowestPerf == caps.nominalPerf ? CPPC_SCALE::none : CPPC_SCALE::linear;
}

double cppc_khz(const CPPC_CAPS& caps, CPPC_SCALE scale, double perf) {
    const auto nominalKhz = static_cast<double>(caps.nominalFreq) * 1000;
    const auto nominalPerf = static_cast<double>(caps.nominalPerf);
    double khz = 0;
    if (scale == CPPC_SCALE::linear) {
        // The kernel's cppc_perf_to_khz draws the same line in integers,
        // truncating its slope's offset and each product once.
        const double slope = (static_cast<double>(caps.nominalFreq - caps.lowestFreq) * 1000) /
                             static_cast<double>(caps.nominalPerf - caps.lowestPerf);
        khz = nominalKhz + (perf - nominalPerf) * slope;
    } else if (scale == CPPC_SCALE::nominal) {
        khz = perf * nominalKhz / nominalPerf;
    }
    return khz > 0 ? khz : 0;
}

DELIVERED_FIGURE delivered_perf(std::uint64_t reference0, std::uint64_t delivered0, std::uint64_t reference1,
                                std::uint64_t delivered1, std::int64_t referencePerf, std::int64_t nominalPerf,
                                std::int64_t wraparoundTime, std::int64_t window) {
    // A window as long as the shortest time either counter can take to go
    // round may hold a wrap that leaves no trace, so no difference is
    // trusted then; a shorter one holds at most a wrap that shows as a
    // counter gone back.
    if (wraparoundTime > 0 && static_cast<double>(window) / 1e9 >= static_cast<double>(wraparoundTime)) {
        return {DELIVERED_VERDICT::wrapped, 0};
    }
    if (reference1 < reference0 || delivered1 < delivered0) {
        return {DELIVERED_VERDICT::wentBack, 0};
    }
    const std::uint64_t deltaReference = reference1 - reference0;
    if (deltaReference == 0) {
        return {DELIVERED_VERDICT::referenceStill, 0};
    }
    const std::int64_t scale = referencePerf > 0 ? referencePerf : referencePerf < 0 ? nominalPerf : 0;
    if (scale <= 0) {
        return {DELIVERED_VERDICT::noReference, 0};
    }
    // The reference counter runs at reference_perf, the delivered one at the
    // performance the CPU actually gave; on arm64 both are activity monitor
    // counters that stop in WFI, so their ratio covers the busy time alone.
    const double perf =
        static_cast<double>(scale) * static_cast<double>(delivered1 - delivered0) / static_cast<double>(deltaReference);
    return {DELIVERED_VERDICT::figure, perf};
}

bool implied_khz(const CPU_INFO& start, const CPU_INFO& end, double& khz) {
    if (start.policyInactive != 0 || end.policyInactive != 0 || start.freqNum != end.freqNum || start.freqNum <= 0 ||
        start.freqNum > stepCapacity) {
        return false;
    }
    double weighed = 0;
    double total = 0;
    for (int m = 0; m < start.freqNum; ++m) {
        if (start.freq[m] != end.freq[m]) {
            return false;
        }
        const std::int64_t grown = wrap_sub(end.loading[m], start.loading[m]);
        if (grown < 0) {
            return false;
        }
        weighed += static_cast<double>(start.freq[m]) * static_cast<double>(grown);
        total += static_cast<double>(grown);
    }
    if (total <= 0) {
        return false;
    }
    khz = weighed / total;
    return true;
}

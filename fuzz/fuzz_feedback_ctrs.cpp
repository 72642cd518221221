// parse_feedback_ctrs on arbitrary bytes, as --delivered hands it the text of
// a CPU's acpi_cppc/feedback_ctrs. The reference is a plain reading of the
// kernel's "ref:%llu del:%llu\n": the two literals, two runs of decimal
// digits whose values fit 64 bits, and nothing after them but white space.
// A text it takes must also come back byte for byte when printed again in
// the kernel's format (less the trailing white space); and the figure over
// a window formed from any two readings must stay finite.
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "sections/delivered/delivered_math.h"

namespace {

// Decimal digits whose value fits 64 bits; leading zeros, which the kernel
// never prints, add nothing to the value.
bool digits_fit(const std::string& digits) {
    if (digits.empty()) {
        return false;
    }
    const std::size_t first = digits.find_first_not_of('0');
    const std::string value = first == std::string::npos ? "0" : digits.substr(first);
    return value.size() < 20 || (value.size() == 20 && value <= "18446744073709551615");
}

bool reference_reading(const std::string& text, std::string& kept) {
    std::size_t end = text.size();
    while (end > 0 && std::string(" \n\t\r\v\f").find(text[end - 1]) != std::string::npos) {
        --end;
    }
    kept = text.substr(0, end);
    if (kept.rfind("ref:", 0) != 0) {
        return false;
    }
    const std::size_t del = kept.find(" del:");
    if (del == std::string::npos) {
        return false;
    }
    const std::string ref = kept.substr(4, del - 4);
    const std::string delivered = kept.substr(del + 5);
    for (const std::string* part : {&ref, &delivered}) {
        if (part->find_first_not_of("0123456789") != std::string::npos || !digits_fit(*part)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::uint64_t reference = 11;
    std::uint64_t delivered = 13;
    const bool read = parse_feedback_ctrs(text, size, reference, delivered);
    std::string kept;
    const bool expected = reference_reading(std::string(text, size), kept);
    FUZZ_CHECK(read == expected);
    if (!read) {
        FUZZ_CHECK(reference == 11 && delivered == 13);
        return 0;
    }
    char again[64];
    std::snprintf(again, sizeof again, "ref:%" PRIu64 " del:%" PRIu64, reference, delivered);
    // Leading zeros are the one way a taken text can differ when printed
    // again; the kernel never writes them.
    if (kept.find("ref:0") == std::string::npos && kept.find(" del:0") == std::string::npos) {
        FUZZ_CHECK(kept == again);
    }
    const DELIVERED_FIGURE figure =
        delivered_perf(delivered, reference, reference, delivered, 1000, 1000, INT64_MAX, 1000000000);
    if (figure.verdict == DELIVERED_VERDICT::figure) {
        const CPPC_CAPS caps{1075, 1000, 250, 2800, 1000};
        FUZZ_CHECK(std::isfinite(cppc_khz(caps, cppc_scale(caps), figure.perf)));
    }
    return 0;
}

// parse_counter on arbitrary bytes, as --idle and --limits hand it the text
// of a cpuidle state's time, usage, above, below or rejected file, or of a
// policy's scaling_*_freq, cpuinfo_*_freq or stats/total_trans. The reference
// is strtoll on a NUL-terminated copy: "%lld" converts as strtoll does, white
// space first, a sign, the digits, and a value past the 64-bit range
// saturating at its bound. A NUL byte stops strtoll as the end of the string
// and stops the scan as text that is not a number, so the two agree on any
// input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "parsers/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    constexpr std::int64_t untouched = 0x5a5a5a5a5a5a5a5a;
    std::int64_t value = untouched;
    const bool read = parse_counter(text, size, value);

    const std::string copy(text, size);
    char* after = nullptr;
    const long long expected = std::strtoll(copy.c_str(), &after, 10);
    const bool expectedRead = after != copy.c_str();
    FUZZ_CHECK(read == expectedRead);
    if (read) {
        FUZZ_CHECK(value == expected);
    } else {
        // A file that holds no number leaves the counter as it was: the
        // caller's -1, "not there".
        FUZZ_CHECK(value == untouched);
    }
    return 0;
}

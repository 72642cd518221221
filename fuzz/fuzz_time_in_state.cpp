// parse_time_in_state on arbitrary bytes, as a snapshot hands it the text of
// a cpufreq stats/time_in_state file.
//
// The reference reader below is the C library's own: strtol for the kHz
// ("%d": converted as a long, low 32 bits kept) and strtoll for the time, on
// a NUL-terminated copy. A NUL byte in the text stops strtol as the end of
// the string would, and stops the parser as text that is not a number: both
// end the list there, so the two must agree step for step on any input.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "model/records.h"
#include "parsers/parsers.h"

namespace {

int reference_steps(const std::string& text, CPU_INFO& record) {
    const char* at = text.c_str();
    int steps = 0;
    while (steps < stepCapacity) {
        char* after = nullptr;
        const long frequency = std::strtol(at, &after, 10);
        if (after == at) {
            break;
        }
        at = after;
        const long long time = std::strtoll(at, &after, 10);
        if (after == at) {
            break;
        }
        at = after;
        record.freq[steps] = static_cast<std::int32_t>(static_cast<std::uint64_t>(frequency));
        record.loading[steps] = time;
        ++steps;
    }
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);

    // Entries past the count must stay as they were: fill them with a pattern.
    CPU_INFO record{};
    record.freq.fill(0x5a5a5a5a);
    record.loading.fill(0x5a5a5a5a5a5a5a5a);
    const int steps = parse_time_in_state(text, size, record);
    FUZZ_CHECK(steps >= 0 && steps <= stepCapacity);
    for (int k = steps; k < stepCapacity; ++k) {
        FUZZ_CHECK(record.freq[k] == 0x5a5a5a5a);
        FUZZ_CHECK(record.loading[k] == 0x5a5a5a5a5a5a5a5a);
    }

    CPU_INFO expected{};
    const std::string copy(text, size);
    FUZZ_CHECK(steps == reference_steps(copy, expected));
    for (int k = 0; k < steps; ++k) {
        FUZZ_CHECK(record.freq[k] == expected.freq[k]);
        FUZZ_CHECK(record.loading[k] == expected.loading[k]);
    }

    // A prefix of the text never yields more steps, and the steps it yields
    // before the one it cuts are the same.
    if (size > 0) {
        const std::size_t cut = static_cast<std::size_t>(data[0]) * size / 256;
        CPU_INFO prefix{};
        const int prefixSteps = parse_time_in_state(text, cut, prefix);
        FUZZ_CHECK(prefixSteps <= steps);
        for (int k = 0; k + 1 < prefixSteps; ++k) {
            FUZZ_CHECK(prefix.freq[k] == record.freq[k]);
            FUZZ_CHECK(prefix.loading[k] == record.loading[k]);
        }
    }
    return 0;
}

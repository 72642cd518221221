// parse_online on arbitrary bytes, as a snapshot hands it the text of a
// cpuN/online file. The reference is strtol ("%d" converts as a long and
// keeps its low 32 bits) on a NUL-terminated copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "parsers/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    constexpr std::int32_t untouched = 0x5a5a5a5a;
    std::int32_t value = untouched;
    const bool read = parse_online(text, size, value);

    const std::string copy(text, size);
    char* after = nullptr;
    const long expected = std::strtol(copy.c_str(), &after, 10);
    const bool expectedRead = after != copy.c_str();
    FUZZ_CHECK(read == expectedRead);
    if (read) {
        FUZZ_CHECK(value == static_cast<std::int32_t>(static_cast<std::uint64_t>(expected)));
    } else {
        // A file that holds no number leaves the record as it was.
        FUZZ_CHECK(value == untouched);
    }
    return 0;
}

// parse_name on arbitrary bytes, as --idle and --limits hand it the text of
// a cpuidle state's name, the cpuidle driver or governor, or a policy's
// scaling_governor. The first byte of the input picks the capacity of the
// output (0 to 255 bytes, the record's 16 among them), the rest is the file.
// The output buffer is exactly that large, so a byte written past it is a
// sanitizer finding.
//
// The reference: the bytes before the first line end, at most capacity - 1
// of them, each one from '!' to '~' kept and every other one (the space, a
// tab, a carriage return, a control byte, a NUL, a byte past 0x7e) written
// as '?'; true when at least one byte was written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "parsers/parsers.h"

namespace {

std::string reference_name(const char* text, std::size_t size, std::size_t capacity) {
    std::string name;
    for (std::size_t at = 0; at < size && text[at] != '\n' && name.size() + 1 < capacity; ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        name.push_back(byte >= 0x21 && byte <= 0x7e ? static_cast<char>(byte) : '?');
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t capacity = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    // A fresh allocation of exactly capacity bytes, filled with a byte the
    // parser never writes, so a missing terminator shows too.
    const auto out = std::make_unique<char[]>(capacity == 0 ? 1 : capacity);
    std::memset(out.get(), 0x7f, capacity == 0 ? 1 : capacity);
    const bool read = parse_name(text, length, out.get(), capacity);

    const std::string expected = reference_name(text, length, capacity);
    if (capacity == 0) {
        // Nothing can be written, not even the terminator.
        FUZZ_CHECK(!read);
        FUZZ_CHECK(static_cast<unsigned char>(out[0]) == 0x7f);
        return 0;
    }
    FUZZ_CHECK(read == !expected.empty());
    FUZZ_CHECK(std::memchr(out.get(), '\0', capacity) != nullptr);
    FUZZ_CHECK(std::string(out.get()) == expected);
    // What a report column needs: no byte of the name splits it.
    for (std::size_t at = 0; out[at] != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(out[at]);
        FUZZ_CHECK(byte >= 0x21 && byte <= 0x7e);
    }
    return 0;
}

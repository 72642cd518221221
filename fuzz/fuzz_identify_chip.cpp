// identify_chip on arbitrary bytes, as power_consumption hands it what it
// read of the identification file.
//
// The reference takes the first line the way fgets into a 100-character
// buffer does (up to and including the first line end, at most 99
// characters), cuts it at a NUL byte as any C string is cut, and looks for
// the identifiers in their fixed order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/chip.h"

namespace {

CHIP reference_chip(std::string_view text) {
    std::string_view line = text.substr(0, 99);
    const std::size_t lineEnd = line.find('\n');
    if (lineEnd != std::string_view::npos) {
        line = line.substr(0, lineEnd + 1);
    }
    const std::size_t nul = line.find('\0');
    if (nul != std::string_view::npos) {
        line = line.substr(0, nul);
    }
    if (line.find("VR5521K") != std::string_view::npos) {
        return CHIP::vr5521;
    }
    if (line.find("KTL908") != std::string_view::npos) {
        return CHIP::ktl908;
    }
    return CHIP::other;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const CHIP chip = identify_chip(text, size);
    FUZZ_CHECK(chip == CHIP::vr5521 || chip == CHIP::ktl908 || chip == CHIP::other);
    FUZZ_CHECK(chip == reference_chip(std::string_view(text, size)));
    // Nothing past the 99th character can matter.
    if (size > 99) {
        FUZZ_CHECK(identify_chip(text, 99) == chip);
    }
    return 0;
}

// identify_chip on arbitrary bytes, as power_consumption hands it what it
// read of the identification file.
//
// The reference takes the first line the way fgets into a 100-character
// buffer does (up to and including the first line end, at most 99
// characters), cuts it at a NUL byte as any C string is cut, and looks for
// the identifiers of chipTable in the table's order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/chip.h"

namespace {

const CHIP_ROW* reference_chip(std::string_view text) {
    std::string_view line = text.substr(0, 99);
    const std::size_t lineEnd = line.find('\n');
    if (lineEnd != std::string_view::npos) {
        line = line.substr(0, lineEnd + 1);
    }
    const std::size_t nul = line.find('\0');
    if (nul != std::string_view::npos) {
        line = line.substr(0, nul);
    }
    for (const CHIP_ROW& chip : chipTable) {
        if (line.find(chip.identifier) != std::string_view::npos) {
            return &chip;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const CHIP_ROW* chip = identify_chip(text, size);
    FUZZ_CHECK(chip == nullptr || (chip >= chipTable.data() && chip < chipTable.data() + chipTable.size()));
    FUZZ_CHECK(chip == reference_chip(std::string_view(text, size)));
    // Nothing past the 99th character can matter.
    if (size > 99) {
        FUZZ_CHECK(identify_chip(text, 99) == chip);
    }
    return 0;
}

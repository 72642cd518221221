// parse_trans_stat on arbitrary bytes, as a snapshot hands it the text of a
// devfreq device's trans_stat.
//
// Properties: the outcome is one of the parse's own; a table has between 1
// and devfreqStepCapacity frequencies, its current row (if any) among them
// and a time label that names a unit; and a table cut one byte short of its
// last line end is never read as whole, as a page's cut must not pass for a
// complete table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "sections/devfreq/trans_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    TRANS_TABLE table{};
    const TRANS_STAT stat = parse_trans_stat(text, size, table);
    FUZZ_CHECK(stat == TRANS_STAT::table || stat == TRANS_STAT::notSupported || stat == TRANS_STAT::empty ||
               stat == TRANS_STAT::truncated || stat == TRANS_STAT::tooMany || stat == TRANS_STAT::malformed);
    FUZZ_CHECK((size == 0) == (stat == TRANS_STAT::empty));
    if (stat != TRANS_STAT::table) {
        return 0;
    }
    FUZZ_CHECK(table.freqNum >= 1 && table.freqNum <= devfreqStepCapacity);
    FUZZ_CHECK(table.current >= -1 && table.current < table.freqNum);
    FUZZ_CHECK(table.totalTrans >= 0);
    FUZZ_CHECK(std::strlen(table.unit) > 0 && std::strlen(table.unit) < sizeof table.unit);
    FUZZ_CHECK(table.milliseconds == (std::strcmp(table.unit, "ms") == 0));
    for (int k = 0; k < table.freqNum; ++k) {
        FUZZ_CHECK(table.freq[k] >= 0 && table.time[k] >= 0);
    }
    // The total's line end is the last one before any trailing blanks.
    std::size_t last = size;
    while (last > 0) {
        const char c = text[last - 1];
        if (c != '\n' && c != ' ' && c != '\t' && c != '\r') {
            break;
        }
        --last;
    }
    const void* end = std::memchr(text + last, '\n', size - last);
    if (end != nullptr) {
        const auto cut = static_cast<std::size_t>(static_cast<const char*>(end) - text);
        TRANS_TABLE shorter{};
        FUZZ_CHECK(parse_trans_stat(text, cut, shorter) == TRANS_STAT::truncated);
    }
    return 0;
}

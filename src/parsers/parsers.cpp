#include "parsers/parsers.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "model/counter_math.h"
#include "parsers/char_class.h"

namespace {

// The ten counters of a /proc/stat cpu line, in the kernel's column order.
template <typename Row>
constexpr auto counters_of(Row& row) {
    return std::array{&row.user, &row.nice,    &row.system, &row.idle,  &row.iowait,
                      &row.irq,  &row.softirq, &row.steal,  &row.guest, &row.guest_nice};
}

void skip_space(TEXT_CURSOR& cursor) {
    const char* at = cursor.at;
    while (at < cursor.end && is_space(*at)) {
        ++at;
    }
    cursor.at = at;
}

constexpr std::array<std::uint64_t, 9> powersOfTen{1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// How many of the eight characters loaded little-endian into chars (the
// first in the low byte) are digits before the first other one. Each byte
// less '0' is a digit when it is at most 9: adding 0x76 then leaves its top
// bit clear, and a byte below '0' wraps to one with the top bit set. A
// borrow or carry out of a byte reaches only the bytes after it, which lie
// past the first non-digit and do not count.
inline int leading_digits(std::uint64_t chars) {
    const std::uint64_t offsets = chars - 0x3030303030303030;
    const std::uint64_t nonDigits = ((offsets + 0x7676767676767676) | offsets) & 0x8080808080808080;
    return nonDigits == 0 ? 8 : std::countr_zero(nonDigits) / 8;
}

// The value of the first count (1 to 8) digits of chars: shifted up so that
// the digits fill the top bytes behind leading zeros, then pairs, quads and
// the halves are combined by multiplication.
inline std::uint64_t eight_digits_value(std::uint64_t chars, int count) {
    std::uint64_t value = (chars - 0x3030303030303030) << (8 * (8 - count));
    value = value * 10 + (value >> 8);  // each 16 bits: two digits' value in the low byte
    value = (((value & 0x000000FF000000FF) * 0x000F424000000064) +
             (((value >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
            32;
    return value & 0xFFFFFFFF;
}

// The scan itself, inlined into each parser loop: the parsers read tens of
// thousands of numbers per snapshot on a large machine, and a call with its
// width and sign handling cost as much as the digits.
[[gnu::always_inline]] inline SCAN_RESULT scan_number(TEXT_CURSOR& cursor, std::int64_t& value, int width) {
    // The scan runs on a local copy of the position: a char read may alias
    // anything, so stepping cursor.at itself would make the compiler store
    // and reload it around every character.
    const char* at = cursor.at;
    const char* const end = cursor.end;
    while (at < end && is_space(*at)) {
        ++at;
    }
    if (at == end) {
        cursor.at = at;
        return SCAN_RESULT::end;
    }
    if constexpr (std::endian::native == std::endian::little) {
        // The common case of a kernel file: an unsigned number of fewer than
        // 16 digits, with 16 characters left to load. It fits any width
        // above 16 and is far from saturating, so two loads convert it.
        if (end - at >= 16 && (width == 0 || width > 16) && is_digit(*at)) {
            std::uint64_t first8 = 0;
            std::memcpy(&first8, at, sizeof first8);
            const int count = leading_digits(first8);
            std::uint64_t magnitude = eight_digits_value(first8, count);
            int total = count;
            if (count == 8) {
                std::uint64_t second8 = 0;
                std::memcpy(&second8, at + 8, sizeof second8);
                const int more = leading_digits(second8);
                if (more > 0) {
                    magnitude = magnitude * powersOfTen[more] + eight_digits_value(second8, more);
                }
                total += more;
            }
            if (total < 16) {
                cursor.at = at + total;
                value = static_cast<std::int64_t>(magnitude);
                return SCAN_RESULT::converted;
            }
        }
    }
    std::ptrdiff_t left = width > 0 ? width : end - at;
    bool negative = false;
    if (*at == '-' || *at == '+') {
        // A sign without digits is consumed all the same, as scanf does (it
        // can push back only the one character after it).
        negative = *at == '-';
        ++at;
        --left;
    }
    // The digits may run up to the end of the text or of the width.
    const char* const digits = at;
    const char* const stop = left < end - at ? at + left : end;
    // Accumulate the magnitude, saturating at 2^63 so both ends of the signed
    // range come out as strtoll gives them. Any 18 digits stay below
    // 10^18 < 2^63, so only a longer number needs the saturating step.
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    constexpr std::ptrdiff_t exactDigits = 18;
    const char* const exactStop = stop - at > exactDigits ? at + exactDigits : stop;
    std::uint64_t magnitude = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight characters at a time while eight are left: their leading
        // digits are converted in one go.
        while (exactStop - at >= 8) {
            std::uint64_t digits8 = 0;
            std::memcpy(&digits8, at, sizeof digits8);
            const int count = leading_digits(digits8);
            if (count == 0) {
                break;
            }
            magnitude = magnitude * powersOfTen[count] + eight_digits_value(digits8, count);
            at += count;
            if (count < 8) {
                break;
            }
        }
    }
    for (; at < exactStop; ++at) {
        // One unsigned comparison tells a digit, as the character's offset
        // from '0' wraps to a large value below it.
        const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
        if (digit > 9) {
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    while (at < stop && is_digit(*at)) {
        const auto digit = static_cast<std::uint64_t>(*at - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
        ++at;
    }
    cursor.at = at;
    if (at == digits) {
        return SCAN_RESULT::mismatch;
    }
    if (negative) {
        value = magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    } else {
        value = magnitude >= limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(magnitude);
    }
    return SCAN_RESULT::converted;
}

[[gnu::always_inline]] inline SCAN_RESULT scan_low32(TEXT_CURSOR& cursor, std::int32_t& value) {
    std::int64_t wide = 0;
    const SCAN_RESULT result = scan_number(cursor, wide, 0);
    if (result == SCAN_RESULT::converted) {
        // "%d" converts as a long and stores its low 32 bits.
        value = static_cast<std::int32_t>(wide);
    }
    return result;
}

}  // namespace

SCAN_RESULT scan_int64(TEXT_CURSOR& cursor, std::int64_t& value, int width) {
    return scan_number(cursor, value, width);
}

SCAN_RESULT scan_int(TEXT_CURSOR& cursor, std::int32_t& value) { return scan_low32(cursor, value); }

int parse_time_in_state(const char* text, std::size_t size, CPU_INFO& record) {
    TEXT_CURSOR cursor{text, text + size};
    int steps = 0;
    while (steps < stepCapacity) {
        std::int32_t frequency = 0;
        std::int64_t time = 0;
        if (scan_low32(cursor, frequency) != SCAN_RESULT::converted ||
            scan_number(cursor, time, 0) != SCAN_RESULT::converted) {
            break;
        }
        record.freq[steps] = frequency;
        record.loading[steps] = time;
        ++steps;
    }
    return steps;
}

bool parse_online(const char* text, std::size_t size, std::int32_t& value) {
    TEXT_CURSOR cursor{text, text + size};
    return scan_low32(cursor, value) == SCAN_RESULT::converted;
}

bool is_cpu_line_name(const char* name, std::size_t length, int cpu) {
    if (cpu < 0) {
        return false;
    }
    // The kernel names the line with "cpu%d": the name must be exactly that
    // text, so a sign, a leading zero or another number never matches.
    std::array<char, 16> expected{'c', 'p', 'u'};
    const char* const end = std::to_chars(expected.data() + 3, expected.data() + expected.size(), cpu).ptr;
    const auto expectedLength = static_cast<std::size_t>(end - expected.data());
    return length == expectedLength && std::memcmp(name, expected.data(), length) == 0;
}

STAT_LINE scan_stat_line(TEXT_CURSOR& cursor, PROC_STAT& row, int cpu) {
    skip_space(cursor);
    if (cursor.at == cursor.end) {
        return STAT_LINE::failed;
    }
    // The name is read whole, so cpu100 and up stay one word; the record keeps
    // its first characters, which nothing downstream reads.
    const char* name = cursor.at;
    while (cursor.at < cursor.end && !is_space(*cursor.at)) {
        ++cursor.at;
    }
    const auto nameLength = static_cast<std::size_t>(cursor.at - name);
    if (cpu != statTotalsLine && !is_cpu_line_name(name, nameLength, cpu)) {
        // The kernel lists the lines of the online CPUs together, in
        // ascending order, before "intr". Lines are matched to CPUs by
        // position, so a line named after another CPU means the online files
        // and /proc/stat disagree (a CPU went on- or offline between the two
        // reads): taking it would shift every later CPU's ticks by one line.
        // Like any other line, it ends the cpu lines.
        return STAT_LINE::failed;
    }
    const std::size_t kept = nameLength < sizeof row.cpuName ? nameLength : sizeof row.cpuName - 1;
    std::memcpy(row.cpuName, name, kept);
    row.cpuName[kept] = '\0';

    for (std::int64_t* counter : counters_of(row)) {
        if (scan_number(cursor, *counter, 20) != SCAN_RESULT::converted) {
            // Older kernels print fewer columns: the scan stops in front of the
            // next line's name and the missing counters keep their value.
            return STAT_LINE::read;
        }
    }
    // Newer kernels may add columns: pass over them to the end of the line so
    // they are not taken for the next line's name.
    while (cursor.at < cursor.end && *cursor.at != '\n') {
        ++cursor.at;
    }
    return STAT_LINE::read;
}

std::int64_t stat_line_total(const PROC_STAT& row) {
    std::int64_t sum = 0;
    for (const std::int64_t* counter : counters_of(row)) {
        sum = wrap_add(sum, *counter);
    }
    return sum;
}

bool parse_counter(const char* text, std::size_t size, std::int64_t& value) {
    TEXT_CURSOR cursor{text, text + size};
    std::int64_t read = 0;
    if (scan_int64(cursor, read, 0) != SCAN_RESULT::converted) {
        return false;
    }
    value = read;
    return true;
}

bool parse_name(const char* text, std::size_t size, char* out, std::size_t capacity) {
    if (capacity == 0) {
        return false;
    }
    std::size_t length = 0;
    for (std::size_t at = 0; at < size && text[at] != '\n' && length + 1 < capacity; ++at) {
        const char c = text[at];
        out[length++] = c > ' ' && c <= '~' ? c : '?';
    }
    out[length] = '\0';
    return length > 0;
}

// /proc/stat text scanned as a snapshot scans it: the all-CPU totals line,
// then cpu lines one after another until a scan fails or every CPU row is
// filled.
//
// Each line is checked against a reference reader that works on the text
// separately, converting every counter with strtoll on a copy of at most 20
// characters (the field width of "%20lld"), and against what must hold for
// any input: the cursor only moves forward and stays in the text, a line
// that reads has consumed something, a cpu line that reads is named "cpu"
// and a digit, the kept name is a NUL-terminated head of the line's name,
// and counters a short line does not have keep what the row held.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "model/records.h"
#include "sampling/parsers.h"

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The reference scan of one line, in the shape the kernel's /proc/stat has:
// a name, up to ten numbers, and whatever else up to the line end.
STAT_LINE reference_line(const char*& at, const char* end, PROC_STAT& row, bool cpuLine) {
    while (at < end && white(*at)) {
        ++at;
    }
    if (at == end) {
        return STAT_LINE::failed;
    }
    const char* name = at;
    while (at < end && !white(*at)) {
        ++at;
    }
    const auto length = static_cast<std::size_t>(at - name);
    const bool cpuName =
        length >= 4 && name[0] == 'c' && name[1] == 'p' && name[2] == 'u' && name[3] >= '0' && name[3] <= '9';
    if (cpuLine && !cpuName) {
        return STAT_LINE::failed;
    }
    const std::size_t kept = length < 9 ? length : 9;
    std::memcpy(row.cpuName, name, kept);
    row.cpuName[kept] = '\0';
    std::int64_t* const counters[] = {&row.user, &row.nice,    &row.system, &row.idle,  &row.iowait,
                                      &row.irq,  &row.softirq, &row.steal,  &row.guest, &row.guest_nice};
    for (std::int64_t* counter : counters) {
        while (at < end && white(*at)) {
            ++at;
        }
        if (at == end) {
            return STAT_LINE::read;
        }
        char field[21] = {};
        const auto room = static_cast<std::size_t>(end - at) < 20 ? static_cast<std::size_t>(end - at) : 20;
        std::memcpy(field, at, room);
        char* after = nullptr;
        const long long value = std::strtoll(field, &after, 10);
        if (after == field) {
            // scanf has already taken a sign when it finds no digit after it.
            if (field[0] == '-' || field[0] == '+') {
                ++at;
            }
            return STAT_LINE::read;
        }
        at += after - field;
        *counter = value;
    }
    while (at < end && *at != '\n') {
        ++at;
    }
    return STAT_LINE::read;
}

bool same_row(const PROC_STAT& a, const PROC_STAT& b) {
    return std::strcmp(a.cpuName, b.cpuName) == 0 && a.user == b.user && a.nice == b.nice && a.system == b.system &&
           a.idle == b.idle && a.iowait == b.iowait && a.irq == b.irq && a.softirq == b.softirq && a.steal == b.steal &&
           a.guest == b.guest && a.guest_nice == b.guest_nice;
}

PROC_STAT patterned_row(int i) {
    PROC_STAT row{};
    std::strcpy(row.cpuName, "none");
    const std::int64_t base = 0x5a5a5a5a00000000LL + std::int64_t{i} * 16;
    row.user = base + 0;
    row.nice = base + 1;
    row.system = base + 2;
    row.idle = base + 3;
    row.iowait = base + 4;
    row.irq = base + 5;
    row.softirq = base + 6;
    row.steal = base + 7;
    row.guest = base + 8;
    row.guest_nice = base + 9;
    return row;
}

// Static: a row per CPU plus the totals row, as the snapshot's procStat.
std::array<PROC_STAT, cpuCapacity + 1> rows;
std::array<PROC_STAT, cpuCapacity + 1> expected;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const char* const end = text + size;
    TEXT_CURSOR cursor{text, end};
    const char* reference = text;

    int lines = 0;
    for (int i = 0; i <= cpuCapacity; ++i) {
        const bool cpuLine = i > 0;
        rows[i] = patterned_row(i);
        expected[i] = rows[i];
        const char* before = cursor.at;
        const STAT_LINE got = scan_stat_line(cursor, rows[i], cpuLine);
        const STAT_LINE want = reference_line(reference, end, expected[i], cpuLine);

        FUZZ_CHECK(cursor.end == end);
        FUZZ_CHECK(cursor.at >= before && cursor.at <= end);
        FUZZ_CHECK(got == want);
        if (got == STAT_LINE::failed) {
            break;
        }
        FUZZ_CHECK(cursor.at == reference);
        FUZZ_CHECK(cursor.at > before);
        FUZZ_CHECK(std::memchr(rows[i].cpuName, '\0', sizeof rows[i].cpuName) != nullptr);
        FUZZ_CHECK(same_row(rows[i], expected[i]));
        if (cpuLine) {
            FUZZ_CHECK(std::strncmp(rows[i].cpuName, "cpu", 3) == 0 && rows[i].cpuName[3] >= '0' &&
                       rows[i].cpuName[3] <= '9');
        }
        ++lines;
    }
    FUZZ_CHECK(lines <= cpuCapacity + 1);
    // Every line that reads takes at least one character of the text.
    FUZZ_CHECK(static_cast<std::size_t>(lines) <= size);
    return 0;
}

// /proc/stat text scanned as a snapshot scans it: the all-CPU totals line,
// then cpu lines one after another until a scan fails or every CPU row is
// filled.
//
// Each line is checked against a reference reader that works on the text
// separately, converting every counter with strtoll on a copy of at most 20
// characters (the field width of "%20lld"), and against what must hold for
// any input: the cursor only moves forward and stays in the text, a line
// that reads has consumed something, the line read for CPU K is named
// exactly "cpuK", the kept name is a NUL-terminated head of the line's name,
// and counters a short line does not have keep what the row held. The fuzzer
// picks which CPUs are online from the input's first byte, so lines are
// expected for CPU numbers with gaps, as on a machine with CPUs unplugged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "model/records.h"
#include "parsers/parsers.h"

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The reference scan of one line, in the shape the kernel's /proc/stat has:
// a name, up to ten numbers, and whatever else up to the line end.
STAT_LINE reference_line(const char*& at, const char* end, PROC_STAT& row, int cpu) {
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
    if (cpu >= 0) {
        // The kernel's own spelling of the name, compared as text.
        char want[16];
        const int wantLength = std::snprintf(want, sizeof want, "cpu%d", cpu);
        if (length != static_cast<std::size_t>(wantLength) || std::memcmp(name, want, length) != 0) {
            return STAT_LINE::failed;
        }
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
    // An input that starts with the byte 1 has its second byte say which of
    // every eight CPUs are offline; the text follows.
    unsigned offline = 0;
    if (size >= 2 && data[0] == 1) {
        offline = data[1] == 0xff ? 0 : data[1];
        data += 2;
        size -= 2;
    }
    const char* text = reinterpret_cast<const char*>(data);
    const char* const end = text + size;
    TEXT_CURSOR cursor{text, end};
    const char* reference = text;

    int lines = 0;
    int cpu = 0;
    for (int i = 0; i <= cpuCapacity; ++i) {
        int expectedCpu = statTotalsLine;
        if (i > 0) {
            while ((offline >> (cpu % 8) & 1U) != 0) {
                ++cpu;
            }
            expectedCpu = cpu++;
        }
        rows[i] = patterned_row(i);
        expected[i] = rows[i];
        const char* before = cursor.at;
        const STAT_LINE got = scan_stat_line(cursor, rows[i], expectedCpu);
        const STAT_LINE want = reference_line(reference, end, expected[i], expectedCpu);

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
        if (expectedCpu >= 0) {
            char want[16];
            std::snprintf(want, sizeof want, "cpu%d", expectedCpu);
            FUZZ_CHECK(std::strncmp(rows[i].cpuName, want, sizeof rows[i].cpuName - 1) == 0);
        }
        ++lines;
    }
    FUZZ_CHECK(lines <= cpuCapacity + 1);
    // Every line that reads takes at least one character of the text.
    FUZZ_CHECK(static_cast<std::size_t>(lines) <= size);
    return 0;
}

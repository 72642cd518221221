// Parsers for the kernel texts that a snapshot reads. They work on plain
// strings, so tests and fuzzers drive them without any file.
//
// Numbers are converted the way the C library's scanf converts "%d" and
// "%lld" on a 64-bit Linux system: white space (new lines included) is
// skipped, a sign is accepted, digits are read as far as they go, a value out
// of the 64-bit range saturates, and "%d" keeps the low 32 bits of that. So
// the tool reads exactly what a plain stream-scanning reader of these files
// would read, including on hostile input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/records.h"

// A position in a text that the scans advance.
struct TEXT_CURSOR {
    const char* at;
    const char* end;
};

enum class SCAN_RESULT {
    converted,  // a value was stored
    end,        // only white space was left: the end of the text
    mismatch,   // something other than a number stood there
};

SCAN_RESULT scan_int(TEXT_CURSOR& cursor, std::int32_t& value);
// width: the most characters (sign included) the number may take, 0 for no limit.
SCAN_RESULT scan_int64(TEXT_CURSOR& cursor, std::int64_t& value, int width);

// A cpufreq time_in_state list: "<kHz> <time>" pairs, one per step. The list
// ends at the end of the text, at stepCapacity steps, or at the first text
// that is not an integer; a step counts only when both of its numbers read.
// Writes the steps into freq and loading and returns their number.
int parse_time_in_state(const char* text, std::size_t size, CPU_INFO& record);

// A CPU's online file: one integer. False when none can be read.
bool parse_online(const char* text, std::size_t size, std::int32_t& value);

enum class STAT_LINE {
    read,    // the name and as many counters as the line has (up to ten) were read
    failed,  // no line was there: the text ended, or (for a CPU line) the next
             // line is not a cpu line
};

// Scans the next /proc/stat line into row: a name and up to ten counters,
// each number at most 20 characters. Counters a short line does not have keep
// what the row held; the scan then stops at the next line's name. Numbers past
// the tenth are passed over to the end of the line. For CPU cpu (0 or more)
// the line must be named exactly "cpu<cpu>", as the kernel writes it; any
// other name (another CPU's line, "intr") ends the cpu lines and reads as
// failed. For the all-CPU totals line pass statTotalsLine: any name is taken.
inline constexpr int statTotalsLine = -1;
STAT_LINE scan_stat_line(TEXT_CURSOR& cursor, PROC_STAT& row, int cpu);

// Whether a /proc/stat line name is exactly "cpu" followed by cpu in decimal,
// without leading zeros.
bool is_cpu_line_name(const char* name, std::size_t length, int cpu);

// The total ticks of a parsed cpu line: its ten counters added, wrapping.
std::int64_t stat_line_total(const PROC_STAT& row);

// A sysfs counter or limit: one integer, read as "%lld" reads it (a value
// past the 64-bit range saturates). False, leaving value as it was, when the
// text holds none.
bool parse_counter(const char* text, std::size_t size, std::int64_t& value);

// A sysfs name (a cpuidle state's, driver's or governor's, a cpufreq
// governor's): the first line, without its line end, cut to capacity - 1
// bytes, each byte that is not printable ASCII other than the space (tabs,
// spaces, control bytes, bytes past 0x7e) written as '?', so a name never
// splits a report's columns. NUL-terminates out whenever capacity is at
// least 1. False when no byte was written: the first line is empty, or
// capacity is below 2.
bool parse_name(const char* text, std::size_t size, char* out, std::size_t capacity);

// Power models: the kernel's energy model, an Android power profile or a
// hand-made CSV table, each read into the same plain table of power per CPU
// domain and frequency, which the estimate then applies to a parsed run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin_report {

// The power of one CPU of a domain running fully busy at one frequency.
struct POWER_POINT {
    std::int64_t khz = 0;
    double power = 0;
    std::string where;  // file:line or path of the value, for messages
};

struct POWER_DOMAIN {
    std::string name;                 // "cpu4", "cluster1", "policy4", "first_cpu 4"
    std::vector<std::int64_t> cpus;   // ascending; the first is the domain's first CPU
    std::vector<POWER_POINT> points;  // ascending kHz, no kHz twice
    std::string where;                // where the domain is defined
};

struct POWER_TABLE {
    std::string source;  // the path given
    std::string kind;    // "energy model", "power profile" or "csv table"
    std::string unit;    // "mW", "mA", "abstract scale" or the CSV's unit
    std::vector<POWER_DOMAIN> domains;
};

// The highest CPU number a model may name. Kernels are built for at most a
// few thousand CPUs; a larger number is a broken file, not a machine, and
// would make a CPU range expand without end.
inline constexpr std::int64_t maxModelCpu = 65535;
// Model files are small: a power profile of a phone is a few kilobytes.
inline constexpr std::size_t maxModelFileBytes = 16U << 20U;
// The first line of a CSV table, by which it is told from other models.
inline constexpr std::string_view csvModelHeader = "first_cpu,khz,power";

// Reads MODEL, telling the format from what it is: a directory is the
// kernel's energy model (or a copy of it), a file starting with "<" an
// Android power_profile.xml, a file starting with the CSV header a CSV table.
// Empty with a message naming the path or file:line in `error` otherwise.
std::optional<POWER_TABLE> load_power_model(const std::string& path, std::string& error);

// The three readers, for a format already known.
std::optional<POWER_TABLE> read_energy_model(const std::string& path, std::string& error);
std::optional<POWER_TABLE> parse_power_profile(const std::string& path, std::string_view text, std::string& error);
std::optional<POWER_TABLE> parse_csv_model(const std::string& path, std::string_view text, std::string& error);

// Shared by the readers.
namespace model_text {

// A regular file's whole text, at most maxModelFileBytes. Refuses FIFOs,
// devices and directories, which would block or mean nothing.
std::optional<std::string> read_file(const std::string& path, std::string& error);
// Without leading and trailing blanks (spaces, tabs, line ends).
std::string_view trim(std::string_view text);
// The text with each control character shown as "?", so that a name from
// a file or the command line cannot break the line it is printed in.
std::string printable(std::string_view text);
// A value quoted for a message: its first 40 characters, control
// characters shown as "?".
std::string shown(std::string_view text);
// Decimal digits only, at least one.
bool all_digits(std::string_view text);
// A whole number of decimal digits, at most 10 of them so that it always
// fits; empty for anything else.
std::optional<std::int64_t> parse_count(std::string_view text);
// A frequency in kHz: decimal digits only, above 0 and within what the tool
// prints through "%d".
std::optional<std::int64_t> parse_khz(std::string_view text);
// A power: a finite decimal number (digits, an optional fraction and
// exponent), not negative. Sets `reason` when it is not one.
std::optional<double> parse_power(std::string_view text, std::string& reason);
// A CPU list as the kernel prints one ("0-3", "0,2,4-7"), ascending, each
// CPU at most maxModelCpu.
std::optional<std::vector<std::int64_t>> parse_cpu_list(std::string_view text, std::string& reason);
// Sorts each domain's points and the domains, and refuses what no estimate
// can use: no domain, a domain without points, a kHz twice in a domain, a CPU
// in two domains.
bool finish_table(POWER_TABLE& table, std::string& error);

}  // namespace model_text

}  // namespace tolvarin_report

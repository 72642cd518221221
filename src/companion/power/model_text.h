// What the power model readers share, below all of them (and the estimate,
// whose messages quote a model the same way): a model file's text, its
// values trimmed, quoted and parsed, and the checks of a finished table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/power/power.h"

namespace tolvarin_report::model_text {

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
// A count with its noun, singular for 1: "1 value", "3 values".
inline std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}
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
// "; the CPU keys it holds: cpu.idle, cpu.speeds", which an error about a
// power profile ends with, so that a file of another form is recognised.
std::string cpu_keys_note(const std::vector<std::string>& keys);
// Sorts each domain's points and the domains, and refuses what no estimate
// can use: no domain, a domain without points, a kHz twice in a domain, a CPU
// in two domains.
bool finish_table(POWER_TABLE& table, std::string& error);

}  // namespace tolvarin_report::model_text

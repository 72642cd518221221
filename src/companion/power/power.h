// Power models: each model format a reader that yields the same plain
// table of power per CPU domain and kHz (POWER_TABLE), and the estimate
// that re-prices a run's busy shares with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/reading/reading.h"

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

// For each cluster of each run's report, the power of one CPU at each step
// comes from the model's domain that holds the cluster's first CPU, matched
// by kHz; the cluster's power becomes
//
//     sum over its online CPUs k and steps m of  cell(k, m) / 100 * P(m)
//
// where cell(k, m) is the busy share the report printed (percent of the
// window CPU k was busy at step m) and P(m) the model's power of one CPU
// fully busy there. The total is the sum of the clusters' figures. Both are
// replaced in the report, printed as the tool prints them ("%0.2f"), and
// the report is labelled with the model (REPORT::powerEstimate).
//
// The cells carry two decimals, so each is within 0.005 of the share the
// tool computed; a cluster's estimate is therefore within
//     0.00005 * (number of online CPUs) * (sum of P(m) over its steps)
// of the same estimate from unrounded shares, plus 0.005 for its own
// printing (and the total within the sum of the clusters' bounds plus 0.005).
//
// A step the model lacks is an error, unless `interpolate` is set and the
// step lies between two of the domain's points, whose powers are then
// joined linearly; below the lowest or above the highest point it is always
// an error. So is a cluster that no domain covers. `inputName` names the
// saved report in the messages ("run.txt", "standard input").
bool apply_power_model(std::vector<SAVED_RUN>& runs, const POWER_TABLE& table, bool interpolate,
                       const std::string& inputName, std::string& error);
// The same for one run, as logs are converted run by run.
bool apply_power_model(SAVED_RUN& run, const POWER_TABLE& table, bool interpolate, const std::string& inputName,
                       std::string& error);

// "# power re-estimated from the energy model MODEL; unit: mW", and with
// interpolation the steps interpolated per cluster: the line that heads
// --text and --diff output with a model.
std::string power_model_comment(const POWER_ESTIMATE& estimate);

// The same, without "# ", for the chart's notes and its power axis.
std::string power_model_label(const POWER_ESTIMATE& estimate);

// A power model to re-estimate every run with (--power-model), if any.
struct POWER {
    const POWER_TABLE* table = nullptr;
    bool interpolate = false;

    // Replaces the run's power figures by the model's estimate; false, with
    // the reason in `error`, when the model does not cover the run.
    bool apply(SAVED_RUN& run, const std::string& inputName, std::string& error) const;
};

}  // namespace tolvarin_report

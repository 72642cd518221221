// Power models: each model format a reader that yields the same plain
// table of power per CPU domain and kHz (POWER_TABLE), and the estimate
// that re-prices a run's busy shares with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/reading/reading.h"

namespace tolvarin_report {

// The power of one CPU of a domain running fully busy at one frequency.
struct POWER_POINT {
    std::int64_t khz = 0;
    double power = 0;
    std::string where;  // file:line or path of the value, for messages
};

// Which CPUs a domain holds.
enum class CPU_SPAN {
    // Exactly `cpus` (an energy model's cpus file, a profile's core counts).
    listed,
    // Its first CPU and those after it up to the next domain's first CPU: a
    // model that names a domain only by its first CPU (a cpufreq policy, a
    // CSV table's first_cpu). A cluster must start at such a domain's CPU.
    fromFirst,
    // Every CPU, as one cluster: the arrays of a profile's cluster 0 when it
    // has no core counts.
    every,
    // Every CPU, each priced alone: the oldest profiles' single cpu.speeds
    // and cpu.active list, the power of one busy CPU at each frequency
    // whichever cluster it is in, so it fits any grouping of the CPUs into
    // cpufreq policies (a policy per CPU, or 4+4).
    eachAlone,
};

struct POWER_DOMAIN {
    std::string name;                // "cpu4", "cluster1", "policy4", "first_cpu 4"
    std::vector<std::int64_t> cpus;  // ascending; the first is the domain's first CPU
    CPU_SPAN span = CPU_SPAN::listed;
    // Ascending kHz, no kHz twice; or, with `byPosition`, one value per
    // cpufreq step in the kernel's order, kHz 0.
    std::vector<POWER_POINT> points;
    // The points carry no speeds and price the cluster's steps by position
    // (a per-policy power profile: the kernel lists the speeds).
    bool byPosition = false;
    // The domain's own power while any of its CPUs runs, beside what each
    // busy CPU draws (a profile's cpu.cluster_power.clusterN or
    // cpu.scaling_policy_power.policyN), and the key it came from.
    std::optional<double> ownPower;
    std::string ownPowerKey;
    std::string where;  // where the domain is defined
};

// A domain of the energy model whose device is no CPU (a GPU): from 5.9 the
// kernel names its folder after the device, as devfreq names the device, and
// gives it no cpus file. Its points are the power of the whole device at
// each frequency (the model keeps kHz for every device).
struct DEVICE_DOMAIN {
    POWER_DOMAIN domain;  // name: the device's; points ascending by kHz; no CPUs
    std::string unit;     // "mW" or "abstract scale"
    // Why the domain cannot price its device (a file that does not read, a
    // kHz twice); empty when it can.
    std::string problem;
};

struct POWER_TABLE {
    std::string source;  // the path given
    std::string kind;    // "energy model", "power profile" or "csv table"
    std::string unit;    // "mW", "mA", "abstract scale" or the CSV's unit
    std::vector<POWER_DOMAIN> domains;
    // An energy model's domains of devices that are no CPU, by name; they
    // price the devfreq devices of a run's --devfreq section and have no
    // part in the CPUs' estimate.
    std::vector<DEVICE_DOMAIN> devices;
    // A power profile's form ("per-policy", "cluster", "oldest") and the
    // keys starting with "cpu." it holds, in file order, for messages.
    std::string form;
    std::vector<std::string> cpuKeys;
};

// How steps the model does not list exactly are priced. All off by default.
struct PRICING {
    // A step between two points takes the power on the line joining them.
    bool interpolate = false;
    // A step below the first point or above the last takes that end's power.
    bool clamp = false;
    // A step at most this many kHz from a point takes that point's power
    // (the nearest; of two as near, the lower).
    std::optional<std::int64_t> toleranceKhz = std::nullopt;
    // --voltage V as given, a positive decimal: a model's currents (mA, A,
    // uA) are multiplied by it into power (mW, W, uW).
    std::optional<std::string> voltage = std::nullopt;
};

// Whether a unit is one of current (mA, A, uA, \u00b5A): a power profile's
// values are currents at the battery, not power.
bool is_current_unit(std::string_view unit);
// "current" for a figure in a unit of current, "power" otherwise.
std::string quantity(const POWER_ESTIMATE& estimate);
// The unit of power a current turns into at a voltage ("mA" gives "mW").
std::string power_unit_at_voltage(std::string_view currentUnit);
// The unit of the energy over the window: mW gives mJ (mW times s), W J,
// uW uJ, mA mAh (mA times s / 3600), A Ah, uA uAh; another unit U gives
// "U s" (U times s).
std::string energy_unit(std::string_view unit);
// The energy over the window of a figure in the estimate's unit: its value
// times the window's seconds (divided by 3600 for a current), printed with
// "%0.2f" (with "%0.4f" for a current's mAh, which are small). Nothing when
// the window's length is unknown or the figure is not a number.
std::optional<FIGURE> window_energy(const POWER_ESTIMATE& estimate, const FIGURE& figure);
// "# energy over the 60 s window: 12.34 mJ\n", the line --text writes after
// the model line; empty when the energy is unknown.
std::string energy_comment(const REPORT& report);
// Its start, by which the reader passes the line over.
inline constexpr std::string_view energyCommentPrefix = "# energy over the ";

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

// For each cluster of each run's report, the power of one CPU at each step
// comes from the model's domain that holds the cluster's CPUs, matched by
// kHz (or, for a per-policy profile, by position); the cluster's power
// becomes
//
//     sum over its online CPUs k and steps m of  cell(k, m) / 100 * P(m)
//   + Pown * sum over its steps m of  max over its online CPUs k of cell(k, m) / 100
//
// where cell(k, m) is the busy share the report printed (percent of the
// window CPU k was busy at step m), P(m) the model's power of one CPU fully
// busy there, and Pown the domain's own power (POWER_DOMAIN::ownPower, 0
// when the model gives none). The largest share at a step is the least time
// some CPU of the cluster ran there, so the second term is a lower bound of
// what the cluster itself drew. The total is the sum of the clusters'
// figures. Both are replaced in the report, printed as the tool prints them
// ("%0.2f"), and the report is labelled with the model
// (REPORT::powerEstimate).
//
// The cells carry two decimals, so each is within 0.005 of the share the
// tool computed; without an own power a cluster's estimate is therefore
// within
//     0.00005 * (number of online CPUs) * (sum of P(m) over its steps)
// of the same estimate from unrounded shares, plus 0.005 for its own
// printing (and the total within the sum of the clusters' bounds plus 0.005).
// An own power adds at most 0.00005 * Pown * (number of steps).
//
// The model must fit the device: every CPU of a cluster in the domain of its
// first CPU, and no domain holding CPUs of two clusters; otherwise the error
// names both. The oldest profiles' single list (CPU_SPAN::eachAlone) prices
// each CPU alone and so fits any clusters: every cluster takes its steps'
// powers from that one list, by the same kHz rule as any other domain. A
// cluster that no domain covers is an error, and so is a per-policy array
// whose values are not one per step of the cluster.
//
// A step the model lacks is an error, unless `pricing` allows it: within
// the tolerance of a point, between two points with interpolation, or
// outside the points with clamping. Each step so priced is counted per
// cluster (CLUSTER_ESTIMATE). `inputName` names the saved report in the
// messages ("run.txt", "standard input").
bool apply_power_model(std::vector<SAVED_RUN>& runs, const POWER_TABLE& table, const PRICING& pricing,
                       const std::string& inputName, std::string& error);
// The same for one run, as logs are converted run by run.
bool apply_power_model(SAVED_RUN& run, const POWER_TABLE& table, const PRICING& pricing, const std::string& inputName,
                       std::string& error);
// With interpolation only, or nothing.
bool apply_power_model(std::vector<SAVED_RUN>& runs, const POWER_TABLE& table, bool interpolate,
                       const std::string& inputName, std::string& error);
bool apply_power_model(SAVED_RUN& run, const POWER_TABLE& table, bool interpolate, const std::string& inputName,
                       std::string& error);

// "# power re-estimated from the energy model MODEL; unit: mW" ("# current
// re-estimated from the power profile MODEL; unit: mA" for a current), then
// with a voltage "; at 3.85 V", then per cluster the steps interpolated,
// matched within the tolerance or clamped (each when allowed), and for a
// power profile whether the policy's or cluster's own power was added: the
// line that heads --text and --diff output with a model.
std::string power_model_comment(const POWER_ESTIMATE& estimate);

// The part of that line that names the devfreq devices: "; devfreq devices
// priced into the total: NAME P, ..." and "; devfreq devices unpriced: NAME
// (why), ...", each only when it has a device; empty without any.
inline constexpr std::string_view devicesPricedPart = "; devfreq devices priced into the total: ";
inline constexpr std::string_view devicesUnpricedPart = "; devfreq devices unpriced: ";
std::string devices_note(const POWER_ESTIMATE& estimate);

// The same, without "# ", for the chart's notes and its power axis.
std::string power_model_label(const POWER_ESTIMATE& estimate);

// What to do when a model under /sys/kernel/debug cannot be opened: debugfs
// is not mounted (`mounts` is /proc/self/mounts' text), it is and the kernel
// has no energy model, or it is not readable without root. Empty for other
// paths.
std::string debugfs_advice(const std::string& path, std::string_view mounts);

// A power model to re-estimate every run with (--power-model), if any.
struct POWER {
    const POWER_TABLE* table = nullptr;
    PRICING pricing;

    POWER() = default;
    explicit POWER(const POWER_TABLE* model, bool interpolate = false, bool clamp = false,
                   std::optional<std::int64_t> toleranceKhz = std::nullopt,
                   std::optional<std::string> voltage = std::nullopt)
        : table(model), pricing{interpolate, clamp, toleranceKhz, std::move(voltage)} {}

    // Replaces the run's power figures by the model's estimate; false, with
    // the reason in `error`, when the model does not cover the run.
    bool apply(SAVED_RUN& run, const std::string& inputName, std::string& error) const;
};

}  // namespace tolvarin_report

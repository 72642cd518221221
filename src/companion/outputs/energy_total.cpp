// --prom --energy-total STATE: counters that only grow, for Prometheus'
// rate() and increase(). The export of one run gives the energy of its
// window (power x window); the counters add the windows up, run after run,
// in the state file STATE, which the service keeps in its state folder:
//
//   tolvarin_energy_joules_total    (a model in watts; its currents as
//   tolvarin_charge_coulombs_total   amperes give charge instead)
//   and per cluster tolvarin_cluster_energy_joules_total /
//   tolvarin_cluster_charge_coulombs_total, with tolvarin_energy_windows_total
//   and tolvarin_energy_seconds_total, the windows and seconds added.
//
// A counter must not mix figures of two models, nor carry on across a
// reboot, whose windows it did not see: the state names the boot
// (/proc/sys/kernel/random/boot_id) and the model (its base name and a
// digest of the prices it gave the run's steps, its unit and voltage), and
// when either differs the counters start again from 0 under a new `series`
// label ("BOOT-MODEL", eight hex digits each), which Prometheus keeps apart.
// Only trusted windows with a finite power figure are added, each report
// once (a run exported twice adds nothing the second time). The sums are
// kept as decimal text, exact to the digits the report printed.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

constexpr const char* stateHeading = "tolvarin-report energy total 1";
constexpr const char* bootIdPath = "/proc/sys/kernel/random/boot_id";

// A non-negative decimal number as digits and the number of them after the
// point: 12.5 is {"125", 1}.
struct DECIMAL {
    std::string digits = "0";
    std::size_t scale = 0;
};

// The text of a decimal ("12.50", "3", "0.001") shifted by `shift` places
// (-3: milli to whole), or nothing for text that is not digits with at most
// one point, or that has more than 30 digits.
std::optional<DECIMAL> decimal_of(std::string_view text, int shift) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
    if (whole.empty() || !digits(whole) || !digits(part) || (point != std::string_view::npos && part.empty()) ||
        whole.size() + part.size() > 30) {
        return std::nullopt;
    }
    DECIMAL out{std::string(whole) + std::string(part), part.size()};
    if (shift < 0) {
        out.scale += static_cast<std::size_t>(-shift);
    } else {
        out.digits.append(static_cast<std::size_t>(shift), '0');
    }
    return out;
}

DECIMAL align(DECIMAL value, std::size_t scale) {
    value.digits.append(scale - value.scale, '0');
    value.scale = scale;
    return value;
}

DECIMAL sum(DECIMAL a, DECIMAL b) {
    const std::size_t scale = std::max(a.scale, b.scale);
    a = align(std::move(a), scale);
    b = align(std::move(b), scale);
    std::string out;
    unsigned carry = 0;
    for (std::size_t k = 0; k < a.digits.size() || k < b.digits.size() || carry != 0; ++k) {
        const unsigned x = k < a.digits.size() ? static_cast<unsigned>(a.digits[a.digits.size() - 1 - k] - '0') : 0;
        const unsigned y = k < b.digits.size() ? static_cast<unsigned>(b.digits[b.digits.size() - 1 - k] - '0') : 0;
        out.insert(out.begin(), static_cast<char>('0' + (x + y + carry) % 10));
        carry = (x + y + carry) / 10;
    }
    return {out, scale};
}

DECIMAL product(const DECIMAL& a, const DECIMAL& b) {
    std::vector<unsigned> cells(a.digits.size() + b.digits.size(), 0);
    for (std::size_t i = 0; i < a.digits.size(); ++i) {
        for (std::size_t j = 0; j < b.digits.size(); ++j) {
            cells[i + j + 1] += static_cast<unsigned>(a.digits[i] - '0') * static_cast<unsigned>(b.digits[j] - '0');
        }
    }
    for (std::size_t k = cells.size(); k-- > 1;) {
        cells[k - 1] += cells[k] / 10;
        cells[k] %= 10;
    }
    std::string out;
    for (const unsigned cell : cells) {
        out += static_cast<char>('0' + cell);
    }
    return {out, a.scale + b.scale};
}

// The shortest text: "12.5", "0", "3".
std::string text_of(const DECIMAL& value) {
    std::string digits = value.digits;
    if (digits.size() <= value.scale) {
        digits.insert(0, value.scale + 1 - digits.size(), '0');
    }
    std::string whole = digits.substr(0, digits.size() - value.scale);
    std::string part = digits.substr(digits.size() - value.scale);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    part.erase(part.find_last_not_of('0') + 1);
    return part.empty() ? whole : whole + "." + part;
}

// FNV-1a, 64 bits: enough to tell one model's prices from another's.
std::uint64_t digest(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

// The digest in hex, its first `digits` digits.
std::string hex(std::uint64_t value, std::size_t digits) {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(value));
    return {out, std::min<std::size_t>(digits, 16)};
}

std::string label_value(const std::string& raw) {
    std::string out;
    for (const char c : valid_utf8(raw)) {
        out += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
    }
    return out;
}

// What the state file holds.
struct STATE {
    std::string boot;
    std::string model;
    std::string series;
    std::string last;  // the digest of the last report added
    DECIMAL windows;
    DECIMAL seconds;
    DECIMAL total;
    std::map<std::int64_t, DECIMAL> clusters;  // by policy number
};

// The state as written: one "key value" per line under the heading.
std::string state_text(const STATE& s) {
    std::string out = std::string(stateHeading) + "\nboot " + s.boot + "\nmodel " + s.model + "\nseries " + s.series +
                      "\nlast " + s.last + "\nwindows " + text_of(s.windows) + "\nseconds " + text_of(s.seconds) +
                      "\ntotal " + text_of(s.total) + "\n";
    for (const auto& [policy, value] : s.clusters) {
        out += "cluster " + std::to_string(policy) + " " + text_of(value) + "\n";
    }
    return out;
}

// The state back from its text; nothing when it is not one.
std::optional<STATE> state_of(const std::string& text) {
    STATE s;
    std::size_t at = 0;
    bool headed = false;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!headed) {
            if (line != stateHeading) {
                return std::nullopt;
            }
            headed = true;
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        std::optional<DECIMAL> number;
        if (key == "boot" || key == "model" || key == "series" || key == "last") {
            (key == "boot" ? s.boot : key == "model" ? s.model : key == "series" ? s.series : s.last) = value;
        } else if ((key == "windows" || key == "seconds" || key == "total") && (number = decimal_of(value, 0))) {
            (key == "windows" ? s.windows : key == "seconds" ? s.seconds : s.total) = *number;
        } else if (key == "cluster") {
            const std::size_t gap = value.find(' ');
            const std::string policy = value.substr(0, gap);
            if (gap == std::string::npos || policy.empty() || policy.size() > 9 ||
                policy.find_first_not_of("0123456789") != std::string::npos ||
                !(number = decimal_of(value.substr(gap + 1), 0))) {
                return std::nullopt;
            }
            s.clusters[std::stoll(policy)] = *number;
        } else {
            return std::nullopt;
        }
    }
    return headed && !s.series.empty() ? std::optional<STATE>(s) : std::nullopt;
}

// The model as the counters name it, and what tells it from another: its
// kind, unit, voltage and the prices it gave each step of each cluster.
std::string model_fingerprint(const POWER_ESTIMATE& estimate) {
    std::string text =
        estimate.kind + "\n" + estimate.unit + "\n" + estimate.voltage.value_or("") + "\n" + estimate.modelUnit + "\n";
    for (const CLUSTER_ESTIMATE& cluster : estimate.clusters) {
        text += cluster.domain + ":";
        for (const STEP_PRICE& step : cluster.steps) {
            appendf(text, " %.17g", step.value);
        }
        text += "\n";
    }
    return text;
}

std::string base_name(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') {
        name.pop_back();
    }
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos || name.size() == 1 ? name : name.substr(slash + 1);
}

}  // namespace

bool add_energy_total(const SAVED_RUN& run, const std::string& statePath, std::string& out, std::string& note,
                      std::string& error) {
    if (!run.report || !run.report->powerEstimate) {
        note += "tolvarin-report: --energy-total: the run has no power model's figures; no counter is exported\n";
        return true;
    }
    const REPORT& report = *run.report;
    const POWER_ESTIMATE& estimate = *report.powerEstimate;
    // The figures' unit as a power or a current, and the shift to W or A.
    static const std::map<std::string, std::pair<int, bool>, std::less<>> units = {
        {"W", {0, true}}, {"mW", {-3, true}}, {"uW", {-6, true}}, {"A", {0, false}}, {"mA", {-3, false}}};
    const auto unit = units.find(estimate.unit);
    if (unit == units.end()) {
        note += "tolvarin-report: --energy-total: the model's figures are in " + estimate.unit +
                ", neither a power nor a current; no counter is exported\n";
        return true;
    }
    const bool watts = unit->second.second;

    std::string boot;
    std::string bootError;
    if (read_input(bootIdPath, boot, bootError)) {
        boot.resize(std::min(boot.find('\n'), boot.size()));
    }
    if (boot.empty() || boot.find_first_not_of("0123456789abcdef-") != std::string::npos) {
        note += "tolvarin-report: --energy-total: no boot id (" + std::string(bootIdPath) +
                "); a reboot does not start a new series\n";
        boot = "unknown";
    }
    const std::string model = base_name(estimate.source);
    const std::string series = hex(digest(boot), 8) + "-" + hex(digest(model + "\n" + model_fingerprint(estimate)), 8);

    STATE state;
    std::string text;
    std::string readError;
    if (read_input(statePath, text, readError)) {
        if (std::optional<STATE> kept = state_of(text)) {
            state = *kept;
        } else {
            note += "tolvarin-report: " + statePath + ": not an energy total of tolvarin-report; a new series starts\n";
        }
    } else if (::access(statePath.c_str(), F_OK) == 0) {
        error = readError;
        return false;
    }
    if (state.series != series) {
        state = STATE{};
        state.series = series;
    }
    state.boot = boot;
    state.model = model;

    // The window, and each power figure times it, when the run can be added.
    std::string rendered;
    render_run(run, rendered);
    const std::string reportDigest = hex(digest(rendered), 16);
    const std::optional<std::string> length = run.window_length();
    const std::optional<DECIMAL> seconds = length ? decimal_of(*length, 0) : std::nullopt;
    const auto energy = [&](const FIGURE& power) -> std::optional<DECIMAL> {
        const std::optional<DECIMAL> value = power.finite() ? decimal_of(power.text, unit->second.first) : std::nullopt;
        return value && seconds ? std::optional<DECIMAL>(product(*value, *seconds)) : std::nullopt;
    };
    const std::optional<DECIMAL> total = energy(report.powerTotal);
    if (state.last == reportDigest) {
        note += "tolvarin-report: --energy-total: this report was added before; the counters stay as they were\n";
    } else if (!run.trusted() || run.power_unavailable() || !total) {
        note += "tolvarin-report: --energy-total: the window is not added (" +
                std::string(!run.trusted() ? "not trusted" : "no finite power figure or window length") + ")\n";
    } else {
        state.total = sum(state.total, *total);
        state.windows = sum(state.windows, DECIMAL{"1", 0});
        state.seconds = sum(state.seconds, *seconds);
        for (const CLUSTER& cluster : report.clusters) {
            if (const std::optional<DECIMAL> part = energy(cluster.power)) {
                DECIMAL& kept = state.clusters[cluster.cpus.front().cpu];
                kept = sum(kept, *part);
            }
        }
        state.last = reportDigest;
    }
    if (!write_output(statePath, state_text(state), error)) {
        return false;
    }

    // The counters, each with its labels.
    const std::string chip = run.chip();
    const std::string common = (chip.empty() ? std::string() : "chip=\"" + label_value(chip) + "\",") + "model=\"" +
                               label_value(model) + "\",series=\"" + series + "\"";
    const auto family = [&](const char* name, const char* help, const std::string& samples) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + samples;
    };
    const char* totalName = watts ? "tolvarin_energy_joules_total" : "tolvarin_charge_coulombs_total";
    const char* clusterName = watts ? "tolvarin_cluster_energy_joules_total" : "tolvarin_cluster_charge_coulombs_total";
    family(totalName,
           watts ? "Energy of all clusters by the power model, added up over the trusted windows of the series"
                 : "Charge of all clusters by the power model's currents, added up over the trusted windows of the "
                   "series",
           std::string(totalName) + "{" + common + "} " + text_of(state.total) + "\n");
    std::string samples;
    for (const auto& [policy, value] : state.clusters) {
        samples += std::string(clusterName) + "{cluster=\"" + std::to_string(policy) + "\"," + common + "} " +
                   text_of(value) + "\n";
    }
    if (!samples.empty()) {
        family(clusterName,
               watts ? "Energy of the cluster by the power model, added up over the trusted windows of the series"
                     : "Charge of the cluster by the power model's currents, added up over the trusted windows of the "
                       "series",
               samples);
    }
    family("tolvarin_energy_windows_total", "Windows added to the energy counters of the series",
           "tolvarin_energy_windows_total{" + common + "} " + text_of(state.windows) + "\n");
    family("tolvarin_energy_seconds_total", "Seconds of the windows added to the energy counters of the series",
           "tolvarin_energy_seconds_total{" + common + "} " + text_of(state.seconds) + "\n");
    return true;
}

}  // namespace tolvarin_report

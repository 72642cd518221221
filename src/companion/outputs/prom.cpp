// --prom: one run in the Prometheus text exposition format, version 0.0.4,
// as node_exporter's textfile collector reads it. Every figure is a gauge;
// the report's percentages become ratios, its kHz hertz, each by moving the
// decimal point of the printed text, so no digit is invented or lost.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "companion/outputs/outputs.h"
#include "companion/outputs/section_outputs.h"
#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

// A decimal number (as shifted() gives it) times a whole number, exactly.
std::string times(std::string_view text, std::int64_t factor) {
    const bool negative = (!text.empty() && text.front() == '-') != (factor < 0);
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    const std::uint64_t n = factor < 0 ? 0 - static_cast<std::uint64_t>(factor) : static_cast<std::uint64_t>(factor);
    const std::size_t dot = text.find('.');
    std::string digits(text.substr(0, dot));
    const std::size_t decimals = dot == std::string_view::npos ? 0 : text.size() - dot - 1;
    if (dot != std::string_view::npos) {
        digits += text.substr(dot + 1);
    }
    // Long multiplication, one decimal digit of the factor at a time, so
    // that no partial product can overflow.
    std::string product(digits.size() + 20, '0');
    std::uint64_t rest = n;
    for (std::size_t place = 0; rest != 0; ++place, rest /= 10) {
        const auto digit = static_cast<unsigned>(rest % 10);
        unsigned carry = 0;
        for (std::size_t k = 0; k < digits.size() || carry != 0; ++k) {
            const std::size_t at = product.size() - 1 - place - k;
            const unsigned d = k < digits.size() ? static_cast<unsigned>(digits[digits.size() - 1 - k] - '0') : 0;
            const unsigned sum = static_cast<unsigned>(product[at] - '0') + d * digit + carry;
            product[at] = static_cast<char>('0' + sum % 10);
            carry = sum / 10;
        }
    }
    const std::string plain =
        product.substr(0, product.size() - decimals) + "." + product.substr(product.size() - decimals);
    return shifted((negative ? "-" : "") + plain, 0);
}

// The name of a warning or failure message, for its kind label.
const char* warning_kind(MESSAGE_KIND kind) {
    switch (kind) {
    case MESSAGE_KIND::noDeviceId:
        return "no_device_id";
    case MESSAGE_KIND::projectNotFound:
        return "project_not_found";
    case MESSAGE_KIND::cpuCap:
        return "cpu_cap";
    case MESSAGE_KIND::noTimeInState:
        return "no_time_in_state";
    case MESSAGE_KIND::cpuInfoMissing:
        return "cpu_info_missing";
    case MESSAGE_KIND::noIdleInfo:
        return "no_idle_info";
    case MESSAGE_KIND::idleInfoMissing:
        return "idle_info_missing";
    case MESSAGE_KIND::testFail:
        return "test_fail";
    case MESSAGE_KIND::noPolicy:
        return "no_cpufreq_policy";
    case MESSAGE_KIND::cpuOffline:
        return "cpu_went_offline";
    case MESSAGE_KIND::cpuCameOnline:
        return "cpu_came_online";
    case MESSAGE_KIND::cpuOfflinePart:
        return "cpu_offline_for_part";
    case MESSAGE_KIND::noCpuOnline:
        return "no_cpu_online";
    case MESSAGE_KIND::ticksBack:
        return "cpu_ticks_went_back";
    case MESSAGE_KIND::residencyBack:
        return "policy_residency_went_back";
    case MESSAGE_KIND::writeError:
        return "write_error";
    case MESSAGE_KIND::identificationSkipped:
        return "identification_skipped";
    case MESSAGE_KIND::identificationFailed:
        return "identification_failed";
    case MESSAGE_KIND::identificationNotRun:
        return "identification_not_run";
    case MESSAGE_KIND::cutShort:
        return "cut_short";
    default:
        return "other";
    }
}

// How a power figure is named and scaled: a model's milliwatts become
// watts, its milliamperes amperes; the built-in coefficients and a model's
// abstract scale have no unit.
struct POWER_UNIT {
    const char* cluster = "tolvarin_cluster_power";
    const char* total = "tolvarin_power";
    int shift = 0;
    bool watts = false;
};

POWER_UNIT power_unit(const std::optional<POWER_ESTIMATE>& estimate) {
    POWER_UNIT unit;
    if (!estimate) {
        return unit;
    }
    static const std::map<std::string, std::pair<int, bool>, std::less<>> scales = {
        {"W", {0, true}}, {"mW", {-3, true}}, {"uW", {-6, true}}, {"A", {0, false}}, {"mA", {-3, false}}};
    const auto found = scales.find(estimate->unit);
    if (found == scales.end()) {
        return unit;
    }
    unit.shift = found->second.first;
    unit.watts = found->second.second;
    unit.cluster = unit.watts ? "tolvarin_cluster_power_watts" : "tolvarin_cluster_power_amperes";
    unit.total = unit.watts ? "tolvarin_power_watts" : "tolvarin_power_amperes";
    return unit;
}

constexpr const char* powerHelp =
    "Power estimate: the built-in per-chip coefficients (no unit), or the power model named by the model label";
constexpr const char* partialHelp =
    "1 when the power figure is partial: the chip's built-in table has no coefficient for some steps, which add 0 "
    "to it; else 0";

}  // namespace

void for_each_warning(const SAVED_RUN& run, const std::function<void(const MESSAGE&)>& each) {
    for (const std::vector<MESSAGE>* list : {&run.messages, &run.trailing}) {
        for (const MESSAGE& m : *list) {
            // The window's own lines (testing Ns, testing command:, measured)
            // describe it, and the notes of a parked policy describe the
            // machine; none is a warning.
            // Nor are the steps without a power coefficient: every output
            // marks them from the report itself (power partial), whether or
            // not the log kept standard error.
            if (m.stage != STAGE::commandLine && m.kind != MESSAGE_KIND::chip && m.kind != MESSAGE_KIND::window &&
                m.kind != MESSAGE_KIND::commandWindow && m.kind != MESSAGE_KIND::measured &&
                m.kind != MESSAGE_KIND::policyInactiveStart && m.kind != MESSAGE_KIND::policyInactiveEnd &&
                m.kind != MESSAGE_KIND::policyInactiveBoth && m.kind != MESSAGE_KIND::unpricedSteps) {
                each(m);
            }
        }
    }
}

std::string render_prom(const SAVED_RUN& run) {
    EXPOSITION e;
    const std::string chip = run.chip();
    // Every sample carries the chip, when the tool recognised one.
    const auto with_chip = [&](LABELS labels) {
        if (!chip.empty()) {
            labels.emplace_back("chip", chip);
        }
        return labels;
    };
    // The window's length as the report gives it: N of "testing Ns", or the
    // "S.mmm" that -e measured or a series' window was cut short after.
    const std::optional<std::string> length = run.window_length();
    if (length) {
        e.add("tolvarin_run_window_seconds",
              "Length of the measured window (testing Ns, what -e measured, or where a series' window was cut short)",
              with_chip({}), shifted(*length, 0));
    }
    // The report prints no clock time, so the window's end is not exported.
    e.add("tolvarin_run_trusted",
          "1 when the run has a report and nothing in it made the tool exit 1 (a failed snapshot, a counter warning, "
          "Test fail!), else 0",
          with_chip({}), run.trusted() ? "1" : "0");

    e.add("tolvarin_run_busy_time_measured",
          "1 when the window measured busy time, 0 when every busy figure of every online CPU is not a number",
          with_chip({}), run.report && !run.report->clusters.empty() && !run.no_busy_time() ? "1" : "0");
    if (run.report) {
        e.add("tolvarin_run_power_available",
              "1 when the power figures rest on the chip's coefficients or a power model, else 0 (and none is given)",
              with_chip({}), run.power_unavailable() ? "0" : "1");
    }

    // Each warning once per kind and what it names, with the number of times
    // the run printed it (both snapshots can print the same one).
    std::vector<std::pair<LABELS, std::size_t>> warnings;
    const auto count = [&](const LABELS& labels) {
        const auto found = std::find_if(warnings.begin(), warnings.end(),
                                        [&](const std::pair<LABELS, std::size_t>& w) { return w.first == labels; });
        if (found != warnings.end()) {
            ++found->second;
        } else {
            warnings.emplace_back(labels, 1);
        }
    };
    for_each_warning(run, [&](const MESSAGE& m) {
        LABELS labels{{"kind", warning_kind(m.kind)}};
        if (m.kind == MESSAGE_KIND::cpuOffline || m.kind == MESSAGE_KIND::cpuCameOnline ||
            m.kind == MESSAGE_KIND::cpuOfflinePart || m.kind == MESSAGE_KIND::ticksBack) {
            labels.emplace_back("cpu", m.argument);
        } else if (m.kind == MESSAGE_KIND::residencyBack) {
            labels.emplace_back("cluster", m.argument);
        } else if (m.kind == MESSAGE_KIND::cpuCap) {
            labels.emplace_back("cpus", m.argument);
        }
        count(with_chip(labels));
    });
    if (run.report) {
        // A section's warning, as its section describes it.
        for_each_section_warning(*run.report, [&](const MESSAGE& m) {
            const SECTION_KIND* section = warning_section(m);
            if (section == nullptr || section->warningFields == nullptr) {
                return;
            }
            const WARNING_FIELDS fields = section->warningFields(m);
            LABELS labels{{"kind", fields.kind}};
            for (const auto& [label, value] : {std::pair{"cpu", &fields.cpu}, std::pair{"state", &fields.state},
                                               std::pair{"policy", &fields.policy}}) {
                if (*value) {
                    labels.emplace_back(label, **value);
                }
            }
            count(with_chip(labels));
        });
    }
    for (const auto& [labels, times] : warnings) {
        e.add("tolvarin_run_warning", "A warning or failure message the run printed, by kind: how many times", labels,
              std::to_string(times));
    }
    if (!run.report) {
        return e.text();
    }
    const REPORT& report = *run.report;
    const POWER_UNIT unit = power_unit(report.powerEstimate);
    const auto with_model = [&](LABELS labels) {
        labels = with_chip(std::move(labels));
        if (report.powerEstimate) {
            labels.emplace_back("model", report.powerEstimate->source);
        }
        return labels;
    };
    if (report.powerEstimate) {
        // "current" for a model's currents; with --voltage, the voltage
        // that turned them into power.
        LABELS info{{"kind", report.powerEstimate->kind},
                    {"unit", report.powerEstimate->unit},
                    {"quantity", quantity(*report.powerEstimate)}};
        if (report.powerEstimate->voltage) {
            info.emplace_back("voltage_volts", *report.powerEstimate->voltage);
        }
        e.add("tolvarin_power_model_info",
              "The power model that re-estimated the power figures: its kind, unit, quantity and voltage",
              with_model(std::move(info)), "1");
    }
    // Energy is power times the window, for a model in watts. The window is
    // taken in whole milliseconds (it is printed with at most three
    // decimals), so the product stays exact: power x ms / 1000.
    const std::optional<std::int64_t> us = length ? window_length_us(*length) : std::nullopt;
    const bool energyKnown = unit.watts && us;
    const std::int64_t windowMs = us.value_or(0) / 1000;
    const auto energy = [&](const FIGURE& power) {
        return shifted(times(shifted(power.text, unit.shift), windowMs), -3);
    };
    // The tool's figures without a chip's coefficients are no estimate at all.
    const bool powerAvailable = !run.power_unavailable();

    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        const CLUSTER& cluster = report.clusters[c];
        const std::string policy = std::to_string(cluster.cpus.front().cpu);
        for (std::size_t m = 0; m < cluster.steps.size() && m < cluster.residency.size(); ++m) {
            if (cluster.residency[m].finite()) {
                e.add("tolvarin_cluster_residency_ratio", "Share of the window the cluster spent at a frequency step",
                      with_chip({{"cluster", policy}, {"step_hertz", std::to_string(cluster.steps[m].khz * 1000)}}),
                      shifted(cluster.residency[m].text, -2));
            }
        }
        if (cluster.sumKhz.finite()) {
            e.add("tolvarin_cluster_frequency_sum_hertz",
                  "Average frequency of the busy time, summed over the cluster's online CPUs",
                  with_chip({{"cluster", policy}}), shifted(cluster.sumKhz.text, 3));
        }
        if (powerAvailable && cluster.power.finite()) {
            e.add(unit.cluster, powerHelp, with_model({{"cluster", policy}}), shifted(cluster.power.text, unit.shift));
            if (energyKnown) {
                e.add("tolvarin_cluster_energy_joules", "Energy of the cluster over the window, by the power model",
                      with_model({{"cluster", policy}}), energy(cluster.power));
            }
        }
        // Beside each power figure exported: whether it is partial.
        if (powerAvailable && cluster.power.finite()) {
            const std::optional<FIGURE> unpriced = run.unpriced_busy_share(c);
            e.add("tolvarin_cluster_power_partial", partialHelp, with_model({{"cluster", policy}}),
                  unpriced ? "1" : "0");
            if (unpriced && unpriced->finite()) {
                e.add("tolvarin_cluster_unpriced_busy_ratio",
                      "Share of the cluster's busy time at steps the chip's table has no power coefficient for",
                      with_chip({{"cluster", policy}}), shifted(unpriced->text, -2));
            }
        }
        for (const CPU_ROW& row : cluster.cpus) {
            const LABELS cpu = {{"cluster", policy}, {"cpu", std::to_string(row.cpu)}};
            e.add("tolvarin_cpu_online", "1 when the CPU was online when the window started, 0 when unplugged",
                  with_chip(cpu), row.online ? "1" : "0");
            if (!row.online) {
                continue;
            }
            if (row.busy.finite()) {
                e.add("tolvarin_cpu_busy_ratio", "Share of the window the CPU was busy", with_chip(cpu),
                      shifted(row.busy.text, -2));
            }
            if (row.idle.finite()) {
                e.add("tolvarin_cpu_idle_ratio", "Share of the window the CPU was idle", with_chip(cpu),
                      shifted(row.idle.text, -2));
            }
            for (std::size_t m = 0; m < cluster.steps.size() && m < row.busyAtStep.size(); ++m) {
                if (row.busyAtStep[m].finite()) {
                    LABELS step = cpu;
                    step.emplace_back("step_hertz", std::to_string(cluster.steps[m].khz * 1000));
                    e.add("tolvarin_cpu_step_busy_ratio",
                          "Share of the window the CPU was busy at a frequency step (residency share times busy share)",
                          with_chip(step), shifted(row.busyAtStep[m].text, -2));
                }
            }
        }
    }
    if (report.sumTotalKhz.finite()) {
        e.add("tolvarin_frequency_sum_hertz", "The summed average busy frequencies of all clusters, added up",
              with_chip({}), shifted(report.sumTotalKhz.text, 3));
    }
    if (powerAvailable && report.powerTotal.finite()) {
        e.add(unit.total, powerHelp, with_model({}), shifted(report.powerTotal.text, unit.shift));
        if (energyKnown) {
            e.add("tolvarin_energy_joules", "Energy of all clusters over the window, by the power model",
                  with_model({}), energy(report.powerTotal));
        }
    }
    if (powerAvailable && report.powerTotal.finite()) {
        e.add("tolvarin_power_partial", partialHelp, with_model({}), run.power_partial() ? "1" : "0");
    }
    // The sections after the report, in the printed order.
    PROM_METRICS metrics(e, with_chip);
    for (const std::shared_ptr<const SECTION>& section : report.sections) {
        section->metrics(metrics);
    }
    return e.text();
}

bool prom_of_log(const LOG_FILE& log, std::string& out, std::string& error, const PROM_MORE& more) {
    std::optional<SAVED_RUN> kept;
    std::size_t count = 0;
    if (!read_runs(log, kept, count, error, {}, UNPICKED::last)) {
        return false;
    }
    if (!kept->report && log.run == 0) {
        error = log.name + ":" + std::to_string(log.log_line(kept->messages.back().line)) +
                ": the last run ended at the command line and printed no report";
        return false;
    }
    if (!has_report(log, *kept, error)) {
        return false;
    }
    out = render_prom(*kept);
    return !more || more(*kept, out, error);
}

}  // namespace tolvarin_report

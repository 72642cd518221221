// --idle in the JSON, the CSV, the Prometheus export and the trace's CPU
// tracks.
#include "companion/outputs/section_outputs.h"
#include "companion/sections/idle/idle.h"

namespace tolvarin_report {

namespace {

// The kernel's cpu_idle state that says the CPU left idle: (u32)-1.
constexpr std::int64_t idleExit = 4294967295;

constexpr const char* cpuKinds[] = {"states", "unplugged", "no_states", "warned"};

const char* warning_flag(const MESSAGE& m) {
    switch (m.kind) {
    case MESSAGE_KIND::idleWentOffline:
        return "went_offline";
    case MESSAGE_KIND::idleCameOnline:
        return "came_online";
    case MESSAGE_KIND::idleStatesChanged:
        return "states_changed";
    default:
        return "";
    }
}

std::string csv_governor(const std::string& governor) { return governor == "-" ? std::string() : csv_text(governor); }

}  // namespace

// Every figure of the section; "-" and figures that are not finite are null.
std::string IDLE_SECTION::json() const {
    if (!driverPresent) {
        return R"({"driver": null, "governor": null, "window_seconds": null, "cpus": []})";
    }
    std::string out = R"({"driver": )" + json_string(driver) +
                      ", \"governor\": " + (governor == "-" ? std::string("null") : json_string(governor)) +
                      ", \"window_seconds\": " + window.text + ", \"cpus\": [";
    for (std::size_t c = 0; c < cpus.size(); ++c) {
        const IDLE_CPU& cpu = cpus[c];
        out += (c == 0 ? "\n" : ",\n") + std::string(R"(      {"cpu": )") + std::to_string(cpu.cpu) + R"(, "kind": ")" +
               cpuKinds[static_cast<int>(cpu.kind)] + "\"";
        // Each CPU has every key: the warning that stands in place of the
        // states, the states and their sum, null where they do not apply.
        out += ", \"warning\": " +
               (cpu.kind == IDLE_CPU_KIND::warned ? json_warning_object(idleKind.warningFields(*cpu.warning)) : "null");
        if (cpu.kind != IDLE_CPU_KIND::states) {
            out += R"(, "states": null, "sum_percent": null, "stat_idle_percent": null)";
        } else {
            out += ", \"states\": [";
            for (std::size_t k = 0; k < cpu.states.size(); ++k) {
                const IDLE_STATE_SHARE& state = cpu.states[k];
                out += (k == 0 ? "" : ", ") + std::string(R"({"state": )") + std::to_string(k) +
                       ", \"name\": " + json_string(state.name) +
                       ", \"time_percent\": " + json_optional(state.timePercent) +
                       ", \"entries_per_second\": " + json_optional(state.entriesPerSecond) +
                       ", \"too_deep_percent\": " + json_optional(state.tooDeepPercent) +
                       ", \"too_shallow_percent\": " + json_optional(state.tooShallowPercent) +
                       ", \"counters_went_back\": " + (state.countersBack ? "true" : "false") + "}";
            }
            out += "], \"sum_percent\": " + json_figure(cpu.sumPercent) +
                   ", \"stat_idle_percent\": " + json_figure(cpu.statIdlePercent);
        }
        out += "}";
    }
    return out + (cpus.empty() ? "]}" : "\n    ]}");
}

void IDLE_SECTION::csv_rows(const REPORT& report, CSV_ROWS& rows) const {
    if (!driverPresent) {
        CSV_ROW row = rows.row();
        row["row_kind"] = "idle_none";
        rows.add(row);
    }
    for (const IDLE_CPU& cpu : cpus) {
        CSV_ROW heading = rows.row();
        heading["cluster"] = cluster_cell(report, cpu.cpu);
        heading["cpu"] = std::to_string(cpu.cpu);
        heading["idle_window_s"] = window.text;
        heading["idle_driver"] = csv_text(driver);
        heading["idle_governor"] = csv_governor(governor);
        heading["idle_cpu_kind"] = cpuKinds[static_cast<int>(cpu.kind)];
        for (std::size_t k = 0; k < cpu.states.size(); ++k) {
            const IDLE_STATE_SHARE& state = cpu.states[k];
            CSV_ROW row = heading;
            row["row_kind"] = "idle_state";
            row["idle_state"] = std::to_string(k);
            row["idle_state_name"] = csv_text(state.name);
            row["idle_time_pct"] = csv_optional(state.timePercent);
            row["idle_entries_per_s"] = csv_optional(state.entriesPerSecond);
            row["idle_too_deep_pct"] = csv_optional(state.tooDeepPercent);
            row["idle_too_shallow_pct"] = csv_optional(state.tooShallowPercent);
            row["idle_flag"] = state.countersBack ? "counters_went_back" : "";
            rows.add(row);
        }
        CSV_ROW row = heading;
        const bool states = cpu.kind == IDLE_CPU_KIND::states;
        row["row_kind"] = "idle_cpu";
        row["idle_sum_pct"] = states ? csv_figure(cpu.sumPercent) : "";
        row["idle_stat_idle_pct"] = states ? csv_figure(cpu.statIdlePercent) : "";
        row["idle_flag"] = cpu.warning ? warning_flag(*cpu.warning) : "";
        rows.add(row);
    }
}

// Per CPU and idle state its share of the window, its entries per second
// and the shares of its entries too deep and too shallow; the driver and
// governor; figures printed "-" or not finite are left out.
void IDLE_SECTION::metrics(PROM_METRICS& metrics) const {
    metrics.add("tolvarin_idle_driver_present", "1 when the kernel has a cpuidle driver (--idle), else 0", {},
                driverPresent ? "1" : "0");
    if (!driverPresent) {
        return;
    }
    LABELS info{{"driver", driver}};
    if (governor != "-") {
        info.emplace_back("governor", governor);
    }
    metrics.add("tolvarin_idle_driver_info", "The cpuidle driver and governor", std::move(info), "1");
    metrics.add("tolvarin_idle_window_seconds", "Length of the window of the idle states (--idle)", {},
                shifted(window.text, 0));
    const auto figure = [&](const char* name, const char* help, const LABELS& labels,
                            const std::optional<FIGURE>& value, int shift) {
        if (value && value->finite()) {
            metrics.add(name, help, labels, shifted(value->text, shift));
        }
    };
    for (const IDLE_CPU& cpu : cpus) {
        const std::string number = std::to_string(cpu.cpu);
        for (const IDLE_STATE_SHARE& state : cpu.states) {
            const LABELS labels = {{"cpu", number}, {"state", state.name}};
            figure("tolvarin_cpu_idle_state_ratio", "Share of the window the CPU spent in an idle state", labels,
                   state.timePercent, -2);
            figure("tolvarin_cpu_idle_state_entries_per_second", "Entries into an idle state per second of the window",
                   labels, state.entriesPerSecond, 0);
            figure("tolvarin_cpu_idle_state_too_deep_ratio",
                   "Share of the entries into an idle state that were too deep for the time spent idle", labels,
                   state.tooDeepPercent, -2);
            figure("tolvarin_cpu_idle_state_too_shallow_ratio",
                   "Share of the entries into an idle state that were too shallow for the time spent idle", labels,
                   state.tooShallowPercent, -2);
        }
        if (cpu.kind == IDLE_CPU_KIND::states) {
            figure("tolvarin_cpu_idle_states_sum_ratio", "Share of the window the CPU spent in any idle state",
                   {{"cpu", number}}, cpu.sumPercent, -2);
        }
    }
}

// Per CPU with states, a cpu_idle track: each state by its index in the
// CPU's list, as the kernel numbers them, for its share of the window; the
// time in no state is time out of idle.
void IDLE_SECTION::trace_tracks(TRACE_TRACKS& tracks) const {
    for (const IDLE_CPU& cpu : cpus) {
        if (cpu.kind != IDLE_CPU_KIND::states) {
            continue;
        }
        TRACE_TRACKS::SHARES states;
        for (std::size_t k = 0; k < cpu.states.size(); ++k) {
            if (cpu.states[k].timePercent) {
                if (const std::optional<std::int64_t> share = share_hundredths(*cpu.states[k].timePercent)) {
                    states.emplace_back(static_cast<std::int64_t>(k), *share);
                }
            }
        }
        tracks.lay_out("cpu_idle", cpu.cpu, states, idleExit, false);
    }
}

}  // namespace tolvarin_report

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"

namespace tolvarin_report {

std::string non_finite_name(double value) {
    if (std::isnan(value)) {
        return "nan";  // glibc prints "-nan" for a NaN with its sign bit set; the sign means nothing
    }
    return value > 0 ? "inf" : "-inf";
}

namespace {

// Bytes that are not UTF-8 (a program name in the usage text can hold any)
// become U+FFFD, so the document is always valid JSON.
std::string json_string(const std::string& raw) {
    const std::string text = valid_utf8(raw);
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string json_figures(const std::vector<FIGURE>& figures) {
    std::string out = "[";
    for (std::size_t i = 0; i < figures.size(); ++i) {
        out += (i != 0U ? ", " : "") + json_figure(figures[i]);
    }
    return out + "]";
}

// The figures of one JSON object that are not finite numbers: JSON has no
// NaN or infinity, so they are written as null, and this names what each
// was, under the same key, so that arithmetic in jq never meets a string and
// no null is mistaken for a missing CPU.
class NON_FINITE {
public:
    void scalar(const char* key, const FIGURE& figure) {
        if (!figure.finite()) {
            add(key, json_string(non_finite_name(figure.value)));
        }
    }
    // An array's names stand in a list as long as the array, null where the
    // figure is finite.
    void array(const char* key, const std::vector<FIGURE>& figures) {
        if (std::all_of(figures.begin(), figures.end(), [](const FIGURE& f) { return f.finite(); })) {
            return;
        }
        std::string list = "[";
        for (std::size_t i = 0; i < figures.size(); ++i) {
            list += (i != 0U ? ", " : "") +
                    (figures[i].finite() ? std::string("null") : json_string(non_finite_name(figures[i].value)));
        }
        add(key, list + "]");
    }
    // `, "non_finite": {...}` when any figure was not finite, else nothing.
    std::string field(const char* separator = ", ") const {
        return fields_.empty() ? std::string() : separator + std::string("\"non_finite\": {") + fields_ + "}";
    }

private:
    void add(const char* key, const std::string& value) {
        fields_ += (fields_.empty() ? "\"" : ", \"") + std::string(key) + "\": " + value;
    }
    std::string fields_;
};

// The flags of a CPU row, as JSON strings and as one CSV cell. A CPU online
// in both snapshots cannot also have gone offline, so a row has one flag at
// most; both are listed should a hand-made log name both.
std::vector<const char*> row_flags(const CPU_ROW& row) {
    std::vector<const char*> flags;
    if (row.wentOffline) {
        flags.push_back("went_offline");
    }
    if (row.cameOnline) {
        flags.push_back("came_online");
    }
    if (row.offlineForPart) {
        flags.push_back("offline_for_part");
    }
    if (row.ticksWentBack) {
        flags.push_back("ticks_went_back");
    }
    return flags;
}

std::string json_flags(const CPU_ROW& row) {
    std::string out = "[";
    for (const char* flag : row_flags(row)) {
        out += (out.size() > 1 ? ", \"" : "\"") + std::string(flag) + "\"";
    }
    return out + "]";
}

// A warning of the run as a JSON object, or empty for other messages.
std::string json_warning(const MESSAGE& m) {
    switch (m.kind) {
    case MESSAGE_KIND::cpuCap:
        return R"({"kind": "cpu_cap", "cpus": )" + m.argument + "}";
    case MESSAGE_KIND::noIdleInfo:
        return R"({"kind": "no_idle_info"})";
    case MESSAGE_KIND::noPolicy:
        return R"({"kind": "no_cpufreq_policy"})";
    case MESSAGE_KIND::cpuOffline:
        return R"({"kind": "cpu_went_offline", "cpu": )" + m.argument + "}";
    case MESSAGE_KIND::cpuCameOnline:
        return R"({"kind": "cpu_came_online", "cpu": )" + m.argument + "}";
    case MESSAGE_KIND::cpuOfflinePart:
        return R"({"kind": "cpu_offline_for_part", "cpu": )" + m.argument + "}";
    case MESSAGE_KIND::noCpuOnline:
        return R"({"kind": "no_cpu_online"})";
    case MESSAGE_KIND::ticksBack:
        return R"({"kind": "cpu_ticks_went_back", "cpu": )" + m.argument + "}";
    case MESSAGE_KIND::residencyBack:
        return R"({"kind": "policy_residency_went_back", "policy": )" + m.argument + "}";
    case MESSAGE_KIND::idleWentOffline:
        return R"({"kind": "idle_cpu_went_offline", "cpu": )" + m.argument + "}";
    case MESSAGE_KIND::idleCameOnline:
        return R"({"kind": "idle_cpu_came_online", "cpu": )" + m.argument + "}";
    case MESSAGE_KIND::idleStatesChanged:
        return R"({"kind": "idle_states_changed", "cpu": )" + m.argument + "}";
    case MESSAGE_KIND::idleCountersBack: {
        // "N stateK"
        const std::size_t space = m.argument.find(" state");
        return R"({"kind": "idle_counters_went_back", "cpu": )" + m.argument.substr(0, space) +
               ", \"state\": " + m.argument.substr(space + 6) + "}";
    }
    case MESSAGE_KIND::transitionsBack:
        return R"({"kind": "policy_transitions_went_back", "policy": )" + m.argument + "}";
    default:
        return {};
    }
}

// The power figure, or null when the run's power figures are unavailable
// (the run's "power_unavailable" says why).
std::string json_power(const FIGURE& power, bool available) { return available ? json_figure(power) : "null"; }

// A model's value as short as reads back the same double.
std::string model_value(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

// The key of the power figures: "current" for a model's currents.
std::string power_key(const POWER_ESTIMATE* estimate) {
    return estimate != nullptr ? quantity(*estimate) : std::string("power");
}

// The energy over the window of a figure, or null when it is unknown.
std::string json_energy(const POWER_ESTIMATE& estimate, const FIGURE& figure, bool available) {
    const std::optional<FIGURE> energy = window_energy(estimate, figure);
    return available && energy ? json_figure(*energy) : "null";
}

void json_cluster(std::string& out, const CLUSTER& cluster, std::size_t index, bool last, const POWER_ESTIMATE* model,
                  bool powerAvailable) {
    const CLUSTER_ESTIMATE* estimate = model != nullptr ? &model->clusters[index] : nullptr;
    const std::string powerKey = power_key(model);
    out += "      {\n";
    out += "        \"cluster\": " + std::to_string(index) + ",\n";
    out += "        \"first_cpu\": " + std::to_string(cluster.cpus.front().cpu) + ",\n";
    out += "        \"steps_khz\": [";
    for (std::size_t i = 0; i < cluster.steps.size(); ++i) {
        out += (i != 0U ? ", " : "") + std::to_string(cluster.steps[i].khz);
    }
    out += "],\n";
    out += "        \"cpus\": [\n";
    for (std::size_t i = 0; i < cluster.cpus.size(); ++i) {
        const CPU_ROW& row = cluster.cpus[i];
        out += "          {\"cpu\": " + std::to_string(row.cpu);
        NON_FINITE nonFinite;
        if (row.online) {
            out += R"(, "state": "online", "busy_share_pct": )" + json_figures(row.busyAtStep) +
                   ", \"busy_pct\": " + json_figure(row.busy) + ", \"idle_pct\": " + json_figure(row.idle);
            nonFinite.array("busy_share_pct", row.busyAtStep);
            nonFinite.scalar("busy_pct", row.busy);
            nonFinite.scalar("idle_pct", row.idle);
        } else {
            out += R"(, "state": "unplugged", "busy_share_pct": null, "busy_pct": null, "idle_pct": null)";
        }
        out += ", \"flags\": " + json_flags(row) + nonFinite.field() + "}";
        out += i + 1 < cluster.cpus.size() ? ",\n" : "\n";
    }
    out += "        ],\n";
    out += "        \"residency_pct\": " + json_figures(cluster.residency) + ",\n";
    out += "        \"sum_khz\": " + json_figure(cluster.sumKhz) + ",\n";
    out += "        \"" + powerKey + "\": " + json_power(cluster.power, powerAvailable) + ",\n";
    if (estimate != nullptr) {
        // A model read back from a saved --text output names no domain.
        out += "        \"power_domain\": " +
               (estimate->domain.empty() ? std::string("null") : json_string(estimate->domain)) +
               ",\n        \"interpolated_steps\": " + std::to_string(estimate->interpolatedSteps) + ",\n";
        out += "        \"energy\": " + json_energy(*model, cluster.power, powerAvailable) + ",\n";
        // Per step the model's value used, in its unit, and how it was had;
        // null when read back from a saved --text output.
        std::string priced = estimate->steps.empty() ? "null" : "[";
        for (std::size_t m = 0; m < estimate->steps.size() && m < cluster.steps.size(); ++m) {
            priced += (m != 0U ? ", " : "") + std::string(R"({"khz": )") + std::to_string(cluster.steps[m].khz) +
                      ", \"model_value\": " + model_value(estimate->steps[m].value) +
                      ", \"how\": " + json_string(estimate->steps[m].how) + "}";
        }
        out += "        \"model_steps\": " + priced + (estimate->steps.empty() ? ",\n" : "],\n");
    }
    out += std::string("        \"residency_went_back\": ") + (cluster.residencyWentBack ? "true" : "false");
    NON_FINITE nonFinite;
    nonFinite.array("residency_pct", cluster.residency);
    nonFinite.scalar("sum_khz", cluster.sumKhz);
    if (powerAvailable) {
        nonFinite.scalar(powerKey.c_str(), cluster.power);
    }
    out += nonFinite.field(",\n        ") + "\n";
    out += last ? "      }\n" : "      },\n";
}

std::string json_optional(const std::optional<FIGURE>& figure) { return figure ? json_figure(*figure) : "null"; }

std::string json_khz(const std::optional<std::int64_t>& khz) { return khz ? std::to_string(*khz) : "null"; }

std::string json_khz_list(const std::vector<std::int64_t>& steps) {
    std::string out = "[";
    for (std::size_t k = 0; k < steps.size(); ++k) {
        out += (k == 0 ? "" : ", ") + std::to_string(steps[k]);
    }
    return out + "]";
}

// --idle: every figure of the section; "-" and figures that are not finite
// are null.
void json_idle(std::string& out, const IDLE_SECTION& idle) {
    if (!idle.driverPresent) {
        out += R"(    "idle": {"driver": null, "governor": null, "window_seconds": null, "cpus": []},)"
               "\n";
        return;
    }
    out += R"(    "idle": {"driver": )" + json_string(idle.driver) +
           ", \"governor\": " + (idle.governor == "-" ? std::string("null") : json_string(idle.governor)) +
           ", \"window_seconds\": " + idle.window.text + ", \"cpus\": [";
    for (std::size_t c = 0; c < idle.cpus.size(); ++c) {
        const IDLE_CPU& cpu = idle.cpus[c];
        static constexpr const char* kinds[] = {"states", "unplugged", "no_states", "warned"};
        out += (c == 0 ? "\n" : ",\n") + std::string(R"(      {"cpu": )") + std::to_string(cpu.cpu) + R"(, "kind": ")" +
               kinds[static_cast<int>(cpu.kind)] + "\"";
        if (cpu.kind == IDLE_CPU_KIND::warned) {
            out += ", \"warning\": " + json_warning(*cpu.warning);
        }
        if (cpu.kind == IDLE_CPU_KIND::states) {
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
    out += idle.cpus.empty() ? "]},\n" : "\n    ]},\n";
}

// --limits: per policy the limits at both ends in kHz, the governors, the
// transitions, the caps and the steps out of reach.
void json_limits(std::string& out, const LIMITS_SECTION& limits) {
    out += R"(    "limits": {"window_seconds": )" + limits.window.text + ", \"policies\": [";
    for (std::size_t p = 0; p < limits.policies.size(); ++p) {
        const POLICY_LIMITS& l = limits.policies[p];
        out += (p == 0 ? "\n" : ",\n") + std::string(R"(      {"policy": )") + std::to_string(l.policy);
        // Only a parked policy has the key, so the objects of every other
        // run keep their bytes.
        if (!l.inactive.empty()) {
            out += ", \"inactive\": " + json_string(l.inactive);
        }
        for (const auto& [key, ends] :
             {std::pair{"scaling_min_freq_khz", &l.scalingMin}, std::pair{"scaling_max_freq_khz", &l.scalingMax},
              std::pair{"cpuinfo_min_freq_khz", &l.cpuinfoMin}, std::pair{"cpuinfo_max_freq_khz", &l.cpuinfoMax}}) {
            out += ", \"" + std::string(key) + R"(": {"start": )" + json_khz(ends->startKhz) +
                   ", \"end\": " + json_khz(ends->endKhz) + "}";
        }
        const auto governor = [](const std::string& g) { return g == "-" ? std::string("null") : json_string(g); };
        out += R"(, "scaling_governor": {"start": )" + governor(l.governorStart) +
               ", \"end\": " + governor(l.governorEnd) + "}";
        out += ", \"transitions_per_second\": " + json_optional(l.transitionsPerSecond) + ", \"caps\": [";
        for (std::size_t k = 0; k < l.caps.size(); ++k) {
            const LIMIT_CAP& cap = l.caps[k];
            out += k == 0 ? "" : ", ";
            out += cap.changed ? R"({"kind": "changed", "limit": ")" + cap.limit + R"(", "from_khz": )" +
                                     std::to_string(cap.fromKhz) + ", \"to_khz\": " + std::to_string(cap.toKhz) + "}"
                               : R"({"kind": "held_below", "scaling_max_freq_khz": )" + std::to_string(cap.fromKhz) +
                                     ", \"cpuinfo_max_freq_khz\": " + std::to_string(cap.toKhz) + "}";
        }
        out += "], \"unreachable_whole_window_khz\": " + json_khz_list(l.unreachableWholeKhz) +
               ", \"unreachable_part_of_window_khz\": " + json_khz_list(l.unreachablePartKhz) +
               ", \"transitions_went_back\": " + (l.transitionsBack ? "true" : "false") + "}";
    }
    out += limits.policies.empty() ? "]},\n" : "\n    ]},\n";
}

void json_run(std::string& out, const SAVED_RUN& run) {
    const std::string chip = run.chip();
    const std::optional<std::int64_t> window = run.window_seconds();
    out += "{\n";
    out += "  \"chip\": " + (chip.empty() ? std::string("null") : json_string(chip)) + ",\n";
    out += "  \"window_s\": " + (window ? std::to_string(*window) : std::string("null")) + ",\n";
    // -e: the command, and the length the tool measured; a series' window
    // cut short by a signal: its length.
    for (const MESSAGE& m : run.messages) {
        if (m.kind == MESSAGE_KIND::commandWindow) {
            out += "  \"command\": " + json_string(m.argument) + ",\n";
        } else if (m.kind == MESSAGE_KIND::measured || m.kind == MESSAGE_KIND::cutShort) {
            out += "  \"window_seconds\": " + m.argument + ",\n";
            out += std::string("  \"cut_short\": ") + (m.kind == MESSAGE_KIND::cutShort ? "true" : "false") + ",\n";
        }
    }
    out += "  \"test_fail\": " + std::string(run.test_failed() ? "true" : "false") + ",\n";
    out += "  \"trusted\": " + std::string(run.trusted() ? "true" : "false") + ",\n";
    const std::optional<std::string> powerUnavailable = run.power_unavailable();
    out +=
        "  \"power_unavailable\": " + (powerUnavailable ? json_string(*powerUnavailable) : std::string("null")) + ",\n";
    out += "  \"no_busy_time\": " + std::string(run.no_busy_time() ? "true" : "false") + ",\n";
    std::string warnings;
    for (const MESSAGE& m : run.messages) {
        const std::string warning = json_warning(m);
        if (!warning.empty()) {
            warnings += (warnings.empty() ? "\n    " : ",\n    ") + warning;
        }
    }
    if (run.report) {
        for_each_section_warning(*run.report, [&](const MESSAGE& m) {
            warnings += (warnings.empty() ? "\n    " : ",\n    ") + json_warning(m);
        });
    }
    out += "  \"warnings\": [" + warnings + (warnings.empty() ? "],\n" : "\n  ],\n");
    out += "  \"messages\": [";
    bool first = true;
    const auto json_message = [&](const MESSAGE& m) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        out += "{\"stage\": " + json_string(stage_name(m.stage)) + ", \"text\": " + json_string(message_text(m)) +
               ", \"line_end\": " + (message_has_line_end(m.kind) ? "true" : "false") +
               ", \"stream\": " + (message_on_stderr(m.kind) ? "\"stderr\"" : "\"stdout\"") + "}";
    };
    for (const MESSAGE& m : run.messages) {
        json_message(m);
    }
    for (const MESSAGE& m : run.trailing) {
        json_message(m);
    }
    out += first ? "],\n" : "\n  ],\n";
    if (!run.report) {
        out += "  \"report\": null\n}\n";
        return;
    }
    const REPORT& report = *run.report;
    out += "  \"report\": {\n";
    if (report.powerEstimate) {
        const POWER_ESTIMATE& e = *report.powerEstimate;
        out += R"(    "power_model": {"source": )" + json_string(e.source) + ", \"kind\": " + json_string(e.kind) +
               ", \"unit\": " + json_string(e.unit) + ", \"interpolate\": " + (e.interpolate ? "true" : "false") +
               ", \"quantity\": " + json_string(quantity(e)) +
               ", \"model_unit\": " + (e.modelUnit.empty() ? std::string("null") : json_string(e.modelUnit)) +
               ", \"voltage_v\": " + (e.voltage ? *e.voltage : std::string("null")) +
               ", \"energy_window_s\": " + (e.windowSeconds ? *e.windowSeconds : std::string("null")) +
               ", \"energy_unit\": " + json_string(energy_unit(e.unit)) + "},\n";
    }
    if (report.idle) {
        json_idle(out, *report.idle);
    }
    if (report.limits) {
        json_limits(out, *report.limits);
    }
    out += "    \"clusters\": [";
    out += report.clusters.empty() ? "],\n" : "\n";
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        json_cluster(out, report.clusters[c], c, c + 1 == report.clusters.size(),
                     report.powerEstimate ? &*report.powerEstimate : nullptr, !powerUnavailable);
    }
    if (!report.clusters.empty()) {
        out += "    ],\n";
    }
    NON_FINITE nonFinite;
    nonFinite.scalar("sum_khz", report.sumTotalKhz);
    const std::string powerKey = power_key(report.powerEstimate ? &*report.powerEstimate : nullptr);
    if (!powerUnavailable) {
        nonFinite.scalar(powerKey.c_str(), report.powerTotal);
    }
    const std::string energy =
        report.powerEstimate
            ? ", \"energy\": " + json_energy(*report.powerEstimate, report.powerTotal, !powerUnavailable)
            : std::string();
    out += R"(    "totals": {"sum_khz": )" + json_figure(report.sumTotalKhz) + ", \"" + powerKey +
           "\": " + json_power(report.powerTotal, !powerUnavailable) + energy + nonFinite.field() + "}\n";
    out += "  }\n}\n";
}

// A CSV cell holding text: quoted when it holds a comma, a quote or a line end.
std::string csv_text(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

}  // namespace

std::string json_figure(const FIGURE& figure) { return figure.finite() ? figure.text : "null"; }

std::string csv_figure(const FIGURE& figure) { return figure.finite() ? figure.text : non_finite_name(figure.value); }

std::string json_open() { return "{\n  \"runs\": ["; }

void render_json_run(const SAVED_RUN& run, std::size_t index, std::string& out) {
    // The run's object as it stands alone, each line moved in under "runs".
    std::string object;
    json_run(object, run);
    out += index == 0 ? "\n" : ",\n";
    for (std::size_t at = 0; at < object.size();) {
        const std::size_t end = object.find('\n', at);
        out += "    ";
        out.append(object, at, end - at);
        at = end + 1;
        if (at < object.size()) {
            out += '\n';
        }
    }
}

std::string json_close(std::size_t runs) { return runs == 0 ? "]\n}\n" : "\n  ]\n}\n"; }

std::string render_json(const std::vector<SAVED_RUN>& runs) {
    std::string out = json_open();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        render_json_run(runs[r], r, out);
    }
    return out + json_close(runs.size());
}

std::string csv_header(const CSV_COLUMNS& columns) {
    // With a power model, cluster_power is its estimate, and five columns
    // say which model, unit and domain gave it. The next two columns are the
    // run's: why its power figures are unavailable (cluster_power is then
    // empty), and whether it measured no busy time at all. The columns of -e
    // and of the sections come last, so the others keep their places.
    std::string header =
        std::string(
            "run,cluster,cpu,state,step,freq_khz,busy_share_pct,residency_pct,cpu_busy_pct,cpu_idle_pct,"
            "cluster_sum_khz,") +
        (columns.current ? "cluster_current" : "cluster_power") + ",chip,run_trusted,cpu_flag,cluster_flag" +
        (columns.estimated ? ",power_source,power_kind,power_unit,power_domain,interpolated_steps,voltage_v,"
                             "cluster_energy,energy_unit,model_value,model_value_how"
                           : "") +
        ",power_unavailable,no_busy_time";
    if (columns.exec) {
        header += ",command,window_length_s,window_cut_short";
    }
    if (columns.idle || columns.limits) {
        header += ",row_kind";
    }
    if (columns.idle) {
        header +=
            ",idle_window_s,idle_driver,idle_governor,idle_cpu_kind,idle_state,idle_state_name,idle_time_pct,"
            "idle_entries_per_s,idle_too_deep_pct,idle_too_shallow_pct,idle_sum_pct,idle_stat_idle_pct,idle_flag";
    }
    if (columns.limits) {
        header +=
            ",limits_window_s,policy,scaling_min_freq_start_khz,scaling_min_freq_end_khz,scaling_max_freq_start_khz,"
            "scaling_max_freq_end_khz,cpuinfo_min_freq_start_khz,cpuinfo_min_freq_end_khz,cpuinfo_max_freq_start_khz,"
            "cpuinfo_max_freq_end_khz,scaling_governor_start,scaling_governor_end,transitions_per_s,"
            "unreachable_whole_window_khz,unreachable_part_of_window_khz,limits_flag,cap_kind,cap_limit,cap_from_khz,"
            "cap_to_khz";
    }
    return header + "\n";
}

void add_csv_columns(const SAVED_RUN& run, CSV_COLUMNS& columns) {
    for (const MESSAGE& m : run.messages) {
        columns.exec = columns.exec || m.kind == MESSAGE_KIND::commandWindow || m.kind == MESSAGE_KIND::measured ||
                       m.kind == MESSAGE_KIND::cutShort;
    }
    if (run.report) {
        columns.estimated = columns.estimated || run.report->powerEstimate.has_value();
        columns.current =
            columns.current || (run.report->powerEstimate && quantity(*run.report->powerEstimate) == "current");
        columns.idle = columns.idle || run.report->idle.has_value();
        columns.limits = columns.limits || run.report->limits.has_value();
    }
}

std::string render_csv(const std::vector<SAVED_RUN>& runs) {
    CSV_COLUMNS columns;
    for (const SAVED_RUN& run : runs) {
        add_csv_columns(run, columns);
    }
    std::string out = csv_header(columns);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        render_csv_run(runs[r], r, columns, out);
    }
    return out;
}

namespace {

constexpr std::size_t idleColumns = 13;
constexpr std::size_t limitsColumns = 20;

// An optional figure's cell: empty for "-", a name for one not finite.
std::string csv_optional(const std::optional<FIGURE>& figure) { return figure ? csv_figure(*figure) : std::string(); }

std::string csv_khz(const std::optional<std::int64_t>& khz) { return khz ? std::to_string(*khz) : std::string(); }

std::string csv_khz_list(const std::vector<std::int64_t>& steps) {
    std::string out;
    for (const std::int64_t khz : steps) {
        out += (out.empty() ? "" : " ") + std::to_string(khz);
    }
    return out;
}

std::string csv_governor(const std::string& governor) { return governor == "-" ? std::string() : csv_text(governor); }

// The cluster that holds a CPU, as its cell; empty when none does.
std::string cluster_cell(const REPORT& report, std::int64_t cpu) {
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        for (const CPU_ROW& row : report.clusters[c].cpus) {
            if (row.cpu == cpu) {
                return std::to_string(c);
            }
        }
    }
    return {};
}

const char* idle_warning_flag(const MESSAGE& m) {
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

// The rows of the run's --idle and --limits sections: `head` holds the
// run's cells up to the cluster, `middle` those from the cluster's sum to
// row_kind's comma, both as the step rows have them.
void csv_section_rows(const REPORT& report, const std::string& head, const std::string& middle,
                      const CSV_COLUMNS& columns, std::string& out) {
    const auto row = [&](const std::string& cluster, const std::string& cpu, const char* kind,
                         const std::vector<std::string>& idle, const std::vector<std::string>& limits) {
        out += head + cluster + "," + cpu + ",,,,,,,,," + middle + kind;
        for (std::size_t k = 0; columns.idle && k < idleColumns; ++k) {
            out += "," + (k < idle.size() ? idle[k] : std::string());
        }
        for (std::size_t k = 0; columns.limits && k < limitsColumns; ++k) {
            out += "," + (k < limits.size() ? limits[k] : std::string());
        }
        out += "\n";
    };
    if (report.idle) {
        const IDLE_SECTION& idle = *report.idle;
        if (!idle.driverPresent) {
            row({}, {}, "idle_none", {}, {});
        }
        static constexpr const char* kinds[] = {"states", "unplugged", "no_states", "warned"};
        for (const IDLE_CPU& cpu : idle.cpus) {
            const std::string cluster = cluster_cell(report, cpu.cpu);
            const std::string number = std::to_string(cpu.cpu);
            const std::vector<std::string> heading = {idle.window.text, csv_text(idle.driver),
                                                      csv_governor(idle.governor), kinds[static_cast<int>(cpu.kind)]};
            for (std::size_t k = 0; k < cpu.states.size(); ++k) {
                const IDLE_STATE_SHARE& state = cpu.states[k];
                std::vector<std::string> cells = heading;
                cells.insert(cells.end(), {std::to_string(k), csv_text(state.name), csv_optional(state.timePercent),
                                           csv_optional(state.entriesPerSecond), csv_optional(state.tooDeepPercent),
                                           csv_optional(state.tooShallowPercent), "", "",
                                           state.countersBack ? "counters_went_back" : ""});
                row(cluster, number, "idle_state", cells, {});
            }
            std::vector<std::string> cells = heading;
            const bool states = cpu.kind == IDLE_CPU_KIND::states;
            cells.insert(cells.end(), {"", "", "", "", "", "", states ? csv_figure(cpu.sumPercent) : "",
                                       states ? csv_figure(cpu.statIdlePercent) : "",
                                       cpu.warning ? idle_warning_flag(*cpu.warning) : ""});
            row(cluster, number, "idle_cpu", cells, {});
        }
    }
    if (report.limits) {
        const LIMITS_SECTION& limits = *report.limits;
        for (const POLICY_LIMITS& l : limits.policies) {
            const std::string cluster = cluster_cell(report, l.policy);
            const std::string number = std::to_string(l.policy);
            row(cluster, number, "policy_limits", {},
                {limits.window.text, number, csv_khz(l.scalingMin.startKhz), csv_khz(l.scalingMin.endKhz),
                 csv_khz(l.scalingMax.startKhz), csv_khz(l.scalingMax.endKhz), csv_khz(l.cpuinfoMin.startKhz),
                 csv_khz(l.cpuinfoMin.endKhz), csv_khz(l.cpuinfoMax.startKhz), csv_khz(l.cpuinfoMax.endKhz),
                 csv_governor(l.governorStart), csv_governor(l.governorEnd), csv_optional(l.transitionsPerSecond),
                 csv_khz_list(l.unreachableWholeKhz), csv_khz_list(l.unreachablePartKhz),
                 l.transitionsBack ? "transitions_went_back" : ""});
            for (const LIMIT_CAP& cap : l.caps) {
                std::vector<std::string> cells(limitsColumns);
                cells[0] = limits.window.text;
                cells[1] = number;
                cells[16] = cap.changed ? "changed" : "held_below";
                cells[17] = cap.changed ? cap.limit : "scaling_max_freq";
                cells[18] = std::to_string(cap.fromKhz);
                cells[19] = std::to_string(cap.toKhz);
                row(cluster, number, "policy_cap", {}, cells);
            }
        }
    }
}

}  // namespace

void render_csv_run(const SAVED_RUN& run, std::size_t index, const CSV_COLUMNS& columns, std::string& out) {
    if (!run.report) {
        return;
    }
    const bool estimated = columns.estimated;
    const std::vector<CLUSTER>& clusters = run.report->clusters;
    const std::string runCells = "," + run.chip() + "," + (run.trusted() ? "true" : "false") + ",";
    const std::optional<std::string> powerUnavailable = run.power_unavailable();
    std::string runTail = "," + (powerUnavailable ? csv_text(*powerUnavailable) : std::string()) + "," +
                          (run.no_busy_time() ? "true" : "false");
    if (columns.exec) {
        std::string command;
        std::string length;
        bool cutShort = false;
        for (const MESSAGE& m : run.messages) {
            if (m.kind == MESSAGE_KIND::commandWindow) {
                command = csv_text(m.argument);
            } else if (m.kind == MESSAGE_KIND::measured || m.kind == MESSAGE_KIND::cutShort) {
                length = m.argument;
                cutShort = m.kind == MESSAGE_KIND::cutShort;
            }
        }
        runTail += "," + command + "," + length + "," + (cutShort ? "true" : "false");
    }
    const bool sections = columns.idle || columns.limits;
    std::string stateCells = runTail;
    if (sections) {
        stateCells += ",step";
        stateCells += std::string((columns.idle ? idleColumns : 0) + (columns.limits ? limitsColumns : 0), ',');
    }
    stateCells += "\n";
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const CLUSTER& cluster = clusters[c];
        const std::string clusterCells = "," + csv_figure(cluster.sumKhz) + "," +
                                         (powerUnavailable ? std::string() : csv_figure(cluster.power)) + runCells;
        std::string clusterFlag = cluster.residencyWentBack ? ",residency_went_back" : ",";
        // The model's value at each step and how it was had, when known.
        std::vector<std::string> stepCells(cluster.steps.size(), estimated ? ",," : "");
        const std::optional<POWER_ESTIMATE>& e = run.report->powerEstimate;
        if (e) {
            const std::optional<FIGURE> energy = window_energy(*e, cluster.power);
            clusterFlag += "," + csv_text(e->source) + "," + e->kind + "," + csv_text(e->unit) + "," +
                           csv_text(e->clusters[c].domain) + "," + std::to_string(e->clusters[c].interpolatedSteps) +
                           "," + e->voltage.value_or("") + "," +
                           (energy && !powerUnavailable ? energy->text : std::string()) + "," +
                           csv_text(energy_unit(e->unit));
            const std::vector<STEP_PRICE>& priced = e->clusters[c].steps;
            for (std::size_t m = 0; m < priced.size() && m < stepCells.size(); ++m) {
                stepCells[m] = "," + model_value(priced[m].value) + "," + priced[m].how;
            }
        } else if (estimated) {
            clusterFlag += ",,,,,,,,";
        }
        for (const CPU_ROW& row : cluster.cpus) {
            std::string cpuFlag;
            for (const char* flag : row_flags(row)) {
                cpuFlag += (cpuFlag.empty() ? "" : "+") + std::string(flag);
            }
            std::string tail = clusterCells;
            tail += cpuFlag;
            tail += clusterFlag;
            const std::string head = std::to_string(index) + "," + std::to_string(c) + "," + std::to_string(row.cpu) +
                                     "," + (row.online ? "online" : "unplugged") + ",";
            const std::string cpuTotals =
                row.online ? csv_figure(row.busy) + "," + csv_figure(row.idle) : std::string(",");
            // A cluster without steps still shows its CPUs, on a row
            // with the step columns empty.
            if (cluster.steps.empty()) {
                out += head;
                out += ",,,,";
                out += cpuTotals;
                out += tail;
                out += estimated ? ",," : "";
                out += stateCells;
                continue;
            }
            for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
                out += head + std::to_string(m) + "," + std::to_string(cluster.steps[m].khz) + ",";
                out += row.online ? csv_figure(row.busyAtStep[m]) : std::string();
                out += "," + csv_figure(cluster.residency[m]) + ",";
                out += cpuTotals;
                out += tail;
                out += stepCells[m];
                out += stateCells;
            }
        }
    }
    if (sections) {
        csv_section_rows(*run.report, std::to_string(index) + ",",
                         runCells + "," + std::string(estimated ? 10 : 0, ',') + runTail + ",", columns, out);
    }
}

}  // namespace tolvarin_report

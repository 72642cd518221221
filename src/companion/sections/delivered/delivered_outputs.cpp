// --delivered in the JSON, the CSV and the Prometheus export.
#include "companion/outputs/section_outputs.h"
#include "companion/sections/delivered/delivered.h"

namespace tolvarin_report {

namespace {

constexpr const char* cpuKinds[] = {"figure", "unplugged", "no_counters", "warned"};

std::string json_khz(const std::optional<std::int64_t>& khz) { return khz ? std::to_string(*khz) : "null"; }
std::string csv_khz(const std::optional<std::int64_t>& khz) { return khz ? std::to_string(*khz) : std::string(); }

// The figures of a gap, "-" as null; a "+" is not JSON's.
std::string json_gap_part(const std::optional<DELIVERED_GAP>& gap, bool percent) {
    if (!gap) {
        return "null";
    }
    const std::string& text = percent ? gap->percent.text : gap->khz.text;
    return text[0] == '+' ? text.substr(1) : text;
}

std::string csv_gap_part(const std::optional<DELIVERED_GAP>& gap, bool percent) {
    return gap ? json_gap_part(gap, percent) : std::string();
}

// A reading at one end: kHz, or null with "idle" saying whether it was
// EAGAIN.
std::string json_value(const DELIVERED_VALUE& value) {
    return std::string(R"({"khz": )") + json_khz(value.khz) + ", \"idle\": " + (value.idle ? "true" : "false") + "}";
}

std::string csv_value(const DELIVERED_VALUE& value) { return value.idle ? "idle" : csv_khz(value.khz); }

}  // namespace

// Every figure of the section; "-" is null.
std::string DELIVERED_SECTION::json() const {
    if (none) {
        return R"({"sources": false, "window_seconds": null, "counters": false, "cpus": [], "clusters": [], )"
               R"("readings": []})";
    }
    std::string out = R"({"sources": true, "window_seconds": )" + window.text +
                      ", \"counters\": " + (counters ? "true" : "false") + ", \"cpus\": [";
    for (std::size_t c = 0; c < cpus.size(); ++c) {
        const DELIVERED_CPU& cpu = cpus[c];
        const bool figure = cpu.kind == DELIVERED_CPU_KIND::figure;
        out += (c == 0 ? "\n" : ",\n") + std::string(R"(      {"cpu": )") + std::to_string(cpu.cpu) + R"(, "kind": ")" +
               cpuKinds[static_cast<int>(cpu.kind)] + "\"";
        out += ", \"delivered_khz\": " + (figure ? json_khz(cpu.khz) : "null") +
               ", \"perf\": " + (figure ? json_figure(cpu.perf) : "null") +
               ", \"implied_khz\": " + (figure ? json_khz(cpu.impliedKhz) : "null") +
               ", \"gap_khz\": " + (figure ? json_gap_part(cpu.gap, false) : "null") +
               ", \"gap_percent\": " + (figure ? json_gap_part(cpu.gap, true) : "null") +
               ", \"scale\": " + (figure ? json_string(cpu.scale) : "null") + ", \"warning\": " +
               (cpu.warning ? json_warning_object(delivered_warning_fields(*cpu.warning)) : "null") + "}";
    }
    out += cpus.empty() ? "], \"clusters\": [" : "\n    ], \"clusters\": [";
    for (std::size_t k = 0; k < averages.size(); ++k) {
        const DELIVERED_AVERAGE& a = averages[k];
        out += (k == 0 ? "\n" : ",\n") + std::string(R"(      {"policy": )") + std::to_string(a.policy) +
               ", \"delivered_khz\": " + json_khz(a.khz) + ", \"perf\": " + json_optional(a.perf) +
               ", \"implied_khz\": " + json_khz(a.impliedKhz) + ", \"gap_khz\": " + json_gap_part(a.gap, false) +
               ", \"gap_percent\": " + json_gap_part(a.gap, true) +
               ", \"cpus_with_figure\": " + std::to_string(a.figures) + ", \"cpus\": " + std::to_string(a.cpus) + "}";
    }
    out += averages.empty() ? "], \"readings\": [" : "\n    ], \"readings\": [";
    for (std::size_t k = 0; k < readings.size(); ++k) {
        const DELIVERED_READING& r = readings[k];
        out += (k == 0 ? "\n" : ",\n") + std::string(R"(      {"policy": )") + std::to_string(r.policy) +
               ", \"reading\": " + (r.average ? R"("cpuinfo_avg_freq")" : R"("scaling_cur_freq")") +
               ", \"start\": " + json_value(r.start) + ", \"end\": " + json_value(r.end) +
               ", \"implied_khz\": " + json_khz(r.impliedKhz) + ", \"gap_khz\": " + json_gap_part(r.gap, false) +
               ", \"gap_percent\": " + json_gap_part(r.gap, true) + ", \"warnings\": [";
        for (std::size_t w = 0; w < r.warnings.size(); ++w) {
            out += (w == 0 ? "" : ", ") + json_warning_object(delivered_warning_fields(r.warnings[w]));
        }
        out += "]}";
    }
    return out + (readings.empty() ? "]}" : "\n    ]}");
}

void DELIVERED_SECTION::csv_rows(const REPORT& report, CSV_ROWS& rows) const {
    if (none) {
        CSV_ROW row = rows.row();
        row["row_kind"] = "delivered_none";
        rows.add(row);
        return;
    }
    for (const DELIVERED_CPU& cpu : cpus) {
        CSV_ROW row = rows.row();
        row["row_kind"] = "delivered_cpu";
        row["cluster"] = cluster_cell(report, cpu.cpu);
        row["delivered_window_s"] = window.text;
        row["delivered_row"] = cpuKinds[static_cast<int>(cpu.kind)];
        row["delivered_cpu"] = std::to_string(cpu.cpu);
        if (cpu.kind == DELIVERED_CPU_KIND::figure) {
            row["delivered_khz"] = csv_khz(cpu.khz);
            row["delivered_perf"] = csv_figure(cpu.perf);
            row["delivered_implied_khz"] = csv_khz(cpu.impliedKhz);
            row["delivered_gap_khz"] = csv_gap_part(cpu.gap, false);
            row["delivered_gap_pct"] = csv_gap_part(cpu.gap, true);
            row["delivered_scale"] = cpu.scale;
        }
        row["delivered_flag"] = cpu.warning ? delivered_warning_fields(*cpu.warning).kind : "";
        rows.add(row);
    }
    for (const DELIVERED_AVERAGE& a : averages) {
        CSV_ROW row = rows.row();
        row["row_kind"] = "delivered_average";
        row["delivered_window_s"] = window.text;
        row["delivered_row"] = "average";
        row["delivered_policy"] = std::to_string(a.policy);
        row["delivered_khz"] = csv_khz(a.khz);
        row["delivered_perf"] = csv_optional(a.perf);
        row["delivered_implied_khz"] = csv_khz(a.impliedKhz);
        row["delivered_gap_khz"] = csv_gap_part(a.gap, false);
        row["delivered_gap_pct"] = csv_gap_part(a.gap, true);
        row["delivered_cpus"] = std::to_string(a.figures) + "/" + std::to_string(a.cpus);
        rows.add(row);
    }
    for (const DELIVERED_READING& r : readings) {
        CSV_ROW row = rows.row();
        row["row_kind"] = "delivered_reading";
        row["delivered_window_s"] = window.text;
        row["delivered_row"] = "reading";
        row["delivered_policy"] = std::to_string(r.policy);
        row["delivered_reading"] = r.average ? "cpuinfo_avg_freq" : "scaling_cur_freq";
        row["delivered_start_khz"] = csv_value(r.start);
        row["delivered_end_khz"] = csv_value(r.end);
        row["delivered_implied_khz"] = csv_khz(r.impliedKhz);
        row["delivered_gap_khz"] = csv_gap_part(r.gap, false);
        row["delivered_gap_pct"] = csv_gap_part(r.gap, true);
        row["delivered_flag"] = r.warnings.empty() ? "" : "reading_unreadable";
        rows.add(row);
    }
}

// Named beside node_exporter's node_cpu_frequency_hertz and
// node_cpu_scaling_frequency_hertz: a "cpu" label, hertz. A figure printed
// "-" is left out.
void DELIVERED_SECTION::metrics(PROM_METRICS& e) const {
    e.add("tolvarin_delivered_sources",
          "1 when the machine shows CPPC feedback counters or a cpufreq policy (--delivered)", {}, none ? "0" : "1");
    if (none) {
        return;
    }
    e.add("tolvarin_delivered_window_seconds", "Length of the window of the delivered frequencies (--delivered)", {},
          shifted(window.text, 0));
    for (const DELIVERED_CPU& cpu : cpus) {
        if (cpu.kind != DELIVERED_CPU_KIND::figure) {
            continue;
        }
        const LABELS labels = {{"cpu", std::to_string(cpu.cpu)}};
        if (cpu.khz) {
            e.add("tolvarin_cpu_delivered_frequency_hertz",
                  "Frequency the CPU delivered while busy over the window, from its CPPC feedback counters", labels,
                  hertz(*cpu.khz));
        }
        if (cpu.perf.finite()) {
            e.add("tolvarin_cpu_delivered_performance",
                  "Performance the CPU delivered while busy over the window, on the firmware's CPPC scale", labels,
                  shifted(cpu.perf.text, 0));
        }
        if (cpu.impliedKhz) {
            e.add("tolvarin_cpu_residency_frequency_hertz",
                  "Average frequency of the CPU's busy time that its cluster's residency implies", labels,
                  hertz(*cpu.impliedKhz));
        }
    }
    for (const DELIVERED_READING& r : readings) {
        for (const auto& [end, value] : {std::pair{"start", &r.start}, std::pair{"end", &r.end}}) {
            if (value->khz) {
                const LABELS labels = {{"cpu", std::to_string(r.policy)}, {"end", end}};
                if (r.average) {
                    e.add("tolvarin_cpu_average_frequency_hertz",
                          "The policy's cpuinfo_avg_freq at one end of the window: a recent sample, not the window's",
                          labels, hertz(*value->khz));
                } else {
                    e.add("tolvarin_cpu_scaling_frequency_hertz",
                          "The policy's scaling_cur_freq at one end of the window", labels, hertz(*value->khz));
                }
            }
        }
    }
}

}  // namespace tolvarin_report

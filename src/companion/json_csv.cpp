/*
 * Renders saved runs as text for other programs, either as JSON or as one CSV table. render_json
 * appends one complete object per run, one after another with no list around them; json_run builds
 * the object and hands each cluster to json_cluster. render_csv first looks through the runs to
 * settle the columns, then writes a row per CPU and step. Both copy a finite figure's stored text,
 * so no figure is rounded or formatted again here.
 */
#include <cmath>

#include "companion/formats.h"

namespace tolvarin_report {

namespace {

// Meant for values that are not finite, since a finite one would also be named as an infinity. NaN
// has to be tested first: it fails the comparison with zero and would otherwise come out as
// "-inf".
std::string non_finite_name(double value) {
    if (std::isnan(value)) {
        return "nan";  // glibc prints "-nan" for a NaN with its sign bit set; the sign means nothing
    }
    return value > 0 ? "inf" : "-inf";
}

std::string json_string(const std::string& text) {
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

// Appends one element of the "clusters" array. The cluster must hold at least one CPU, because
// first_cpu is read from the front of the list. A null estimate leaves out the two model fields,
// and `last` decides whether a comma follows the closing brace.
void json_cluster(std::string& out, const CLUSTER& cluster, std::size_t index, bool last,
                  const CLUSTER_ESTIMATE* estimate) {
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
        if (row.online) {
            out += R"(, "state": "online", "busy_share_pct": )" + json_figures(row.busyAtStep) +
                   ", \"busy_pct\": " + json_figure(row.busy) + ", \"idle_pct\": " + json_figure(row.idle) + "}";
        } else {
            // An unplugged CPU keeps the same keys with null values, so a reader can tell it from
            // an idle one, whose figures are numbers.
            out += R"(, "state": "unplugged", "busy_share_pct": null, "busy_pct": null, "idle_pct": null})";
        }
        out += i + 1 < cluster.cpus.size() ? ",\n" : "\n";
    }
    out += "        ],\n";
    out += "        \"residency_pct\": " + json_figures(cluster.residency) + ",\n";
    out += "        \"sum_khz\": " + json_figure(cluster.sumKhz) + ",\n";
    out += "        \"power\": " + json_figure(cluster.power);
    // The power line above is left without a comma or line end, so that these optional fields can
    // bring their own comma and the object stays valid without them.
    if (estimate != nullptr) {
        out += ",\n        \"power_domain\": " + json_string(estimate->domain) +
               ",\n        \"interpolated_steps\": " + std::to_string(estimate->interpolatedSteps);
    }
    out += "\n";
    out += last ? "      }\n" : "      },\n";
}

// Appends a whole object with its final line end. A chip or window that is not known is written as
// null, so those keys are present for every run.
void json_run(std::string& out, const SAVED_RUN& run) {
    const std::string chip = run.chip();
    const std::optional<std::int64_t> window = run.window_seconds();
    out += "{\n";
    out += "  \"chip\": " + (chip.empty() ? std::string("null") : json_string(chip)) + ",\n";
    out += "  \"window_s\": " + (window ? std::to_string(*window) : std::string("null")) + ",\n";
    out += "  \"test_fail\": " + std::string(run.test_failed() ? "true" : "false") + ",\n";
    out += "  \"messages\": [";
    for (std::size_t i = 0; i < run.messages.size(); ++i) {
        const MESSAGE& m = run.messages[i];
        out += i != 0U ? ",\n    " : "\n    ";
        out += "{\"stage\": " + json_string(stage_name(m.stage)) + ", \"text\": " + json_string(message_text(m)) +
               ", \"line_end\": " + (message_has_line_end(m.kind) ? "true" : "false") + "}";
    }
    // With messages the bracket goes on its own line, since each message opened a new line;
    // without any, the list closes at once as [].
    out += run.messages.empty() ? "],\n" : "\n  ],\n";
    // A run without a report still gives a valid object: the report is null and both the key's
    // line and the object are closed here.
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
               "},\n";
    }
    out += "    \"clusters\": [";
    out += report.clusters.empty() ? "],\n" : "\n";
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        // The estimate's clusters are matched to the report's by index, so the estimate must hold
        // an entry for each cluster of the report.
        json_cluster(out, report.clusters[c], c, c + 1 == report.clusters.size(),
                     report.powerEstimate ? &report.powerEstimate->clusters[c] : nullptr);
    }
    if (!report.clusters.empty()) {
        out += "    ],\n";
    }
    out += R"(    "totals": {"sum_khz": )" + json_figure(report.sumTotalKhz) +
           ", \"power\": " + json_figure(report.powerTotal) + "}\n";
    out += "  }\n}\n";
}

// A CSV cell holding text: quoted when it holds a comma, a quote or a line end.
std::string csv_text(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside a quoted cell is doubled: a"b is written as "a""b".
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

}  // namespace

// JSON has no literal for NaN or infinity, so such a figure becomes a string, "nan" for example,
// in a place where readers otherwise find a number.
std::string json_figure(const FIGURE& figure) {
    if (figure.finite()) {
        return figure.text;
    }
    return "\"" + non_finite_name(figure.value) + "\"";
}

std::string csv_figure(const FIGURE& figure) { return figure.finite() ? figure.text : non_finite_name(figure.value); }

std::string render_json(const std::vector<SAVED_RUN>& runs) {
    std::string out;
    for (const SAVED_RUN& run : runs) {
        json_run(out, run);
    }
    return out;
}

std::string render_csv(const std::vector<SAVED_RUN>& runs) {
    // With a power model, cluster_power is its estimate, and five columns
    // say which model, unit and domain gave it.
    bool estimated = false;
    // The header comes before the rows and holds for the whole table, so one run with an estimate
    // is enough to add the model columns for all runs.
    for (const SAVED_RUN& run : runs) {
        estimated = estimated || (run.report && run.report->powerEstimate);
    }
    std::string out =
        "run,cluster,cpu,state,step,freq_khz,busy_share_pct,residency_pct,cpu_busy_pct,cpu_idle_pct,"
        "cluster_sum_khz,cluster_power";
    out += estimated ? ",power_source,power_kind,power_unit,power_domain,interpolated_steps\n" : "\n";
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // A run without a report gives no rows but still uses up its number. If only the second of
        // three runs lacks a report, the run column holds 0 and 2.
        if (!runs[r].report) {
            continue;
        }
        const std::vector<CLUSTER>& clusters = runs[r].report->clusters;
        for (std::size_t c = 0; c < clusters.size(); ++c) {
            const CLUSTER& cluster = clusters[c];
            std::string tail = "," + csv_figure(cluster.sumKhz) + "," + csv_figure(cluster.power);
            if (const std::optional<POWER_ESTIMATE>& e = runs[r].report->powerEstimate) {
                tail += "," + csv_text(e->source) + "," + e->kind + "," + csv_text(e->unit) + "," +
                        csv_text(e->clusters[c].domain) + "," + std::to_string(e->clusters[c].interpolatedSteps);
            } else if (estimated) {
                // Five commas make five empty cells, which keeps this run's rows as wide as the
                // header when another run has a model and this one has none.
                tail += ",,,,,";
            }
            tail += "\n";
            for (const CPU_ROW& row : cluster.cpus) {
                const std::string head = std::to_string(r) + "," + std::to_string(c) + "," + std::to_string(row.cpu) +
                                         "," + (row.online ? "online" : "unplugged") + ",";
                // The lone comma stands for two empty cells, busy and idle.
                const std::string cpuTotals =
                    row.online ? csv_figure(row.busy) + "," + csv_figure(row.idle) : std::string(",");
                // A cluster without steps still shows its CPUs, on a row
                // with the step columns empty.
                if (cluster.steps.empty()) {
                    out += head;
                    out += ",,,,";
                    out += cpuTotals;
                    out += tail;
                    continue;
                }
                // The CPU's busy shares and the cluster's residency are read at the step's index,
                // so both lists must be as long as the steps. Two CPUs with three steps give six
                // rows, with the CPU and cluster figures repeated on each.
                for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
                    out += head + std::to_string(m) + "," + std::to_string(cluster.steps[m].khz) + ",";
                    out += row.online ? csv_figure(row.busyAtStep[m]) : std::string();
                    out += "," + csv_figure(cluster.residency[m]) + ",";
                    out += cpuTotals;
                    out += tail;
                }
            }
        }
    }
    return out;
}

}  // namespace tolvarin_report

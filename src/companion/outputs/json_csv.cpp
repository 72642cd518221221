#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>

#include "companion/outputs/outputs.h"
#include "companion/outputs/section_outputs.h"
#include "companion/power/power.h"
#include "companion/sections/section.h"

namespace tolvarin_report {

namespace {

// What the sections add to the power model's object, in the list's order.
std::string section_model_json(const REPORT& report) {
    std::string out;
    for (const std::shared_ptr<const SECTION>& section : report.sections) {
        out += section->power_model_json(report);
    }
    return out;
}

}  // namespace

namespace {

// A warning of the run as a JSON object, or empty for other messages.
std::string json_warning(const MESSAGE& m) {
    switch (m.kind) {
    case MESSAGE_KIND::cpuCap:
        return warning_object("cpu_cap", "null", "null", "null", m.argument);
    case MESSAGE_KIND::noIdleInfo:
        return warning_object("no_idle_info");
    case MESSAGE_KIND::noPolicy:
        return warning_object("no_cpufreq_policy");
    case MESSAGE_KIND::cpuOffline:
        return warning_object("cpu_went_offline", m.argument);
    case MESSAGE_KIND::cpuCameOnline:
        return warning_object("cpu_came_online", m.argument);
    case MESSAGE_KIND::cpuOfflinePart:
        return warning_object("cpu_offline_for_part", m.argument);
    case MESSAGE_KIND::noCpuOnline:
        return warning_object("no_cpu_online");
    case MESSAGE_KIND::ticksBack:
        return warning_object("cpu_ticks_went_back", m.argument);
    case MESSAGE_KIND::residencyBack:
        return warning_object("policy_residency_went_back", "null", m.argument);
    default:
        break;
    }
    // A section's warning, as its section describes it.
    const SECTION_KIND* section = warning_section(m);
    if (section == nullptr || section->warningFields == nullptr) {
        return {};
    }
    return json_warning_object(section->warningFields(m));
}

// Keeps the length and order of the list, with null for a figure that is not finite, so an index
// still means the same step.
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
// no null is mistaken for a missing CPU. The object's "non_finite" is null
// when every figure is finite; else it holds every figure key of the object,
// null for those that are finite (or absent), so that its keys are fixed too.
class NON_FINITE {
public:
    void scalar(const char* key, const FIGURE& figure) {
        add(key, figure.finite() ? std::string("null") : json_string(non_finite_name(figure.value)), !figure.finite());
    }
    // A key whose figure does not apply here (null in the object).
    void none(const char* key) { add(key, "null", false); }
    // An array's names stand in a list as long as the array, null where the
    // figure is finite; null when all are.
    void array(const char* key, const std::vector<FIGURE>& figures) {
        if (std::all_of(figures.begin(), figures.end(), [](const FIGURE& f) { return f.finite(); })) {
            none(key);
            return;
        }
        std::string list = "[";
        for (std::size_t i = 0; i < figures.size(); ++i) {
            list += (i != 0U ? ", " : "") +
                    (figures[i].finite() ? std::string("null") : json_string(non_finite_name(figures[i].value)));
        }
        add(key, list + "]", true);
    }
    // `, "non_finite": {...}` when any figure was not finite, else
    // `, "non_finite": null`.
    std::string field(const char* separator = ", ") const {
        return separator + std::string("\"non_finite\": ") + (any_ ? "{" + fields_ + "}" : std::string("null"));
    }

private:
    void add(const char* key, const std::string& value, bool nonFinite) {
        fields_ += (fields_.empty() ? "\"" : ", \"") + std::string(key) + "\": " + value;
        any_ = any_ || nonFinite;
    }
    std::string fields_;
    bool any_ = false;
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
        // The text starts as a single bracket, so a size above 1 means that a flag has been
        // written and a comma is due.
        out += (out.size() > 1 ? ", \"" : "\"") + std::string(flag) + "\"";
    }
    return out + "]";
}

// The power figure, or null when the run's power figures are unavailable
// (the run's "power_unavailable" says why).
std::string json_power(const FIGURE& power, bool available) { return available ? json_figure(power) : "null"; }

// A model's value as short as reads back the same double.
std::string model_value(double value) {
    std::array<char, 32> text{};
    // to_chars without a precision gives the shortest digits that read back the same double,
    // whatever the locale. It writes no terminating zero, so the string is built from the two
    // pointers.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

// The energy over the window of a figure, or null when it is unknown.
std::string json_energy(const POWER_ESTIMATE& estimate, const FIGURE& figure, bool available) {
    const std::optional<FIGURE> energy = window_energy(estimate, figure);
    // Either cause is enough for null: a power figure that is unavailable, or an energy that
    // window_energy could not give.
    return available && energy ? json_figure(*energy) : "null";
}

// The list of a cluster's steps the chip's table left unpriced, in kHz.
std::string json_unpriced_khz(const CLUSTER& cluster, const std::vector<std::size_t>& steps) {
    std::string out = "[";
    for (std::size_t k = 0; k < steps.size(); ++k) {
        out += (k == 0 ? "" : ", ") + std::to_string(cluster.steps[steps[k]].khz);
    }
    return out + "]";
}

void json_cluster(std::string& out, const SAVED_RUN& run, std::size_t index, bool last, bool powerAvailable) {
    const CLUSTER& cluster = run.report->clusters[index];
    const POWER_ESTIMATE* model = run.report->powerEstimate ? &*run.report->powerEstimate : nullptr;
    const CLUSTER_ESTIMATE* estimate = model != nullptr ? &model->clusters[index] : nullptr;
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
            nonFinite.none("busy_share_pct");
            nonFinite.none("busy_pct");
            nonFinite.none("idle_pct");
        }
        out += ", \"flags\": " + json_flags(row) + nonFinite.field() + "}";
        out += i + 1 < cluster.cpus.size() ? ",\n" : "\n";
    }
    out += "        ],\n";
    out += "        \"residency_pct\": " + json_figures(cluster.residency) + ",\n";
    out += "        \"sum_khz\": " + json_figure(cluster.sumKhz) + ",\n";
    out += "        \"power\": " + json_power(cluster.power, powerAvailable) + ",\n";
    // Partial power: the steps the chip's table has no coefficient for
    // (none with a power model), null when the power is unavailable.
    const std::optional<std::vector<std::size_t>> unpriced = run.unpriced_steps(index);
    const std::optional<FIGURE> unpricedShare = run.unpriced_busy_share(index);
    out += std::string("        \"power_partial\": ") +
           (!powerAvailable                  ? "null"
            : unpriced && !unpriced->empty() ? "true"
                                             : "false") +
           ",\n";
    out += "        \"unpriced_steps_khz\": " +
           (!powerAvailable ? std::string("null")
                            : json_unpriced_khz(cluster, unpriced.value_or(std::vector<std::size_t>{}))) +
           ",\n";
    out +=
        "        \"unpriced_busy_pct\": " + (unpricedShare ? json_figure(*unpricedShare) : std::string("null")) + ",\n";
    // The model's part, null without one; a model read back from a saved
    // --text output names no domain and no step's value.
    out += "        \"power_domain\": " +
           (estimate == nullptr || estimate->domain.empty() ? std::string("null") : json_string(estimate->domain)) +
           ",\n        \"interpolated_steps\": " +
           (estimate != nullptr ? std::to_string(estimate->interpolatedSteps) : std::string("null")) + ",\n";
    out += "        \"energy\": " +
           (model != nullptr ? json_energy(*model, cluster.power, powerAvailable) : std::string("null")) + ",\n";
    // Per step the model's value used, in its unit, and how it was had.
    std::string priced = estimate == nullptr || estimate->steps.empty() ? "null" : "[";
    for (std::size_t m = 0; estimate != nullptr && m < estimate->steps.size() && m < cluster.steps.size(); ++m) {
        priced += (m != 0U ? ", " : "") + std::string(R"({"khz": )") + std::to_string(cluster.steps[m].khz) +
                  ", \"model_value\": " + model_value(estimate->steps[m].value) +
                  ", \"how\": " + json_string(estimate->steps[m].how) + "}";
    }
    out += "        \"model_steps\": " + priced + (priced == "null" ? ",\n" : "],\n");
    out += std::string("        \"residency_went_back\": ") + (cluster.residencyWentBack ? "true" : "false");
    NON_FINITE nonFinite;
    nonFinite.array("residency_pct", cluster.residency);
    nonFinite.scalar("sum_khz", cluster.sumKhz);
    if (powerAvailable) {
        nonFinite.scalar("power", cluster.power);
    } else {
        nonFinite.none("power");
    }
    out += nonFinite.field(",\n        ") + "\n";
    out += last ? "      }\n" : "      },\n";
}

void json_run(std::string& out, const SAVED_RUN& run) {
    const std::string chip = run.chip();
    const std::optional<std::int64_t> window = run.window_seconds();
    out += "{\n";
    out += "  \"chip\": " + (chip.empty() ? std::string("null") : json_string(chip)) + ",\n";
    // The seconds of -t ("testing Ns"), null for -e; the window's length in
    // every run: N of -t, what -e measured, or where a series' window was
    // cut short.
    out += "  \"window_s\": " + (window ? std::to_string(*window) : std::string("null")) + ",\n";
    const std::optional<std::string> length = run.window_length();
    out += "  \"window_seconds\": " + length.value_or("null") + ",\n";
    std::optional<std::string> command;
    bool cutShort = false;
    for (const MESSAGE& m : run.messages) {
        if (m.kind == MESSAGE_KIND::commandWindow) {
            command = m.argument;
        }
        cutShort = cutShort || m.kind == MESSAGE_KIND::cutShort;
    }
    out += "  \"command\": " + (command ? json_string(*command) : std::string("null")) + ",\n";
    out += std::string("  \"cut_short\": ") + (cutShort ? "true" : "false") + ",\n";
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
    // The unit of every "power" and "energy" figure: the model's (mA for a
    // current), null for the built-in coefficients, which have none.
    out += "    \"power_unit\": " +
           (report.powerEstimate ? json_string(report.powerEstimate->unit) : std::string("null")) + ",\n";
    if (!report.powerEstimate) {
        out += "    \"power_model\": null,\n";
    } else {
        const POWER_ESTIMATE& e = *report.powerEstimate;
        out += R"(    "power_model": {"source": )" + json_string(e.source) + ", \"kind\": " + json_string(e.kind) +
               ", \"unit\": " + json_string(e.unit) + ", \"interpolate\": " + (e.interpolate ? "true" : "false") +
               ", \"quantity\": " + json_string(quantity(e)) +
               ", \"model_unit\": " + (e.modelUnit.empty() ? std::string("null") : json_string(e.modelUnit)) +
               ", \"voltage_v\": " + (e.voltage ? *e.voltage : std::string("null")) +
               ", \"energy_window_s\": " + (e.windowSeconds ? *e.windowSeconds : std::string("null")) +
               ", \"energy_unit\": " + json_string(energy_unit(e.unit)) + section_model_json(report) + "},\n";
    }
    // The sections after the report, in the list's order; those of the
    // first version give their key even when the run lacks them.
    for (const SECTION_KIND* kind : section_kinds()) {
        const SECTION* section = find_section(report, *kind);
        if (section != nullptr || kind->jsonKeyAlways) {
            out +=
                "    \"" + std::string(kind->name) + "\": " + (section != nullptr ? section->json() : "null") + ",\n";
        }
    }
    out += "    \"clusters\": [";
    out += report.clusters.empty() ? "],\n" : "\n";
    for (std::size_t c = 0; c < report.clusters.size(); ++c) {
        json_cluster(out, run, c, c + 1 == report.clusters.size(), !powerUnavailable);
    }
    if (!report.clusters.empty()) {
        out += "    ],\n";
    }
    NON_FINITE nonFinite;
    nonFinite.scalar("sum_khz", report.sumTotalKhz);
    if (!powerUnavailable) {
        nonFinite.scalar("power", report.powerTotal);
    } else {
        nonFinite.none("power");
    }
    const std::string energy =
        report.powerEstimate ? json_energy(*report.powerEstimate, report.powerTotal, !powerUnavailable) : "null";
    const char* partial = powerUnavailable ? "null" : run.power_partial() ? "true" : "false";
    out += R"(    "totals": {"sum_khz": )" + json_figure(report.sumTotalKhz) +
           ", \"power\": " + json_power(report.powerTotal, !powerUnavailable) + ", \"power_partial\": " + partial +
           ", \"energy\": " + energy + nonFinite.field() + "}\n";
    out += "  }\n}\n";
}

}  // namespace

// Leaves the list open. What follows must be render_json_run with index 0, 1 and so on, then
// json_close with the number of runs written.
std::string json_open() { return "{\n  \"runs\": ["; }

void render_json_run(const SAVED_RUN& run, std::size_t index, std::string& out) {
    // The run's object as it stands alone, each line moved in under "runs".
    std::string object;
    json_run(object, run);
    // The separator is written before a run, not after it, so a caller streaming runs need not
    // know which one is the last.
    out += index == 0 ? "\n" : ",\n";
    for (std::size_t at = 0; at < object.size();) {
        // The object ends with a line end, so this search succeeds for each line. Line ends inside
        // strings were escaped by json_string, so only those of the layout are found.
        const std::size_t end = object.find('\n', at);
        out += "    ";
        out.append(object, at, end - at);
        at = end + 1;
        // Drops the final line end so that the next run's comma, or json_close, can follow
        // directly. For an object "{\n}\n" of four characters, the second line sets `at` to 4 and
        // no line end is added.
        if (at < object.size()) {
            out += '\n';
        }
    }
}

// Must get the number of runs written: with none the bracket follows the opening one directly,
// giving an empty list, and otherwise it goes on a new line.
std::string json_close(std::size_t runs) { return runs == 0 ? "]\n}\n" : "\n  ]\n}\n"; }

std::string render_json(const std::vector<SAVED_RUN>& runs) {
    std::string out = json_open();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        render_json_run(runs[r], r, out);
    }
    return out + json_close(runs.size());
}

namespace {

// The CSV's columns (doc/tolvarin-report.1, CSV): the step rows' columns,
// the model's, the run's, the row's kind, then those of the sections of the
// first version (--idle, --limits: their rooms declare them), and the
// partial power's; after these, the columns of each later section that a run
// of the input carries. Each row kind fills its own set and leaves the
// others empty.
constexpr std::string_view reportColumns[] = {
    // A step of a CPU of a cluster (row_kind "step").
    "run", "cluster", "cpu", "state", "step", "freq_khz", "busy_share_pct", "residency_pct", "cpu_busy_pct",
    "cpu_idle_pct", "cluster_sum_khz", "cluster_power", "chip", "run_trusted", "cpu_flag", "cluster_flag",
    // The power model's (--power-model); power_unit is the unit of
    // cluster_power and cluster_energy, empty for the built-in coefficients.
    "power_source", "power_kind", "power_unit", "power_domain", "interpolated_steps", "voltage_v", "cluster_energy",
    "energy_unit", "model_value", "model_value_how",
    // The run's.
    "power_unavailable", "no_busy_time", "command", "window_length_s", "window_cut_short", "row_kind"};
// Partial power, on the step rows, after the fixed sections' columns.
constexpr std::string_view partialPowerColumns[] = {"power_partial", "unpriced_steps_khz", "unpriced_busy_pct"};

// The place of one of reportColumns, found when compiling: they stand first.
consteval std::size_t at(std::string_view name) {
    for (std::size_t k = 0; k < std::size(reportColumns); ++k) {
        if (reportColumns[k] == name) {
            return k;
        }
    }
    throw "no such CSV column";
}

std::vector<std::string_view> layout_columns(const std::vector<const SECTION_KIND*>* present) {
    std::vector<std::string_view> columns(std::begin(reportColumns), std::end(reportColumns));
    for (const SECTION_KIND* kind : section_kinds()) {
        if (kind->csvFixed) {
            columns.insert(columns.end(), kind->csvColumns.begin(), kind->csvColumns.end());
        }
    }
    columns.insert(columns.end(), std::begin(partialPowerColumns), std::end(partialPowerColumns));
    for (const SECTION_KIND* kind : section_kinds()) {
        if (!kind->csvFixed && present != nullptr &&
            std::find(present->begin(), present->end(), kind) != present->end()) {
            columns.insert(columns.end(), kind->csvColumns.begin(), kind->csvColumns.end());
        }
    }
    return columns;
}

std::string csv_khz_list(const std::vector<std::int64_t>& steps) {
    std::string out;
    for (const std::int64_t khz : steps) {
        // A space separates the frequencies because a comma would start a new cell: 300000 and
        // 600000 share the cell "300000 600000".
        out += (out.empty() ? "" : " ") + std::to_string(khz);
    }
    return out;
}

}  // namespace

CSV_LAYOUT::CSV_LAYOUT() : columns_(layout_columns(nullptr)) {}

CSV_LAYOUT::CSV_LAYOUT(const std::vector<const SECTION_KIND*>& present) : columns_(layout_columns(&present)) {}

std::vector<const SECTION_KIND*> csv_sections(const SAVED_RUN& run) {
    std::vector<const SECTION_KIND*> kinds;
    if (run.report) {
        for (const std::shared_ptr<const SECTION>& section : run.report->sections) {
            if (!section->kind().csvFixed) {
                kinds.push_back(&section->kind());
            }
        }
    }
    return kinds;
}

bool csv_columns_grow() {
    return std::any_of(section_kinds().begin(), section_kinds().end(),
                       [](const SECTION_KIND* kind) { return !kind->csvFixed && !kind->csvColumns.empty(); });
}

std::string csv_header(const CSV_LAYOUT& layout) {
    std::string header;
    for (std::size_t k = 0; k < layout.columns().size(); ++k) {
        header += (k == 0 ? "" : ",") + std::string(layout.columns()[k]);
    }
    return header + "\n";
}

std::string csv_header() { return csv_header(CSV_LAYOUT()); }

std::string render_csv(const std::vector<SAVED_RUN>& runs) {
    std::vector<const SECTION_KIND*> present;
    for (const SAVED_RUN& run : runs) {
        for (const SECTION_KIND* kind : csv_sections(run)) {
            if (std::find(present.begin(), present.end(), kind) == present.end()) {
                present.push_back(kind);
            }
        }
    }
    const CSV_LAYOUT layout(present);
    std::string out = csv_header(layout);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        render_csv_run(runs[r], r, layout, out);
    }
    return out;
}

void render_csv_run(const SAVED_RUN& run, std::size_t index, std::string& out) {
    const CSV_LAYOUT layout;
    render_csv_run(run, index, layout, out);
}

void render_csv_run(const SAVED_RUN& run, std::size_t index, const CSV_LAYOUT& layout, std::string& out) {
    if (!run.report) {
        return;
    }
    const std::vector<CLUSTER>& clusters = run.report->clusters;
    const std::optional<std::string> powerUnavailable = run.power_unavailable();
    // The run's cells, on every row.
    CSV_ROW base(layout);
    base[at("run")] = std::to_string(index);
    base[at("chip")] = run.chip();
    base[at("run_trusted")] = run.trusted() ? "true" : "false";
    base[at("power_unavailable")] = powerUnavailable ? csv_text(*powerUnavailable) : std::string();
    base[at("no_busy_time")] = run.no_busy_time() ? "true" : "false";
    bool cutShort = false;
    for (const MESSAGE& m : run.messages) {
        if (m.kind == MESSAGE_KIND::commandWindow) {
            base[at("command")] = csv_text(m.argument);
        }
        cutShort = cutShort || m.kind == MESSAGE_KIND::cutShort;
    }
    base[at("window_length_s")] = run.window_length().value_or("");
    base[at("window_cut_short")] = cutShort ? "true" : "false";
    const std::optional<POWER_ESTIMATE>& e = run.report->powerEstimate;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const CLUSTER& cluster = clusters[c];
        CSV_ROW clusterRow = base;
        clusterRow[at("row_kind")] = "step";
        clusterRow[at("cluster")] = std::to_string(c);
        clusterRow[at("cluster_sum_khz")] = csv_figure(cluster.sumKhz);
        clusterRow[at("cluster_power")] = powerUnavailable ? std::string() : csv_figure(cluster.power);
        clusterRow[at("cluster_flag")] = cluster.residencyWentBack ? "residency_went_back" : "";
        if (e) {
            const std::optional<FIGURE> energy = window_energy(*e, cluster.power);
            clusterRow[at("power_source")] = csv_text(e->source);
            clusterRow[at("power_kind")] = e->kind;
            clusterRow[at("power_unit")] = csv_text(e->unit);
            clusterRow[at("power_domain")] = csv_text(e->clusters[c].domain);
            clusterRow[at("interpolated_steps")] = std::to_string(e->clusters[c].interpolatedSteps);
            clusterRow[at("voltage_v")] = e->voltage.value_or("");
            clusterRow[at("cluster_energy")] = energy && !powerUnavailable ? energy->text : std::string();
            clusterRow[at("energy_unit")] = csv_text(energy_unit(e->unit));
        }
        // Partial power: the steps the chip's table has no coefficient for.
        if (!powerUnavailable) {
            const std::optional<std::vector<std::size_t>> unpriced = run.unpriced_steps(c);
            std::vector<std::int64_t> khz;
            for (const std::size_t m : unpriced.value_or(std::vector<std::size_t>{})) {
                khz.push_back(cluster.steps[m].khz);
            }
            clusterRow["power_partial"] = khz.empty() ? "false" : "true";
            clusterRow["unpriced_steps_khz"] = csv_khz_list(khz);
            clusterRow["unpriced_busy_pct"] = csv_optional(run.unpriced_busy_share(c));
        }
        for (const CPU_ROW& row : cluster.cpus) {
            CSV_ROW cpuRow = clusterRow;
            cpuRow[at("cpu")] = std::to_string(row.cpu);
            cpuRow[at("state")] = row.online ? "online" : "unplugged";
            for (const char* flag : row_flags(row)) {
                cpuRow[at("cpu_flag")] += (cpuRow[at("cpu_flag")].empty() ? "" : "+") + std::string(flag);
            }
            if (row.online) {
                cpuRow[at("cpu_busy_pct")] = csv_figure(row.busy);
                cpuRow[at("cpu_idle_pct")] = csv_figure(row.idle);
            }
            // A cluster without steps still shows its CPUs, on a row with
            // the step columns empty.
            if (cluster.steps.empty()) {
                append_csv_row(cpuRow, out);
                continue;
            }
            for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
                CSV_ROW stepRow = cpuRow;
                stepRow[at("step")] = std::to_string(m);
                stepRow[at("freq_khz")] = std::to_string(cluster.steps[m].khz);
                stepRow[at("busy_share_pct")] = row.online ? csv_figure(row.busyAtStep[m]) : std::string();
                stepRow[at("residency_pct")] = csv_figure(cluster.residency[m]);
                // The model's value at the step and how it was had, when known.
                if (e && m < e->clusters[c].steps.size()) {
                    stepRow[at("model_value")] = model_value(e->clusters[c].steps[m].value);
                    stepRow[at("model_value_how")] = e->clusters[c].steps[m].how;
                }
                append_csv_row(stepRow, out);
            }
        }
    }
    // The rows of the sections after the report, in the printed order.
    CSV_ROWS rows(base, out);
    for (const std::shared_ptr<const SECTION>& section : run.report->sections) {
        section->csv_rows(*run.report, rows);
    }
}

}  // namespace tolvarin_report

#include "companion/sections/thermal/thermal_room.h"

#include <array>
#include <string_view>

#include "companion/outputs/chart/panels.h"
#include "companion/outputs/section_outputs.h"
#include "companion/sections/section_text.h"
#include "companion/sections/thermal/thermal_chart.h"
#include "companion/sections/thermal/thermal_outputs.h"

namespace tolvarin_report {

namespace {

constexpr std::string_view warningPrefix = "Warning: ";

// The section's lines from its heading to its empty line, read whole and
// checked by rendering them again (parse_thermal_section).
std::shared_ptr<const SECTION> parse_thermal(SECTION_LINES& lines) {
    const std::size_t first = lines.line();
    std::string text;
    for (;;) {
        const std::string_view line = lines.take("the thermal section's lines up to its empty line");
        text.append(line);
        text += '\n';
        if (line.empty()) {
            break;
        }
    }
    auto room = std::make_shared<THERMAL_ROOM>();
    std::string error;
    std::size_t errorLine = first;
    if (!parse_thermal_section(text, first, room->data, error, errorLine)) {
        lines.fail_line(errorLine, error);
    }
    return room;
}

std::string thermal_warning_text(const MESSAGE& message) { return std::string(warningPrefix) + message.argument; }

bool has(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

WARNING_FIELDS thermal_warning_fields(const MESSAGE& message) {
    const std::string& t = message.argument;
    WARNING_FIELDS fields;
    const bool zone = t.starts_with("thermal_zone");
    const bool device = t.starts_with("cooling_device");
    if (has(t, "stats went back")) {
        fields.kind = "cooling_stats_went_back";
    } else if (has(t, "state count changed")) {
        fields.kind = "cooling_states_changed";
    } else if (device && has(t, " stats ")) {
        fields.kind = "cooling_stats_changed";
    } else if (has(t, "is not a folder under /sys")) {
        fields.kind = "thermal_entry_not_read";
    } else if ((zone || device) && has(t, "appeared during")) {
        fields.kind = zone ? "thermal_zone_appeared" : "cooling_device_appeared";
    } else if ((zone || device) && has(t, "vanished during")) {
        fields.kind = zone ? "thermal_zone_vanished" : "cooling_device_vanished";
    } else if (has(t, "only the first")) {
        fields.kind = has(t, "thermal zones") ? "thermal_zones_left_out" : "cooling_devices_left_out";
    } else {
        fields.kind = "thermal_class_changed";
    }
    return fields;
}

bool opens_thermal(std::string_view line) { return starts_thermal_section(line); }

}  // namespace

const SECTION_KIND thermalKind = {
    .name = "thermal",
    .title = "thermal zones and cooling devices (--thermal)",
    .opens = opens_thermal,
    .parse = parse_thermal,
    .jsonKeyAlways = false,
    .csvColumns = thermalCsvColumns,
    .csvFixed = false,
    .warningText = thermal_warning_text,
    .warningFields = thermal_warning_fields,
};

void THERMAL_ROOM::render(std::string& out) const { render_thermal_section(data, out); }

void THERMAL_ROOM::for_each_warning(const std::function<void(const MESSAGE&)>& each) const {
    for (const THERMAL_WARNING_ROW& w : data.warnings) {
        MESSAGE message;
        message.kind = MESSAGE_KIND::sectionWarning;
        message.stage = STAGE::analysis;
        message.argument = w.text.substr(warningPrefix.size());
        message.line = w.line;
        message.section = &thermalKind;
        each(message);
    }
}

std::string THERMAL_ROOM::json() const {
    std::string out;
    thermal_json(data, 4, out);
    return out;
}

void THERMAL_ROOM::csv_rows(const REPORT& /*report*/, CSV_ROWS& rows) const {
    thermal_csv_rows(data, [&](const char* kind, const THERMAL_CELLS& cells) {
        CSV_ROW row = rows.row();
        row["row_kind"] = kind;
        for (const auto& [column, cell] : cells) {
            row[column] = csv_text(cell);
        }
        rows.add(row);
    });
}

void THERMAL_ROOM::metrics(PROM_METRICS& metrics) const {
    thermal_metrics(data, [&](const char* name, const char* help, THERMAL_LABELS labels, const std::string& value) {
        metrics.add(name, help, LABELS(labels.begin(), labels.end()), value);
    });
}

void THERMAL_ROOM::diff(const SECTION& after, std::string& body) const {
    thermal_diff(data, static_cast<const THERMAL_ROOM&>(after).data, body);
}

double THERMAL_ROOM::chart_panel(std::string& out, const std::vector<CLUSTER>& /*clusters*/, const chart::CHART& chart,
                                 std::size_t /*columns*/, double y) const {
    return y + thermal_panel(data, y, chart.width, out);
}

}  // namespace tolvarin_report

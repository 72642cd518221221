// --energy read back from a saved report and given back byte for byte.
#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "companion/sections/energy/energy.h"

namespace tolvarin_report {

namespace {

constexpr std::string_view headingPrefix = "energy: ";
constexpr std::string_view windowPrefix = "energy: window ";
constexpr std::string_view noneLine = "energy: none, no hwmon power sensor, power supply or power rail monitor found";
constexpr std::string_view columnsLine = "source\tsensor\tunit\tstart\tend\twindow";
constexpr std::string_view cappedPrefix = "energy: only the first ";
constexpr std::string_view warningPrefix = "Warning: energy: ";
constexpr std::string_view signPrefix = "drawn is positive; device current: ";

constexpr WARNING_SHAPE energyWarningShape = {MESSAGE_KIND::sectionWarning, warningPrefix, ""};

constexpr std::string_view units[] = {"uJ", "uW", "mA", "mV", "uAh", "uWh", "uA", "uV", "uWs", "-"};

// A value as the tool prints it: "-", or a signed integer without leading
// zeros.
bool is_value(std::string_view text) {
    if (text == "-") {
        return true;
    }
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    return count_of(text).has_value();
}

// "folder name" or "folder": the folder has no space.
void split_source(std::string_view text, ENERGY_SENSOR_LINE& sensor) {
    const std::size_t space = text.find(' ');
    sensor.folder = std::string(text.substr(0, space));
    sensor.name = space == std::string_view::npos ? std::string() : std::string(text.substr(space + 1));
}

// "sensor" or "sensor (label)".
bool split_sensor(std::string_view text, ENERGY_SENSOR_LINE& sensor) {
    const std::size_t open = text.find(" (");
    if (open == std::string_view::npos) {
        sensor.sensor = std::string(text);
        return !text.empty() && text.find(' ') == std::string_view::npos;
    }
    if (text.back() != ')' || open == 0 || open + 3 > text.size()) {
        return false;
    }
    sensor.sensor = std::string(text.substr(0, open));
    sensor.label = std::string(text.substr(open + 2, text.size() - open - 3));
    return !sensor.label.empty() && sensor.sensor.find(' ') == std::string::npos;
}

// A figure as "%.3f" prints it: an optional '-', digits without a leading
// zero, a point and three digits; or "nan", "inf" with an optional '-'.
std::optional<FIGURE> figure3_of(std::string_view text) {
    FIGURE figure;
    figure.text = std::string(text);
    std::string_view body = text;
    const bool negative = !body.empty() && body.front() == '-';
    if (negative) {
        body.remove_prefix(1);
    }
    if (body == "nan" || body == "inf") {
        figure.value =
            body == "nan" ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
        figure.value = negative ? -figure.value : figure.value;
        return figure;
    }
    const std::size_t point = body.find('.');
    if (point == std::string_view::npos || point == 0 || body.size() != point + 4 ||
        (point > 1 && body.front() == '0')) {
        return std::nullopt;
    }
    for (std::size_t k = 0; k < body.size(); ++k) {
        if (k != point && (body[k] < '0' || body[k] > '9')) {
            return std::nullopt;
        }
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), figure.value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return figure;
}

// "X UNIT": the figure before the unit.
bool figure_with(std::string_view field, std::string_view unit, std::optional<FIGURE>& figure) {
    if (field.size() <= unit.size() || field.substr(field.size() - unit.size()) != unit) {
        return false;
    }
    figure = figure3_of(field.substr(0, field.size() - unit.size()));
    return figure.has_value();
}

// The fields after start and end; false when they are none of the tool's.
bool parse_window(const std::vector<std::string_view>& f, ENERGY_SENSOR_LINE& sensor) {
    const std::size_t n = f.size();
    if (n == 5 || sensor.unit == "-") {
        sensor.reading = ENERGY_READING::status;
        return n == 5 && sensor.unit == "-";
    }
    const std::string_view w = f[5];
    if (n == 6 && (w == "instant" || w == "average")) {
        sensor.reading = w == "instant" ? ENERGY_READING::instant : ENERGY_READING::average;
        return true;
    }
    if (n == 6 && w == "-") {
        sensor.reading = ENERGY_READING::none;
        return true;
    }
    if (figure_with(w, " J", sensor.joules) && (n == 6 || (n == 7 && figure_with(f[6], " W", sensor.watts)))) {
        sensor.reading = ENERGY_READING::counter;
        return true;
    }
    sensor.joules.reset();
    if (n == 6 && figure_with(w, " J drawn", sensor.joules)) {
        sensor.reading = ENERGY_READING::drawn;
        return true;
    }
    sensor.joules.reset();
    if (!figure_with(w, " mAh drawn", sensor.mah)) {
        return false;
    }
    sensor.reading = ENERGY_READING::charge;
    if (n == 6) {
        return true;
    }
    // "E J at V V"
    constexpr std::string_view at = " J at ";
    const std::size_t split = f[6].find(at);
    if (n != 7 || split == std::string_view::npos) {
        return false;
    }
    return figure_with(std::string(f[6].substr(0, split)) + " J", " J", sensor.joules) &&
           figure_with(f[6].substr(split + at.size()), " V", sensor.volts);
}

std::optional<ENERGY_SENSOR_LINE> sensor_line(std::string_view text, std::size_t line) {
    const std::vector<std::string_view> f = fields_of(text);
    if (f.size() < 5 || f.size() > 7 || f[0].empty()) {
        return std::nullopt;
    }
    ENERGY_SENSOR_LINE sensor;
    sensor.line = line;
    split_source(f[0], sensor);
    if (!split_sensor(f[1], sensor) || std::find(std::begin(units), std::end(units), f[2]) == std::end(units)) {
        return std::nullopt;
    }
    sensor.unit = std::string(f[2]);
    sensor.start = std::string(f[3]);
    sensor.end = std::string(f[4]);
    const bool status = sensor.unit == "-";
    if (sensor.start.empty() || sensor.end.empty() || (!status && (!is_value(f[3]) || !is_value(f[4])))) {
        return std::nullopt;
    }
    if (!parse_window(f, sensor)) {
        return std::nullopt;
    }
    return sensor;
}

std::shared_ptr<const SECTION> parse_energy(SECTION_LINES& lines) {
    auto energy = std::make_shared<ENERGY_SECTION>();
    ENERGY_SECTION& section = *energy;
    section.line = lines.line();
    const std::string_view heading = lines.take("the energy heading");
    if (heading == noneLine) {
        section.none = true;
        lines.expect_empty("the empty line that ends the energy section");
        return energy;
    }
    std::optional<WINDOW_LENGTH> window;
    if (heading.substr(0, windowPrefix.size()) != windowPrefix || heading.back() != 's' ||
        !(window = window_of(heading.substr(windowPrefix.size(), heading.size() - windowPrefix.size() - 1)))) {
        lines.fail_at(section.line, "the energy heading \"energy: window S.mmms\"", heading);
    }
    section.window = std::move(*window);
    if (lines.at_end() || lines.peek() != columnsLine) {
        lines.fail_here("the energy section's column line");
    }
    lines.take("the column line");
    while (true) {
        if (!lines.at_end() && lines.peek().empty()) {
            lines.take("the empty line that ends the section");
            return energy;
        }
        const std::size_t line = lines.line();
        const std::string_view text = lines.at_end() ? std::string_view() : lines.peek();
        ENERGY_LINE entry;
        const std::vector<std::string_view> f = fields_of(text);
        if (std::optional<MESSAGE> warning = warning_of(text, energyWarningShape, line, energyKind)) {
            entry.type = ENERGY_LINE::TYPE::warning;
            entry.warning = std::move(*warning);
        } else if (text.starts_with(cappedPrefix) &&
                   (text.ends_with(" devices are read") || text.ends_with(" sensors are read"))) {
            entry.type = ENERGY_LINE::TYPE::capped;
            entry.text = std::string(text);
        } else if (f.size() == 3 && f[1] == "sign" && f[2].starts_with(signPrefix) && !f[0].empty()) {
            entry.type = ENERGY_LINE::TYPE::sign;
            entry.source = std::string(f[0]);
            entry.text = std::string(f[2]);
        } else if (std::optional<ENERGY_SENSOR_LINE> sensor = sensor_line(text, line)) {
            entry.type = ENERGY_LINE::TYPE::sensor;
            entry.sensor = std::move(*sensor);
        } else {
            if (lines.at_end()) {
                lines.take("a sensor's line or the empty line that ends the section");
            }
            lines.fail_at(line,
                          "a sensor's line \"SOURCE\\tSENSOR\\tUNIT\\tSTART\\tEND\\t...\", a sign line, "
                          "a warning or the empty line that ends the section",
                          text);
        }
        lines.take("an energy line");
        section.lines.push_back(std::move(entry));
    }
}

bool opens_energy(std::string_view line) { return line.starts_with(headingPrefix) && !line.starts_with(cappedPrefix); }

std::string energy_warning_text(const MESSAGE& m) { return warning_text(m, energyWarningShape); }

// The warnings name a source and a sensor in their own words: the JSON, CSV
// and Prometheus forms give their kind.
WARNING_FIELDS energy_warning_fields(const MESSAGE& m) {
    WARNING_FIELDS fields;
    const std::string& text = m.argument;
    if (text.ends_with("went back during the window; no figure")) {
        fields.kind = "energy_counter_went_back";
    } else if (text.ends_with("vanished during the window; no figure") ||
               text.ends_with("vanished during the window; no figures")) {
        fields.kind = "energy_sensor_vanished";
    } else if (text.find(" status changed during the window ") != std::string::npos) {
        fields.kind = "energy_supply_status_changed";
    } else {
        fields.kind = "energy_sensor_unreadable";
    }
    return fields;
}

}  // namespace

const SECTION_KIND energyKind = {
    .name = "energy",
    .title = "measured energy (--energy)",
    .opens = opens_energy,
    .parse = parse_energy,
    .csvColumns = energyCsvColumns,
    .warningText = energy_warning_text,
    .warningFields = energy_warning_fields,
};

std::string energy_source(const ENERGY_SENSOR_LINE& sensor) {
    return sensor.name.empty() ? sensor.folder : sensor.folder + " " + sensor.name;
}

std::string energy_sensor_text(const ENERGY_SENSOR_LINE& sensor) {
    return sensor.label.empty() ? sensor.sensor : sensor.sensor + " (" + sensor.label + ")";
}

void ENERGY_SECTION::render(std::string& out) const {
    if (none) {
        out += std::string(noneLine) + "\n\n";
        return;
    }
    out += std::string(windowPrefix) + window.text + "s\n" + std::string(columnsLine) + "\n";
    for (const ENERGY_LINE& entry : lines) {
        switch (entry.type) {
        case ENERGY_LINE::TYPE::warning:
            out += energy_warning_text(entry.warning) + "\n";
            continue;
        case ENERGY_LINE::TYPE::capped:
            out += entry.text + "\n";
            continue;
        case ENERGY_LINE::TYPE::sign:
            out += entry.source + "\tsign\t" + entry.text + "\n";
            continue;
        case ENERGY_LINE::TYPE::sensor:
            break;
        }
        const ENERGY_SENSOR_LINE& s = entry.sensor;
        out += energy_source(s) + "\t" + energy_sensor_text(s) + "\t" + s.unit + "\t" + s.start + "\t" + s.end;
        switch (s.reading) {
        case ENERGY_READING::instant:
            out += "\tinstant";
            break;
        case ENERGY_READING::average:
            out += "\taverage";
            break;
        case ENERGY_READING::status:
            break;
        case ENERGY_READING::none:
            out += "\t-";
            break;
        case ENERGY_READING::counter:
            out += "\t" + s.joules->text + " J";
            if (s.watts) {
                out += "\t" + s.watts->text + " W";
            }
            break;
        case ENERGY_READING::drawn:
            out += "\t" + s.joules->text + " J drawn";
            break;
        case ENERGY_READING::charge:
            out += "\t" + s.mah->text + " mAh drawn";
            if (s.joules) {
                out += "\t" + s.joules->text + " J at " + s.volts->text + " V";
            }
            break;
        }
        out += '\n';
    }
    out += '\n';
}

void ENERGY_SECTION::for_each_warning(const std::function<void(const MESSAGE&)>& each) const {
    for (const ENERGY_LINE& entry : lines) {
        if (entry.type == ENERGY_LINE::TYPE::warning) {
            each(entry.warning);
        }
    }
}

}  // namespace tolvarin_report

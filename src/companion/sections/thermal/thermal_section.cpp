#include "companion/sections/thermal/thermal_section.h"

#include <charconv>
#include <cstdlib>

namespace tolvarin_report {

namespace {

constexpr std::string_view noneLine = "thermal: none, the kernel has no thermal class";
constexpr std::string_view headingPrefix = "thermal: window ";
constexpr std::string_view zoneColumns =
    "zone\titem\tstart\tend\t(\xc2\xb0"
    "C)";
constexpr std::string_view deviceColumns = "cooling device\titem\tstart\tend";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A count as "%d" prints it: no sign, no leading zero.
std::optional<std::int64_t> count_of(std::string_view text) {
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// "D.ddd" with an optional '-': the tool's exact millidegrees.
std::optional<CELSIUS> celsius_of(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '-') {
        digits.remove_prefix(1);
    }
    const std::size_t point = digits.find('.');
    if (point == std::string_view::npos || digits.size() != point + 4 || !count_of(digits.substr(0, point))) {
        return std::nullopt;
    }
    for (const char c : digits.substr(point + 1)) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
    }
    return CELSIUS{std::string(text), std::strtod(std::string(text).c_str(), nullptr)};
}

// "%.2f" of a finite, non-negative figure, followed by unit.
std::optional<THERMAL_FIGURE> figure_of(std::string_view text, std::string_view unit) {
    if (text.size() <= unit.size() || text.substr(text.size() - unit.size()) != unit) {
        return std::nullopt;
    }
    const std::string_view number = text.substr(0, text.size() - unit.size());
    const std::size_t point = number.find('.');
    if (point == std::string_view::npos || number.size() != point + 3 || !count_of(number.substr(0, point)) ||
        !is_digit(number[point + 1]) || !is_digit(number[point + 2])) {
        return std::nullopt;
    }
    return THERMAL_FIGURE{std::string(number), std::strtod(std::string(number).c_str(), nullptr)};
}

std::vector<std::string_view> split(std::string_view line, char by) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t stop = line.find(by, at);
        fields.push_back(line.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at));
        if (stop == std::string_view::npos) {
            return fields;
        }
        at = stop + 1;
    }
}

std::optional<std::int64_t> numbered(std::string_view text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    return count_of(text.substr(prefix.size()));
}

// A value or "-".
bool optional_count(std::string_view text, std::optional<std::int64_t>& value) {
    if (text == "-") {
        value.reset();
        return true;
    }
    value = count_of(text);
    return value.has_value();
}

bool optional_celsius(std::string_view text, std::optional<CELSIUS>& value) {
    if (text == "-") {
        value.reset();
        return true;
    }
    value = celsius_of(text);
    return value.has_value();
}

void put_optional(std::string& out, const std::optional<std::int64_t>& value) {
    out += '\t';
    out += value ? std::to_string(*value) : "-";
}

void put_celsius(std::string& out, const std::optional<CELSIUS>& value) { out += value ? value->text : "-"; }

void render_zone(const THERMAL_ZONE_ROW& z, std::string& out) {
    const std::string name = "thermal_zone" + std::to_string(z.zone);
    out += name + "\ttype\t" + z.type + "\n";
    out += name + "\tmode\t" + z.modeStart + "\t" + z.modeEnd + "\n";
    out += name + "\ttemp\t";
    put_celsius(out, z.tempStart);
    out += '\t';
    put_celsius(out, z.tempEnd);
    if (!z.reason.empty()) {
        out += '\t';
        out += z.reason;
    }
    out += '\n';
    if (z.noTrips) {
        out += name + "\ttrips\tnone\n";
    }
    for (const THERMAL_TRIP_ROW& t : z.trips) {
        out += name + "\ttrip" + std::to_string(t.trip) + "\t" + t.start + "\t" + t.end + "\t" + t.type + " ";
        if (t.off) {
            out += "off";
        } else {
            put_celsius(out, t.temp);
        }
        out += " hyst ";
        put_celsius(out, t.hyst);
        out += '\n';
    }
    for (const THERMAL_BINDING_ROW& b : z.bindings) {
        out += name + "\tcdev" + std::to_string(b.cdev) + "\t";
        out += b.device ? "cooling_device" + std::to_string(*b.device) : "-";
        out += '\t';
        out += b.trip ? "trip" + std::to_string(*b.trip) : "-";
        out += '\n';
    }
}

void render_device(const COOLING_DEVICE_ROW& d, std::string& out) {
    const std::string name = "cooling_device" + std::to_string(d.device);
    out += name + "\ttype\t" + d.type;
    if (d.policy) {
        out += "\tpolicy" + std::to_string(*d.policy);
    }
    out += '\n';
    out += name + "\tcur_state";
    put_optional(out, d.curStart);
    put_optional(out, d.curEnd);
    out += '\n';
    out += name + "\tmax_state";
    put_optional(out, d.maxStart);
    put_optional(out, d.maxEnd);
    out += '\n';
    out += name + "\tresidency\t";
    if (d.residency == RESIDENCY::noStats) {
        out += "no stats";
    } else if (d.residency == RESIDENCY::none) {
        out += "-";
    } else {
        for (std::size_t k = 0; k < d.shares.size(); ++k) {
            out += (k == 0 ? "state" : " state") + std::to_string(d.shares[k].state) + " " + d.shares[k].percent.text +
                   "%";
        }
    }
    out += '\n';
    out += name + "\ttransitions\t";
    out += d.transitionsPerSecond ? d.transitionsPerSecond->text + "/s" : "-";
    out += '\n';
}

struct PARSER {
    THERMAL_SECTION& s;
    std::string& error;

    bool fail(const std::string& what, std::string_view found) {
        error = "expected " + what + R"(, found ")" + std::string(found.substr(0, 60)) + R"(")";
        return false;
    }

    bool heading(std::string_view line) {
        if (line == noneLine) {
            s.present = false;
            return true;
        }
        // "thermal: window S.mmms, Z zones, D cooling devices"
        if (line.substr(0, headingPrefix.size()) != headingPrefix) {
            return fail("the thermal section's heading", line);
        }
        const std::vector<std::string_view> parts = split(line.substr(headingPrefix.size()), ',');
        if (parts.size() != 3 || parts[0].size() < 6 || parts[0].back() != 's') {
            return fail(R"("thermal: window S.mmms, Z zones, D cooling devices")", line);
        }
        const std::string_view window = parts[0].substr(0, parts[0].size() - 1);
        const std::size_t point = window.find('.');
        const std::vector<std::string_view> zones = split(parts[1], ' ');
        const std::vector<std::string_view> devices = split(parts[2], ' ');
        if (point == std::string_view::npos || window.size() != point + 4 || !count_of(window.substr(0, point)) ||
            zones.size() != 3 || !zones[0].empty() || zones[2] != "zones" || devices.size() != 4 ||
            !devices[0].empty() || devices[2] != "cooling" || devices[3] != "devices") {
            return fail(R"("thermal: window S.mmms, Z zones, D cooling devices")", line);
        }
        for (const char c : window.substr(point + 1)) {
            if (!is_digit(c)) {
                return fail("a window length S.mmm", line);
            }
        }
        const auto zoneCount = count_of(zones[1]);
        const auto deviceCount = count_of(devices[1]);
        if (!zoneCount || !deviceCount) {
            return fail("the counts of zones and cooling devices", line);
        }
        s.present = true;
        s.windowText = std::string(window);
        s.windowSeconds = std::strtod(s.windowText.c_str(), nullptr);
        s.zoneCount = *zoneCount;
        s.deviceCount = *deviceCount;
        return true;
    }

    bool zone_line(std::int64_t number, const std::vector<std::string_view>& f, std::string_view line,
                   std::size_t lineNumber) {
        const std::string_view item = f[1];
        if (item == "type") {
            if (f.size() != 3) {
                return fail(R"("thermal_zoneN\ttype\tTYPE")", line);
            }
            THERMAL_ZONE_ROW z;
            z.zone = number;
            z.type = std::string(f[2]);
            z.line = lineNumber;
            s.zones.push_back(std::move(z));
            s.order.push_back({THERMAL_LINE::zone, s.zones.size() - 1});
            return true;
        }
        if (s.order.empty() || s.order.back().kind != THERMAL_LINE::zone || s.zones.back().zone != number) {
            return fail("a zone's type line first", line);
        }
        THERMAL_ZONE_ROW& z = s.zones.back();
        if (item == "mode" && f.size() == 4) {
            z.modeStart = std::string(f[2]);
            z.modeEnd = std::string(f[3]);
            return true;
        }
        if (item == "temp" && (f.size() == 4 || f.size() == 5)) {
            if (!optional_celsius(f[2], z.tempStart) || !optional_celsius(f[3], z.tempEnd)) {
                return fail("temperatures in degrees with three decimals", line);
            }
            z.reason = f.size() == 5 ? std::string(f[4]) : "";
            return true;
        }
        if (item == "trips" && f.size() == 3 && f[2] == "none") {
            z.noTrips = true;
            return true;
        }
        if (const auto trip = numbered(item, "trip"); trip && f.size() == 5) {
            const std::vector<std::string_view> d = split(f[4], ' ');
            THERMAL_TRIP_ROW t;
            t.trip = *trip;
            t.start = std::string(f[2]);
            t.end = std::string(f[3]);
            if (d.size() != 4 || d[2] != "hyst") {
                return fail(R"("TYPE TEMP hyst HYST")", line);
            }
            t.type = std::string(d[0]);
            t.off = d[1] == "off";
            if ((!t.off && !optional_celsius(d[1], t.temp)) || !optional_celsius(d[3], t.hyst)) {
                return fail("a trip's temperatures", line);
            }
            z.trips.push_back(std::move(t));
            return true;
        }
        if (const auto cdev = numbered(item, "cdev"); cdev && f.size() == 4) {
            THERMAL_BINDING_ROW b;
            b.cdev = *cdev;
            if (f[2] != "-" && !(b.device = numbered(f[2], "cooling_device"))) {
                return fail("cooling_deviceM", line);
            }
            if (f[3] != "-" && !(b.trip = numbered(f[3], "trip"))) {
                return fail("tripT", line);
            }
            z.bindings.push_back(b);
            return true;
        }
        return fail("a thermal zone's line", line);
    }

    bool device_line(std::int64_t number, const std::vector<std::string_view>& f, std::string_view line,
                     std::size_t lineNumber) {
        const std::string_view item = f[1];
        if (item == "type") {
            if (f.size() != 3 && f.size() != 4) {
                return fail(R"("cooling_deviceN\ttype\tTYPE")", line);
            }
            COOLING_DEVICE_ROW d;
            d.device = number;
            d.type = std::string(f[2]);
            d.line = lineNumber;
            if (f.size() == 4 && !(d.policy = numbered(f[3], "policy"))) {
                return fail("policyP", line);
            }
            s.devices.push_back(std::move(d));
            s.order.push_back({THERMAL_LINE::device, s.devices.size() - 1});
            return true;
        }
        if (s.order.empty() || s.order.back().kind != THERMAL_LINE::device || s.devices.back().device != number) {
            return fail("a cooling device's type line first", line);
        }
        COOLING_DEVICE_ROW& d = s.devices.back();
        if ((item == "cur_state" || item == "max_state") && f.size() == 4) {
            auto& start = item == "cur_state" ? d.curStart : d.maxStart;
            auto& end = item == "cur_state" ? d.curEnd : d.maxEnd;
            if (!optional_count(f[2], start) || !optional_count(f[3], end)) {
                return fail(R"(states or "-")", line);
            }
            return true;
        }
        if (item == "residency" && f.size() == 3) {
            if (f[2] == "no stats") {
                d.residency = RESIDENCY::noStats;
            } else if (f[2] == "-") {
                d.residency = RESIDENCY::none;
            } else {
                const std::vector<std::string_view> words = split(f[2], ' ');
                if (words.size() % 2 != 0) {
                    return fail(R"("stateK S.SS%" pairs)", line);
                }
                d.residency = RESIDENCY::shares;
                for (std::size_t w = 0; w < words.size(); w += 2) {
                    const auto state = numbered(words[w], "state");
                    const auto percent = figure_of(words[w + 1], "%");
                    if (!state || !percent) {
                        return fail(R"("stateK S.SS%" pairs)", line);
                    }
                    d.shares.push_back({*state, *percent});
                }
            }
            return true;
        }
        if (item == "transitions" && f.size() == 3) {
            if (f[2] != "-" && !(d.transitionsPerSecond = figure_of(f[2], "/s"))) {
                return fail("transitions per second", line);
            }
            return true;
        }
        return fail("a cooling device's line", line);
    }

    bool line(std::string_view text, std::size_t lineNumber) {
        if (text.substr(0, 9) == "Warning: ") {
            s.warnings.push_back({std::string(text), lineNumber});
            s.order.push_back({THERMAL_LINE::warning, s.warnings.size() - 1});
            return true;
        }
        if (text == zoneColumns) {
            s.order.push_back({THERMAL_LINE::zoneColumns, 0});
            return true;
        }
        if (text == deviceColumns) {
            s.order.push_back({THERMAL_LINE::deviceColumns, 0});
            return true;
        }
        const std::vector<std::string_view> f = split(text, '\t');
        if (f.size() < 3) {
            return fail("a line of the thermal section", text);
        }
        if (const auto zone = numbered(f[0], "thermal_zone")) {
            return zone_line(*zone, f, text, lineNumber);
        }
        if (const auto device = numbered(f[0], "cooling_device")) {
            return device_line(*device, f, text, lineNumber);
        }
        if (const auto policy = numbered(f[0], "policy"); policy && f.size() == 3 && f[1] == "cap cause") {
            CAP_CAUSE_ROW c;
            c.policy = *policy;
            c.cause = std::string(f[2]);
            c.thermal = c.cause.rfind("not thermal: ", 0) != 0;
            c.line = lineNumber;
            s.causes.push_back(std::move(c));
            s.order.push_back({THERMAL_LINE::cause, s.causes.size() - 1});
            return true;
        }
        return fail("a line of the thermal section", text);
    }
};

}  // namespace

bool starts_thermal_section(std::string_view line) {
    return line == noneLine || line.substr(0, headingPrefix.size()) == headingPrefix;
}

std::optional<std::size_t> parse_thermal_section(std::string_view text, std::size_t line, THERMAL_SECTION& section,
                                                 std::string& error, std::size_t& errorLine) {
    section = THERMAL_SECTION{};
    section.line = line;
    PARSER parser{section, error};
    std::size_t at = 0;
    std::size_t number = line;
    bool first = true;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            error = "the thermal section ends early (truncated)";
            errorLine = number;
            return std::nullopt;
        }
        const std::string_view current = text.substr(at, end - at);
        at = end + 1;
        if (current.empty()) {
            break;
        }
        const bool read = first ? parser.heading(current) : section.present && parser.line(current, number);
        if (!read) {
            if (error.empty()) {
                error = "expected the end of the thermal section, found a line";
            }
            errorLine = number;
            return std::nullopt;
        }
        first = false;
        ++number;
    }
    // Whatever was read must give the tool's text again, byte for byte.
    std::string again;
    render_thermal_section(section, again);
    if (again != text.substr(0, at)) {
        std::size_t same = 0;
        while (same < again.size() && same < at && again[same] == text[same]) {
            ++same;
        }
        std::size_t lineOf = line;
        for (std::size_t k = 0; k < same; ++k) {
            lineOf += text[k] == '\n' ? 1 : 0;
        }
        error = "a line of the thermal section that the tool does not print so";
        errorLine = lineOf;
        return std::nullopt;
    }
    return at;
}

void render_thermal_section(const THERMAL_SECTION& s, std::string& out) {
    if (!s.present) {
        out += noneLine;
        out += "\n\n";
        return;
    }
    out += std::string(headingPrefix) + s.windowText + "s, " + std::to_string(s.zoneCount) + " zones, " +
           std::to_string(s.deviceCount) + " cooling devices\n";
    for (const THERMAL_ITEM& item : s.order) {
        switch (item.kind) {
        case THERMAL_LINE::zoneColumns:
            out += zoneColumns;
            out += '\n';
            break;
        case THERMAL_LINE::deviceColumns:
            out += deviceColumns;
            out += '\n';
            break;
        case THERMAL_LINE::zone:
            render_zone(s.zones[item.index], out);
            break;
        case THERMAL_LINE::device:
            render_device(s.devices[item.index], out);
            break;
        case THERMAL_LINE::warning:
            out += s.warnings[item.index].text;
            out += '\n';
            break;
        case THERMAL_LINE::cause:
            out += "policy" + std::to_string(s.causes[item.index].policy) + "\tcap cause\t" +
                   s.causes[item.index].cause + "\n";
            break;
        }
    }
    out += '\n';
}

}  // namespace tolvarin_report

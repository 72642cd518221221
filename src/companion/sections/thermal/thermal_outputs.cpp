#include "companion/sections/thermal/thermal_outputs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "companion/outputs/section_outputs.h"

namespace tolvarin_report {

namespace {

// Printable ASCII stays; quotes, backslashes and control bytes are escaped,
// and any other byte becomes U+FFFD (the tool prints names as '?' already,
// but a saved report may have been edited).
std::string json_text(const std::string& raw) {
    std::string out = R"(")";
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else if (byte > 0x7f) {
            out += "\\ufffd";
        } else {
            out += c;
        }
    }
    return out + R"(")";
}

std::string json_count(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "null"; }

std::string json_celsius(const std::optional<CELSIUS>& value) {
    return value ? thermal_decimal(value->text, 0) : "null";
}

// "above" -> true, "below" -> false, "-" -> null.
std::string json_side(const std::string& side) { return side == "above" ? "true" : side == "below" ? "false" : "null"; }

std::string json_or_null(const std::string& text) { return text == "-" || text.empty() ? "null" : json_text(text); }

}  // namespace

std::string thermal_decimal(const std::string& input, int shift) { return shifted(input, shift); }

void thermal_json(const THERMAL_SECTION& s, int indent, std::string& out) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    const std::string item = pad + "  ";
    out += R"({"present": )";
    out += s.present ? "true" : "false";
    out += R"(, "window_seconds": )" + (s.present ? thermal_decimal(s.windowText, 0) : std::string("null"));
    out += R"(, "zones": [)";
    for (std::size_t z = 0; z < s.zones.size(); ++z) {
        const THERMAL_ZONE_ROW& zone = s.zones[z];
        out += (z == 0 ? "\n" : ",\n") + item + R"({"zone": )" + std::to_string(zone.zone) + R"(, "type": )" +
               json_text(zone.type) + R"(, "mode": {"start": )" + json_or_null(zone.modeStart) + R"(, "end": )" +
               json_or_null(zone.modeEnd) + R"(}, "temp_celsius": {"start": )" + json_celsius(zone.tempStart) +
               R"(, "end": )" + json_celsius(zone.tempEnd) + R"(}, "temp_reason": )" +
               (zone.reason.empty() ? std::string("null") : json_text(zone.reason)) + R"(, "trips": [)";
        for (std::size_t k = 0; k < zone.trips.size(); ++k) {
            const THERMAL_TRIP_ROW& t = zone.trips[k];
            out += (k == 0 ? "" : ", ") + std::string(R"({"trip": )") + std::to_string(t.trip) + R"(, "type": )" +
                   json_or_null(t.type) + R"(, "temp_celsius": )" + json_celsius(t.temp) + R"(, "off": )" +
                   (t.off ? "true" : "false") + R"(, "hyst_celsius": )" + json_celsius(t.hyst) +
                   R"(, "above": {"start": )" + json_side(t.start) + R"(, "end": )" + json_side(t.end) + "}}";
        }
        out += R"(], "cooling_devices": [)";
        for (std::size_t b = 0; b < zone.bindings.size(); ++b) {
            const THERMAL_BINDING_ROW& binding = zone.bindings[b];
            out += (b == 0 ? "" : ", ") + std::string(R"({"cdev": )") + std::to_string(binding.cdev) +
                   R"(, "cooling_device": )" + json_count(binding.device) + R"(, "trip": )" + json_count(binding.trip) +
                   "}";
        }
        out += "]}";
    }
    out += s.zones.empty() ? "]" : "\n" + pad + "]";
    out += R"(, "cooling_devices": [)";
    for (std::size_t d = 0; d < s.devices.size(); ++d) {
        const COOLING_DEVICE_ROW& device = s.devices[d];
        out += (d == 0 ? "\n" : ",\n") + item + R"({"cooling_device": )" + std::to_string(device.device) +
               R"(, "type": )" + json_text(device.type) + R"(, "policy": )" + json_count(device.policy) +
               R"(, "cur_state": {"start": )" + json_count(device.curStart) + R"(, "end": )" +
               json_count(device.curEnd) + R"(}, "max_state": {"start": )" + json_count(device.maxStart) +
               R"(, "end": )" + json_count(device.maxEnd) + R"(}, "stats": )" +
               (device.residency == RESIDENCY::noStats ? "false" : "true") + R"(, "residency": )";
        if (device.residency == RESIDENCY::shares) {
            out += "[";
            for (std::size_t k = 0; k < device.shares.size(); ++k) {
                out += (k == 0 ? "" : ", ") + std::string(R"({"state": )") + std::to_string(device.shares[k].state) +
                       R"(, "percent": )" + thermal_decimal(device.shares[k].percent.text, 0) + "}";
            }
            out += "]";
        } else {
            out += "null";
        }
        out += R"(, "transitions_per_second": )" +
               (device.transitionsPerSecond ? thermal_decimal(device.transitionsPerSecond->text, 0)
                                            : std::string("null")) +
               "}";
    }
    out += s.devices.empty() ? "]" : "\n" + pad + "]";
    out += R"(, "cap_causes": [)";
    for (std::size_t c = 0; c < s.causes.size(); ++c) {
        out += (c == 0 ? "" : ", ") + std::string(R"({"policy": )") + std::to_string(s.causes[c].policy) +
               R"(, "thermal": )" + (s.causes[c].thermal ? "true" : "false") + R"(, "cause": )" +
               json_text(s.causes[c].cause) + "}";
    }
    out += R"(], "warnings": [)";
    for (std::size_t w = 0; w < s.warnings.size(); ++w) {
        out += (w == 0 ? "" : ", ") + json_text(s.warnings[w].text);
    }
    out += "]}";
}

void thermal_metrics(const THERMAL_SECTION& s, const THERMAL_SAMPLE& sample) {
    if (!s.present) {
        return;
    }
    sample("tolvarin_thermal_window_seconds", "Length of the window of the thermal section (--thermal)", {},
           thermal_decimal(s.windowText, 0));
    for (const THERMAL_ZONE_ROW& z : s.zones) {
        const std::string zone = std::to_string(z.zone);
        for (const auto& [at, temp] : {std::pair{"start", &z.tempStart}, std::pair{"end", &z.tempEnd}}) {
            if (*temp) {
                sample("tolvarin_thermal_zone_temp_celsius", "Temperature of the thermal zone at an end of the window",
                       {{"zone", zone}, {"type", z.type}, {"at", at}}, thermal_decimal((*temp)->text, 0));
            }
        }
        for (const THERMAL_TRIP_ROW& t : z.trips) {
            const std::string trip = std::to_string(t.trip);
            if (t.temp) {
                sample("tolvarin_thermal_zone_trip_celsius", "Temperature of the zone's trip point",
                       {{"zone", zone}, {"type", z.type}, {"trip", trip}, {"trip_type", t.type}},
                       thermal_decimal(t.temp->text, 0));
            }
            for (const auto& [at, side] : {std::pair{"start", &t.start}, std::pair{"end", &t.end}}) {
                if (*side != "-") {
                    sample("tolvarin_thermal_zone_above_trip",
                           "1 when the zone stood at or above the trip point at an end of the window, else 0",
                           {{"zone", zone}, {"type", z.type}, {"trip", trip}, {"at", at}},
                           *side == "above" ? "1" : "0");
                }
            }
        }
    }
    for (const COOLING_DEVICE_ROW& d : s.devices) {
        const std::string name = std::to_string(d.device);
        for (const auto& [at, state] : {std::pair{"start", &d.curStart}, std::pair{"end", &d.curEnd}}) {
            if (*state) {
                sample("tolvarin_cooling_device_cur_state", "The cooling device's cur_state at an end of the window",
                       {{"name", name}, {"type", d.type}, {"at", at}}, std::to_string(**state));
            }
        }
        if (d.maxEnd) {
            sample("tolvarin_cooling_device_max_state", "The cooling device's max_state at the window's end",
                   {{"name", name}, {"type", d.type}}, std::to_string(*d.maxEnd));
        }
        for (const THERMAL_STATE_SHARE& share : d.shares) {
            sample("tolvarin_cooling_device_state_ratio", "Share of the window the cooling device spent in the state",
                   {{"name", name}, {"type", d.type}, {"state", std::to_string(share.state)}},
                   thermal_decimal(share.percent.text, -2));
        }
        if (d.transitionsPerSecond) {
            sample("tolvarin_cooling_device_transitions_per_second",
                   "State changes of the cooling device per second of the window", {{"name", name}, {"type", d.type}},
                   thermal_decimal(d.transitionsPerSecond->text, 0));
        }
        if (d.policy) {
            sample("tolvarin_cooling_device_policy_info", "The cpufreq policy a cpufreq cooling device acts on",
                   {{"name", name}, {"type", d.type}, {"policy", std::to_string(*d.policy)}}, "1");
        }
    }
    for (const CAP_CAUSE_ROW& c : s.causes) {
        sample("tolvarin_policy_cap_thermal",
               "1 when a cpufreq cooling device of the capped policy left state 0 during the window, else 0",
               {{"policy", std::to_string(c.policy)}}, c.thermal ? "1" : "0");
    }
}

namespace {

std::string celsius_text(const std::optional<CELSIUS>& value) { return value ? value->text : "-"; }
std::string count_text(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "-"; }

void diff_line(std::string& out, const std::string& name, const char* item, const std::string& from,
               const std::string& to, const char* unit = "") {
    char head[64];
    std::snprintf(head, sizeof head, "%-16s %-13s ", name.c_str(), item);
    out += head + from + " -> " + to + unit + "\n";
}

// A state's share of the window, "0.00" when the residency does not list it.
std::string share_of(const COOLING_DEVICE_ROW& d, std::int64_t state) {
    for (const THERMAL_STATE_SHARE& share : d.shares) {
        if (share.state == state) {
            return share.percent.text;
        }
    }
    return "0.00";
}

}  // namespace

void thermal_diff(const THERMAL_SECTION& a, const THERMAL_SECTION& b, std::string& out) {
    out += "\nthermal: at the window's end, OLD -> NEW\n";
    if (!a.present || !b.present) {
        if (a.present != b.present) {
            out += std::string("no thermal class in ") + (a.present ? "NEW" : "OLD") + "\n";
        }
        return;
    }
    const std::size_t before = out.size();
    std::vector<std::int64_t> zones;
    for (const THERMAL_SECTION* s : {&a, &b}) {
        for (const THERMAL_ZONE_ROW& z : s->zones) {
            if (std::find(zones.begin(), zones.end(), z.zone) == zones.end()) {
                zones.push_back(z.zone);
            }
        }
    }
    std::sort(zones.begin(), zones.end());
    const auto zone_of = [](const THERMAL_SECTION& s, std::int64_t n) -> const THERMAL_ZONE_ROW* {
        const auto found = std::find_if(s.zones.begin(), s.zones.end(), [&](const auto& z) { return z.zone == n; });
        return found != s.zones.end() ? &*found : nullptr;
    };
    for (const std::int64_t n : zones) {
        const std::string name = "thermal_zone" + std::to_string(n);
        const THERMAL_ZONE_ROW* za = zone_of(a, n);
        const THERMAL_ZONE_ROW* zb = zone_of(b, n);
        if (za == nullptr || zb == nullptr) {
            out += name + " only in " + (za != nullptr ? "OLD" : "NEW") + "\n";
            continue;
        }
        if (za->type != zb->type) {
            diff_line(out, name, "type", za->type, zb->type);
        }
        if (celsius_text(za->tempEnd) != celsius_text(zb->tempEnd)) {
            diff_line(out, name, "temp", celsius_text(za->tempEnd), celsius_text(zb->tempEnd),
                      " \xc2\xb0"
                      "C");
        }
        for (const THERMAL_TRIP_ROW& ta : za->trips) {
            for (const THERMAL_TRIP_ROW& tb : zb->trips) {
                if (ta.trip == tb.trip && ta.end != tb.end) {
                    diff_line(out, name, ("trip" + std::to_string(ta.trip)).c_str(), ta.end, tb.end);
                }
            }
        }
    }
    std::vector<std::int64_t> devices;
    for (const THERMAL_SECTION* s : {&a, &b}) {
        for (const COOLING_DEVICE_ROW& d : s->devices) {
            if (std::find(devices.begin(), devices.end(), d.device) == devices.end()) {
                devices.push_back(d.device);
            }
        }
    }
    std::sort(devices.begin(), devices.end());
    const auto device_of = [](const THERMAL_SECTION& s, std::int64_t n) -> const COOLING_DEVICE_ROW* {
        const auto found =
            std::find_if(s.devices.begin(), s.devices.end(), [&](const auto& d) { return d.device == n; });
        return found != s.devices.end() ? &*found : nullptr;
    };
    for (const std::int64_t n : devices) {
        const std::string name = "cooling_device" + std::to_string(n);
        const COOLING_DEVICE_ROW* da = device_of(a, n);
        const COOLING_DEVICE_ROW* db = device_of(b, n);
        if (da == nullptr || db == nullptr) {
            out += name + " only in " + (da != nullptr ? "OLD" : "NEW") + "\n";
            continue;
        }
        if (da->type != db->type) {
            diff_line(out, name, "type", da->type, db->type);
        }
        if (da->curEnd != db->curEnd) {
            diff_line(out, name, "cur_state", count_text(da->curEnd), count_text(db->curEnd));
        }
        if (da->maxEnd != db->maxEnd) {
            diff_line(out, name, "max_state", count_text(da->maxEnd), count_text(db->maxEnd));
        }
        if (da->residency == RESIDENCY::shares && db->residency == RESIDENCY::shares) {
            std::vector<std::int64_t> states;
            for (const COOLING_DEVICE_ROW* d : {da, db}) {
                for (const THERMAL_STATE_SHARE& share : d->shares) {
                    if (std::find(states.begin(), states.end(), share.state) == states.end()) {
                        states.push_back(share.state);
                    }
                }
            }
            std::sort(states.begin(), states.end());
            for (const std::int64_t k : states) {
                const std::string sa = share_of(*da, k);
                const std::string sb = share_of(*db, k);
                if (sa != sb) {
                    diff_line(out, name, ("state" + std::to_string(k)).c_str(), sa + "%", sb + "%");
                }
            }
        }
        if (da->transitionsPerSecond && db->transitionsPerSecond &&
            da->transitionsPerSecond->text != db->transitionsPerSecond->text) {
            diff_line(out, name, "transitions/s", da->transitionsPerSecond->text, db->transitionsPerSecond->text);
        }
    }
    for (const auto& [from, to, which] : {std::tuple{&a, &b, "OLD"}, std::tuple{&b, &a, "NEW"}}) {
        for (const CAP_CAUSE_ROW& c : from->causes) {
            if (std::none_of(to->causes.begin(), to->causes.end(), [&](const CAP_CAUSE_ROW& other) {
                    return other.policy == c.policy && other.cause == c.cause;
                })) {
                out += "policy" + std::to_string(c.policy) + " cap cause only in " + which + ": " + c.cause + "\n";
            }
        }
    }
    if (out.size() == before) {
        out += "no change\n";
    }
}

void thermal_csv_rows(const THERMAL_SECTION& s,
                      const std::function<void(const char* kind, const THERMAL_CELLS& cells)>& row) {
    if (!s.present) {
        return;
    }
    const std::string window = s.windowText;
    const auto dash = [](const std::string& text) { return text == "-" ? std::string() : text; };
    const auto celsius = [](const std::optional<CELSIUS>& value) { return value ? value->text : std::string(); };
    const auto count = [](const std::optional<std::int64_t>& value) {
        return value ? std::to_string(*value) : std::string();
    };
    for (const THERMAL_ZONE_ROW& z : s.zones) {
        const THERMAL_CELLS zone = {
            {"thermal_window_s", window}, {"thermal_zone", std::to_string(z.zone)}, {"thermal_zone_type", z.type}};
        THERMAL_CELLS cells = zone;
        cells.insert(cells.end(), {{"thermal_mode_start", dash(z.modeStart)},
                                   {"thermal_mode_end", dash(z.modeEnd)},
                                   {"thermal_temp_start_c", celsius(z.tempStart)},
                                   {"thermal_temp_end_c", celsius(z.tempEnd)},
                                   {"thermal_temp_reason", z.reason}});
        row("thermal_zone", cells);
        for (const THERMAL_TRIP_ROW& t : z.trips) {
            cells = zone;
            cells.insert(cells.end(), {{"thermal_trip", std::to_string(t.trip)},
                                       {"thermal_trip_type", dash(t.type)},
                                       {"thermal_trip_c", t.off ? std::string("off") : celsius(t.temp)},
                                       {"thermal_trip_hyst_c", celsius(t.hyst)},
                                       {"thermal_above_start", dash(t.start)},
                                       {"thermal_above_end", dash(t.end)}});
            row("thermal_trip", cells);
        }
        for (const THERMAL_BINDING_ROW& b : z.bindings) {
            cells = zone;
            cells.insert(cells.end(), {{"thermal_cdev", std::to_string(b.cdev)},
                                       {"cooling_device", count(b.device)},
                                       {"thermal_trip", count(b.trip)}});
            row("thermal_binding", cells);
        }
    }
    for (const COOLING_DEVICE_ROW& d : s.devices) {
        const THERMAL_CELLS device = {{"thermal_window_s", window},
                                      {"cooling_device", std::to_string(d.device)},
                                      {"cooling_device_type", d.type},
                                      {"cooling_policy", count(d.policy)}};
        THERMAL_CELLS cells = device;
        cells.insert(cells.end(), {{"cur_state_start", count(d.curStart)},
                                   {"cur_state_end", count(d.curEnd)},
                                   {"max_state_start", count(d.maxStart)},
                                   {"max_state_end", count(d.maxEnd)},
                                   {"cooling_stats", d.residency == RESIDENCY::noStats ? "no" : "yes"},
                                   {"cooling_transitions_per_s",
                                    d.transitionsPerSecond ? d.transitionsPerSecond->text : std::string()}});
        row("cooling_device", cells);
        for (const THERMAL_STATE_SHARE& share : d.shares) {
            cells = device;
            cells.insert(cells.end(),
                         {{"cooling_state", std::to_string(share.state)}, {"cooling_state_pct", share.percent.text}});
            row("cooling_state", cells);
        }
    }
    for (const CAP_CAUSE_ROW& c : s.causes) {
        row("cap_cause", {{"thermal_window_s", window},
                          {"cap_cause_policy", std::to_string(c.policy)},
                          {"cap_cause_thermal", c.thermal ? "yes" : "no"},
                          {"cap_cause", c.cause}});
    }
}

}  // namespace tolvarin_report

#include "companion/sections/thermal/thermal_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "companion/outputs/outputs.h"

namespace tolvarin_report {

namespace {

constexpr double rowHeight = 18;
constexpr double labelWidth = 280;
constexpr double rightMargin = 120;

// Markup characters escaped; anything outside printable ASCII as '?' (the
// tool's names are printable ASCII).
std::string xml(const std::string& raw) {
    std::string out;
    for (const char c : raw) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e ? '?' : c;
        }
    }
    return out;
}

// Trip types by colour, as the kernel orders them by urgency.
const char* trip_colour(const std::string& type) {
    if (type == "critical") {
        return "#D55E00";
    }
    if (type == "hot") {
        return "#E69F00";
    }
    if (type == "passive") {
        return "#CC79A7";
    }
    return "#0072B2";  // active and any other
}

// State k of n: state 0 light, the deepest cooling dark.
std::string state_colour(std::int64_t k, std::int64_t n) {
    const double t = n <= 1 ? 0 : static_cast<double>(k) / static_cast<double>(n - 1);
    const int r = static_cast<int>(std::lround(230 - t * (230 - 120)));
    const int g = static_cast<int>(std::lround(230 - t * (230 - 30)));
    const int b = static_cast<int>(std::lround(230 - t * (230 - 40)));
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", r, g, b);
    return colour;
}

}  // namespace

double thermal_panel(const THERMAL_SECTION& s, double top, double width, std::string& out) {
    if (!s.present) {
        return 0;
    }
    double y = top;
    const double left = labelWidth;
    const double plot = std::max(100.0, width - labelWidth - rightMargin);
    // One temperature axis for every zone: 0 to the highest reading or trip
    // shown, rounded up to 10 degrees.
    double high = 50;
    for (const THERMAL_ZONE_ROW& z : s.zones) {
        for (const auto* t : {&z.tempStart, &z.tempEnd}) {
            if (*t) {
                high = std::max(high, (*t)->value);
            }
        }
        for (const THERMAL_TRIP_ROW& trip : z.trips) {
            if (trip.temp && trip.temp->value < 200) {
                high = std::max(high, trip.temp->value);
            }
        }
    }
    high = std::ceil(high / 10) * 10;
    const auto x_of = [&](double celsius) { return left + std::clamp(celsius, 0.0, high) / high * plot; };

    appendf(out,
            "<text x=\"%.1f\" y=\"%.1f\" class=\"head\">thermal zones, window %ss: \xc2\xb0"
            "C at the start (o) "
            "and the end (\xe2\x97\x8f) against the trip points (|)</text>\n",
            20.0, y + 14, xml(s.windowText).c_str());
    y += 24;
    for (int step = 0; step * 10 <= static_cast<int>(high); ++step) {
        const double tick = step * 10.0;
        appendf(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#DDDDDD\"/>\n", x_of(tick), y,
                x_of(tick), y + rowHeight * static_cast<double>(std::max<std::size_t>(s.zones.size(), 1)));
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%.0f</text>\n", x_of(tick),
                y + rowHeight * static_cast<double>(std::max<std::size_t>(s.zones.size(), 1)) + 12, tick);
    }
    for (const THERMAL_ZONE_ROW& z : s.zones) {
        const double middle = y + rowHeight / 2;
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\" text-anchor=\"end\">thermal_zone%lld %s</text>\n",
                left - 8, middle + 4, static_cast<long long>(z.zone), xml(z.type).c_str());
        for (const THERMAL_TRIP_ROW& trip : z.trips) {
            if (!trip.temp || trip.temp->value > high) {
                continue;
            }
            appendf(out,
                    R"(<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" )"
                    R"(stroke-width="2"><title>trip%lld )"
                    "%s %s \xc2\xb0"
                    "C</title></line>\n",
                    x_of(trip.temp->value), middle - 7, x_of(trip.temp->value), middle + 7, trip_colour(trip.type),
                    static_cast<long long>(trip.trip), xml(trip.type).c_str(), xml(trip.temp->text).c_str());
        }
        if (z.tempStart && z.tempEnd) {
            appendf(out,
                    "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#555555\" stroke-width=\"2\"/>\n",
                    x_of(z.tempStart->value), middle, x_of(z.tempEnd->value), middle);
        }
        if (z.tempStart) {
            appendf(out,
                    R"(<circle cx="%.1f" cy="%.1f" r="4" fill="#FFFFFF" stroke="#000000"><title>start %s )"
                    "\xc2\xb0"
                    "C</title></circle>\n",
                    x_of(z.tempStart->value), middle, xml(z.tempStart->text).c_str());
        }
        if (z.tempEnd) {
            appendf(out,
                    "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"#000000\"><title>end %s \xc2\xb0"
                    "C</title></circle>\n",
                    x_of(z.tempEnd->value), middle, xml(z.tempEnd->text).c_str());
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\">%s</text>\n", left + plot + 8, middle + 4,
                    xml(z.tempEnd->text).c_str());
        } else {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\">%s</text>\n", left + 4, middle + 4,
                    xml(z.reason.empty() ? std::string("no reading") : z.reason).c_str());
        }
        y += rowHeight;
    }
    y += rowHeight + 12;

    // Cooling devices with a residency: a bar of the window, one segment per
    // state held.
    appendf(out,
            R"(<text x="%.1f" y="%.1f" class="head">cooling devices: share of the window in each state )"
            "(darker: more cooling)</text>\n",
            20.0, y + 14);
    y += 24;
    for (const COOLING_DEVICE_ROW& d : s.devices) {
        const double middle = y + rowHeight / 2;
        std::string label = "cooling_device" + std::to_string(d.device) + " " + d.type;
        if (d.policy) {
            label += " (policy" + std::to_string(*d.policy) + ")";
        }
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend\" text-anchor=\"end\">%s</text>\n", left - 8,
                middle + 4, xml(label).c_str());
        if (d.residency != RESIDENCY::shares) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\">%s, state %s at the end</text>\n", left + 4,
                    middle + 4, d.residency == RESIDENCY::noStats ? "no stats" : "no residency",
                    d.curEnd ? std::to_string(*d.curEnd).c_str() : "-");
            y += rowHeight;
            continue;
        }
        const std::int64_t states = d.maxEnd ? *d.maxEnd + 1 : 1;
        double x = left;
        for (const THERMAL_STATE_SHARE& share : d.shares) {
            const double w = std::clamp(share.percent.value, 0.0, 100.0) / 100 * plot;
            appendf(out,
                    R"(<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s" stroke="#FFFFFF"><title>)"
                    "state%lld %s%%</title></rect>\n",
                    x, middle - 6, w, 12.0, state_colour(share.state, states).c_str(),
                    static_cast<long long>(share.state), xml(share.percent.text).c_str());
            if (w > 60) {
                appendf(out,
                        "<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\"%s>state%lld %s%%</text>\n",
                        x + w / 2, middle + 4, share.state * 2 >= states ? R"( fill="#FFFFFF")" : "",
                        static_cast<long long>(share.state), xml(share.percent.text).c_str());
            }
            x += w;
        }
        y += rowHeight;
    }
    if (!s.causes.empty()) {
        y += 8;
        for (const CAP_CAUSE_ROW& c : s.causes) {
            appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend%s\">policy%lld cap: %s</text>\n", 20.0, y + 12,
                    c.thermal ? " warn" : "", static_cast<long long>(c.policy), xml(c.cause).c_str());
            y += rowHeight;
        }
    }
    for (const THERMAL_WARNING_ROW& w : s.warnings) {
        appendf(out, "<text x=\"%.1f\" y=\"%.1f\" class=\"legend warn\">\xe2\x9a\xa0 %s</text>\n", 20.0, y + 12,
                xml(w.text).c_str());
        y += rowHeight;
    }
    return y - top + 8;
}

}  // namespace tolvarin_report

// --devfreq in the JSON, the CSV, the Prometheus export and a trace's clock
// tracks. Frequencies are
// in hertz as the section prints them; shares of the window are ratios.
#include <tuple>

#include "companion/outputs/section_outputs.h"
#include "companion/sections/devfreq/devfreq.h"

namespace tolvarin_report {

namespace {

std::string json_hz(const std::optional<std::int64_t>& hz) { return hz ? std::to_string(*hz) : "null"; }
std::string csv_hz(const std::optional<std::int64_t>& hz) { return hz ? std::to_string(*hz) : std::string(); }
std::string json_name(const std::string& name) { return name == "-" ? std::string("null") : json_string(name); }
std::string csv_name(const std::string& name) { return name == "-" ? std::string() : csv_text(name); }

// A percentage as a ratio, exactly ("25.00" gives 0.25); null, or an empty
// cell, for "-" or a figure that is not finite.
std::string json_ratio(const std::optional<FIGURE>& percent) {
    return percent && percent->finite() ? shifted(percent->text, -2) : std::string("null");
}
std::string csv_ratio(const std::optional<FIGURE>& percent) {
    return percent && percent->finite() ? shifted(percent->text, -2) : std::string();
}

std::string cap_text(const DEVFREQ_CAP& cap) { return cap.changed ? "changed" : "held_below"; }

bool has_ends(const DEVFREQ_DEVICE_BLOCK& device) {
    return device.state != DEVFREQ_STATE::wentAway && device.state != DEVFREQ_STATE::appeared;
}

}  // namespace

std::string DEVFREQ_SECTION::json() const {
    if (none) {
        return R"({"window_seconds": null, "devices": []})";
    }
    std::string out = R"({"window_seconds": )" + window.text + ", \"devices\": [";
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const DEVFREQ_DEVICE_BLOCK& device = devices[d];
        out += (d == 0 ? "\n" : ",\n") + std::string(R"(      {"device": )") + json_string(device.name) +
               R"(, "state": ")" + devfreq_state_name(device.state) + "\"";
        out += ", \"reason\": " + (device.reason.empty() ? std::string("null") : json_string(device.reason));
        const bool ends = has_ends(device);
        out += R"(, "governor": {"start": )" + (ends ? json_name(device.governorStart) : "null") +
               ", \"end\": " + (ends ? json_name(device.governorEnd) : "null") + "}";
        out += R"(, "min_freq_hz": {"start": )" + json_hz(device.minStartHz) +
               ", \"end\": " + json_hz(device.minEndHz) + "}";
        out += R"(, "max_freq_hz": {"start": )" + json_hz(device.maxStartHz) +
               ", \"end\": " + json_hz(device.maxEndHz) + "}";
        out += ", \"caps\": [";
        for (std::size_t k = 0; k < device.caps.size(); ++k) {
            const DEVFREQ_CAP& cap = device.caps[k];
            out += (k == 0 ? "" : ", ") + std::string(R"({"kind": ")") + cap_text(cap) + R"(", "limit": ")" +
                   cap.limit + R"(", "from_hz": )" + std::to_string(cap.fromHz) +
                   ", \"to_hz\": " + std::to_string(cap.toHz) + "}";
        }
        const bool measured = device.state == DEVFREQ_STATE::measured;
        out += "], \"time_unit\": " + (measured ? json_string(device.timeUnit) : std::string("null"));
        out += ", \"accounted_ratio\": " + json_ratio(device.accounted) + ", \"residency\": [";
        for (std::size_t k = 0; k < device.steps.size(); ++k) {
            const DEVFREQ_STEP& step = device.steps[k];
            out += (k == 0 ? "" : ", ") + std::string(R"({"hz": )") + std::to_string(step.hz) +
                   ", \"ratio\": " + json_ratio(step.share) + "}";
        }
        out += "], \"transitions_per_second\": " + json_optional(device.transitionsPerSecond) +
               ", \"average_hz\": " + json_optional(device.averageHz) + "}";
    }
    out += devices.empty() ? "]" : "\n    ]";
    out += ", \"devices_not_read\": " + (skipped ? std::to_string(*skipped) : std::string("0"));
    out += ", \"devices_with_long_names\": " + (longNames ? std::to_string(*longNames) : std::string("0"));
    return out + "}";
}

void DEVFREQ_SECTION::csv_rows(const REPORT& /*report*/, CSV_ROWS& rows) const {
    for (const DEVFREQ_DEVICE_BLOCK& device : devices) {
        CSV_ROW heading = rows.row();
        heading["devfreq_window_s"] = window.text;
        heading["device"] = csv_text(device.name);
        CSV_ROW row = heading;
        row["row_kind"] = "devfreq_device";
        row["devfreq_state"] = devfreq_state_name(device.state);
        row["devfreq_reason"] = csv_text(device.reason);
        if (has_ends(device)) {
            row["device_governor_start"] = csv_name(device.governorStart);
            row["device_governor_end"] = csv_name(device.governorEnd);
        }
        row["device_min_freq_start_hz"] = csv_hz(device.minStartHz);
        row["device_min_freq_end_hz"] = csv_hz(device.minEndHz);
        row["device_max_freq_start_hz"] = csv_hz(device.maxStartHz);
        row["device_max_freq_end_hz"] = csv_hz(device.maxEndHz);
        std::string caps;
        for (const DEVFREQ_CAP& cap : device.caps) {
            caps += (caps.empty() ? "" : " ") + cap_text(cap) + ":" + cap.limit + ":" + std::to_string(cap.fromHz) +
                    ":" + std::to_string(cap.toHz);
        }
        row["device_cap"] = caps;
        if (device.state == DEVFREQ_STATE::measured) {
            row["device_time_unit"] = csv_text(device.timeUnit);
            row["device_accounted_ratio"] = csv_ratio(device.accounted);
            row["device_transitions_per_s"] = csv_optional(device.transitionsPerSecond);
            row["device_average_hz"] = csv_optional(device.averageHz);
        }
        rows.add(row);
        for (const DEVFREQ_STEP& step : device.steps) {
            CSV_ROW stepRow = heading;
            stepRow["row_kind"] = "devfreq_step";
            stepRow["device_hz"] = std::to_string(step.hz);
            stepRow["device_residency_ratio"] = csv_ratio(step.share);
            rows.add(stepRow);
        }
    }
}

// Per device its residency per frequency, average frequency, transitions
// and limits at the window's end, in hertz, under a `device` label.
void DEVFREQ_SECTION::metrics(PROM_METRICS& e) const {
    if (none) {
        return;
    }
    e.add("tolvarin_devfreq_window_seconds", "Length of the window of the devfreq section (--devfreq)", {},
          shifted(window.text, 0));
    for (const DEVFREQ_DEVICE_BLOCK& device : devices) {
        const LABELS labels = {{"device", device.name}};
        LABELS state = labels;
        state.emplace_back("state", devfreq_state_name(device.state));
        e.add("tolvarin_devfreq_state_info",
              "The devfreq device's outcome: measured, no_figures, reset, table_changed, went_away or appeared",
              std::move(state), "1");
        for (const auto& [name, help, value] :
             {std::tuple{"tolvarin_devfreq_min_hertz", "The device's min_freq at the window's end", &device.minEndHz},
              std::tuple{"tolvarin_devfreq_max_hertz", "The device's max_freq at the window's end",
                         &device.maxEndHz}}) {
            if (*value) {
                e.add(name, help, labels, std::to_string(**value));
            }
        }
        if (has_ends(device) && device.governorEnd != "-") {
            LABELS info = labels;
            info.emplace_back("governor", device.governorEnd);
            e.add("tolvarin_devfreq_governor_info", "The device's governor at the window's end", std::move(info), "1");
        }
        if (has_ends(device)) {
            e.add("tolvarin_devfreq_capped",
                  "1 when a limit of the device changed during the window or max_freq was below its table's "
                  "highest frequency, else 0",
                  labels, device.caps.empty() ? "0" : "1");
        }
        if (device.state != DEVFREQ_STATE::measured) {
            continue;
        }
        for (const DEVFREQ_STEP& step : device.steps) {
            if (step.share && step.share->finite()) {
                LABELS at = labels;
                at.emplace_back("hz", std::to_string(step.hz));
                e.add("tolvarin_devfreq_residency_ratio", "Share of the window the device spent at the frequency",
                      std::move(at), shifted(step.share->text, -2));
            }
        }
        if (device.accounted && device.accounted->finite()) {
            e.add("tolvarin_devfreq_accounted_ratio", "Share of the window the device's table accounts", labels,
                  shifted(device.accounted->text, -2));
        }
        if (device.transitionsPerSecond && device.transitionsPerSecond->finite()) {
            e.add("tolvarin_devfreq_transitions_per_second", "Frequency transitions of the device per second", labels,
                  shifted(device.transitionsPerSecond->text, 0));
        }
        if (device.averageHz && device.averageHz->finite()) {
            e.add("tolvarin_devfreq_average_hertz", "Average frequency of the device over the accounted time", labels,
                  device.averageHz->text);
        }
    }
}

// Per measured device, a clock_set_rate track: each frequency for its share
// of the window, in the kernel's order; a device whose block holds no
// figures has none.
void DEVFREQ_SECTION::trace_tracks(TRACE_TRACKS& tracks) const {
    for (const DEVFREQ_DEVICE_BLOCK& device : devices) {
        if (device.state != DEVFREQ_STATE::measured) {
            continue;
        }
        TRACE_TRACKS::SHARES rates;
        for (const DEVFREQ_STEP& step : device.steps) {
            if (step.share) {
                if (const std::optional<std::int64_t> share = share_hundredths(*step.share)) {
                    rates.emplace_back(step.hz, *share);
                }
            }
        }
        tracks.lay_out_clock(device.name, rates);
    }
}

}  // namespace tolvarin_report

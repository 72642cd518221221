// The thermal section read back from a saved report and rendered again.
#include "companion/sections/thermal/thermal_section.h"

#include "companion/sections/thermal/thermal_chart.h"
#include "companion/sections/thermal/thermal_outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvarin_report {
namespace {

// A window of the tool's text: every kind of line it prints.
const std::string window =
    "thermal: window 1.000s, 3 zones, 3 cooling devices\n"
    "Warning: thermal_zone7 appeared during the window\n"
    "zone\titem\tstart\tend\t(\xc2\xb0"
    "C)\n"
    "thermal_zone0\ttype\tcpu-0-0-usr\n"
    "thermal_zone0\tmode\tenabled\tenabled\n"
    "thermal_zone0\ttemp\t41.200\t-5.500\n"
    "thermal_zone0\ttrip0\tbelow\tbelow\tpassive 95.000 hyst 2.000\n"
    "thermal_zone0\ttrip1\tbelow\t-\tcritical off hyst -\n"
    "thermal_zone0\tcdev0\tcooling_device0\ttrip0\n"
    "thermal_zone0\tcdev1\t-\t-\n"
    "thermal_zone3\ttype\tpm8150b-bcl-lvl0\n"
    "thermal_zone3\tmode\tdisabled\tdisabled\n"
    "thermal_zone3\ttemp\t-\t-\tdisabled zone, temp answers ENODATA\n"
    "thermal_zone3\ttrips\tnone\n"
    "cooling device\titem\tstart\tend\n"
    "cooling_device0\ttype\tcpufreq-cpu4\tpolicy4\n"
    "cooling_device0\tcur_state\t0\t3\n"
    "cooling_device0\tmax_state\t8\t8\n"
    "cooling_device0\tresidency\tstate0 60.00% state3 40.00%\n"
    "cooling_device0\ttransitions\t1.00/s\n"
    "cooling_device1\ttype\tpwm-fan\n"
    "cooling_device1\tcur_state\t1\t-\n"
    "cooling_device1\tmax_state\t4\t4\n"
    "cooling_device1\tresidency\tno stats\n"
    "cooling_device1\ttransitions\t-\n"
    "cooling_device2\ttype\tthermal-devfreq-0\n"
    "cooling_device2\tcur_state\t0\t0\n"
    "cooling_device2\tmax_state\t6\t6\n"
    "cooling_device2\tresidency\t-\n"
    "cooling_device2\ttransitions\t-\n"
    "Warning: cooling_device2 stats went back during the window (stats/reset written)\n"
    "policy4\tcap cause\tcooling_device0 cpufreq-cpu4 state3 40.00% (1785600 kHz)\n"
    "policy0\tcap cause\tnot thermal: no cpufreq cooling device acts on policy0\n"
    "\n";

TEST(ThermalSection, ReadsAndRendersByteForByte) {
    THERMAL_SECTION s;
    std::string error;
    std::size_t errorLine = 0;
    const auto used = parse_thermal_section(window + "after\n", 40, s, error, errorLine);
    ASSERT_TRUE(used) << error << " at line " << errorLine;
    EXPECT_EQ(*used, window.size());
    std::string again;
    render_thermal_section(s, again);
    EXPECT_EQ(again, window);
    ASSERT_EQ(s.zones.size(), 2U);
    EXPECT_EQ(s.zones[0].tempEnd->value, -5.5);
    EXPECT_TRUE(s.zones[0].trips[1].off);
    EXPECT_FALSE(s.zones[0].trips[1].hyst);
    EXPECT_FALSE(s.zones[1].tempStart);
    EXPECT_EQ(s.zones[1].reason, "disabled zone, temp answers ENODATA");
    ASSERT_EQ(s.devices.size(), 3U);
    EXPECT_EQ(s.devices[0].policy, 4);
    ASSERT_EQ(s.devices[0].shares.size(), 2U);
    EXPECT_EQ(s.devices[0].shares[1].state, 3);
    EXPECT_EQ(s.devices[0].shares[1].percent.value, 40.0);
    EXPECT_EQ(s.devices[1].residency, RESIDENCY::noStats);
    EXPECT_EQ(s.warnings.size(), 2U);
    ASSERT_EQ(s.causes.size(), 2U);
    EXPECT_TRUE(s.causes[0].thermal);
    EXPECT_FALSE(s.causes[1].thermal);
    EXPECT_EQ(s.windowSeconds, 1.0);
    EXPECT_EQ(s.line, 40U);
    EXPECT_EQ(s.zones[1].line, 50U);
}

TEST(ThermalSection, NoClass) {
    THERMAL_SECTION s;
    std::string error;
    std::size_t errorLine = 0;
    const std::string text = "thermal: none, the kernel has no thermal class\n\n";
    ASSERT_TRUE(starts_thermal_section("thermal: none, the kernel has no thermal class"));
    ASSERT_TRUE(parse_thermal_section(text, 1, s, error, errorLine)) << error;
    EXPECT_FALSE(s.present);
    std::string again;
    render_thermal_section(s, again);
    EXPECT_EQ(again, text);
}

// Lines the tool never prints so are refused, naming their line.
TEST(ThermalSection, RefusesWhatTheToolDoesNotPrint) {
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::size_t line;
    };
    const Case cases[] = {
        {"LeadingZeroTemp", "\t41.200\t", "\t041.200\t", 45},
        {"TwoDecimals", "\t41.200\t-5.500", "\t41.20\t-5.500", 45},
        {"ZoneLineBeforeType", "thermal_zone3\ttype\tpm8150b-bcl-lvl0\n", "", 50},
        {"ShareWithoutPercent", "state3 40.00%", "state3 40.00", 58},
        {"UnknownItem", "thermal_zone3\ttrips\tnone", "thermal_zone3\tfan\tnone", 53},
        {"HeadingCounts", "3 zones", "3 zone", 40},
        {"Truncated", "\n\n", "\n", 72},
        {"SpaceForTab", "cooling_device0\ttransitions\t1.00/s", "cooling_device0\ttransitions 1.00/s", 59},
    };
    for (const Case& c : cases) {
        std::string text = window;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        if (std::string(c.name) == "Truncated") {
            text = text.substr(0, text.size() - 1);
        }
        THERMAL_SECTION s;
        std::string error;
        std::size_t errorLine = 0;
        EXPECT_FALSE(parse_thermal_section(text, 40, s, error, errorLine)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(errorLine, c.line) << c.name << ": " << error;
    }
}

THERMAL_SECTION parsed_window() {
    THERMAL_SECTION s;
    std::string error;
    std::size_t errorLine = 0;
    EXPECT_TRUE(parse_thermal_section(window, 1, s, error, errorLine)) << error;
    return s;
}

TEST(ThermalOutputs, Json) {
    std::string out;
    thermal_json(parsed_window(), 4, out);
    // Exact degrees and shares; "-" as null; the sides of a trip as booleans.
    for (const char* piece :
         {R"({"present": true, "window_seconds": 1, "zones": [)",
          R"("temp_celsius": {"start": 41.2, "end": -5.5}, "temp_reason": null)",
          R"({"trip": 1, "type": "critical", "temp_celsius": null, "off": true, "hyst_celsius": null, )"
          R"("above": {"start": false, "end": null}})",
          R"({"cdev": 1, "cooling_device": null, "trip": null})",
          R"("temp_celsius": {"start": null, "end": null}, "temp_reason": "disabled zone, temp answers ENODATA")",
          R"("residency": [{"state": 0, "percent": 60}, {"state": 3, "percent": 40}], "transitions_per_second": 1})",
          R"("stats": false, "residency": null)",
          R"({"policy": 0, "thermal": false, "cause": "not thermal: no cpufreq cooling device acts on policy0"})"}) {
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
    }
}

TEST(ThermalOutputs, Metrics) {
    std::string out;
    thermal_metrics(parsed_window(),
                    [&](const char* name, const char*, THERMAL_LABELS labels, const std::string& value) {
                        out += name;
                        for (const auto& [key, text] : labels) {
                            out += std::string(" ") + key + "=" + text;
                        }
                        out += " " + value + "\n";
                    });
    for (const char* line : {"tolvarin_thermal_zone_temp_celsius zone=0 type=cpu-0-0-usr at=end -5.5\n",
                             "tolvarin_thermal_zone_trip_celsius zone=0 type=cpu-0-0-usr trip=0 trip_type=passive 95\n",
                             "tolvarin_thermal_zone_above_trip zone=0 type=cpu-0-0-usr trip=0 at=end 0\n",
                             "tolvarin_cooling_device_state_ratio name=0 type=cpufreq-cpu4 state=3 0.4\n",
                             "tolvarin_cooling_device_cur_state name=1 type=pwm-fan at=start 1\n",
                             "tolvarin_cooling_device_policy_info name=0 type=cpufreq-cpu4 policy=4 1\n",
                             "tolvarin_policy_cap_thermal policy=4 1\n", "tolvarin_policy_cap_thermal policy=0 0\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    // No sample for what was not read: the disabled zone's temperature.
    EXPECT_EQ(out.find("tolvarin_thermal_zone_temp_celsius zone=3"), std::string::npos) << out;
}

TEST(ThermalOutputs, Diff) {
    const THERMAL_SECTION a = parsed_window();
    std::string text = window;
    for (const auto& [from, to] :
         {std::pair{"\t41.200\t-5.500\n", "\t41.200\t60.100\n"},
          std::pair{"cooling_device0\tcur_state\t0\t3", "cooling_device0\tcur_state\t0\t0"},
          std::pair{"state0 60.00% state3 40.00%", "state0 100.00%"},
          std::pair{"policy4\tcap cause\tcooling_device0 cpufreq-cpu4 state3 40.00% (1785600 kHz)\n", ""}}) {
        text.replace(text.find(from), std::string(from).size(), to);
    }
    THERMAL_SECTION b;
    std::string error;
    std::size_t errorLine = 0;
    ASSERT_TRUE(parse_thermal_section(text, 1, b, error, errorLine)) << error;
    std::string out;
    thermal_diff(a, b, out);
    EXPECT_EQ(out,
              "\nthermal: at the window's end, OLD -> NEW\n"
              "thermal_zone0    temp          -5.500 -> 60.100 \xc2\xb0"
              "C\n"
              "cooling_device0  cur_state     3 -> 0\n"
              "cooling_device0  state0        60.00% -> 100.00%\n"
              "cooling_device0  state3        40.00% -> 0.00%\n"
              "policy4 cap cause only in OLD: cooling_device0 cpufreq-cpu4 state3 40.00% (1785600 kHz)\n");
    out.clear();
    thermal_diff(a, a, out);
    EXPECT_EQ(out, "\nthermal: at the window's end, OLD -> NEW\nno change\n");
}

TEST(ThermalOutputs, CsvRows) {
    std::vector<std::string> rows;
    thermal_csv_rows(parsed_window(), [&](const char* kind, const THERMAL_CELLS& cells) {
        std::string row = kind;
        for (const auto& cell : cells) {
            // Every cell names one of the section's columns.
            EXPECT_NE(
                std::find(std::begin(thermalCsvColumns), std::end(thermalCsvColumns), std::string_view(cell.first)),
                std::end(thermalCsvColumns))
                << cell.first;
            row += std::string(",") + cell.first + "=" + cell.second;
        }
        rows.push_back(row);
    });
    ASSERT_EQ(rows.size(), 13U);
    EXPECT_EQ(rows[0],
              "thermal_zone,thermal_window_s=1.000,thermal_zone=0,thermal_zone_type=cpu-0-0-usr,"
              "thermal_mode_start=enabled,thermal_mode_end=enabled,thermal_temp_start_c=41.200,"
              "thermal_temp_end_c=-5.500,thermal_temp_reason=");
    EXPECT_EQ(rows[2],
              "thermal_trip,thermal_window_s=1.000,thermal_zone=0,thermal_zone_type=cpu-0-0-usr,thermal_trip=1,"
              "thermal_trip_type=critical,thermal_trip_c=off,thermal_trip_hyst_c=,thermal_above_start=below,"
              "thermal_above_end=");
    EXPECT_EQ(rows[8],
              "cooling_state,thermal_window_s=1.000,cooling_device=0,cooling_device_type=cpufreq-cpu4,"
              "cooling_policy=4,cooling_state=3,cooling_state_pct=40.00");
    EXPECT_EQ(rows[12],
              "cap_cause,thermal_window_s=1.000,cap_cause_policy=0,cap_cause_thermal=no,"
              "cap_cause=not thermal: no cpufreq cooling device acts on policy0");
}

TEST(ThermalChart, Panel) {
    std::string out;
    const double height = thermal_panel(parsed_window(), 100, 1000, out);
    EXPECT_GT(height, 100);
    // A marker per trip with a temperature, a segment per state held, the
    // causes and warnings as lines of text.
    std::size_t trips = 0;
    for (std::size_t at = out.find("<title>trip"); at != std::string::npos; at = out.find("<title>trip", at + 1)) {
        ++trips;
    }
    EXPECT_EQ(trips, 1U) << out;
    EXPECT_NE(out.find("<title>state3 40.00%</title></rect>"), std::string::npos) << out;
    EXPECT_NE(out.find("policy4 cap: cooling_device0 cpufreq-cpu4 state3 40.00% (1785600 kHz)"), std::string::npos);
    EXPECT_NE(out.find("disabled zone, temp answers ENODATA"), std::string::npos);
    EXPECT_NE(out.find("no stats, state - at the end"), std::string::npos);
    std::string none;
    THERMAL_SECTION absent;
    EXPECT_EQ(thermal_panel(absent, 0, 1000, none), 0);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tolvarin_report

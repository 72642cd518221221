// The section of --energy after the report: read into the parsed form,
// given back byte for byte, its warnings counted as the tool's status 1
// counts them, and carried into every output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"
#include "companion/sections/energy/energy.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

using test_files::goodRun;  // one CPU, cpu0, 12 lines

constexpr std::size_t first = 13;

// Every kind of line the section holds.
const std::string energySection =
    "energy: window 1.000s\n"
    "source\tsensor\tunit\tstart\tend\twindow\n"
    "hwmon0 ina226\tpower1\tuW\t1253000\t1247000\tinstant\n"
    "hwmon2 scmi_sensors\tenergy1 (a55_energy)\tuJ\t500000000\t500400000\t0.400 J\t0.400 W\n"
    "hwmon10 sq52206\tenergy1\tuJ\t1000000\t2250000\t1.250 J\t1.250 W\n"
    "hwmon11\tenergy1\tuJ\t1000000\t400000\t-\n"
    "Warning: energy: hwmon11 energy1 went back during the window; no figure\n"
    "battery Battery\tcharge_counter\tuAh\t2500000\t2499650\t0.350 mAh drawn\t4.899 J at 3.888 V\n"
    "battery Battery\tenergy_now\tuWh\t11520000\t11518640\t4.896 J drawn\n"
    "battery Battery\tcurrent_avg\tuA\t-1250000\t-\taverage\n"
    "battery Battery\tstatus\t-\tNot charging\tDischarging\n"
    "battery Battery\tsign\tdrawn is positive; device current: negative while discharging, the kernel's sign "
    "(from status)\n"
    "iio:device0 s2mpg10-odpm\tCH0 (S4M_VDD_CPUCL0)\tuWs\t8142077\t8654077\t0.512 J\t0.512 W\n"
    "energy: only the first 128 sensors are read\n"
    "\n";

const std::string noSensors = "energy: none, no hwmon power sensor, power supply or power rail monitor found\n\n";

const std::string idleNone = "idle states: none, the kernel has no cpuidle driver\n\n";

TEST(EnergySection, RenderBackTheSameBytes) {
    for (const std::string& text : {
             goodRun + energySection, goodRun + noSensors,
             goodRun + idleNone + energySection,             // after the sections before it
             goodRun + energySection + goodRun + noSensors,  // the blocks of a series
         }) {
        const PARSED parsed = parse_saved_output(text);
        ASSERT_FALSE(parsed.error) << text << "line " << parsed.error->line << ": " << parsed.error->message;
        EXPECT_EQ(render_text(parsed.runs), text);
    }
}

TEST(EnergySection, KeepsWhatEachLineMeans) {
    const PARSED parsed = parse_saved_output(goodRun + energySection);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    const ENERGY_SECTION* energy = energy_of(*parsed.runs.front().report);
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->line, first);
    EXPECT_DOUBLE_EQ(energy->window.seconds, 1);
    ASSERT_EQ(energy->lines.size(), 12u);
    const ENERGY_SENSOR_LINE& scmi = energy->lines[1].sensor;
    EXPECT_EQ(scmi.folder, "hwmon2");
    EXPECT_EQ(scmi.name, "scmi_sensors");
    EXPECT_EQ(scmi.sensor, "energy1");
    EXPECT_EQ(scmi.label, "a55_energy");
    EXPECT_EQ(scmi.reading, ENERGY_READING::counter);
    EXPECT_DOUBLE_EQ(scmi.joules->value, 0.4);
    const ENERGY_SENSOR_LINE& nameless = energy->lines[3].sensor;
    EXPECT_EQ(nameless.name, "");
    EXPECT_EQ(nameless.reading, ENERGY_READING::none);
    EXPECT_EQ(energy->lines[4].type, ENERGY_LINE::TYPE::warning);
    const ENERGY_SENSOR_LINE& charge = energy->lines[5].sensor;
    EXPECT_EQ(charge.reading, ENERGY_READING::charge);
    EXPECT_DOUBLE_EQ(charge.mah->value, 0.35);
    EXPECT_DOUBLE_EQ(charge.joules->value, 4.899);
    EXPECT_DOUBLE_EQ(charge.volts->value, 3.888);
    EXPECT_EQ(energy->lines[6].sensor.reading, ENERGY_READING::drawn);
    EXPECT_EQ(energy->lines[7].sensor.end, "-");
    EXPECT_EQ(energy->lines[8].sensor.start, "Not charging");
    EXPECT_EQ(energy->lines[9].type, ENERGY_LINE::TYPE::sign);
    EXPECT_EQ(energy->lines[10].sensor.label, "S4M_VDD_CPUCL0");
    EXPECT_EQ(energy->lines[11].type, ENERGY_LINE::TYPE::capped);
}

TEST(EnergySection, ItsWarningsMakeTheRunUntrusted) {
    const std::string head = "energy: window 1.000s\nsource\tsensor\tunit\tstart\tend\twindow\n";
    struct CASE {
        std::string section;
        std::vector<std::string> doubts;
    };
    for (const CASE& c : {
             CASE{noSensors, {}},
             CASE{head + "hwmon0 x\tpower1\tuW\t1\t2\tinstant\n\n", {}},
             CASE{head + "hwmon0 x\tenergy1\tuJ\t1\t-\t-\nWarning: energy: hwmon0 x energy1 vanished during the "
                         "window; no figure\nWarning: energy: battery Battery status changed during the window "
                         "(Discharging to Charging); no figures for its charge or energy\n\n",
                  {"Warning: energy: hwmon0 x energy1 vanished during the window; no figure",
                   "Warning: energy: battery Battery status changed during the window (Discharging to Charging); no "
                   "figures for its charge or energy"}},
         }) {
        SCOPED_TRACE(c.section);
        const PARSED parsed = parse_saved_output(goodRun + c.section);
        ASSERT_FALSE(parsed.error) << parsed.error->message;
        const SAVED_RUN& run = parsed.runs.front();
        std::vector<std::string> doubts;
        run.for_each_doubt([&](const MESSAGE& m) { doubts.push_back(message_text(m)); });
        EXPECT_EQ(doubts, c.doubts);
        EXPECT_EQ(run.trusted(), c.doubts.empty());
    }
}

TEST(EnergySection, ABadLineIsNamed) {
    const std::string head = "energy: window 1.000s\nsource\tsensor\tunit\tstart\tend\twindow\n";
    struct CASE {
        const char* name;
        std::string section;
        std::size_t line;
    };
    for (const CASE& c : {
             CASE{"window not in milliseconds", "energy: window 1.00s\n", first},
             CASE{"columns missing", "energy: window 1.000s\nhwmon0\tpower1\tuW\t1\t2\tinstant\n\n", first + 1},
             CASE{"unknown unit", head + "hwmon0\tpower1\tkW\t1\t2\tinstant\n\n", first + 2},
             CASE{"value not a number", head + "hwmon0\tpower1\tuW\t1x\t2\tinstant\n\n", first + 2},
             CASE{"joules with two decimals", head + "hwmon0\tenergy1\tuJ\t1\t2\t1.25 J\t1.250 W\n\n", first + 2},
             CASE{"label not closed", head + "hwmon0\tenergy1 (vbus\tuJ\t1\t2\t1.250 J\n\n", first + 2},
             CASE{"a status with a figure", head + "battery\tstatus\t-\tFull\tFull\tinstant\n\n", first + 2},
             CASE{"no empty line at the end", head + "hwmon0\tpower1\tuW\t1\t2\tinstant\n", first + 3},
         }) {
        SCOPED_TRACE(c.name);
        const PARSED parsed = parse_saved_output(goodRun + c.section);
        ASSERT_TRUE(parsed.error);
        EXPECT_EQ(parsed.error->line, c.line) << parsed.error->message;
    }
}

TEST(EnergySection, EveryOutputCarriesIt) {
    const PARSED parsed = parse_saved_output(goodRun + energySection);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    const std::string json = render_json(parsed.runs);
    for (const char* part : {
             R"("energy": {"window_seconds": 1.000, "sensors": [)",
             R"({"source": "hwmon10", "source_name": "sq52206", "sensor": "energy1", "label": null, "unit": "uJ", )"
             R"("start": 1000000, "end": 2250000, "reading": "counter", "joules": 1.250, "watts": 1.250, )"
             R"("drawn_mah": null, "volts": null, "warning": null})",
             R"("reading": "none", "joules": null, "watts": null, "drawn_mah": null, "volts": null, )"
             R"("warning": "energy_counter_went_back"})",
             R"("start": "Not charging", "end": "Discharging", "reading": "status")",
             R"("capped": ["energy: only the first 128 sensors are read"]})",
         }) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nin\n" << json;
    }
    const std::string csv = render_csv(parsed.runs);
    EXPECT_NE(csv.find(",energy_window_s,energy_source,"), std::string::npos);
    EXPECT_NE(csv.find(",1.000,hwmon10,sq52206,energy1,,uJ,1000000,2250000,counter,1.250,1.250,"), std::string::npos)
        << csv;
    const std::string prom = render_prom(parsed.runs.front());
    EXPECT_NE(prom.find("tolvarin_energy_joules{device=\"hwmon10\",device_name=\"sq52206\",sensor=\"energy1\"} 1.25\n"),
              std::string::npos)
        << prom;
    EXPECT_NE(prom.find("tolvarin_energy_joules{device=\"iio:device0\",device_name=\"s2mpg10-odpm\",sensor=\"CH0\","
                        "label=\"S4M_VDD_CPUCL0\"} 0.512\n"),
              std::string::npos)
        << prom;

    const std::string svg = render_svg(parsed.runs.front());
    EXPECT_NE(svg.find("<g id=\"energy\""), std::string::npos);
    EXPECT_NE(svg.find("<title>hwmon10 sq52206 energy1: 1.250 J, 1.250 W</title>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("0.350 mAh drawn at 3.888 V"), std::string::npos);
    EXPECT_NE(render_svg(parse_saved_output(goodRun + noSensors).runs.front())
                  .find("Measured energy: none, the machine has no energy sensor."),
              std::string::npos);

    // A run without the section keeps today's header and JSON keys.
    const PARSED plain = parse_saved_output(goodRun);
    EXPECT_EQ(render_csv(plain.runs).substr(0, csv_header().size()), csv_header());
    EXPECT_EQ(render_json(plain.runs).find("\"energy\": {\"window_seconds\""), std::string::npos);
    EXPECT_EQ(render_csv(plain.runs).find("energy_window_s"), std::string::npos);
}

TEST(EnergySection, DiffComparesTheWindowsEnergy) {
    const std::string after =
        "energy: window 1.000s\n"
        "source\tsensor\tunit\tstart\tend\twindow\n"
        "hwmon10 sq52206\tenergy1\tuJ\t1000000\t2500000\t1.500 J\t1.500 W\n"
        "battery Battery\tcharge_counter\tuAh\t2500000\t2499550\t0.450 mAh drawn\n"
        "\n";
    const PARSED a = parse_saved_output(goodRun + energySection);
    const PARSED b = parse_saved_output(goodRun + after);
    ASSERT_FALSE(a.error || b.error);
    std::string body;
    energy_of(*a.runs.front().report)->diff(*energy_of(*b.runs.front().report), body);
    EXPECT_NE(body.find("energy over the window: OLD -> NEW\n"), std::string::npos) << body;
    EXPECT_NE(body.find("hwmon10 sq52206 energy1"), std::string::npos) << body;
    EXPECT_NE(body.find(" 1.250 -> 1.500 J"), std::string::npos) << body;
    EXPECT_NE(body.find(" 0.350 -> 0.450 mAh"), std::string::npos) << body;
    EXPECT_NE(body.find("hwmon2 scmi_sensors energy1 (a55_energy)"), std::string::npos) << body;
    EXPECT_NE(body.find("only in OLD"), std::string::npos) << body;
}

}  // namespace
}  // namespace tolvarin_report

namespace tolvarin_report {
namespace {

// A model of 1000 mW for cpu0 busy at 300000 kHz prices goodRun's 5.00 %
// at 50 mW, 0.050 J over its second: beside the monitor's 1.250 J that is
// a ratio of 0.040; a model of current (mA) compares with the charge drawn.
TEST(EnergySection, TheEstimateStandsBesideTheMeasuredEnergy) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string power = (dir / ("tolvarin-energy-mw-" + std::to_string(getpid()) + ".csv")).string();
    const std::string current = (dir / ("tolvarin-energy-ma-" + std::to_string(getpid()) + ".csv")).string();
    std::ofstream(power) << "first_cpu,khz,power\nunit,mW\n0,300000,1000\n";
    std::ofstream(current) << "first_cpu,khz,power\nunit,mA\n0,300000,7000\n";
    std::string error;
    const std::optional<POWER_TABLE> mw = load_power_model(power, error);
    const std::optional<POWER_TABLE> ma = load_power_model(current, error);
    std::filesystem::remove(power);
    std::filesystem::remove(current);
    ASSERT_TRUE(mw && ma) << error;

    std::vector<SAVED_RUN> runs = parse_saved_output(goodRun + energySection).runs;
    ASSERT_TRUE(apply_power_model(runs, *mw, false, "run", error)) << error;
    const std::vector<ENERGY_COMPARISON> compared = energy_comparisons(*runs.front().report);
    ASSERT_EQ(compared.size(), 5u);  // three counters with a figure, the charge's joules, energy_now
    EXPECT_EQ(compared[1].sensor->folder, "hwmon10");
    EXPECT_EQ(compared[1].estimate.text, "0.050");
    EXPECT_EQ(compared[1].ratio->text, "0.040");
    const std::string json = render_json(runs);
    EXPECT_NE(json.find(R"("measured_energy": [{"source": "hwmon2", "sensor": "energy1", "label": "a55_energy", )"
                        R"("unit": "J", "estimate": 0.050, "measured": 0.400, "ratio": 0.125}, )"),
              std::string::npos)
        << json;
    const std::string csv = render_csv(runs);
    EXPECT_NE(csv.find(",hwmon10,sq52206,energy1,,uJ,1000000,2250000,counter,1.250,1.250,,,0.050,J,0.040,\n"),
              std::string::npos)
        << csv;

    // 5 % of 7000 mA for 1 s is 0.0972 mAh, against the gauge's 0.350.
    std::vector<SAVED_RUN> charged = parse_saved_output(goodRun + energySection).runs;
    ASSERT_TRUE(apply_power_model(charged, *ma, false, "run", error)) << error;
    const std::vector<ENERGY_COMPARISON> charge = energy_comparisons(*charged.front().report);
    ASSERT_EQ(charge.size(), 1u);
    EXPECT_EQ(charge[0].unit, "mAh");
    EXPECT_EQ(charge[0].estimate.text, "0.0972");
    EXPECT_EQ(charge[0].ratio->text, "0.278");

    std::string body;
    energy_comparison_diff(*runs.front().report, *runs.front().report, body);
    EXPECT_NE(body.find("estimate beside measured energy: OLD -> NEW\nhwmon2 scmi_sensors energy1 (a55_energy): "
                        "estimate 0.050 -> 0.050 J, measured 0.400 -> 0.400 J, ratio 0.125 -> 0.125\n"),
              std::string::npos)
        << body;
    // Without a model there is nothing to compare.
    EXPECT_TRUE(energy_comparisons(*parse_saved_output(goodRun + energySection).runs.front().report).empty());
}

}  // namespace
}  // namespace tolvarin_report

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixture_tree.h"
#include "model/records.h"
#include "sections/energy/energy_parsers.h"
#include "sections/energy/energy_print.h"
#include "sections/energy/energy_read.h"

namespace {

TEST(EnergyParsers, HwmonFileNames) {
    struct CASE {
        const char* name;
        bool wanted;
        ENERGY_KIND kind;
        std::int32_t index;
    };
    const CASE cases[] = {
        {"energy1_input", true, ENERGY_KIND::hwmonEnergy, 1},
        {"power2_input", true, ENERGY_KIND::hwmonPower, 2},
        {"power1_average", true, ENERGY_KIND::hwmonPowerAverage, 1},
        {"curr12_input", true, ENERGY_KIND::hwmonCurrent, 12},
        {"in0_input", true, ENERGY_KIND::hwmonVoltage, 0},
        {"in1_label", false, ENERGY_KIND::hwmonEnergy, 0},
        {"power1_average_interval", false, ENERGY_KIND::hwmonEnergy, 0},
        {"power0_input", false, ENERGY_KIND::hwmonEnergy, 0},  // power sensors count from 1
        {"energy01_input", false, ENERGY_KIND::hwmonEnergy, 0},
        {"energy_input", false, ENERGY_KIND::hwmonEnergy, 0},
        {"temp1_input", false, ENERGY_KIND::hwmonEnergy, 0},
        {"curr1_max", false, ENERGY_KIND::hwmonEnergy, 0},
        {"in1_input_x", false, ENERGY_KIND::hwmonEnergy, 0},
        {"energy9999999999_input", false, ENERGY_KIND::hwmonEnergy, 0},
        {"name", false, ENERGY_KIND::hwmonEnergy, 0},
    };
    for (const CASE& c : cases) {
        ENERGY_KIND kind = ENERGY_KIND::rail;
        std::int32_t index = -1;
        EXPECT_EQ(hwmon_sensor_file(c.name, kind, index), c.wanted) << c.name;
        if (c.wanted) {
            EXPECT_EQ(kind, c.kind) << c.name;
            EXPECT_EQ(index, c.index) << c.name;
        }
    }
}

TEST(EnergyParsers, SupplyFileNames) {
    ENERGY_KIND kind = ENERGY_KIND::rail;
    EXPECT_TRUE(supply_sensor_file("charge_counter", kind));
    EXPECT_EQ(kind, ENERGY_KIND::supplyCharge);
    EXPECT_TRUE(supply_sensor_file("current_avg", kind));
    EXPECT_EQ(kind, ENERGY_KIND::supplyCurrentAvg);
    EXPECT_FALSE(supply_sensor_file("charge_full", kind));
    EXPECT_FALSE(supply_sensor_file("capacity", kind));
    EXPECT_STREQ(supply_file_name(ENERGY_KIND::supplyVoltage), "voltage_now");
}

TEST(EnergyParsers, EnergyValueTexts) {
    struct CASE {
        const char* what;
        std::string text;
        bool parsed;
        std::int64_t time;
        int lines;
        const char* firstName;
        std::int64_t firstEnergy;
    };
    const CASE cases[] = {
        {"a monitor's two channels",
         "t=105233\nCH0(T=105233)[S4M_VDD_CPUCL0], 8142077\nCH1(T=105233)[VSYS_PWR_DISPLAY], 77\n", true, 105233, 2,
         "S4M_VDD_CPUCL0", 8142077},
        {"a monitor with the time since the last read", "t=3000\nCH0(T=1000)[ppvar_sys], 4200\n", true, 3000, 1,
         "ppvar_sys", 4200},
        {"no final line end", "t=5\nCH3(T=5)[RAIL], 9", true, 5, 1, "RAIL", 9},
        {"lines of other shapes passed over",
         "t=7\nCH0(T=7)[A] 3\nCHx(T=7)[B], 4\nCH1(T=7)[C], -5\nCH2(T=7)[D], 6 \nCH4(T=7)[E], 8\n", true, 7, 1, "E", 8},
        {"a name with a space and a control byte", "t=1\nCH0(T=1)[A B\x01], 2\n", true, 1, 1, "A?B?", 2},
        {"a huge energy saturates", "t=1\nCH0(T=1)[A], 99999999999999999999999\n", true, 1, 1, "A", INT64_MAX},
        {"empty", "", false, 0, 0, "", 0},
        {"only noise", "hello\nworld\n", false, 0, 0, "", 0},
    };
    for (const CASE& c : cases) {
        RAIL_TEXT rails{};
        EXPECT_EQ(parse_energy_value(c.text.data(), c.text.size(), rails), c.parsed) << c.what;
        EXPECT_EQ(rails.time, c.time) << c.what;
        ASSERT_EQ(rails.lineNum, c.lines) << c.what;
        if (c.lines > 0) {
            EXPECT_STREQ(rails.line[0].name, c.firstName) << c.what;
            EXPECT_EQ(rails.line[0].energy, c.firstEnergy) << c.what;
        }
    }
}

TEST(EnergyParsers, EnergyValueKeepsTheFirstChannelsAndALongNameCut) {
    std::string text = "t=1\n";
    for (int k = 0; k < railCapacity + 3; ++k) {
        text += "CH" + std::to_string(k) + "(T=1)[RAIL_NAME_THAT_IS_LONGER_THAN_THE_RECORD_" + std::to_string(k) +
                "], " + std::to_string(k * 10) + "\n";
    }
    RAIL_TEXT rails{};
    ASSERT_TRUE(parse_energy_value(text.data(), text.size(), rails));
    EXPECT_EQ(rails.lineNum, railCapacity);
    EXPECT_TRUE(rails.capped);
    EXPECT_EQ(std::strlen(rails.line[5].name), static_cast<std::size_t>(energyNameCapacity - 1));
    EXPECT_EQ(rails.line[5].energy, 50);
}

TEST(EnergyParsers, SupplyStatus) {
    char status[energyStatusCapacity];
    const std::string text = "Not charging\n";
    ASSERT_TRUE(parse_supply_status(text.data(), text.size(), status));
    EXPECT_STREQ(status, "Not charging");
    EXPECT_FALSE(parse_supply_status("\n", 1, status));
    const std::string longText = "Discharging-and-more-than-fits\n";
    ASSERT_TRUE(parse_supply_status(longText.data(), longText.size(), status));
    EXPECT_EQ(std::strlen(status), static_cast<std::size_t>(energyStatusCapacity - 1));
}

TEST(EnergyParsers, NaturalOrder) {
    EXPECT_LT(natural_compare("hwmon2", "hwmon10"), 0);
    EXPECT_GT(natural_compare("hwmon10", "hwmon9"), 0);
    EXPECT_EQ(natural_compare("iio:device0", "iio:device0"), 0);
    EXPECT_LT(natural_compare("battery", "usb"), 0);
    EXPECT_LT(natural_compare("hwmon", "hwmon0"), 0);
    EXPECT_LT(natural_compare("a01", "a2"), 0);
}

std::string section_text() {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    print_energy_section(out, energySlot[0], energySlot[1], 1000000000);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// A board with an INA226 on the supply (instantaneous readings only), a
// SQ52206 that counts energy, an SoC's firmware sensors, a fuel gauge and a
// rail monitor.
class EnergyBoard : public testing::Test {
public:
    void SetUp() override {
        reset_run_state();
        reset_energy_records();
        const std::string ina = "sys/class/hwmon/hwmon0/";
        tree.write(ina + "name", "ina226\n");
        tree.write(ina + "in0_input", "2\n");
        tree.write(ina + "in1_input", "5012\n");
        tree.write(ina + "curr1_input", "250\n");
        tree.write(ina + "power1_input", "1253000\n");
        tree.write(ina + "shunt_resistor", "10000\n");
        tree.write(ina + "update_interval", "1\n");
        const std::string sq = "sys/class/hwmon/hwmon10/";
        tree.write(sq + "name", "sq52206\n");
        tree.write(sq + "energy1_input", "1000000\n");
        tree.write(sq + "power1_input", "1250000\n");
        tree.write(sq + "temp1_input", "41000\n");
        const std::string scmi = "sys/class/hwmon/hwmon2/";
        tree.write(scmi + "name", "scmi_sensors\n");
        tree.write(scmi + "energy1_input", "500000000\n");
        tree.write(scmi + "energy1_label", "a55_energy\n");
        tree.write(scmi + "energy2_input", "900000000\n");
        tree.write(scmi + "energy2_label", "a78_energy\n");
        tree.write("sys/class/hwmon/hwmon1/name", "cpu_thermal\n");
        tree.write("sys/class/hwmon/hwmon1/temp1_input", "45000\n");
        const std::string bat = "sys/class/power_supply/battery/";
        tree.write(bat + "type", "Battery\n");
        tree.write(bat + "status", "Discharging\n");
        tree.write(bat + "charge_counter", "2500000\n");
        tree.write(bat + "current_now", "-1260000\n");
        tree.write(bat + "voltage_now", "3890000\n");
        tree.write(bat + "capacity", "71\n");
        tree.write("sys/class/power_supply/usb/type", "USB\n");
        tree.write("sys/class/power_supply/usb/online", "0\n");
        tree.write("sys/class/power_supply/usb/status", "Unknown\n");
        tree.write("sys/bus/iio/devices/iio:device0/name", "s2mpg10-odpm\n");
        tree.write("sys/bus/iio/devices/iio:device0/energy_value",
                   "t=105233\nCH0(T=105233)[S4M_VDD_CPUCL0], 8142077\nCH1(T=105233)[S2M_VDD_CPUCL2], 20000000\n");
        tree.write("sys/bus/iio/devices/iio:device1/name", "accel\n");
        tree.write("sys/bus/iio/devices/iio:device1/in_accel_x_raw", "3\n");
    }
    // The end of a one-second window in which everything moved on.
    void move_on() const {
        tree.write("sys/class/hwmon/hwmon10/energy1_input", "2250000\n");
        tree.write("sys/class/hwmon/hwmon10/power1_input", "1240000\n");
        tree.write("sys/class/hwmon/hwmon2/energy1_input", "500400000\n");
        tree.write("sys/class/hwmon/hwmon2/energy2_input", "901600000\n");
        tree.write("sys/class/hwmon/hwmon0/power1_input", "1247000\n");
        tree.write("sys/class/power_supply/battery/charge_counter", "2499650\n");
        tree.write("sys/class/power_supply/battery/voltage_now", "3886000\n");
        tree.write("sys/bus/iio/devices/iio:device0/energy_value",
                   "t=106233\nCH0(T=106233)[S4M_VDD_CPUCL0], 8654077\nCH1(T=106233)[S2M_VDD_CPUCL2], 21500000\n");
    }

    FixtureTree tree;
};

TEST_F(EnergyBoard, AWindowOfEverySource) {
    read_energy(0);
    move_on();
    read_energy(1);
    EXPECT_EQ(section_text(),
              "energy: window 1.000s\n"
              "source\tsensor\tunit\tstart\tend\twindow\n"
              "hwmon0 ina226\tpower1\tuW\t1253000\t1247000\tinstant\n"
              "hwmon0 ina226\tcurr1\tmA\t250\t250\tinstant\n"
              "hwmon0 ina226\tin0\tmV\t2\t2\tinstant\n"
              "hwmon0 ina226\tin1\tmV\t5012\t5012\tinstant\n"
              "hwmon2 scmi_sensors\tenergy1 (a55_energy)\tuJ\t500000000\t500400000\t0.400 J\t0.400 W\n"
              "hwmon2 scmi_sensors\tenergy2 (a78_energy)\tuJ\t900000000\t901600000\t1.600 J\t1.600 W\n"
              "hwmon10 sq52206\tenergy1\tuJ\t1000000\t2250000\t1.250 J\t1.250 W\n"
              "hwmon10 sq52206\tpower1\tuW\t1250000\t1240000\tinstant\n"
              "battery Battery\tcharge_counter\tuAh\t2500000\t2499650\t0.350 mAh drawn\t4.899 J at 3.888 V\n"
              "battery Battery\tcurrent_now\tuA\t-1260000\t-1260000\tinstant\n"
              "battery Battery\tvoltage_now\tuV\t3890000\t3886000\tinstant\n"
              "battery Battery\tstatus\t-\tDischarging\tDischarging\n"
              "battery Battery\tsign\tdrawn is positive; device current: negative while discharging, the kernel's "
              "sign (from status)\n"
              "iio:device0 s2mpg10-odpm\tCH0 (S4M_VDD_CPUCL0)\tuWs\t8142077\t8654077\t0.512 J\t0.512 W\n"
              "iio:device0 s2mpg10-odpm\tCH1 (S2M_VDD_CPUCL2)\tuWs\t20000000\t21500000\t1.500 J\t1.500 W\n"
              "\n");
    EXPECT_FALSE(countersWarned);
}

TEST_F(EnergyBoard, ReadsOnlyTheFilesItListed) {
    FileAccess access(tree,
                      {"sys/class/hwmon", "sys/class/hwmon/*", "sys/class/power_supply", "sys/class/power_supply/*",
                       "sys/bus/iio/devices", "sys/bus/iio/devices/*/name", "sys/bus/iio/devices/*/energy_value"});
    for (const char* file : {"name", "*_input", "*_label"}) {
        access.allow(std::string("sys/class/hwmon/*/") + file);
    }
    for (const char* file : {"type", "status", "charge_counter", "current_now", "voltage_now"}) {
        access.allow(std::string("sys/class/power_supply/*/") + file);
    }
    read_energy(0);
    read_energy(1);
    for (const std::string& path : access.seen()) {
        EXPECT_EQ(path.find("temp1_input"), std::string::npos) << path;
        EXPECT_EQ(path.find("usb/"), std::string::npos) << path;  // a supply with only a status is left out
    }
}

TEST_F(EnergyBoard, BadWindowsWarn) {
    struct CASE {
        const char* what;
        void (*spoil)(const FixtureTree&);
        const char* warning;
    };
    const CASE cases[] = {
        {"a counter went back",
         [](const FixtureTree& t) { t.write("sys/class/hwmon/hwmon10/energy1_input", "999999\n"); },
         "Warning: energy: hwmon10 sq52206 energy1 went back during the window; no figure\n"},
        {"a sensor vanished", [](const FixtureTree& t) { t.remove("sys/class/hwmon/hwmon2/energy2_input"); },
         "Warning: energy: hwmon2 scmi_sensors energy2 (a78_energy) vanished during the window; no figure\n"},
        {"a whole chip vanished", [](const FixtureTree& t) { t.remove("sys/class/hwmon/hwmon10"); },
         "Warning: energy: hwmon10 sq52206 vanished during the window; no figures\n"},
        {"a charger was plugged in",
         [](const FixtureTree& t) { t.write("sys/class/power_supply/battery/status", "Charging\n"); },
         "Warning: energy: battery Battery status changed during the window (Discharging to Charging); no figures for "
         "its charge or energy\n"},
        {"a rail's counter restarted",
         [](const FixtureTree& t) {
             t.write("sys/bus/iio/devices/iio:device0/energy_value",
                     "t=106233\nCH0(T=10)[S4M_VDD_CPUCL0], 100\nCH1(T=106233)[S2M_VDD_CPUCL2], 21500000\n");
         },
         "Warning: energy: iio:device0 s2mpg10-odpm CH0 (S4M_VDD_CPUCL0) went back during the window; no figure\n"},
        {"a rail renamed",
         [](const FixtureTree& t) {
             t.write("sys/bus/iio/devices/iio:device0/energy_value",
                     "t=106233\nCH0(T=106233)[S4M_VDD_CPUCL0], 8654077\nCH1(T=106233)[L2S_VDD_AOC], 5\n");
         },
         "Warning: energy: iio:device0 s2mpg10-odpm CH1 (S2M_VDD_CPUCL2) vanished during the window; no figure\n"},
    };
    for (const CASE& c : cases) {
        SetUp();
        read_energy(0);
        move_on();
        c.spoil(tree);
        read_energy(1);
        const std::string text = section_text();
        EXPECT_NE(text.find(c.warning), std::string::npos) << c.what << "\n" << text;
        EXPECT_TRUE(countersWarned) << c.what;
    }
}

TEST_F(EnergyBoard, StatusChangedLeavesTheChargeWithoutAFigure) {
    read_energy(0);
    move_on();
    tree.write("sys/class/power_supply/battery/status", "Charging\n");
    read_energy(1);
    const std::string text = section_text();
    EXPECT_NE(text.find("battery Battery\tcharge_counter\tuAh\t2500000\t2499650\t-\n"), std::string::npos) << text;
}

TEST_F(EnergyBoard, InvertedCurrentFoundFromTheChargeCounter) {
    tree.write("sys/class/power_supply/battery/status", "Unknown\n");
    tree.write("sys/class/power_supply/battery/current_now", "1260000\n");
    read_energy(0);
    move_on();
    read_energy(1);
    const std::string text = section_text();
    EXPECT_NE(text.find("device current: inverted, positive while discharging (from charge_counter)\n"),
              std::string::npos)
        << text;
}

TEST(EnergyNone, SaysSoInOneLine) {
    FixtureTree tree;
    reset_run_state();
    reset_energy_records();
    read_energy(0);
    read_energy(1);
    EXPECT_EQ(section_text(), "energy: none, no hwmon power sensor, power supply or power rail monitor found\n\n");
}

}  // namespace

#include "sections/thermal/thermal_parsers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct CoolingTimeCase {
    const char* name;
    std::string text;
    std::vector<std::int64_t> times;
};

class CoolingTimeInState : public testing::TestWithParam<CoolingTimeCase> {};

TEST_P(CoolingTimeInState, ReadsStatesInOrder) {
    const CoolingTimeCase& c = GetParam();
    std::int64_t times[8] = {};
    const int count = parse_cooling_time_in_state(c.text.data(), c.text.size(), times, 8);
    ASSERT_EQ(count, static_cast<int>(c.times.size()));
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(times[k], c.times[k]) << "state " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CoolingTimeInState,
    testing::Values(
        // As time_in_state_ms_show writes it: "state%u\t%llu\n".
        CoolingTimeCase{"Kernel", "state0\t5832\nstate1\t0\nstate2\t417\n", {5832, 0, 417}},
        CoolingTimeCase{"NoFinalLineEnd", "state0\t10\nstate1\t20", {10, 20}}, CoolingTimeCase{"Empty", "", {}},
        // The numbering must count up from 0: a gap or a repeat ends the list.
        CoolingTimeCase{"GapEnds", "state0\t1\nstate2\t2\n", {1}}, CoolingTimeCase{"StartsAtOne", "state1\t1\n", {}},
        CoolingTimeCase{"LeadingZeroEnds", "state0\t1\nstate01\t2\n", {1}},
        CoolingTimeCase{"NegativeEnds", "state0\t-1\n", {}}, CoolingTimeCase{"NoSeparator", "state05\n", {}},
        CoolingTimeCase{"Junk", "From  :    To\n", {}},
        // More lines than the record holds: the first eight.
        CoolingTimeCase{"Capacity",
                        "state0\t0\nstate1\t1\nstate2\t2\nstate3\t3\nstate4\t4\nstate5\t5\nstate6\t6\nstate7\t7\n"
                        "state8\t8\n",
                        {0, 1, 2, 3, 4, 5, 6, 7}}),
    [](const testing::TestParamInfo<CoolingTimeCase>& info) { return std::string(info.param.name); });

struct NameCase {
    const char* text;
    bool parses;
    std::int32_t value;
};

TEST(ThermalNames, NumberedEntries) {
    const NameCase zones[] = {{"thermal_zone0", true, 0},
                              {"thermal_zone127", true, 127},
                              {"thermal_zone", false, 0},
                              {"thermal_zone01", false, 0},
                              {"thermal_zone-1", false, 0},
                              {"thermal_zone1x", false, 0},
                              {"thermal_zone99999999999", false, 0},
                              {"thermal_zone2147483647", true, 2147483647}};
    for (const NameCase& c : zones) {
        std::int32_t value = -1;
        EXPECT_EQ(parse_numbered(c.text, "thermal_zone", value), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ThermalNames, TripFiles) {
    struct Case {
        const char* name;
        bool parses;
        std::int32_t trip;
        TRIP_NAME file;
    };
    const Case cases[] = {
        {"trip_point_0_temp", true, 0, TRIP_NAME::temp}, {"trip_point_11_type", true, 11, TRIP_NAME::type},
        {"trip_point_3_hyst", true, 3, TRIP_NAME::hyst}, {"trip_point_3_temp2", false, 0, TRIP_NAME::temp},
        {"trip_point__temp", false, 0, TRIP_NAME::temp}, {"trip_point_x_temp", false, 0, TRIP_NAME::temp},
        {"trip_point_1", false, 0, TRIP_NAME::temp}};
    for (const Case& c : cases) {
        std::int32_t trip = -1;
        TRIP_NAME file{};
        EXPECT_EQ(parse_trip_file(c.name, trip, file), c.parses) << c.name;
        if (c.parses) {
            EXPECT_EQ(trip, c.trip) << c.name;
            EXPECT_EQ(file, c.file) << c.name;
        }
    }
}

TEST(ThermalNames, BindingEntries) {
    struct Case {
        const char* name;
        bool parses;
        std::int32_t index;
        bool tripPoint;
    };
    const Case cases[] = {{"cdev0", true, 0, false},         {"cdev12_trip_point", true, 12, true},
                          {"cdev3_weight", false, 0, false}, {"cdev", false, 0, false},
                          {"cdevx", false, 0, false},        {"cdev1_trip_point_", false, 0, false}};
    for (const Case& c : cases) {
        std::int32_t index = -1;
        bool tripPoint = false;
        EXPECT_EQ(parse_binding_entry(c.name, index, tripPoint), c.parses) << c.name;
        if (c.parses) {
            EXPECT_EQ(index, c.index) << c.name;
            EXPECT_EQ(tripPoint, c.tripPoint) << c.name;
        }
    }
}

TEST(ThermalNames, CoolingLinks) {
    // The kernel links a zone to a cooling device of the same class folder;
    // any other text names nothing the section reads.
    const NameCase cases[] = {{"../cooling_device3", true, 3},
                              {"../cooling_device12/", true, 12},
                              {"../cooling_device", false, 0},
                              {"../../cooling_device3", false, 0},
                              {"/sys/class/thermal/cooling_device3", false, 0},
                              {"../cooling_device3/../../../etc", false, 0},
                              {"cooling_device3", false, 0},
                              {"../thermal_zone3", false, 0}};
    for (const NameCase& c : cases) {
        std::int32_t device = -1;
        EXPECT_EQ(parse_cooling_link(c.text, device), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(device, c.value) << c.text;
        }
    }
}

TEST(ThermalNames, CpufreqCoolingTypes) {
    struct Case {
        const char* type;
        bool parses;
        std::int32_t number;
        CPUFREQ_COOLING kind;
    };
    const Case cases[] = {{"cpufreq-cpu4", true, 4, CPUFREQ_COOLING::cpu},
                          {"cpufreq-cpu0", true, 0, CPUFREQ_COOLING::cpu},
                          {"thermal-cpufreq-1", true, 1, CPUFREQ_COOLING::order},
                          {"thermal-devfreq-0", false, 0, CPUFREQ_COOLING::cpu},
                          {"pwm-fan", false, 0, CPUFREQ_COOLING::cpu},
                          {"cpufreq-cpu", false, 0, CPUFREQ_COOLING::cpu},
                          {"cpufreq-cpu4x", false, 0, CPUFREQ_COOLING::cpu}};
    for (const Case& c : cases) {
        std::int32_t number = -1;
        CPUFREQ_COOLING kind{};
        EXPECT_EQ(parse_cpufreq_cooling(c.type, number, kind), c.parses) << c.type;
        if (c.parses) {
            EXPECT_EQ(number, c.number) << c.type;
            EXPECT_EQ(kind, c.kind) << c.type;
        }
    }
}

}  // namespace

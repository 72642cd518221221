// The thermal section on small trees shaped like the kernel's: reading the
// class by descriptor without following a link out of /sys, and the text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/records.h"
#include "platform/discovery.h"
#include "sampling/snapshot.h"
#include "sections/thermal/thermal.h"
#include "sections/thermal/thermal_print.h"
#include "sections/thermal/thermal_read.h"
#include "sections/thermal/thermal_records.h"

namespace fs = std::filesystem;

namespace {

struct Trip {
    const char* type;
    long temp;
    long hyst;
};

const std::string deviceDir = "sys/devices/virtual/thermal/";

// The thermal class as the kernel lays it out: the devices' folders under
// /sys/devices/virtual/thermal, and links to them in /sys/class/thermal.
class ThermalTree {
public:
    explicit ThermalTree(const FixtureTree& tree) : tree_(tree) { tree_.make_dir("sys/class/thermal"); }

    void zone(int n, const std::string& type, const std::string& temp, const std::vector<Trip>& trips,
              const std::string& mode = "enabled") const {
        const std::string dir = deviceDir + "thermal_zone" + std::to_string(n) + "/";
        tree_.write(dir + "type", type + "\n");
        tree_.write(dir + "temp", temp);
        tree_.write(dir + "mode", mode + "\n");
        tree_.write(dir + "policy", "step_wise\n");
        for (std::size_t k = 0; k < trips.size(); ++k) {
            const std::string trip = dir + "trip_point_" + std::to_string(k);
            tree_.write(trip + "_type", std::string(trips[k].type) + "\n");
            tree_.write(trip + "_temp", std::to_string(trips[k].temp) + "\n");
            tree_.write(trip + "_hyst", std::to_string(trips[k].hyst) + "\n");
        }
        link("sys/class/thermal/thermal_zone" + std::to_string(n),
             "../../devices/virtual/thermal/thermal_zone" + std::to_string(n));
    }

    void device(int n, const std::string& type, int cur, int max) const {
        const std::string dir = deviceDir + "cooling_device" + std::to_string(n) + "/";
        tree_.write(dir + "type", type + "\n");
        tree_.write(dir + "cur_state", std::to_string(cur) + "\n");
        tree_.write(dir + "max_state", std::to_string(max) + "\n");
        link("sys/class/thermal/cooling_device" + std::to_string(n),
             "../../devices/virtual/thermal/cooling_device" + std::to_string(n));
    }

    // stats/ of a cooling device: milliseconds per state and total_trans.
    void stats(int n, const std::vector<long>& ms, long transitions) const {
        const std::string dir = deviceDir + "cooling_device" + std::to_string(n) + "/stats/";
        std::string text;
        for (std::size_t k = 0; k < ms.size(); ++k) {
            text += "state" + std::to_string(k) + "\t" + std::to_string(ms[k]) + "\n";
        }
        tree_.write(dir + "time_in_state_ms", text);
        tree_.write(dir + "total_trans", std::to_string(transitions) + "\n");
    }

    void bind(int zone, int k, int device, int trip) const {
        const std::string dir = deviceDir + "thermal_zone" + std::to_string(zone) + "/";
        link(dir + "cdev" + std::to_string(k), "../cooling_device" + std::to_string(device));
        tree_.write(dir + "cdev" + std::to_string(k) + "_trip_point", std::to_string(trip) + "\n");
        tree_.write(dir + "cdev" + std::to_string(k) + "_weight", "1024\n");
    }

    void link(const std::string& at, const std::string& target) const {
        const fs::path full = fs::path(tree_.root()) / at;
        fs::create_directories(full.parent_path());
        fs::remove(full);
        fs::create_symlink(target, full);
    }

private:
    const FixtureTree& tree_;
};

// A 4+4 phone: tsens zones for the two clusters bound to cpufreq-cpu0 and
// cpufreq-cpu4 (16 and 20 states), a battery zone without trips.
class ThermalPhone : public testing::Test {
public:
    void SetUp() override {
        reset_run_state();
        thermal_reset();
        cpuNum = 8;
        CPU_CLASS_NUM = 2;
        cpuClass[0] = 0;
        cpuClass[1] = 4;
        cpuClass[2] = 8;
        for (int m = 0; m < 20; ++m) {
            info[4].freq[m] = 600000 + 100000 * m;  // ascending, as time_in_state lists them
        }
        info[4].freqNum = 20;
        thermal.zone(0, "cpu-0-0-usr", "41200\n", {{"passive", 95000, 2000}, {"critical", 110000, 0}});
        thermal.zone(2, "cpu-1-0-usr", "52300\n", {{"passive", 60000, 2000}, {"hot", 100000, 1000}});
        thermal.zone(10, "battery", "28400\n", {});
        thermal.device(0, "cpufreq-cpu0", 0, 15);
        thermal.stats(0, std::vector<long>(16, 0), 4);
        thermal.device(1, "cpufreq-cpu4", 0, 19);
        thermal.stats(1, std::vector<long>(20, 100), 10);
        thermal.bind(0, 0, 0, 0);
        thermal.bind(2, 0, 1, 0);
        thermal.bind(2, 1, 1, 1);
    }

    FixtureTree tree;
    ThermalTree thermal{tree};
    CPU_INFO_ARRAY info{};
};

TEST_F(ThermalPhone, ReadsZonesDevicesAndBindings) {
    THERMAL_SNAPSHOT& s = thermalSlot[0];
    read_thermal_snapshot(s);
    ASSERT_TRUE(s.present);
    ASSERT_EQ(s.zoneNum, 3);
    // Number order, not the listing's or the names' order (10 after 2).
    EXPECT_EQ(s.zone[0].number, 0);
    EXPECT_EQ(s.zone[1].number, 2);
    EXPECT_EQ(s.zone[2].number, 10);
    const THERMAL_ZONE& big = s.zone[1];
    EXPECT_STREQ(big.type, "cpu-1-0-usr");
    EXPECT_STREQ(big.mode, "enabled");
    EXPECT_TRUE(big.tempRead);
    EXPECT_EQ(big.temp, 52300);
    ASSERT_EQ(big.tripNum, 2);
    EXPECT_STREQ(big.trip[1].type, "hot");
    EXPECT_EQ(big.trip[1].temp, 100000);
    EXPECT_EQ(big.trip[1].hyst, 1000);
    ASSERT_EQ(big.bindingNum, 2);
    EXPECT_EQ(big.binding[1].index, 1);
    EXPECT_EQ(big.binding[1].device, 1);
    EXPECT_EQ(big.binding[1].tripPoint, 1);
    EXPECT_EQ(s.zone[2].tripNum, 0);
    ASSERT_EQ(s.deviceNum, 2);
    const COOLING_DEVICE& cdev = s.device[1];
    EXPECT_STREQ(cdev.type, "cpufreq-cpu4");
    EXPECT_EQ(cdev.maxState, 19);
    EXPECT_TRUE(cdev.stats);
    EXPECT_EQ(cdev.stateNum, 20);
    EXPECT_EQ(cdev.totalTrans, 10);
}

TEST_F(ThermalPhone, FilesAreReadOnlyUnderTheClassAndItsDevices) {
    FileAccess access(tree, {"sys/class/thermal", "sys/devices/virtual/thermal/*/*", "sys/devices/virtual/thermal/*",
                             "sys/devices/virtual/thermal/*/stats/*", "sys/class/thermal/*"});
    read_thermal_snapshot(thermalSlot[0]);
    EXPECT_FALSE(access.seen().empty());
    // trans_table is never needed (past a page the kernel answers EFBIG).
    for (const std::string& path : access.seen()) {
        EXPECT_EQ(path.find("trans_table"), std::string::npos) << path;
    }
}

TEST_F(ThermalPhone, LinksLeadingOutOfSysAreNotFollowed) {
    // A device folder outside /sys, with files that would read well.
    tree.write("outside/thermal_zone5/type", "planted\n");
    tree.write("outside/thermal_zone5/temp", "99000\n");
    tree.write("outside/cooling_device7/type", "planted\n");
    thermal.link("sys/class/thermal/thermal_zone5", "../../../outside/thermal_zone5");
    thermal.link("sys/class/thermal/thermal_zone6", "/outside/thermal_zone5");
    // A folder on the resolved path that is itself a link.
    tree.write("outside/virtual/thermal_zone8/type", "planted\n");
    thermal.link("sys/devices/hop", "../../outside/virtual");
    thermal.link("sys/class/thermal/thermal_zone8", "../../devices/hop/thermal_zone8");
    thermal.link("sys/class/thermal/cooling_device7", "../../../outside/cooling_device7");
    // A binding link out of the class folder, and a temp that is a link.
    thermal.link(deviceDir + "thermal_zone0/cdev1", "../../../../../outside/cooling_device7");
    tree.remove(deviceDir + "thermal_zone10/temp");
    thermal.link(deviceDir + "thermal_zone10/temp", "../../../../outside/thermal_zone5/temp");

    THERMAL_SNAPSHOT& s = thermalSlot[0];
    read_thermal_snapshot(s);
    ASSERT_EQ(s.zoneNum, 6);
    for (int z = 0; z < s.zoneNum; ++z) {
        const THERMAL_ZONE& zone = s.zone[z];
        const bool planted = zone.number == 5 || zone.number == 6 || zone.number == 8;
        EXPECT_EQ(zone.opened, !planted) << "thermal_zone" << zone.number;
        EXPECT_STRNE(zone.type, "planted");
    }
    EXPECT_FALSE(s.zone[5].tempRead);  // thermal_zone10's temp link
    ASSERT_EQ(s.deviceNum, 3);
    EXPECT_FALSE(s.device[2].opened);
    ASSERT_EQ(s.zone[0].bindingNum, 2);
    EXPECT_EQ(s.zone[0].binding[1].device, -1);
}

// Files a tree can hold in place of the kernel's: a FIFO (no writer), a
// folder, a text far past a page. Nothing hangs or reads past its cap.
TEST_F(ThermalPhone, HostileFilesDoNotHang) {
    const std::string zone = deviceDir + "thermal_zone0/";
    tree.remove(zone + "temp");
    ASSERT_EQ(mkfifo((tree.root() + "/" + zone + "temp").c_str(), 0600), 0);
    tree.remove(zone + "type");
    tree.make_dir(zone + "type");
    std::string huge;
    for (int k = 0; huge.size() < 200000; ++k) {
        huge += "state" + std::to_string(k) + "\t1\n";
    }
    tree.write(deviceDir + "cooling_device1/stats/time_in_state_ms", huge);
    read_thermal_snapshot(thermalSlot[0]);
    const THERMAL_ZONE& z = thermalSlot[0].zone[0];
    EXPECT_FALSE(z.tempRead);
    EXPECT_STREQ(z.type, "");
    EXPECT_EQ(thermalSlot[0].device[1].stateNum, coolingStateCapacity);
}

// A snapshot reads the class only with --thermal.
TEST_F(ThermalPhone, PlainSnapshotReadsNoThermalFile) {
    tree.policy(0, "300000 100\n");
    tree.policy(4, "800000 10\n");
    tree.write("proc/stat", "cpu  1 2 3 4 5 6 7 8 9 10\n");
    get_cpu_class();
    for (const bool wanted : {false, true}) {
        thermalWanted = wanted;
        FileAccess access(
            tree, {"*", "*/*", "*/*/*", "*/*/*/*", "*/*/*/*/*", "*/*/*/*/*/*", "*/*/*/*/*/*/*", "*/*/*/*/*/*/*/*"});
        get_cpu_info(wanted ? cpu_info_end : cpu_info_start);
        bool thermal = false;
        for (const std::string& path : access.seen()) {
            thermal = thermal || path.rfind("sys/class", 0) == 0 || path.rfind("sys/devices/virtual", 0) == 0;
        }
        EXPECT_EQ(thermal, wanted);
    }
    EXPECT_EQ(thermalSlot[1].zoneNum, 3);
    EXPECT_EQ(thermalSlot[0].zoneNum, 0);
}

TEST(ThermalAbsent, NoClassFolder) {
    FixtureTree tree;
    thermal_reset();
    read_thermal_snapshot(thermalSlot[0]);
    read_thermal_snapshot(thermalSlot[1]);
    CPU_INFO_ARRAY info{};
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    EXPECT_EQ(print_thermal_section(out, thermalSlot[0], thermalSlot[1], 1000000000, info, nullptr), 0);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "thermal: none, the kernel has no thermal class\n\n");
    std::free(text);
}

std::string print_window(const CPU_INFO_ARRAY& info, const bool* capped, int* warnings = nullptr) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    const int count = print_thermal_section(out, thermalSlot[0], thermalSlot[1], 10000000000, info, capped);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    if (warnings != nullptr) {
        *warnings = count;
    }
    return result;
}

// Ten seconds in which the big cluster heats past its passive trip and its
// cooling device holds state 3 for four of them.
TEST_F(ThermalPhone, WindowText) {
    read_thermal_snapshot(thermalSlot[0]);
    thermal.zone(2, "cpu-1-0-usr", "63500\n", {{"passive", 60000, 2000}, {"hot", 100000, 1000}});
    thermal.zone(0, "cpu-0-0-usr", "-5500\n", {{"passive", 95000, 2000}, {"critical", -274000, 0}});
    thermal.device(1, "cpufreq-cpu4", 3, 19);
    std::vector<long> big(20, 100);
    big[0] += 6000;
    big[3] += 4000;
    thermal.stats(1, big, 12);
    std::vector<long> little(16, 0);
    little[0] = 10000;
    thermal.stats(0, little, 4);
    read_thermal_snapshot(thermalSlot[1]);
    const bool capped[2] = {false, true};
    int warnings = -1;
    const std::string text = print_window(info, capped, &warnings);
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(text,
              "thermal: window 10.000s, 3 zones, 2 cooling devices\n"
              "zone\titem\tstart\tend\t(\xc2\xb0"
              "C)\n"
              "thermal_zone0\ttype\tcpu-0-0-usr\n"
              "thermal_zone0\tmode\tenabled\tenabled\n"
              "thermal_zone0\ttemp\t41.200\t-5.500\n"
              "thermal_zone0\ttrip0\tbelow\tbelow\tpassive 95.000 hyst 2.000\n"
              "thermal_zone0\ttrip1\tbelow\t-\tcritical off hyst 0.000\n"
              "thermal_zone0\tcdev0\tcooling_device0\ttrip0\n"
              "thermal_zone2\ttype\tcpu-1-0-usr\n"
              "thermal_zone2\tmode\tenabled\tenabled\n"
              "thermal_zone2\ttemp\t52.300\t63.500\n"
              "thermal_zone2\ttrip0\tbelow\tabove\tpassive 60.000 hyst 2.000\n"
              "thermal_zone2\ttrip1\tbelow\tbelow\thot 100.000 hyst 1.000\n"
              "thermal_zone2\tcdev0\tcooling_device1\ttrip0\n"
              "thermal_zone2\tcdev1\tcooling_device1\ttrip1\n"
              "thermal_zone10\ttype\tbattery\n"
              "thermal_zone10\tmode\tenabled\tenabled\n"
              "thermal_zone10\ttemp\t28.400\t28.400\n"
              "thermal_zone10\ttrips\tnone\n"
              "cooling device\titem\tstart\tend\n"
              "cooling_device0\ttype\tcpufreq-cpu0\tpolicy0\n"
              "cooling_device0\tcur_state\t0\t0\n"
              "cooling_device0\tmax_state\t15\t15\n"
              "cooling_device0\tresidency\tstate0 100.00%\n"
              "cooling_device0\ttransitions\t0.00/s\n"
              "cooling_device1\ttype\tcpufreq-cpu4\tpolicy4\n"
              "cooling_device1\tcur_state\t0\t3\n"
              "cooling_device1\tmax_state\t19\t19\n"
              "cooling_device1\tresidency\tstate0 60.00% state3 40.00%\n"
              "cooling_device1\ttransitions\t0.20/s\n"
              "policy4\tcap cause\tcooling_device1 cpufreq-cpu4 state3 40.00% (2200000 kHz)\n"
              "\n");
    EXPECT_FALSE(countersWarned);
}

TEST_F(ThermalPhone, CapCauseWhenNoCoolingDeviceActed) {
    read_thermal_snapshot(thermalSlot[0]);
    read_thermal_snapshot(thermalSlot[1]);
    const bool capped[2] = {true, true};
    const std::string text = print_window(info, capped);
    EXPECT_NE(text.find("policy0\tcap cause\tnot thermal: cooling_device0 held state0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("policy4\tcap cause\tnot thermal: cooling_device1 held state0\n"), std::string::npos) << text;
    // Without --limits there is no cause line at all.
    EXPECT_EQ(print_window(info, nullptr).find("cap cause"), std::string::npos);
}

// Each bad window: what changes at the end, and the warning it gives.
struct BadWindow {
    const char* name;
    void (*change)(const FixtureTree& tree, const ThermalTree& thermal);
    const char* warning;
};

class ThermalBadWindow : public ThermalPhone, public testing::WithParamInterface<BadWindow> {};

TEST_P(ThermalBadWindow, WarnsAndSetsTheStatus) {
    read_thermal_snapshot(thermalSlot[0]);
    GetParam().change(tree, thermal);
    read_thermal_snapshot(thermalSlot[1]);
    int warnings = 0;
    const std::string text = print_window(info, nullptr, &warnings);
    EXPECT_EQ(warnings, 1) << text;
    EXPECT_NE(text.find(GetParam().warning), std::string::npos) << text;
    EXPECT_TRUE(countersWarned);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThermalBadWindow,
    testing::Values(BadWindow{"StatsReset",
                              [](const FixtureTree&, const ThermalTree& t) { t.stats(1, std::vector<long>(20, 0), 0); },
                              "Warning: cooling_device1 stats went back during the window (stats/reset written)\n"},
                    BadWindow{"StateCountChanged",
                              [](const FixtureTree&, const ThermalTree& t) {
                                  t.device(1, "cpufreq-cpu4", 0, 14);
                                  t.stats(1, std::vector<long>(15, 200), 11);
                              },
                              "Warning: cooling_device1 state count changed during the window\n"},
                    BadWindow{"DeviceVanished",
                              [](const FixtureTree& tree, const ThermalTree&) {
                                  tree.remove("sys/class/thermal/cooling_device1");
                              },
                              "Warning: cooling_device1 vanished during the window\n"},
                    BadWindow{"ZoneAppeared",
                              [](const FixtureTree&, const ThermalTree& t) { t.zone(11, "gpu-usr", "40000\n", {}); },
                              "Warning: thermal_zone11 appeared during the window\n"},
                    BadWindow{"ZoneLinkBroken",
                              [](const FixtureTree&, const ThermalTree& t) {
                                  t.link("sys/class/thermal/thermal_zone2", "../../../../thermal_zone2");
                              },
                              "Warning: thermal_zone2 is not a folder under /sys, not read\n"}),
    [](const testing::TestParamInfo<BadWindow>& info) { return std::string(info.param.name); });

TEST_F(ThermalPhone, MoreZonesThanTheRecordsHold) {
    for (int n = 11; n < 11 + thermalZoneCapacity; ++n) {
        thermal.zone(n, "tsens", "30000\n", {});
    }
    read_thermal_snapshot(thermalSlot[0]);
    read_thermal_snapshot(thermalSlot[1]);
    EXPECT_EQ(thermalSlot[1].zoneNum, thermalZoneCapacity);
    EXPECT_EQ(thermalSlot[1].zonesListed, thermalZoneCapacity + 3);
    // The lowest numbers are kept.
    EXPECT_EQ(thermalSlot[1].zone[thermalZoneCapacity - 1].number, thermalZoneCapacity + 7);
    int warnings = 0;
    const std::string text = print_window(info, nullptr, &warnings);
    EXPECT_EQ(warnings, 1);
    EXPECT_NE(text.find("Warning: 131 thermal zones, only the first 128 are shown\n"), std::string::npos);
}

// Why a zone has no temperature: the read's errno and the zone's mode.
TEST(ThermalTempReason, Texts) {
    struct Case {
        const char* mode;
        int error;  // at the end; the start reads
        const char* reason;
    };
    const Case cases[] = {
        {"disabled", ENODATA, "\t41.200\t-\tdisabled zone, temp answers ENODATA at the end\n"},
        {"disabled", EINVAL, "\t41.200\t-\tdisabled zone, temp answers EINVAL at the end\n"},
        {"disabled", EAGAIN, "\t41.200\t-\tdisabled zone, temp answers EAGAIN at the end\n"},
        {"enabled", EIO, "\t41.200\t-\ttemp answers EIO at the end\n"},
        {"enabled", 0, "\t41.200\t-\ttemp holds no number at the end\n"},
        {"enabled", 1234, "\t41.200\t-\ttemp answers errno 1234 at the end\n"},
    };
    reset_run_state();
    CPU_INFO_ARRAY info{};
    for (const Case& c : cases) {
        thermal_reset();
        for (THERMAL_SNAPSHOT& s : thermalSlot) {
            s.present = true;
            s.zoneNum = 1;
            s.zone[0] = THERMAL_ZONE{};
            s.zone[0].opened = true;
            std::snprintf(s.zone[0].mode, sizeof s.zone[0].mode, "%s", c.mode);
        }
        thermalSlot[0].zone[0].tempRead = true;
        thermalSlot[0].zone[0].temp = 41200;
        thermalSlot[1].zone[0].tempError = c.error;
        const std::string text = print_window(info, nullptr);
        EXPECT_NE(text.find(std::string("thermal_zone0\ttemp") + c.reason), std::string::npos) << text;
    }
}

}  // namespace

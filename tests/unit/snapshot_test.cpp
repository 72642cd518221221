#include "sampling/snapshot.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/kernel_files.h"
#include "model/records.h"
#include "platform/discovery.h"
#include "sections/devfreq/devfreq.h"
#include "sections/idle/idle.h"
#include "sections/limits/limits.h"
#include "sections/sections.h"

namespace {

std::string stat_line(const std::string& name, long base) {
    std::string line = name;
    for (int column = 0; column < 10; ++column) {
        line += ' ';
        line += std::to_string(base + column);
    }
    return line + "\n";
}

// An 8-CPU phone: policy0 (CPUs 0-3) and policy4 (CPUs 4-7); cpu0 has no
// online file, as on kernels where the boot CPU cannot be unplugged. The
// stages may touch only the files such a snapshot reads (and discovery's
// policy directories); each test allows any other itself.
class Phone : public testing::Test {
public:
    void SetUp() override {
        reset_run_state();
        tree.policy(0, "300000 100\n600000 200\n");
        tree.policy(4, "800000 10\n1200000 20\n1800000 30\n");
        tree.make_dir("sys/devices/system/cpu/cpu0");
        for (int cpu = 1; cpu < 8; ++cpu) {
            tree.online(cpu, "1\n");
        }
        cpuNum = 8;
        get_cpu_class();
    }

    void write_stat(const std::string& cpuLines) const {
        tree.write("proc/stat", stat_line("cpu ", 1000) + cpuLines + "intr 1 2 3\nctxt 99\n");
    }

    std::string all_cpu_lines(int skip = -1) const {
        std::string lines;
        for (int cpu = 0; cpu < 8; ++cpu) {
            if (cpu != skip) {
                lines += stat_line("cpu" + std::to_string(cpu), 100L * cpu);
            }
        }
        return lines;
    }

    FixtureTree tree;
    FileAccess files{
        tree,
        {"sys/devices/system/cpu/cpufreq/policy[0-7]", "sys/devices/system/cpu/cpufreq/policy[04]/stats/time_in_state",
         "sys/devices/system/cpu/cpu[0-7]/online", "sys/devices/system/cpu/cpu0", "proc/stat"}};
};

TEST_F(Phone, FillsEveryCpuOfEachCluster) {
    write_stat(all_cpu_lines());
    const std::size_t discovery = files.seen().size();
    EXPECT_EQ(captured_stdout([] { get_cpu_info(cpu_info_start); }), "");
    EXPECT_FALSE(snapshotFailed);
    // One residency file per cluster, one online file per CPU (and the
    // directory of cpu0, which has none), then /proc/stat once.
    std::vector<std::string> reads = {"sys/devices/system/cpu/cpufreq/policy0/stats/time_in_state",
                                      "sys/devices/system/cpu/cpufreq/policy4/stats/time_in_state",
                                      "sys/devices/system/cpu/cpu0/online", "sys/devices/system/cpu/cpu0"};
    for (int cpu = 1; cpu < 8; ++cpu) {
        reads.push_back("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/online");
    }
    reads.emplace_back("proc/stat");
    EXPECT_EQ(
        std::vector<std::string>(files.seen().begin() + static_cast<std::ptrdiff_t>(discovery), files.seen().end()),
        reads);
    for (int cpu = 0; cpu < 8; ++cpu) {
        const CPU_INFO& r = cpu_info_start[cpu];
        EXPECT_EQ(r.ifOnline, 1) << cpu;
        EXPECT_EQ(r.freqNum, cpu < 4 ? 2 : 3) << cpu;
        EXPECT_EQ(r.freq[1], cpu < 4 ? 600000 : 1200000) << cpu;
        EXPECT_EQ(r.loading[1], cpu < 4 ? 200 : 20) << cpu;
        EXPECT_EQ(r.cpuIdle, 100L * cpu + 3) << cpu;
        EXPECT_EQ(r.SumState, 10 * 100L * cpu + 45) << cpu;
    }
    EXPECT_EQ(procStat[8].sumState, 7045);
}

// The second snapshot reads every file that the first one read through the
// descriptor it kept: no path is opened again but the ones that were not
// there (cpu0's online file, and its directory's existence test), and the
// counters are the files' new content, rewritten in place as sysfs changes.
TEST_F(Phone, LaterSnapshotsReadThroughKeptDescriptors) {
    write_stat(all_cpu_lines());
    captured_stdout([] { get_cpu_info(cpu_info_start); });
    const std::size_t first = files.seen().size();
    tree.policy(4, "800000 11\n1200000 25\n1800000 30\n");
    tree.online(5, "0\n");
    write_stat(stat_line("cpu0", 1000) + stat_line("cpu1", 1100));  // the tick phase ends at CPU 2
    EXPECT_EQ(captured_stdout([] { get_cpu_info(cpu_info_end); }), "cpu's idletime information not exist");
    EXPECT_EQ(std::vector<std::string>(files.seen().begin() + static_cast<std::ptrdiff_t>(first), files.seen().end()),
              (std::vector<std::string>{"sys/devices/system/cpu/cpu0/online", "sys/devices/system/cpu/cpu0"}));
    EXPECT_EQ(cpu_info_end[6].loading[1], 25);
    EXPECT_EQ(cpu_info_end[5].ifOnline, 0);
    EXPECT_EQ(cpu_info_end[1].cpuIdle, 1103);
    // Without kept descriptors every file is opened again, with the same figures.
    set_keep_descriptors(false);
    const std::size_t second = files.seen().size();
    captured_stdout([] { get_cpu_info(cpu_info_start); });
    EXPECT_EQ(files.seen().size() - second, 12U);  // two residency files, eight online ones, cpu0's folder, /proc/stat
    for (int cpu = 0; cpu < 8; ++cpu) {
        EXPECT_EQ(cpu_info_start[cpu].loading, cpu_info_end[cpu].loading) << cpu;
        EXPECT_EQ(cpu_info_start[cpu].ifOnline, cpu_info_end[cpu].ifOnline) << cpu;
        if (cpu < 2) {
            EXPECT_EQ(cpu_info_start[cpu].cpuIdle, cpu_info_end[cpu].cpuIdle) << cpu;
        }
    }
}

TEST_F(Phone, OfflineCpuHasNoStatLine) {
    tree.online(5, "0\n");
    write_stat(all_cpu_lines(5));
    get_cpu_info(cpu_info_start);
    EXPECT_FALSE(snapshotFailed);
    EXPECT_EQ(cpu_info_start[5].ifOnline, 0);
    EXPECT_EQ(cpu_info_start[5].cpuIdle, 0);
    EXPECT_EQ(cpu_info_start[5].SumState, 0);
    // The sixth and seventh cpu lines belong to CPUs 6 and 7.
    EXPECT_EQ(cpu_info_start[6].cpuIdle, 603);
    EXPECT_EQ(cpu_info_start[7].cpuIdle, 703);
}

TEST_F(Phone, CpuWithoutDirectoryIsOffline) {
    // Possible but not present: no cpu7 directory at all.
    tree.remove("sys/devices/system/cpu/cpu7");
    files.allow("sys/devices/system/cpu/cpu7");
    write_stat(all_cpu_lines(7));
    get_cpu_info(cpu_info_start);
    EXPECT_FALSE(snapshotFailed);
    EXPECT_EQ(cpu_info_start[0].ifOnline, 1);
    EXPECT_EQ(cpu_info_start[7].ifOnline, 0);
    EXPECT_EQ(cpu_info_start[6].cpuIdle, 603);
}

// A snapshot that meets a fault stops in the phase where it meets it, prints
// that phase's message (two of them without a line end, so the next output
// continues on the same line) and marks the run. What the records hold shows
// how far it got: CPU 4's steps come from the residency phase, CPU 7's online
// state from the online phase, CPU 4's idle ticks from the tick phase.
struct FAULT_CASE {
    const char* name;
    void (*make)(const Phone& phone);
    const char* message;
    int cpu4Steps;
    int cpu7Online;
    std::int64_t cpu4Idle;
};

class PhoneFault : public Phone, public testing::WithParamInterface<FAULT_CASE> {};

TEST_P(PhoneFault, EndsTheSnapshotInItsPhase) {
    const FAULT_CASE& c = GetParam();
    c.make(*this);
    EXPECT_EQ(captured_stdout([] { get_cpu_info(cpu_info_start); }), c.message);
    EXPECT_TRUE(snapshotFailed);
    EXPECT_EQ(cpu_info_start[4].freqNum, c.cpu4Steps);
    EXPECT_EQ(cpu_info_start[7].ifOnline, c.cpu7Online);
    EXPECT_EQ(cpu_info_start[4].cpuIdle, c.cpu4Idle);
    EXPECT_EQ(cpu_info_start[7].SumState, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, PhoneFault,
                         testing::Values(FAULT_CASE{"policy4_without_time_in_state",
                                                    [](const Phone& p) {
                                                        p.tree.remove("sys/devices/system/cpu/cpufreq/policy4/stats");
                                                        p.write_stat(p.all_cpu_lines());
                                                    },
                                                    "Error: Cannot get cpu time_in_state information\n", 0, 0, 0},
                                         FAULT_CASE{"online_file_holding_text",
                                                    [](const Phone& p) {
                                                        p.tree.online(3, "on\n");
                                                        p.write_stat(p.all_cpu_lines());
                                                    },
                                                    "cpuInfo does not exist", 3, 0, 0},
                                         FAULT_CASE{"online_file_that_is_a_directory",
                                                    [](const Phone& p) {
                                                        p.tree.remove("sys/devices/system/cpu/cpu2/online");
                                                        p.tree.make_dir("sys/devices/system/cpu/cpu2/online");
                                                        p.write_stat(p.all_cpu_lines());
                                                    },
                                                    "cpuInfo does not exist", 3, 0, 0},
                                         FAULT_CASE{"no_proc_stat", [](const Phone&) {},
                                                    "Warning: Cannot get cpu's idletime information\n", 3, 1, 0},
                                         FAULT_CASE{"proc_stat_ending_after_cpu4",
                                                    [](const Phone& p) {
                                                        // CPU 5 finds "intr" where its line should be.
                                                        std::string lines;
                                                        for (int cpu = 0; cpu < 5; ++cpu) {
                                                            lines += stat_line("cpu" + std::to_string(cpu), 100L * cpu);
                                                        }
                                                        p.write_stat(lines);
                                                    },
                                                    "cpu's idletime information not exist", 3, 1, 403},
                                         FAULT_CASE{"empty_proc_stat",
                                                    [](const Phone& p) { p.tree.write("proc/stat", ""); },
                                                    "cpu's idletime information not exist", 3, 1, 0}),
                         [](const testing::TestParamInfo<FAULT_CASE>& info) { return std::string(info.param.name); });

TEST_F(Phone, OnlineFileThatWillNotOpenEndsTheSnapshotSilently) {
    // A socket where the file should be: it exists, but open() fails (ENXIO),
    // even for root.
    const std::string path = tree.root() + "/sys/devices/system/cpu/cpu3/online";
    tree.remove("sys/devices/system/cpu/cpu3/online");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    write_stat(all_cpu_lines());
    EXPECT_EQ(captured_stdout([] { get_cpu_info(cpu_info_start); }), "");
    close(fd);
    // No message, so the exit status is not marked either.
    EXPECT_FALSE(snapshotFailed);
    EXPECT_EQ(cpu_info_start[2].ifOnline, 1);
    EXPECT_EQ(cpu_info_start[3].ifOnline, 0);
    EXPECT_EQ(cpu_info_start[0].SumState, 0);
}

TEST_F(Phone, SecondSnapshotKeepsCountersAShortLineDoesNotHave) {
    write_stat(all_cpu_lines());
    get_cpu_info(cpu_info_start);
    // The second /proc/stat has only seven columns for cpu1: its last three
    // counters are those of the first snapshot, still in the shared rows.
    std::string lines = all_cpu_lines();
    const std::string full = stat_line("cpu1", 100);
    lines.replace(lines.find(full), full.size(), "cpu1 200 201 202 203 204 205 206\n");
    write_stat(lines);
    get_cpu_info(cpu_info_end);
    EXPECT_FALSE(snapshotFailed);
    EXPECT_EQ(cpu_info_end[1].cpuIdle, 203);
    EXPECT_EQ(cpu_info_end[1].SumState, 200 + 201 + 202 + 203 + 204 + 205 + 206 + 107 + 108 + 109);
    EXPECT_EQ(cpu_info_end[2].cpuIdle, 203);
}

TEST(Snapshot, CpusBelowTheFirstPolicyHaveNoSteps) {
    reset_run_state();
    FixtureTree tree;
    tree.policy(2, "500000 1\n");
    for (int cpu = 0; cpu < 4; ++cpu) {
        tree.online(cpu, "1\n");
    }
    tree.write("proc/stat", stat_line("cpu ", 0) + stat_line("cpu0", 0) + stat_line("cpu1", 0) + stat_line("cpu2", 0) +
                                stat_line("cpu3", 0));
    cpuNum = 4;
    get_cpu_class();
    get_cpu_info(cpu_info_start);
    EXPECT_EQ(cpu_info_start[1].freqNum, 0);
    EXPECT_EQ(cpu_info_start[2].freqNum, 1);
    EXPECT_EQ(cpu_info_start[3].freq[0], 500000);
}

TEST(Snapshot, ServerNamesPastCpu99) {
    reset_run_state();
    FixtureTree tree;
    std::string stat = stat_line("cpu ", 0);
    for (int cpu = 0; cpu < 128; ++cpu) {
        tree.policy(cpu, "1000000 " + std::to_string(cpu) + "\n");
        tree.online(cpu, "1\n");
        stat += stat_line("cpu" + std::to_string(cpu), 10L * cpu);
    }
    tree.write("proc/stat", stat);
    cpuNum = 128;
    get_cpu_class();
    ASSERT_EQ(CPU_CLASS_NUM, 128);
    get_cpu_info(cpu_info_start);
    EXPECT_FALSE(snapshotFailed);
    EXPECT_EQ(cpu_info_start[127].loading[0], 127);
    EXPECT_EQ(cpu_info_start[100].cpuIdle, 1003);
    EXPECT_EQ(cpu_info_start[127].cpuIdle, 1273);
}

// A CPU unplugged between the read of the online files and that of
// /proc/stat: CPU 3 reads as online but its line is missing, so the line
// where it should stand is cpu4's. Taken by position it would shift every
// later CPU's ticks by one line; it ends the cpu lines instead.
TEST_F(Phone, LineOfAnotherCpuEndsTheCpuLines) {
    write_stat(all_cpu_lines(3));
    EXPECT_EQ(captured_stdout([] { get_cpu_info(cpu_info_start); }), "cpu's idletime information not exist");
    EXPECT_TRUE(snapshotFailed);
    EXPECT_EQ(cpu_info_start[2].cpuIdle, 203);
    EXPECT_EQ(cpu_info_start[3].cpuIdle, 0);
    EXPECT_EQ(cpu_info_start[4].cpuIdle, 0);
    EXPECT_EQ(cpu_info_start[7].SumState, 0);
}

// How far each snapshot got, which the checks of the window rely on.
TEST_F(Phone, RecordsHowFarItGot) {
    const struct {
        const char* what;
        int badOnline;  // CPU whose online file holds text, or -1
        int missingLine;
        bool noTimeInState;
        SNAPSHOT_READ read;
    } cases[] = {
        {"complete", -1, -1, false, {8, 8}},
        {"phase 1", -1, -1, true, {0, 0}},
        {"phase 2 at CPU 5", 5, -1, false, {5, 0}},
        {"phase 3 at CPU 6", -1, 6, false, {8, 6}},
    };
    for (const auto& c : cases) {
        reset_run_state();
        cpuNum = 8;
        get_cpu_class();
        tree.online(5, c.badOnline == 5 ? "on\n" : "1\n");
        if (c.noTimeInState) {
            tree.remove("sys/devices/system/cpu/cpufreq/policy4/stats");
        } else {
            tree.policy(4, "800000 10\n");
        }
        write_stat(all_cpu_lines(c.missingLine));
        captured_stdout([] { get_cpu_info(cpu_info_start); });
        EXPECT_EQ(snapshotRead.onlineRead, c.read.onlineRead) << c.what;
        EXPECT_EQ(snapshotRead.ticksRead, c.read.ticksRead) << c.what;
    }
}

}  // namespace

namespace {

// The phone with cpuidle states and policy limits on disk.
class PhoneWithIdle : public Phone {
public:
    void SetUp() override {
        Phone::SetUp();
        write_stat(all_cpu_lines());
        tree.write("sys/devices/system/cpu/cpuidle/current_driver", "psci_idle\n");
        tree.write("sys/devices/system/cpu/cpuidle/current_governor_ro", "teo\n");
        for (int cpu = 0; cpu < 8; ++cpu) {
            const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpuidle/";
            tree.write(dir + "state0/name", "WFI\n");
            tree.write(dir + "state0/time", std::to_string(1000 + cpu) + "\n");
            tree.write(dir + "state0/usage", "50\n");
            tree.write(dir + "state1/name", "cpu-sleep-0\n");
            tree.write(dir + "state1/time", "7000\n");
            tree.write(dir + "state1/usage", "9\n");
            tree.write(dir + "state1/above", "2\n");  // no below or rejected: an older kernel's state
        }
        for (const int policy : {0, 4}) {
            const std::string dir = "sys/devices/system/cpu/cpufreq/policy" + std::to_string(policy) + "/";
            tree.write(dir + "scaling_min_freq", "300000\n");
            tree.write(dir + "scaling_max_freq", "1401600\n");
            tree.write(dir + "cpuinfo_min_freq", "300000\n");
            tree.write(dir + "cpuinfo_max_freq", "1804800\n");
            tree.write(dir + "scaling_governor", "schedutil\n");
            tree.write(dir + "stats/total_trans", "4321\n");
        }
        tree.write("sys/class/devfreq/13000000.mali/governor", "simple_ondemand\n");
        tree.write("sys/class/devfreq/13000000.mali/trans_stat", "Not Supported.\n");
    }
};

// Without --idle, --limits and --devfreq a snapshot reads exactly what it
// read before they existed: the observer fails the test on any cpuidle,
// limit or devfreq file (the devfreq class folder included).
TEST_F(PhoneWithIdle, PlainSnapshotReadsNoIdleOrLimitFile) {
    EXPECT_EQ(captured_stdout([] { get_cpu_info(cpu_info_start); }), "");
    EXPECT_EQ(snapshotTakenAt[0], 0);
    EXPECT_EQ(idleInfo[0][0].stateNum, 0);
    EXPECT_FALSE(devfreqSlot[0].read);
}

// The devfreq devices go with the snapshot array they were read with.
TEST_F(PhoneWithIdle, DevfreqGoesWithItsSnapshotArray) {
    files.allow("sys/class/devfreq");
    files.allow("sys/class/devfreq/*/*");
    devfreqWanted = true;
    EXPECT_EQ(captured_stdout([] { get_cpu_info(cpu_info_end); }), "");
    EXPECT_FALSE(devfreqSlot[static_cast<std::size_t>(snapshot_slot(cpu_info_start))].read);
    const DEVFREQ_SNAPSHOT& end = devfreqSlot[static_cast<std::size_t>(snapshot_slot(cpu_info_end))];
    ASSERT_EQ(end.deviceNum, 1);
    EXPECT_STREQ(end.device[0].governor, "simple_ondemand");
    EXPECT_EQ(end.device[0].stat, TRANS_STAT::notSupported);
    EXPECT_GT(snapshotTakenAt[static_cast<std::size_t>(snapshot_slot(cpu_info_end))], 0);
}

TEST_F(PhoneWithIdle, IdleAndLimitsGoWithTheirSnapshotArray) {
    files.allow("sys/devices/system/cpu/cpuidle/current_*");
    files.allow("sys/devices/system/cpu/cpu[0-7]/cpuidle/state[0-9]/*");
    files.allow("sys/devices/system/cpu/cpufreq/policy[04]/*");
    files.allow("sys/devices/system/cpu/cpufreq/policy[04]/stats/total_trans");
    idleWanted = true;
    limitsWanted = true;
    EXPECT_EQ(captured_stdout([] { get_cpu_info(cpu_info_end); }), "");
    EXPECT_TRUE(idleHead.present);
    EXPECT_STREQ(idleHead.driver, "psci_idle");
    EXPECT_STREQ(idleHead.governor, "teo");
    EXPECT_EQ(idleInfo[0][7].stateNum, 0);  // the other array's slot is untouched
    const IDLE_INFO& cpu7 = idleInfo[1][7];
    ASSERT_EQ(cpu7.stateNum, 2);  // state2 has no name file: the list ends there
    EXPECT_EQ(cpu7.ifOnline, 1);
    EXPECT_STREQ(cpu7.state[0].name, "WFI");
    EXPECT_EQ(cpu7.state[0].time, 1007);
    EXPECT_EQ(cpu7.state[0].above, -1);
    EXPECT_EQ(cpu7.state[1].usage, 9);
    EXPECT_EQ(cpu7.state[1].above, 2);
    EXPECT_EQ(cpu7.state[1].below, -1);
    EXPECT_EQ(cpu7.state[1].rejected, -1);
    const LIMITS_INFO& policy4 = limitsInfo[1][1];
    EXPECT_EQ(policy4.scalingMax, 1401600);
    EXPECT_EQ(policy4.cpuinfoMax, 1804800);
    EXPECT_EQ(policy4.totalTrans, 4321);
    EXPECT_STREQ(policy4.governor, "schedutil");
    EXPECT_GT(snapshotTakenAt[1], 0);
}

// The driver and governor are read once per run, by the first snapshot.
TEST_F(PhoneWithIdle, DriverReadOnce) {
    files.allow("sys/devices/system/cpu/cpuidle/current_*");
    files.allow("sys/devices/system/cpu/cpu[0-7]/cpuidle/state[0-9]/*");
    idleWanted = true;
    captured_stdout([] { get_cpu_info(cpu_info_start); });
    tree.write("sys/devices/system/cpu/cpuidle/current_driver", "other\n");
    captured_stdout([] { get_cpu_info(cpu_info_end); });
    EXPECT_STREQ(idleHead.driver, "psci_idle");
    long drivers = 0;
    for (const std::string& path : files.seen()) {
        drivers += path.find("current_driver") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(drivers, 1);
}

// "none" is what current_driver says when cpuidle is built without a driver:
// no per-CPU state is read then.
TEST_F(PhoneWithIdle, NoDriverReadsNoStates) {
    files.allow("sys/devices/system/cpu/cpuidle/current_*");
    tree.write("sys/devices/system/cpu/cpuidle/current_driver", "none\n");
    idleWanted = true;
    captured_stdout([] { get_cpu_info(cpu_info_start); });
    EXPECT_FALSE(idleHead.present);
    EXPECT_EQ(idleInfo[0][0].stateNum, 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixture_tree.h"
#include "model/kernel_files.h"
#include "model/records.h"
#include "platform/chip.h"
#include "platform/chip_table.h"
#include "platform/discovery.h"
#include "sections/sections.h"

namespace {

// Copies one entry more than there are clusters: the first CPU of each, then the closing entry
// that equals cpuNum. Two clusters on 8 CPUs give {0, 4, 8}; no cluster at all gives {8}.
std::vector<int> cluster_table() { return {cpuClass.begin(), cpuClass.begin() + CPU_CLASS_NUM + 1}; }

TEST(Discovery, ClusterTableFromPolicyNumbers) {
    // In the last case only policy2 lies below cpuNum, so the 4 in {2, 4} is the closing CPU count
    // and not policy4.
    const struct {
        int cpus;
        std::vector<int> policies;
        std::vector<int> table;
    } cases[] = {
        {8, {0, 4}, {0, 4, 8}}, {8, {0, 4, 7}, {0, 4, 7, 8}}, {8, {}, {8}}, {0, {0}, {0}},
        {-1, {0}, {-1}},        {4, {2, 4, 6}, {2, 4}},  // policies at or past cpuNum are never probed
    };
    for (const auto& c : cases) {
        reset_run_state();
        FixtureTree tree;
        tree.make_dir("sys/devices/system/cpu/cpufreq");
        for (const int policy : c.policies) {
            tree.make_dir("sys/devices/system/cpu/cpufreq/policy" + std::to_string(policy));
        }
        // Discovery tests one policy directory per CPU, in order, and
        // touches nothing else.
        const FileAccess files(tree, {"sys/devices/system/cpu/cpufreq/policy*"});
        // Must be set before get_cpu_class, which takes it as the bound of its probing and as the
        // closing entry.
        cpuNum = c.cpus;
        get_cpu_class();
        EXPECT_EQ(cluster_table(), c.table) << c.cpus << " CPUs";
        std::vector<std::string> probed;
        // For 0 or -1 CPUs this loop adds nothing, so the test then demands that no directory was
        // looked at.
        for (int cpu = 0; cpu < c.cpus; ++cpu) {
            probed.push_back("sys/devices/system/cpu/cpufreq/policy" + std::to_string(cpu));
        }
        EXPECT_EQ(files.seen(), probed) << c.cpus << " CPUs";
    }
}

TEST(Discovery, NoPolicyIsSaid) {
    const struct {
        int cpus;
        bool policy0;
        const char* output;
    } cases[] = {
        {8, true, ""},
        {8, false, "Warning: no cpufreq policy found\n"},
        {0, true, "Warning: no cpufreq policy found\n"},
    };
    for (const auto& c : cases) {
        reset_run_state();
        FixtureTree tree;
        // The parent directory exists either way, so only policy0 itself makes the difference.
        // With 0 CPUs the warning is expected although policy0 is there, because it is never
        // probed.
        tree.make_dir(c.policy0 ? "sys/devices/system/cpu/cpufreq/policy0" : "sys/devices/system/cpu/cpufreq");
        cpuNum = c.cpus;
        EXPECT_EQ(captured_stdout([] { get_cpu_class(); }), c.output) << c.cpus;
        // The flag has to be set in exactly the cases that print the warning.
        EXPECT_EQ(countersWarned, *c.output != '\0') << c.cpus;
    }
}

TEST(Discovery, PolicyIsFoundByExistenceAlone) {
    reset_run_state();
    FixtureTree tree;
    const FileAccess files(tree, {"sys/devices/system/cpu/cpufreq/policy[01]"});
    // A plain file where the directory should be still exists.
    tree.write("sys/devices/system/cpu/cpufreq/policy1", "");
    cpuNum = 2;
    get_cpu_class();
    // The cluster starts at CPU 1, the first CPU with a policy; CPU 0 comes before it and belongs
    // to no cluster.
    EXPECT_EQ(cluster_table(), (std::vector<int>{1, 2}));
}

TEST(Discovery, CpuCountIsCappedWithOneWarning) {
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int literal. Zero and negative counts give 0 CPUs without a warning.
    const struct {
        int configured;
        int measured;
        const char* output;
    } cases[] = {
        {8, 8, ""},
        {1024, 1024, ""},
        {1025, 1024, "Warning: only the first 1024 CPUs are measured\n"},
        {4096, 1024, "Warning: only the first 1024 CPUs are measured\n"},
        // A "possible" mask of 0-2147483647 overflows the C library's count.
        {0, 0, ""},
        {-1, 0, ""},
        {-2147483647 - 1, 0, ""},
    };
    for (const auto& c : cases) {
        reset_run_state();
        EXPECT_EQ(captured_stdout([&] { set_cpu_count(c.configured); }), c.output);
        EXPECT_EQ(cpuNum, c.measured);
    }
}

// The row of chipTable with this name; nullptr stands for any other chip.
const CHIP_ROW* chip_named(std::string_view name) {
    // Iterates by reference so that the returned address is that of the row inside chipTable. The
    // tests compare it as a pointer with what identify_chip returns.
    for (const CHIP_ROW& chip : chipTable) {
        if (chip.name == name) {
            return &chip;
        }
    }
    return nullptr;
}

TEST(Chip, IdentifiedFromTheFirstLineOnly) {
    // With 95 characters in front, VR5521K takes characters 96 to 102 and is cut at the 99th. With
    // 92 in front it takes 93 to 99 and still fits.
    const std::string pad(95, 'x');
    const CHIP_ROW* const vr5521 = chip_named("vr5521");
    const CHIP_ROW* const ktl908 = chip_named("ktl908");
    const CHIP_ROW* const other = nullptr;
    // A missing row would be nullptr, the same value as "other", and the cases below could no
    // longer tell a match from no match.
    ASSERT_NE(vr5521, nullptr);
    ASSERT_NE(ktl908, nullptr);
    // The case with a zero byte passes its length of 17 explicitly (8 + 1 + 7 + 1); built from the
    // bare literal, the string would end after "Hardware" and the chip name would not be in it.
    const struct {
        std::string text;
        const CHIP_ROW* chip;
    } cases[] = {
        {"Hardware\t: Brisal VR5521K\n", vr5521},
        {"Hardware\t: KTL908 board\n", ktl908},
        {"Hardware\t: KTL908 with VR5521K\n", vr5521},  // first in order wins
        {"Hardware\t: vr5521k\n", other},               // case matters
        {"Hardware\t: Generic\nHardware\t: VR5521K\n", other},
        {pad + "VR5521K\n", other},                  // past the 99th character
        {std::string(92, 'x') + "VR5521K", vr5521},  // ends at the 99th
        {std::string("Hardware\0VR5521K\n", 17), other},
        {"\n", other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(identify_chip(c.text.data(), c.text.size()), c.chip) << c.text;
    }
}

// Each test gets its own tree and freshly reset globals, and fills in only the files its case
// needs.
class Identification : public testing::Test {
protected:
    void SetUp() override { reset_run_state(); }

    // Captures standard output only. Tests that also check the complaints start a capture of
    // standard error around this call.
    std::string run() {
        return captured_stdout([] { power_consumption(); });
    }

    FixtureTree tree;
};

TEST_F(Identification, SelectsTheChipTable) {
    // Each run starts from the KTL908 table, so a failure that leaves the
    // table as it was shows.
    const struct {
        const char* cpuinfo;
        const char* message;
        // Another board expects powerRatioOther and no message, while a cpuinfo without a Hardware
        // line expects the preset table to stay.
        const POWER_RATIO* table;
    } cases[] = {
        {"processor\t: 0\nHardware\t: Brisal VR5521K\n", "||  Testing vr5521  ||\n", &powerRatioBrisal3},
        {"Hardware\t: Brisal KTL908\nRevision\t: 0000\n", "||  Testing ktl908  ||\n", &powerRatioBrisal5},
        {"Hardware\t: Qualified Other Board\n", "", &powerRatioOther},
        // Mainline arm64 kernels print no Hardware line: grep writes nothing.
        {"processor\t: 0\nBogoMIPS\t: 38.40\n", "ERR:project no find!\n", &powerRatioBrisal5},
    };
    // The cases share one tree, so deviceId.txt still holds the previous case's line when the next
    // one starts. The last case passes only if that line is gone before the file is searched.
    for (const auto& c : cases) {
        tree.make_dir("mnt/data");
        tree.write("proc/cpuinfo", c.cpuinfo);
        powerRatio = &powerRatioBrisal5;
        EXPECT_EQ(run(), c.message) << c.cpuinfo;
        EXPECT_EQ(powerRatio, c.table) << c.cpuinfo;
    }
}

TEST_F(Identification, WritesTheHardwareLineToTheFile) {
    tree.make_dir("mnt/data");
    tree.write("proc/cpuinfo", "processor\t: 0\nHardware\t: Brisal VR5521K\nSerial\t: 0\n");
    // Longer than the new line on purpose: if the file were overwritten without being truncated,
    // the tail of this text would remain.
    tree.write("mnt/data/deviceId.txt", "Hardware\t: stale line of an earlier run\n");
    run();
    EXPECT_EQ(tree.read("mnt/data/deviceId.txt"), "Hardware\t: Brisal VR5521K\n");
}

TEST_F(Identification, NoDataDirectory) {
    tree.write("proc/cpuinfo", "Hardware\t: Brisal VR5521K\n");
    EXPECT_EQ(run(), "Error: There isn't deviceId.txt\n");
    EXPECT_EQ(powerRatio, &powerRatioOther);
}

// What stands at /mnt/data and deviceId.txt when the run starts; whether
// the command ran shows in the file's content afterwards.
TEST_F(Identification, RunsOnlyWhereNobodyElseCanPlantTheFile) {
    // An ASSERT in here returns from the lambda alone, so a failed setup is reported but the case
    // still runs on.
    const auto dir = [](const std::string& root, mode_t mode) {
        ASSERT_EQ(mkdir((root + "/mnt/data").c_str(), mode), 0);
        ASSERT_EQ(chmod((root + "/mnt/data").c_str(), mode), 0);  // past the umask
    };
    const struct {
        const char* what;
        // Receives the root of the case's own tree, after cpuinfo, victim and mnt have been
        // created in it.
        std::function<void(const std::string&)> setup;
        // Holds just the reason; the loop adds the program's prefix and the line end. Its paths
        // are the plain /mnt/data ones, without the root of the fixture tree.
        const char* refusal;  // nullptr: the command runs
    } cases[] = {
        {"0755", [&](const std::string& r) { dir(r, 0755); }, nullptr},
        {"0750 with an earlier file",
         [&](const std::string& r) {
             dir(r, 0750);
             std::ofstream(r + "/mnt/data/deviceId.txt") << "stale\n";
         },
         nullptr},
        {"1777: others cannot replace root's file", [&](const std::string& r) { dir(r, 01777); }, nullptr},
        {"symbolic link",
         [&](const std::string& r) {
             dir(r, 0755);
             // The target is relative to the link's directory: two levels up from mnt/data is the
             // root, where victim lies.
             ASSERT_EQ(symlink("../../victim", (r + "/mnt/data/deviceId.txt").c_str()), 0);
         },
         "/mnt/data/deviceId.txt is a symbolic link"},
        {"second hard link",
         [&](const std::string& r) {
             dir(r, 0755);
             // Both names now share one inode, so its link count is 2 and a write through
             // deviceId.txt would change victim.
             ASSERT_EQ(link((r + "/victim").c_str(), (r + "/mnt/data/deviceId.txt").c_str()), 0);
         },
         "/mnt/data/deviceId.txt has 2 links"},
        {"FIFO",
         [&](const std::string& r) {
             dir(r, 0755);
             // Opening a FIFO normally blocks until the other end is opened, so a run that did not
             // refuse it could hang here.
             ASSERT_EQ(mkfifo((r + "/mnt/data/deviceId.txt").c_str(), 0644), 0);
         },
         "/mnt/data/deviceId.txt is a FIFO"},
        {"directory",
         [&](const std::string& r) {
             dir(r, 0755);
             ASSERT_EQ(mkdir((r + "/mnt/data/deviceId.txt").c_str(), 0755), 0);
         },
         "/mnt/data/deviceId.txt is a directory"},
        {"0777", [&](const std::string& r) { dir(r, 0777); }, "/mnt/data is writable by others"},
        {"0775", [&](const std::string& r) { dir(r, 0775); }, "/mnt/data is writable by its group"},
        {"another user's",
         [&](const std::string& r) {
             dir(r, 0755);
             // Giving a directory to another user needs root or the matching capability; without
             // it this assertion fails.
             ASSERT_EQ(chown((r + "/mnt/data").c_str(), 4321, 4321), 0);
         },
         "/mnt/data is owned by uid 4321"},
        {"a link to a directory",
         [&](const std::string& r) {
             ASSERT_EQ(mkdir((r + "/elsewhere").c_str(), 0755), 0);
             ASSERT_EQ(symlink("../elsewhere", (r + "/mnt/data").c_str()), 0);
         },
         "/mnt/data is a symbolic link"},
        {"a plain file", [&](const std::string& r) { std::ofstream(r + "/mnt/data") << "x\n"; },
         "/mnt/data is not a directory"},
    };
    for (const auto& c : cases) {
        // A new tree for each case, because the setups create conflicting things under the same
        // two names.
        FixtureTree here;
        here.write("proc/cpuinfo", "Hardware\t: Brisal VR5521K\n");
        here.write("victim", "secret\n");
        here.make_dir("mnt");
        c.setup(here.root());
        // SetUp ran once for the whole test, so each case has to clear the globals of the one
        // before it.
        reset_run_state();
        testing::internal::CaptureStderr();
        const std::string printed = run();
        const std::string complaint = testing::internal::GetCapturedStderr();
        // Checked for refused and accepted cases alike; it matters for the two links, through
        // which a write would reach this file.
        EXPECT_EQ(here.read("victim"), "secret\n") << "the link's target was written: " << c.what;
        if (c.refusal == nullptr) {
            EXPECT_EQ(printed, "||  Testing vr5521  ||\n") << c.what;
            EXPECT_EQ(complaint, "") << c.what;
            EXPECT_EQ(here.read("mnt/data/deviceId.txt"), "Hardware\t: Brisal VR5521K\n") << c.what;
            continue;
        }
        EXPECT_EQ(printed, "Error: There isn't deviceId.txt\n") << c.what;
        EXPECT_EQ(complaint, std::string("tolvarin: identification skipped: ") + c.refusal + "\n") << c.what;
        EXPECT_EQ(powerRatio, &powerRatioOther) << c.what;
    }
}

TEST_F(Identification, FileIsNeverWritableByOthers) {
    tree.make_dir("mnt/data");
    tree.write("proc/cpuinfo", "Hardware\t: Brisal VR5521K\n");
    // With an empty mask the file gets exactly the mode its creator asks for. Under the usual 022
    // even a request for 0666 would end as 0644 and look right.
    const mode_t caller = umask(0);
    run();
    // The mask can only be read by setting it, so this one call restores the caller's and returns
    // the one the run left. It comes before the assertions, so that a failing one cannot leave the
    // process with an empty mask.
    const mode_t after = umask(caller);
    struct stat file {};
    ASSERT_EQ(stat((tree.root() + "/mnt/data/deviceId.txt").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0644u);
    EXPECT_EQ(after, 0u) << "the caller's umask is restored";
}

// A command that cannot do its work is told apart from a kernel without a
// Hardware line: the standard output is the same, standard error says why.
TEST_F(Identification, AFailedCommandIsSaid) {
    tree.make_dir("mnt/data");
    tree.write("proc/cpuinfo", "Hardware\t: Brisal VR5521K\n");
    tree.make_dir("empty-path");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string callerPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
    // Neither cat nor grep is found: the shell exits with 127.
    ASSERT_EQ(setenv("PATH", (tree.root() + "/empty-path").c_str(), 1), 0);
    testing::internal::CaptureStderr();
    const std::string printed = run();
    const std::string complaint = testing::internal::GetCapturedStderr();
    setenv("PATH", callerPath.c_str(), 1);
    EXPECT_EQ(printed, "ERR:project no find!\n");
    // Searched for rather than compared whole, since the shell writes its own messages about the
    // commands it cannot find to the same stream.
    EXPECT_NE(complaint.find("tolvarin: identification failed: the shell exited with status 127\n"), std::string::npos)
        << complaint;
    EXPECT_EQ(powerRatio, &powerRatioOther);
}

// A caller who may not write the file still gets the chip an earlier run
// found: the file is opened for reading, with the same checks, and the
// command is not run.
TEST_F(Identification, AFileThatCannotBeWrittenIsReadBack) {
    // Only root can switch to another user. Elsewhere the test is skipped, but with CI set to
    // "true" or "1" it fails, so that a wrongly configured job does not go unnoticed.
    if (geteuid() != 0) {
        const char* ci = getenv("CI");
        if (ci != nullptr && (std::string(ci) == "true" || std::string(ci) == "1")) {
            FAIL() << "needs root, to run the identification as another user";
        }
        GTEST_SKIP() << "needs root, to run the identification as another user";
    }
    // The child runs as another user and must be able to pass through the root directory to reach
    // the files.
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    tree.make_dir("mnt/data");
    tree.write("proc/cpuinfo", "Hardware\t: Brisal VR5521K\n");
    tree.write("mnt/data/deviceId.txt", "Hardware\t: Brisal KTL908\n");
    ASSERT_EQ(chmod((tree.root() + "/mnt/data/deviceId.txt").c_str(), 0644), 0);
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    // Identification runs in a child because dropping root cannot be undone. The child's
    // powerRatio is its own copy, so the result comes back as an exit status and the text through
    // the pipe.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toParent[0]);
        dup2(toParent[1], STDOUT_FILENO);
        dup2(toParent[1], STDERR_FILENO);
        // The group goes first: after setuid the process would no longer have the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        power_consumption();
        // _exit does not flush stdio buffers, so without this the message on standard output would
        // be lost.
        std::fflush(stdout);
        // Status 0 means the KTL908 table was chosen, 4 another table, and 3 above that the user
        // could not be changed.
        _exit(powerRatio == &powerRatioBrisal5 ? 0 : 4);
    }
    // As long as the parent holds a write end, read never reports the end of the pipe and the loop
    // below would not finish.
    close(toParent[1]);
    std::string said;
    char buffer[512];
    ssize_t got = 0;
    // Drained before waitpid, because a child blocked on a full pipe would never exit.
    while ((got = read(toParent[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(toParent[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_EQ(said,
              "tolvarin: identification not run: /mnt/data/deviceId.txt: Permission denied; the line an earlier "
              "run left is read\n||  Testing ktl908  ||\n");
    EXPECT_EQ(tree.read("mnt/data/deviceId.txt"), "Hardware\t: Brisal KTL908\n");
}

TEST(KernelPaths, LiveSystemCommandIsTheFixedOne) {
    ASSERT_TRUE(set_kernel_root(""));
    CommandBuffer command{};
    ASSERT_TRUE(identification_command(command));
    EXPECT_STREQ(command.data(), "cat /proc/cpuinfo | grep Hardware");
    PathBuffer path{};
    ASSERT_TRUE(time_in_state_path(path, 1023));
    EXPECT_STREQ(path.data(), "/sys/devices/system/cpu/cpufreq/policy1023/stats/time_in_state");
    ASSERT_TRUE(cpu_online_path(path, 7));
    EXPECT_STREQ(path.data(), "/sys/devices/system/cpu/cpu7/online");
}

TEST(KernelPaths, PrefixIsQuotedForTheShell) {
    ASSERT_TRUE(set_kernel_root("/tmp/it's $(here)"));
    CommandBuffer command{};
    ASSERT_TRUE(identification_command(command));
    // A single quote cannot appear inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened. The $(here) stays inside the quotes and is not executed.
    EXPECT_STREQ(command.data(), "cat '/tmp/it'\\''s $(here)/proc/cpuinfo' | grep Hardware");
    set_kernel_root("");
}

TEST(KernelPaths, PathThatDoesNotFitIsRefused) {
    // The root is 241 characters with its slash. /proc/stat brings a path to 251, which fits; the
    // time_in_state path of policy0 brings it to 300, which does not.
    const std::string root(240, 'r');
    ASSERT_TRUE(set_kernel_root(("/" + root).c_str()));
    PathBuffer path{};
    EXPECT_TRUE(proc_stat_path(path));
    EXPECT_FALSE(time_in_state_path(path, 0));
    // The buffer held the /proc/stat path a moment ago. A refused path empties it, so the calls
    // below see neither the old path nor a truncated one.
    EXPECT_STREQ(path.data(), "");
    EXPECT_FALSE(path_exists(path));
    EXPECT_FALSE(read_file_text(path, sysfsReadCap).opened);
    set_kernel_root("");
}

TEST(KernelFiles, ReadingIsBounded) {
    FixtureTree tree;
    tree.write("big", std::string(200000, '7'));
    PathBuffer path{};
    // Built by hand, with the root included, because read_file_text takes the path as it stands.
    std::snprintf(path.data(), path.size(), "%s/big", tree.root().c_str());
    const FILE_TEXT text = read_file_text(path, sysfsReadCap);
    EXPECT_TRUE(text.opened);
    EXPECT_EQ(text.size, sysfsReadCap);
}

TEST(PowerTables, CoefficientsPastTheTableAreZero) {
    // The tables' contents and shape are checked where they are defined; here
    // only the lookup's bounds: a ninth cluster, a step past 30 (the report
    // goes up to 50) and a negative index all read 0.
    EXPECT_DOUBLE_EQ(power_coefficient(powerRatioBrisal3, 1, 5), 118.9);
    for (const auto& [c, m] : {std::pair{8, 0}, {0, 30}, {0, 49}, {-1, 0}, {0, -1}}) {
        EXPECT_EQ(power_coefficient(powerRatioBrisal3, c, m), 0.0) << c << ", " << m;
    }
}

}  // namespace

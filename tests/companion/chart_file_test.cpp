// Where --svg writes, as root: nothing another user planted is followed or
// replaced, and an existing chart keeps its mode and links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "companion/cli/cli.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;
using test_files::goodRun;
using test_files::read_bytes;
using test_files::under_ci;

struct stat lstat_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

class ChartFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tolvarin-report-chart-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms(0755));
        input_ = (dir_ / "run.txt").string();
        std::ofstream(input_, std::ios::binary) << goodRun;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void need_root() {
        if (::geteuid() != 0) {
            if (under_ci()) {
                FAIL() << "needs root (device nodes, files of another user)";
            }
            GTEST_SKIP() << "needs root (device nodes, files of another user)";
        }
    }

    fs::path dir_;
    std::string input_;
};

TEST_F(ChartFile, NewChartTakesTheModeOfAPlainCreation) {
    const mode_t mask = ::umask(022);
    const fs::path chart = dir_ / "new.svg";
    const CLI_RESULT result = run_cli({"--svg", "-o", chart.string(), input_});
    ::umask(mask);
    EXPECT_EQ(result.status, exitOk) << result.err;
    EXPECT_EQ(lstat_of(chart).st_mode & 07777, 0644u);
    EXPECT_EQ(read_bytes(chart).rfind("<?xml", 0), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);  // run.txt, new.svg
}

TEST_F(ChartFile, DashIsStandardOutput) {
    const CLI_RESULT result = run_cli({"--svg", input_});
    EXPECT_EQ(result.status, exitOk) << result.err;
    EXPECT_EQ(result.out.rfind("<?xml", 0), 0u);
    EXPECT_FALSE(fs::exists("-"));
}

// Another user plants symbolic links under names a temporary file might
// take, in a sticky directory everyone may write into.
TEST_F(ChartFile, PlantedLinksInASharedDirectoryAreNotFollowed) {
    need_root();
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
        FAIL() << "setpriv is missing (Debian package util-linux)";
    }
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "root's file\n";
    const fs::path chart = shared / "chart.svg";
    for (const std::string& suffix : {std::string(".tmp"), std::string(".tolvarin"), std::string(".tmpXXXXXX")}) {
        const std::string plant = "setpriv --reuid=65534 --regid=65534 --clear-groups ln -s '" + victim.string() +
                                  "' '" + (shared / suffix).string() + "'";
        ASSERT_EQ(std::system(plant.c_str()), 0) << plant;
        ASSERT_NE(lstat_of(shared / suffix).st_uid, 0u);
    }
    const CLI_RESULT result = run_cli({"--svg", "-o", chart.string(), input_});
    EXPECT_EQ(result.status, exitOk) << result.err;
    EXPECT_EQ(read_bytes(victim), "root's file\n");
    EXPECT_TRUE(S_ISREG(lstat_of(chart).st_mode));
    EXPECT_EQ(lstat_of(chart).st_uid, 0u);
    EXPECT_EQ(read_bytes(chart).rfind("<?xml", 0), 0u);
    // The planted links are left as they were, and nothing else is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator{}), 4);
}

// A second name may be a link planted to a file of root's, whose owner and
// mode the chart would take over: a file with several links is refused,
// in a private folder as in a shared one, and neither name is touched.
TEST_F(ChartFile, AHardLinkedFileIsRefused) {
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "root's file\n";
    ASSERT_EQ(::chmod(victim.c_str(), 04755), 0);
    for (const fs::path& name : {dir_ / "second-name.svg", shared / "chart.svg"}) {
        SCOPED_TRACE(name.string());
        fs::create_hard_link(victim, name);
        const CLI_RESULT result = run_cli({"--svg", "-o", name.string(), input_});
        EXPECT_EQ(result.status, exitError);
        EXPECT_NE(result.err.find(name.string() + " has 2 links"), std::string::npos) << result.err;
        EXPECT_EQ(read_bytes(name), "root's file\n");
        fs::remove(name);
    }
    EXPECT_EQ(read_bytes(victim), "root's file\n");
    EXPECT_EQ(lstat_of(victim).st_mode & 07777, 04755u);
}

// A folder that others may write without the sticky bit could have any name
// swapped under the writer: nothing is written there.
TEST_F(ChartFile, AFolderOthersCanWriteIsRefused) {
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(0777));
    const CLI_RESULT result = run_cli({"--svg", "-o", (shared / "chart.svg").string(), input_});
    EXPECT_EQ(result.status, exitError);
    EXPECT_NE(result.err.find(shared.string() + " is writable by others"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(shared));
}

TEST_F(ChartFile, TargetsThatAreNotRegularFilesAreRefused) {
    need_root();
    const fs::path device = dir_ / "full";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);  // the /dev/full device
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path directory = dir_ / "directory";
    fs::create_directory(directory);
    const fs::path real = dir_ / "real.svg";
    std::ofstream(real) << "real chart\n";
    const fs::path link = dir_ / "link.svg";
    fs::create_symlink(real, link);
    const fs::path stdoutLink = dir_ / "stdout";
    fs::create_symlink("/proc/self/fd/1", stdoutLink);

    struct CASE {
        fs::path target;
        const char* says;
        mode_t type;
    };
    for (const CASE& c :
         {CASE{device, "is a character device", S_IFCHR}, CASE{fifo, "is a FIFO", S_IFIFO},
          CASE{directory, "is a directory", S_IFDIR}, CASE{link, "is a symbolic link, which is not followed", S_IFLNK},
          CASE{stdoutLink, "is a symbolic link", S_IFLNK}}) {
        SCOPED_TRACE(c.target.string());
        const CLI_RESULT result = run_cli({"--svg", "-o", c.target.string(), input_});
        EXPECT_EQ(result.status, exitError);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.target.string() + " " + c.says), std::string::npos) << result.err;
        EXPECT_EQ(lstat_of(c.target).st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(read_bytes(real), "real chart\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 7);  // nothing left behind
}

}  // namespace
}  // namespace tolvarin_report

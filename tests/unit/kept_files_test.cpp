// Files read at every snapshot through descriptors kept open: what a later
// read gives, how a descriptor whose file went away is replaced, and the
// fall back to open, read and close past the open-file limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/kernel_files.h"
#include "sections/sections.h"

namespace {

std::string text_of(const FILE_TEXT& text) { return text.opened ? std::string(text.data, text.size) : "(not opened)"; }

// A file of the tree read through the kept descriptor kept.
std::string read_kept(KEPT_FILE& kept, const std::string& name) {
    PathBuffer path{};
    return text_of(read_kept_file(kept, path, sysfsReadCap,
                                  [&](PathBuffer& p) { return KERNEL_PATH(p).text("/").text(name.c_str()).done(); }));
}

class KeptFiles : public testing::Test {
public:
    void SetUp() override { reset_run_state(); }
    void TearDown() override { reset_run_state(); }

    FixtureTree tree;
};

long opens = 0;
void count_open(const char* /*path*/, void* /*context*/) { ++opens; }

TEST_F(KeptFiles, LaterReadsGiveTheContentWrittenInPlace) {
    tree.write("a", "1\n");
    set_file_observer(count_open, nullptr);
    opens = 0;
    KEPT_FILE kept{};
    EXPECT_EQ(read_kept(kept, "a"), "1\n");
    tree.write("a", "22\n");  // truncated and rewritten: the same inode, as sysfs keeps it
    EXPECT_EQ(read_kept(kept, "a"), "22\n");
    EXPECT_EQ(read_kept(kept, "a"), "22\n");
    EXPECT_EQ(opens, 1);
    // Off, every read opens the path.
    set_keep_descriptors(false);
    EXPECT_EQ(read_kept(kept, "a"), "22\n");
    EXPECT_EQ(read_kept(kept, "a"), "22\n");
    EXPECT_EQ(opens, 3);
    set_file_observer(nullptr, nullptr);
}

TEST_F(KeptFiles, AFileThatIsNotThereIsTriedAgainEachTime) {
    KEPT_FILE kept{};
    EXPECT_EQ(read_kept(kept, "late"), "(not opened)");
    tree.write("late", "7\n");
    EXPECT_EQ(read_kept(kept, "late"), "7\n");
}

// A descriptor whose file went away: the kernel answers its reads with an
// error (here ESRCH, from a /proc file of a process that has ended; sysfs
// gives ENODEV), and the path is opened again at once, so the read gives
// what a new open gives: not there.
TEST_F(KeptFiles, AKeptFileThatWentAwayIsOpenedAgainByItsPath) {
    ASSERT_TRUE(set_kernel_root(""));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[1]);
        char byte = 0;
        while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    const std::string name = "/proc/" + std::to_string(child) + "/stat";
    KEPT_FILE kept{};
    PathBuffer path{};
    const auto build = [&](PathBuffer& p) { return KERNEL_PATH(p).text(name.c_str()).done(); };
    EXPECT_TRUE(read_kept_file(kept, path, sysfsReadCap, build).opened);
    close(ready[1]);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const FILE_TEXT again = read_kept_file(kept, path, sysfsReadCap, build);
    const FILE_TEXT fresh = read_file_text(path, sysfsReadCap);
    EXPECT_FALSE(again.opened);
    EXPECT_EQ(again.opened, fresh.opened);
    EXPECT_EQ(again.exists, fresh.exists);
}

// Past the open-file limit (here a soft limit of 100, in a child of its
// own) files are read with open, read and close; an open that meets the
// limit all the same (the test takes every free descriptor) gives the kept
// ones up, silently, and every read still gives the file.
TEST_F(KeptFiles, PastTheOpenFileLimitFilesAreReadAndClosed) {
    constexpr int files = 150;
    for (int k = 0; k < files; ++k) {
        tree.write("f" + std::to_string(k), std::to_string(k) + "\n");
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = 0;
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 100;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            _exit(90);
        }
        close_kept_files();  // the budget is taken from the new limit
        std::vector<KEPT_FILE> kept(files);
        for (int round = 0; round < 2; ++round) {
            for (int k = 0; k < files; ++k) {
                failed +=
                    read_kept(kept[static_cast<std::size_t>(k)], "f" + std::to_string(k)) != std::to_string(k) + "\n"
                        ? 1
                        : 0;
            }
        }
        tree.write("f0", "changed\n");
        // Every free descriptor taken: the next open meets the limit.
        std::vector<int> taken;
        for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
            taken.push_back(fd);
        }
        KEPT_FILE fresh{};
        failed += read_kept(fresh, "f1") != "1\n" ? 1 : 0;
        failed += read_kept(kept[0], "f0") != "changed\n" ? 1 : 0;
        _exit(failed > 60 ? 60 : failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "reads that did not give their file's text (90: no limit set)";
}

}  // namespace

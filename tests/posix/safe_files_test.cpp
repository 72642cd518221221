// Replacing a file through safe_files: what the new file keeps of the old
// one, what is refused before anything is written, and what a signal leaves
// behind while a replacement is pending.
#include "posix/safe_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using safe_files::REASON;
using safe_files::REPLACEMENT;

// Serves as a group id as well as a user id. chown takes the bare number, so no account of that
// name has to exist.
constexpr uid_t nobody = 65534;

// Exact match: CI=TRUE or CI=yes does not count, and tests that need root are then skipped instead
// of failed.
bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// A test that needs root is skipped without it, except under CI, where a
// test that cannot run is a failure.
#define REQUIRE_ROOT(why)                            \
    do {                                             \
        if (::geteuid() != 0) {                      \
            if (under_ci()) {                        \
                FAIL() << "needs root, " << (why);   \
            }                                        \
            GTEST_SKIP() << "needs root, " << (why); \
        }                                            \
    } while (false)

// A file that cannot be opened reads as "", so holds() reports a missing target as "neither
// content" with 0 bytes.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the text has reached the file before
// a following stat or read.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Contents that show whether a file is whole: large enough to take many
// writes, and different at every offset from the other.
const std::string oldContent = [] {
    std::string text;
    // The size is tested before each append, so the text ends with a whole line at or just past
    // 200000 bytes. A file cut short matches neither content.
    for (int line = 0; text.size() < 200000; ++line) {
        text += "old line " + std::to_string(line) + "\n";
    }
    return text;
}();
const std::string newContent = [] {
    std::string text;
    for (int line = 0; text.size() < 300000; ++line) {
        text += "the new line number " + std::to_string(line) + "\n";
    }
    return text;
}();

// Whether `path` holds exactly `text`; if not, which of the two it holds.
testing::AssertionResult holds(const fs::path& path, const std::string& text) {
    const std::string found = read_file(path);
    if (found == text) {
        return testing::AssertionSuccess();
    }
    const char* which = found == oldContent   ? "the old content"
                        : found == newContent ? "the new content"
                                              : "neither content";
    // Callers pass oldContent or newContent; any other text would be called "new" in this message.
    return testing::AssertionFailure() << path << " holds " << which << " (" << found.size() << " bytes), not the "
                                       << (text == oldContent ? "old" : "new") << " content";
}

// The names in `folder` that a pending replacement's temporary file has.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    // Looks at the folder itself and not below it, so a test that replaces a file in a subfolder
    // has to pass that subfolder.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match at the start of the name alone, which makes this a
        // prefix test.
        if (name.rfind(".tolvarin", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// Everything under `top` as lstat and a read of each regular file and link
// see it, so that any change a refusal made shows as a difference.
std::map<std::string, std::string> tree(const fs::path& top) {
    // Sorted by path, so two snapshots compare equal whatever order the folder is listed in.
    std::map<std::string, std::string> seen;
    // Links to folders are not followed by default: a link is recorded as a link, and what it
    // points to is not listed again under it.
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        struct stat info {};
        const fs::path& path = entry.path();
        if (::lstat(path.c_str(), &info) != 0) {
            seen[path.string()] = std::strerror(errno);
            continue;
        }
        std::ostringstream line;
        // Inode and link count are included so that a file swapped for an identical copy, or given
        // a second name, still shows as a difference.
        line << "mode " << std::oct << info.st_mode << std::dec << " uid " << info.st_uid << " gid " << info.st_gid
             << " inode " << info.st_ino << " links " << info.st_nlink << " size " << info.st_size;
        // The type is tested before reading because opening a FIFO for reading waits for a writer,
        // which would hang the TargetFifo case.
        if (S_ISREG(info.st_mode)) {
            line << " content " << std::hash<std::string>{}(read_file(path));
        } else if (S_ISLNK(info.st_mode)) {
            line << " -> " << fs::read_symlink(path).string();
        }
        seen[fs::relative(path, top).string()] = line.str();
    }
    return seen;
}

// The whole sequence: "" when `path` now holds `text`, else why not.
std::string replace(const fs::path& path, const std::string& text) {
    // The prefix names the step that failed and keeps the result non-empty even if the reason has
    // no text. A failed write is abandoned here; after a failed begin or finish this helper cleans
    // up nothing itself.
    REPLACEMENT file{};
    REASON reason{};
    if (!safe_files::begin_replace(path.c_str(), file, reason)) {
        return std::string("begin_replace: ") + reason.text;
    }
    if (!safe_files::write_replacement(file, text.data(), text.size(), reason)) {
        safe_files::abandon_replace(file);
        return std::string("write_replacement: ") + reason.text;
    }
    if (!safe_files::finish_replace(file, reason)) {
        return std::string("finish_replace: ") + reason.text;
    }
    return {};
}

// Turns a waitpid status into words for failure messages: a child that called _exit(5) gives
// "exited with 5".
std::string describe(int status) {
    if (WIFEXITED(status)) {
        return "exited with " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    }
    if (WIFSTOPPED(status)) {
        return std::string("stopped by ") + ::strsignal(WSTOPSIG(status));
    }
    return "status " + std::to_string(status);
}

// Sets the umask for a scope. It belongs to the whole process, so without the restore a later test
// would create its files under this one's mask.
class UMASK {
public:
    // umask() returns the previous mask as it sets the new one, so one call both saves and changes
    // it.
    explicit UMASK(mode_t mask) : old_(::umask(mask)) {}
    ~UMASK() { ::umask(old_); }
    UMASK(const UMASK&) = delete;
    UMASK& operator=(const UMASK&) = delete;

private:
    mode_t old_;
};

// A forked child, killed and reaped if the test ends before it did.
class CHILD {
public:
    // Takes over the child: nothing else should wait for this pid, or the destructor could signal
    // a number that is no longer the child's.
    explicit CHILD(pid_t pid) : pid_(pid) {}
    ~CHILD() {
        // pid_ is -1 once the child has been reaped. The test matters, since kill(-1, SIGKILL)
        // would go to every process this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    CHILD(const CHILD&) = delete;
    CHILD& operator=(const CHILD&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the child to stop (or end); returns its status.
    int wait_stopped() {
        int status = 0;
        // Without WUNTRACED waitpid would not report a stop, and the test would block on a child
        // that is waiting for it.
        EXPECT_EQ(::waitpid(pid_, &status, WUNTRACED), pid_) << std::strerror(errno);
        // A child that ended instead of stopping has been reaped by this waitpid, so the
        // destructor must leave the pid alone.
        if (!WIFSTOPPED(status)) {
            pid_ = -1;
        }
        return status;
    }
    int wait_end() {
        int status = 0;
        EXPECT_EQ(::waitpid(pid_, &status, 0), pid_) << std::strerror(errno);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// What a forked child does with SIGTERM before it begins a replacement.
enum class TERM_BEFORE { byDefault, ignored, caught };

volatile sig_atomic_t termCaught = 0;
extern "C" void catch_term(int) { termCaught = 1; }

// Runs in a forked child: begins replacing `path`, writes the new content and
// stops itself, to be sent a signal while the replacement is pending. If it
// runs on, it checks that SIGTERM is still as `term` had it before the
// replacement began, ignored or caught by its own handler (else exit 5),
// and finishes the replacement (exit 0, or 4). Exit 3: the replacement could
// not begin. SIGQUIT and SIGXFSZ dump no core.
[[noreturn]] void replace_and_stop(const char* path, TERM_BEFORE term) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (term == TERM_BEFORE::ignored) {
        ::signal(SIGTERM, SIG_IGN);
    } else if (term == TERM_BEFORE::caught) {
        ::signal(SIGTERM, catch_term);
    }
    REPLACEMENT file{};
    REASON reason{};
    if (!safe_files::begin_replace(path, file, reason) ||
        !safe_files::write_replacement(file, newContent.data(), newContent.size(), reason)) {
        ::_exit(3);
    }
    ::raise(SIGSTOP);
    if (term != TERM_BEFORE::byDefault) {
        struct sigaction now {};
        const auto expected = term == TERM_BEFORE::ignored ? SIG_IGN : catch_term;
        if (::sigaction(SIGTERM, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 ||
            now.sa_handler != expected || (term == TERM_BEFORE::caught && termCaught == 0)) {
            ::_exit(5);
        }
    }
    ::_exit(safe_files::finish_replace(file, reason) ? 0 : 4);
}

class SafeFiles : public testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp overwrites the X's in place, so the pattern must be a writable string and dir_
        // is taken from it afterwards. The folder is created with mode 0700 for the current user,
        // so it does not itself trip the folder checks under test.
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tolvarin-posix.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload does not throw, so a clean-up problem does not change the result
        // of the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
};

TEST_F(SafeFiles, ReplacementKeepsTheOldFilesOwnerAndMode) {
    // The old mode is copied as it was, not derived from the umask.
    const UMASK mask(077);
    const fs::path target = dir_ / "chart.svg";
    write_file(target, oldContent);
    // chmod is not subject to the umask, so the mode is exactly 0640. A mode derived from the
    // umask of 077 would be 0600 and fail the check below.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    if (::geteuid() == 0) {
        // Root's file in another group: the group is kept too.
        ASSERT_EQ(::chown(target.c_str(), 0, nobody), 0) << std::strerror(errno);
    }
    // Owner and group are compared with what stat saw beforehand, so the same checks hold with and
    // without root.
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    ASSERT_EQ(replace(target, newContent), "");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_TRUE(holds(target, newContent));
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number.
    EXPECT_NE(after.st_ino, before.st_ino) << "renamed over the old file, not written into it";
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_TRUE(temporaries(dir_).empty());
}

TEST_F(SafeFiles, NewFileGetsTheModeOfAPlainCreation) {
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}, mode_t{0}}) {
        // to_string prints decimal: umask 022 appears as 18 here and in the file name new-18.svg.
        SCOPED_TRACE("umask " + std::to_string(mask));
        const UMASK scoped(mask);
        const fs::path target = dir_ / ("new-" + std::to_string(mask) + ".svg");
        ASSERT_EQ(replace(target, newContent), "");
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        // For the four masks in turn this expects 0644, 0640, 0664 and 0666.
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_TRUE(holds(target, newContent));
    }
    EXPECT_TRUE(temporaries(dir_).empty());
}

// The target's name already uses the full length a name may have, so a temporary name made by
// adding to it would be too long to create.
TEST_F(SafeFiles, LongestNameIsReplaced) {
    const fs::path target = dir_ / std::string(NAME_MAX, 'n');
    write_file(target, oldContent);
    ASSERT_EQ(replace(target, newContent), "");
    EXPECT_TRUE(holds(target, newContent));
    // A different letter gives a name that does not exist yet, so this takes the path without an
    // old file.
    EXPECT_EQ(replace(dir_ / std::string(NAME_MAX, 'm'), newContent), "") << "a new file of the longest name";
    EXPECT_TRUE(temporaries(dir_).empty());
}

TEST_F(SafeFiles, AbandonedReplacementLeavesTheOldFile) {
    const fs::path target = dir_ / "chart.svg";
    write_file(target, oldContent);
    REPLACEMENT file{};
    REASON reason{};
    ASSERT_TRUE(safe_files::begin_replace(target.c_str(), file, reason)) << reason.text;
    ASSERT_TRUE(safe_files::write_replacement(file, newContent.data(), newContent.size(), reason)) << reason.text;
    const std::vector<std::string> pending = temporaries(dir_);
    ASSERT_EQ(pending.size(), 1u) << "one dot-name .tolvarin* beside the target while it is written";
    struct stat temporary {};
    // lstat, so that a symbolic link under the temporary name would be seen as a link and fail the
    // next check.
    ASSERT_EQ(::lstat((dir_ / pending[0]).c_str(), &temporary), 0);
    EXPECT_TRUE(S_ISREG(temporary.st_mode));
    EXPECT_EQ(temporary.st_mode & 077, 0u) << "nobody else may read it before it is finished";
    EXPECT_TRUE(holds(target, oldContent));

    safe_files::abandon_replace(file);
    EXPECT_TRUE(holds(target, oldContent));
    EXPECT_TRUE(temporaries(dir_).empty());
}

// A target or folder that begin_replace must refuse. setup builds the case
// under the test's folder and returns the path to replace.
struct REFUSAL {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    bool needsRoot;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the folder
    // arrives as the argument.
    fs::path (*setup)(const fs::path& dir);
};

void make_folder(const fs::path& folder, mode_t mode, uid_t owner) {
    fs::create_directories(folder);
    // The mode is set separately because creation is cut by the umask: under 022, a folder asked
    // for with 0777 would get 0755.
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    // A group of -1 leaves the group as it is.
    ASSERT_EQ(::chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
}

const REFUSAL refusals[] = {
    {"TargetSymlink", false,
     [](const fs::path& dir) {
         write_file(dir / "elsewhere", oldContent);
         fs::create_symlink("elsewhere", dir / "chart.svg");
         return dir / "chart.svg";
     }},
    {"TargetFifo", false,
     [](const fs::path& dir) {
         EXPECT_EQ(::mkfifo((dir / "chart.svg").c_str(), 0644), 0);
         return dir / "chart.svg";
     }},
    {"TargetDirectory", false,
     [](const fs::path& dir) {
         fs::create_directory(dir / "chart.svg");
         return dir / "chart.svg";
     }},
    {"TargetTwoLinks", false,
     [](const fs::path& dir) {
         // A rename would replace one of the two names and leave second-name on the old content.
         write_file(dir / "chart.svg", oldContent);
         fs::create_hard_link(dir / "chart.svg", dir / "second-name");
         return dir / "chart.svg";
     }},
    {"TargetOfAnotherUser", true,
     [](const fs::path& dir) {
         write_file(dir / "chart.svg", oldContent);
         EXPECT_EQ(::chown((dir / "chart.svg").c_str(), nobody, nobody), 0);
         return dir / "chart.svg";
     }},
    {"FolderIsSymlink", false,
     [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         write_file(dir / "real" / "chart.svg", oldContent);
         fs::create_directory_symlink("real", dir / "link");
         return dir / "link" / "chart.svg";
     }},
    {"ParentFolderIsSymlink", false,
     [](const fs::path& dir) {
         // The link is higher up here and the folder holding the file is a real one, so looking at
         // the last folder alone would miss it.
         fs::create_directories(dir / "real" / "charts");
         write_file(dir / "real" / "charts" / "chart.svg", oldContent);
         fs::create_directory_symlink("real", dir / "link");
         return dir / "link" / "charts" / "chart.svg";
     }},
    {"FolderOfAnotherUser", true,
     [](const fs::path& dir) {
         // The file stays root's own and the folder changes hands last, so the folder's owner is
         // what sets this case apart.
         fs::create_directory(dir / "theirs");
         write_file(dir / "theirs" / "chart.svg", oldContent);
         make_folder(dir / "theirs", 0755, nobody);
         return dir / "theirs" / "chart.svg";
     }},
    {"FolderWritableByOthers", false,
     [](const fs::path& dir) {
         make_folder(dir / "open", 0777, ::geteuid());
         write_file(dir / "open" / "chart.svg", oldContent);
         return dir / "open" / "chart.svg";
     }},
    {"FolderWritableByGroup", false,
     [](const fs::path& dir) {
         // No target is created: the folder has to be refused for a new file as well.
         make_folder(dir / "group", 0775, ::geteuid());
         return dir / "group" / "new.svg";
     }},
    {"StickyFolderOfAnotherUser", true,
     [](const fs::path& dir) {
         // The sticky bit stops other users from renaming or removing entries, but not the
         // folder's owner, who is another user here.
         make_folder(dir / "shared", 01777, nobody);
         write_file(dir / "shared" / "chart.svg", oldContent);
         return dir / "shared" / "chart.svg";
     }},
};

// Found by GoogleTest through the argument's namespace. Without it the parameter would be printed
// as raw bytes, including pointer values.
void PrintTo(const REFUSAL& refusal, std::ostream* out) { *out << refusal.name; }

class Refusal : public SafeFiles, public testing::WithParamInterface<REFUSAL> {};

TEST_P(Refusal, LeavesEverythingAsItWas) {
    // The macro skips by returning from the function it is used in, so it stands in the test body
    // and ahead of setup.
    if (GetParam().needsRoot) {
        REQUIRE_ROOT("to give a file or folder to another user");
    }
    const fs::path target = GetParam().setup(dir_);
    // setup returns a path and can report only non-fatal failures, and an ASSERT in make_folder
    // returns from make_folder alone. This stops the test if the case was not built.
    ASSERT_FALSE(HasFailure());
    // Taken after setup and before begin_replace, so a difference can come only from the refused
    // call.
    const auto before = tree(dir_);

    REPLACEMENT file{};
    REASON reason{};
    EXPECT_FALSE(safe_files::begin_replace(target.c_str(), file, reason)) << target;
    EXPECT_NE(reason.text[0], '\0') << "a refusal says why";
    // Nothing written, nothing left behind: no temporary file anywhere.
    EXPECT_EQ(tree(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<REFUSAL>& info) { return std::string(info.param.name); });

// A refusal names what the descriptor's own look found: a file whose name
// was removed after it was opened is named as removed, not by its link
// count; one with a second name by its count.
TEST_F(SafeFiles, FileRefusalNamesWhatTheLookFound) {
    const fs::path path = dir_ / "deviceId.txt";
    write_file(path, oldContent);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat info {};
    fs::create_hard_link(path, dir_ / "second-name");
    ASSERT_EQ(::fstat(fd, &info), 0);
    REASON reason{};
    EXPECT_NE(safe_files::file_refusal(info, ::geteuid(), reason, "the file"), nullptr);
    EXPECT_STREQ(reason.text, "the file has 2 links");
    fs::remove(path);
    fs::remove(dir_ / "second-name");
    ASSERT_EQ(::fstat(fd, &info), 0);
    ::close(fd);
    EXPECT_NE(safe_files::file_refusal(info, ::geteuid(), reason, "the file"), nullptr);
    EXPECT_STREQ(reason.text, "the file was removed while it was opened");
}

// The counterpart of StickyFolderOfAnotherUser: the same mode 01777, but owned by root, has to be
// accepted for an old and a new file.
TEST_F(SafeFiles, StickyFolderOfRootIsAccepted) {
    REQUIRE_ROOT("for a folder owned by root");
    const fs::path shared = dir_ / "shared";
    make_folder(shared, 01777, 0);
    write_file(shared / "chart.svg", oldContent);
    ASSERT_EQ(replace(shared / "chart.svg", newContent), "");
    EXPECT_TRUE(holds(shared / "chart.svg", newContent));
    EXPECT_EQ(replace(shared / "new.svg", newContent), "");
    EXPECT_TRUE(temporaries(shared).empty());
}

struct SIGNAL {
    int number;
    const char* name;
};

void PrintTo(const SIGNAL& signal, std::ostream* out) { *out << "SIG" << signal.name; }

class Signal : public SafeFiles, public testing::WithParamInterface<SIGNAL> {};

TEST_P(Signal, RemovesThePendingFileAndKills) {
    const int signal = GetParam().number;
    const fs::path target = dir_ / "chart.svg";
    write_file(target, oldContent);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        replace_and_stop(target.c_str(), TERM_BEFORE::byDefault);
    }
    CHILD child(pid);
    const int stopped = child.wait_stopped();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << describe(stopped);
    EXPECT_EQ(temporaries(dir_).size(), 1u) << "the new content is pending under a .tolvarin* name";
    EXPECT_TRUE(holds(target, oldContent));

    ASSERT_EQ(::kill(pid, signal), 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const int status = child.wait_end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << describe(status);
    EXPECT_TRUE(temporaries(dir_).empty());
    EXPECT_TRUE(holds(target, oldContent));
}

// The three that end a run from a terminal or a service manager, SIGQUIT
// (the terminal's quit key) and the signal of a write past the file size
// limit.
INSTANTIATE_TEST_SUITE_P(Cases, Signal,
                         testing::Values(SIGNAL{SIGINT, "INT"}, SIGNAL{SIGTERM, "TERM"}, SIGNAL{SIGHUP, "HUP"},
                                         SIGNAL{SIGQUIT, "QUIT"}, SIGNAL{SIGXFSZ, "XFSZ"}),
                         [](const testing::TestParamInfo<SIGNAL>& info) { return std::string(info.param.name); });

// A signal the program ignores, or catches itself, is left as it was: the
// replacement goes on and finishes.
void PrintTo(TERM_BEFORE term, std::ostream* out) { *out << (term == TERM_BEFORE::ignored ? "ignored" : "caught"); }

class SignalLeftAlone : public SafeFiles, public testing::WithParamInterface<TERM_BEFORE> {};

TEST_P(SignalLeftAlone, AndTheReplacementFinishes) {
    const fs::path target = dir_ / "chart.svg";
    write_file(target, oldContent);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
        replace_and_stop(target.c_str(), GetParam());
    }
    CHILD child(pid);
    const int stopped = child.wait_stopped();
    ASSERT_TRUE(WIFSTOPPED(stopped)) << describe(stopped);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const int status = child.wait_end();
    // 5: SIGTERM was no longer as the program had it; 4: the replacement
    // did not finish.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
    EXPECT_TRUE(holds(target, newContent));
    EXPECT_TRUE(temporaries(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalLeftAlone, testing::Values(TERM_BEFORE::ignored, TERM_BEFORE::caught),
                         [](const testing::TestParamInfo<TERM_BEFORE>& info) {
                             return std::string(info.param == TERM_BEFORE::ignored ? "Ignored" : "Caught");
                         });

// Something that takes the target's name while a new file is being written
// to it, as another run writing the same new file does.
struct APPEARED {
    const char* name;
    bool needsRoot;
    void (*make)(const fs::path& target);
    const char* refusal;  // the end of the message, or nullptr: replaced
};

const APPEARED appearances[] = {
    {"OwnRegularFile", false, [](const fs::path& target) { write_file(target, oldContent); }, nullptr},
    {"EmptyFile", false, [](const fs::path& target) { write_file(target, ""); }, nullptr},
    {"Symlink", false,
     [](const fs::path& target) {
         write_file(target.parent_path() / "elsewhere", oldContent);
         fs::create_symlink("elsewhere", target);
     },
     "as it is a symbolic link"},
    {"TwoLinks", false,
     [](const fs::path& target) {
         write_file(target, oldContent);
         fs::create_hard_link(target, target.parent_path() / "second-name");
     },
     "as it has 2 links"},
    {"Fifo", false, [](const fs::path& target) { EXPECT_EQ(::mkfifo(target.c_str(), 0644), 0); }, "as it is a FIFO"},
    {"Directory", false, [](const fs::path& target) { fs::create_directory(target); }, "as it is a directory"},
    {"FileOfAnotherUser", true,
     [](const fs::path& target) {
         write_file(target, oldContent);
         EXPECT_EQ(::chown(target.c_str(), nobody, nobody), 0);
     },
     "as it is owned by uid 65534"},
};

void PrintTo(const APPEARED& appeared, std::ostream* out) { *out << appeared.name; }

class Appeared : public SafeFiles, public testing::WithParamInterface<APPEARED> {};

TEST_P(Appeared, IsReplacedOnlyWhereAnExistingTargetWouldBe) {
    if (GetParam().needsRoot) {
        REQUIRE_ROOT("to give a file to another user");
    }
    const fs::path target = dir_ / "run.txt";
    REPLACEMENT file{};
    REASON reason{};
    ASSERT_TRUE(safe_files::begin_replace(target.c_str(), file, reason)) << reason.text;
    ASSERT_TRUE(safe_files::write_replacement(file, newContent.data(), newContent.size(), reason)) << reason.text;
    GetParam().make(target);
    ASSERT_FALSE(HasFailure());
    const auto before = tree(dir_);

    const bool finished = safe_files::finish_replace(file, reason);
    EXPECT_TRUE(temporaries(dir_).empty());
    if (GetParam().refusal == nullptr) {
        EXPECT_TRUE(finished) << reason.text;
        EXPECT_TRUE(holds(target, newContent));
        return;
    }
    EXPECT_FALSE(finished);
    EXPECT_EQ(std::string(reason.text),
              target.string() + ": appeared while it was being written; not replaced, " + GetParam().refusal);
    // Whatever took the name is left as it stood, and nothing else changed
    // but the temporary file's going.
    auto after = tree(dir_);
    auto expected = before;
    for (auto entry = expected.begin(); entry != expected.end();) {
        entry = entry->first.rfind(".tolvarin", 0) == 0 ? expected.erase(entry) : std::next(entry);
    }
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Appeared, testing::ValuesIn(appearances),
                         [](const testing::TestParamInfo<APPEARED>& info) { return std::string(info.param.name); });

}  // namespace

// The schedule of a series (-n), on a clock of the test's own: this program
// defines clock_gettime and clock_nanosleep, which the tool's calls reach
// in place of the C library's while a run is under way. Reading the clock
// moves it on a little, as the snapshots and the printing take time in a
// real run; a sleep to a deadline returns at once, a little past it. So the
// tool's windows are laid out in the clock's time, exactly, and a series of
// many windows takes no real time.
//
// A series keeps to absolute deadlines (start + k * window), so its windows
// do not drift by the time each snapshot takes; a stop signal during a
// window ends it, and its "cut short after" line counts from that window's
// own start.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/kernel_files.h"
#include "run/run.h"

namespace {

// How often text holds piece, counting from each match's end.
std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

constexpr std::int64_t second = 1000000000;
// What each reading of the clock costs, and how late a sleep wakes.
constexpr std::int64_t readCost = 3000000;      // 3 ms
constexpr std::int64_t wakeLateness = 7000000;  // 7 ms

bool active = false;
std::int64_t now = 1000 * second;
// The deadlines slept to, in order; a relative sleep is recorded as -1.
std::int64_t deadlines[64];
int sleeps = 0;
// The sleep during which SIGINT comes, and how long before its deadline.
int interruptedSleep = -1;
std::int64_t interruptBefore = 0;

std::int64_t ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * second + t.tv_nsec; }
timespec spec(std::int64_t at) { return timespec{static_cast<time_t>(at / second), static_cast<long>(at % second)}; }

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* at) {
    if (!active || clock != CLOCK_MONOTONIC) {
        return static_cast<int>(syscall(SYS_clock_gettime, clock, at));
    }
    *at = spec(now);
    now += readCost;
    return 0;
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remain) {
    if (!active || clock != CLOCK_MONOTONIC) {
        return syscall(SYS_clock_nanosleep, clock, flags, request, remain) == 0 ? 0 : errno;
    }
    const bool absolute = (flags & TIMER_ABSTIME) != 0;
    const std::int64_t deadline = absolute ? ns(*request) : now + ns(*request);
    if (sleeps < static_cast<int>(std::size(deadlines))) {
        deadlines[sleeps] = absolute ? deadline : -1;
    }
    if (sleeps++ == interruptedSleep) {
        now = deadline - interruptBefore;
        raise(SIGINT);  // the tool's handler runs before raise returns
        return EINTR;
    }
    now = std::max(now, deadline) + wakeLateness;
    return 0;
}

namespace {

struct SERIES_RUN {
    int status = -1;
    std::string out;
    std::vector<std::int64_t> deadlines;  // from the first, which is window 1's end
};

// Runs "tolvarin ARGS" in a child on a 1-policy machine of as many CPUs as
// the C library counts, its standard output to a file.
SERIES_RUN run_series(std::vector<std::string> args, int interrupt, std::int64_t before) {
    FixtureTree tree;
    const int cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
    std::string stat = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int cpu = 0; cpu < cpus; ++cpu) {
        stat += "cpu" + std::to_string(cpu) + " 100 0 0 900 0 0 0 0 0 0\n";
        tree.online(cpu, "1\n");
    }
    tree.write("proc/stat", stat);
    tree.write("proc/cpuinfo", "processor\t: 0\nHardware\t: Brisal VR5521K\n");
    tree.policy(0, "300000 500\n600000 500\n");
    const std::string outPath = tree.root() + "/.out";
    const std::string sleptPath = tree.root() + "/.slept";
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // The tree has no /mnt: the identification is skipped, and says so
        // on standard error, which is the test's own business.
        if (std::freopen(outPath.c_str(), "w", stdout) == nullptr ||
            std::freopen((outPath + ".err").c_str(), "w", stderr) == nullptr) {
            _exit(99);
        }
        args.insert(args.begin(), "tolvarin");
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        interruptedSleep = interrupt;
        interruptBefore = before;
        active = true;
        const int status = run_tolvarin(static_cast<int>(args.size()), argv.data());
        active = false;
        std::fflush(stdout);
        std::ofstream slept(sleptPath);
        for (int k = 0; k < sleeps && k < static_cast<int>(std::size(deadlines)); ++k) {
            slept << deadlines[k] << "\n";
        }
        slept.close();
        _exit(status);
    }
    SERIES_RUN run;
    int waited = 0;
    if (child > 0 && waitpid(child, &waited, 0) == child && WIFEXITED(waited)) {
        run.status = WEXITSTATUS(waited);
    }
    std::ifstream out(outPath);
    run.out.assign(std::istreambuf_iterator<char>(out), {});
    std::ifstream slept(sleptPath);
    for (std::int64_t d = 0; slept >> d;) {
        run.deadlines.push_back(d);
    }
    return run;
}

// Each window of a series ends where the one before it was due to end plus
// the window, however late the snapshots made each start: after 40 windows
// of 1 s and of 3 s, the last deadline is 40 windows past the first's start.
TEST(SeriesSchedule, WindowsKeepToAbsoluteDeadlines) {
    for (const std::int64_t window : {1, 3}) {
        SCOPED_TRACE(window);
        const SERIES_RUN run = run_series({"-t", std::to_string(window), "-n", "40"}, -1, 0);
        EXPECT_EQ(run.status, 0) << run.out;
        ASSERT_EQ(run.deadlines.size(), 40U) << run.out;
        for (std::size_t k = 0; k < run.deadlines.size(); ++k) {
            EXPECT_EQ(run.deadlines[k], run.deadlines[0] + static_cast<std::int64_t>(k) * window * second)
                << "window " << k + 1 << " is due " << (run.deadlines[k] - run.deadlines[0])
                << " ns after window 1's end";
        }
    }
}

// A stop signal during a window ends the series with that window, whose
// length counts from its own start: SIGINT 0.4 s before the end of the
// third 1 s window cuts it short after 0.600 s; 0.9 s before the end of the
// first 2 s window, after 1.100 s. Status 130.
TEST(SeriesSchedule, ACutWindowCountsFromItsOwnStart) {
    struct CASE {
        const char* window;
        int interruptedSleep;  // from 0
        std::int64_t before;
        const char* line;
        std::size_t blocks;
    };
    for (const CASE& c :
         {CASE{"1", 2, 400000000, "cut short after 0.600s", 3}, CASE{"2", 0, 900000000, "cut short after 1.100s", 1},
          CASE{"1", 5, 999000000, "cut short after 0.001s", 6}}) {
        SCOPED_TRACE(c.line);
        const SERIES_RUN run = run_series({"-t", c.window, "-n", "0"}, c.interruptedSleep, c.before);
        EXPECT_EQ(run.status, 130) << run.out;
        EXPECT_EQ(occurrences(run.out, "\ncut short after "), 1U) << run.out;
        EXPECT_NE(run.out.find(std::string("\n") + c.line + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(occurrences(run.out, "\ntesting " + std::string(c.window) + "s\n"), c.blocks) << run.out;
    }
}

}  // namespace

// series_drift [WINDOWS [MILLISECONDS [CPUS [CPUS_PER_POLICY]]]]
//
// How late the windows of a series start: runs the real series loop,
// measure_series, for WINDOWS windows (default 60) of MILLISECONDS each
// (default 1000) on a generated tree of CPUS CPUs (default 8) in policies of
// CPUS_PER_POLICY (default 4), and watches the tree's files with inotify.
//
// A snapshot reads the first policy's time_in_state first and /proc/stat
// last; each read-only close of either is stamped with CLOCK_MONOTONIC as
// it is reported. The series starts at the end of its first snapshot (the
// close of /proc/stat), and window k ends at start + k·length, where the
// snapshot that ends it, and starts window k + 1, begins. So for each k
//
//     begins(k)   = first close of time_in_state after deadline k - deadline k
//                   (the sleep's overshoot, plus one file read)
//     complete(k) = the close of /proc/stat that follows - deadline k
//                   (that, plus the whole snapshot)
//
// The figure asked of a 60-window series of 1 s windows is begins(59): the
// start of window 60 against start + 59 s. A deadline taken from the end of
// the previous window instead of from the start would make both grow with
// k; on absolute deadlines they stay flat.
//
// Standard output goes to a pipe, read by a thread that moves the tree to
// the next window's counters once a block's "testing" line is out (as the
// end-to-end fixtures apply their end trees), so every report holds real
// figures. Put the tree on tmpfs (TMPDIR=/dev/shm) for large trees or short
// windows: a disk file system can stall for seconds while it is rewritten.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine_tree.h"
#include "model/kernel_files.h"
#include "model/records.h"
#include "platform/discovery.h"
#include "run/series.h"
#include "run/window.h"
#include "sections/sections.h"

namespace {

double seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int argument_number(const char* text, int lowest, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < lowest || value > 1000000) {
        std::fprintf(stderr, "series_drift: %s must be a whole number from %d: %s\n", what, lowest, text);
        std::exit(2);
    }
    return static_cast<int>(value);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The tree moved to the counters of state N once the N-th "testing" line is
// out, on a thread of its own.
class TREE_WRITER {
public:
    TREE_WRITER(const std::string& root, const MACHINE_LAYOUT& layout, int windows)
        : root_(root), layout_(layout), writtenAt_(static_cast<std::size_t>(windows) + 2, 0) {
        thread_ = std::thread([this] { run(); });
    }
    ~TREE_WRITER() { stop(); }
    TREE_WRITER(const TREE_WRITER&) = delete;
    TREE_WRITER& operator=(const TREE_WRITER&) = delete;

    void want(int state) {
        const std::lock_guard<std::mutex> held(lock_);
        wanted_ = state;
        moved_.notify_one();
    }
    void stop() {
        {
            const std::lock_guard<std::mutex> held(lock_);
            done_ = true;
            moved_.notify_one();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool failed() const { return failed_; }
    // When the tree reached state k, 0 if it never did.
    double written_at(int k) const { return writtenAt_[static_cast<std::size_t>(k)]; }

private:
    void run() {
        int written = 0;
        std::unique_lock<std::mutex> held(lock_);
        while (true) {
            moved_.wait(held, [&] { return done_ || wanted_ > written; });
            if (wanted_ <= written) {
                return;
            }
            const int state = wanted_;
            held.unlock();
            try {
                write_machine_tree(root_, layout_, state);
            } catch (...) {
                failed_ = true;
            }
            const double at = seconds_now();
            held.lock();
            if (static_cast<std::size_t>(state) < writtenAt_.size()) {
                writtenAt_[static_cast<std::size_t>(state)] = at;
            }
            written = state;
        }
    }

    std::string root_;
    MACHINE_LAYOUT layout_;
    std::vector<double> writtenAt_;
    std::mutex lock_;
    std::condition_variable moved_;
    int wanted_ = 0;
    bool done_ = false;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 5) {
        std::fprintf(stderr, "usage: series_drift [WINDOWS [MILLISECONDS [CPUS [CPUS_PER_POLICY]]]]\n");
        return 2;
    }
    const int windows = argc > 1 ? argument_number(argv[1], 1, "WINDOWS") : 60;
    const int milliseconds = argc > 2 ? argument_number(argv[2], 1, "MILLISECONDS") : 1000;
    const MACHINE_LAYOUT layout{argc > 3 ? argument_number(argv[3], 1, "CPUS") : 8,
                                argc > 4 ? argument_number(argv[4], 1, "CPUS_PER_POLICY") : 4, 16};
    const double step = milliseconds * 1e-3;
    const std::string root = make_temp_root("series-drift");
    write_machine_tree(root, layout, 0);

    reset_run_state();
    set_kernel_root(root.c_str());
    set_cpu_count(layout.cpus);
    get_cpu_class();
    runHead.identification = "||  Testing vr5521  ||";
    testTime = milliseconds / 1000;

    // The first and the last file of every snapshot.
    PathBuffer first{};
    PathBuffer last{};
    const int watch = inotify_init1(IN_CLOEXEC);
    if (CPU_CLASS_NUM < 1 || !time_in_state_path(first, cpuClass[0]) || !proc_stat_path(last) || watch < 0) {
        std::fprintf(stderr, "series_drift: cannot watch the tree under %s\n", root.c_str());
        return 1;
    }
    const int firstWatch = inotify_add_watch(watch, first.data(), IN_CLOSE_NOWRITE);
    const int lastWatch = inotify_add_watch(watch, last.data(), IN_CLOSE_NOWRITE);
    if (firstWatch < 0 || lastWatch < 0) {
        std::perror("series_drift: inotify_add_watch");
        return 1;
    }
    std::vector<double> firstReads;
    std::vector<double> lastReads;
    firstReads.reserve(static_cast<std::size_t>(windows) + 1);
    lastReads.reserve(static_cast<std::size_t>(windows) + 1);
    std::thread watcher([&] {
        alignas(inotify_event) char events[4096];
        int watches = 2;
        while (watches > 0) {
            const ssize_t got = read(watch, events, sizeof events);
            const double at = seconds_now();
            if (got <= 0) {
                return;
            }
            for (ssize_t i = 0; i < got;) {
                inotify_event event{};
                std::memcpy(&event, events + i, sizeof event);
                if ((event.mask & IN_IGNORED) != 0) {
                    --watches;
                } else if ((event.mask & IN_CLOSE_NOWRITE) != 0) {
                    (event.wd == firstWatch ? firstReads : lastReads).push_back(at);
                }
                i += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
    });

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        std::perror("series_drift: pipe");
        return 1;
    }
    std::fflush(stdout);
    const int terminal = dup(STDOUT_FILENO);
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[1]);

    TREE_WRITER writer(root, layout, windows);
    std::string text;  // all the series printed
    std::thread reader([&] {
        std::vector<char> buffer(1 << 16);
        int testing = 0;
        bool lineStart = true;
        while (true) {
            const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            const int before = testing;
            // Each flush writes whole lines, so no line is split between
            // two reads.
            for (ssize_t i = 0; i < got; ++i) {
                if (lineStart && got - i >= 8 && std::memcmp(buffer.data() + i, "testing ", 8) == 0) {
                    ++testing;
                }
                lineStart = buffer[static_cast<std::size_t>(i)] == '\n';
            }
            text.append(buffer.data(), static_cast<std::size_t>(got));
            if (testing > before) {
                writer.want(testing);
            }
        }
    });

    const timespec length{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    const RUN_END end = measure_series(windows, length);
    std::fflush(stdout);
    dup2(terminal, STDOUT_FILENO);
    close(terminal);
    reader.join();
    writer.stop();
    close(pipeEnds[0]);
    inotify_rm_watch(watch, firstWatch);
    inotify_rm_watch(watch, lastWatch);
    watcher.join();
    close(watch);
    remove_tree(root);

    const auto expected = static_cast<std::size_t>(windows) + 1;
    if (firstReads.size() != expected || lastReads.size() != expected) {
        std::fprintf(stderr, "series_drift: %zu and %zu snapshots seen, not %zu\n", firstReads.size(), lastReads.size(),
                     expected);
        return 1;
    }
    const double started = lastReads[0];
    for (int k = 1; k <= windows; ++k) {
        if (writer.written_at(k) > started + k * step) {
            std::fprintf(stderr,
                         "series_drift: the tree was still being rewritten when window %d ended: use longer windows "
                         "or a tree on tmpfs (TMPDIR=/dev/shm)\n",
                         k);
            return 1;
        }
    }
    if (end.status != exitMeasured || writer.failed()) {
        std::fprintf(stderr, "series_drift: the series ended with status %d; its warnings:\n", end.status);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t next = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, next - at);
            if (line.find("arning") != std::string::npos || line.find("ail") != std::string::npos) {
                std::fprintf(stderr, "  %s\n", line.c_str());
            }
            at = next + 1;
        }
        return 1;
    }

    std::vector<double> begins;
    std::vector<double> complete;
    for (int k = 1; k <= windows; ++k) {
        const double deadline = started + k * step;
        begins.push_back(firstReads[static_cast<std::size_t>(k)] - deadline);
        complete.push_back(lastReads[static_cast<std::size_t>(k)] - deadline);
    }
    std::printf("%d windows of %d ms on %d CPUs in policies of %d. After each deadline, start + k x %d ms, in ms:\n",
                windows, milliseconds, layout.cpus, layout.cpusPerPolicy, milliseconds);
    std::printf("%6s %10s %10s\n", "k", "begins", "complete");
    for (int k = 1; k <= windows; ++k) {
        std::printf("%6d %10.3f %10.3f\n", k, begins[static_cast<std::size_t>(k - 1)] * 1e3,
                    complete[static_cast<std::size_t>(k - 1)] * 1e3);
    }
    std::printf("begins:   median %.3f ms, largest %.3f ms\n", median(begins) * 1e3,
                *std::max_element(begins.begin(), begins.end()) * 1e3);
    std::printf("complete: median %.3f ms, largest %.3f ms\n", median(complete) * 1e3,
                *std::max_element(complete.begin(), complete.end()) * 1e3);
    if (windows >= 2) {
        const auto k = static_cast<std::size_t>(windows - 2);
        std::printf("window %d: its first snapshot begins %.3f ms and is complete %.3f ms after start + %d x %d ms\n",
                    windows, begins[k] * 1e3, complete[k] * 1e3, windows - 1, milliseconds);
    }
    return 0;
}

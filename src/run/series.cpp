#include "run/series.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "model/kernel_files.h"
#include "platform/discovery.h"
#include "run/command_line.h"
#include "run/output_file.h"
#include "sampling/snapshot.h"

namespace {

constexpr long long nanosecondsPerSecond = 1000000000;

// The signal that ended the series, or 0.
volatile sig_atomic_t stopSignal = 0;
// The deadline being slept to. clock_nanosleep reads it when the call
// starts; the handler moves it to the past, so that a signal that lands
// after stopSignal was checked but before the call starts still ends the
// sleep at once instead of at the deadline.
timespec sleepUntil{};

extern "C" void stop_series(int signal) {
    stopSignal = signal;
    volatile timespec* const deadline = &sleepUntil;
    deadline->tv_sec = 0;
    deadline->tv_nsec = 0;
}

void catch_stop_signals() {
    stopSignal = 0;
    struct sigaction stop {};
    stop.sa_handler = stop_series;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;  // no SA_RESTART: the sleep must end
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction caller {};
        // An ignored signal stays ignored (nohup, a background job).
        if (sigaction(signal, nullptr, &caller) == 0 && caller.sa_handler != SIG_IGN) {
            sigaction(signal, &stop, nullptr);
        }
    }
}

timespec plus(const timespec& at, long long nanoseconds) {
    const long long total = at.tv_nsec + nanoseconds % nanosecondsPerSecond;
    timespec sum{};
    sum.tv_sec = static_cast<time_t>(at.tv_sec + nanoseconds / nanosecondsPerSecond + total / nanosecondsPerSecond);
    sum.tv_nsec = static_cast<long>(total % nanosecondsPerSecond);
    return sum;
}

long long nanoseconds_between(const timespec& from, const timespec& to) {
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * nanosecondsPerSecond + (to.tv_nsec - from.tv_nsec);
}

// Sleeps to the absolute deadline; false when a stop signal came first.
bool sleep_until(const timespec& deadline) {
    sleepUntil = deadline;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    while (stopSignal == 0) {
        if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &sleepUntil, nullptr) != EINTR) {
            break;
        }
    }
    return stopSignal == 0;
}

}  // namespace

void begin_series(SERIES_WINDOW& window) {
    // Every window after the first reads each file through the descriptor
    // its first snapshot kept: on a large machine that takes more than the
    // usual soft limit of descriptors.
    raise_open_file_limit();
    window.start = &cpu_info_start;
    window.end = &cpu_info_end;
    window.end->fill(CPU_INFO{});
    get_cpu_info(*window.start);
    window.startRead = snapshotRead;
    window.endRead = {};
}

void print_block_head(const SERIES_WINDOW& window, bool first) {
    if (!first) {
        if (runHead.identification != nullptr) {
            std::printf("%s\n", runHead.identification);
        }
        if (runHead.cpusCapped) {
            print_cpus_capped();
        }
        if (runHead.noPolicy) {
            print_no_policy();
        }
        if (window.startRead.message != nullptr) {
            std::printf("%s", window.startRead.message);
        }
    }
    std::printf("testing %ds\n", testTime);
}

bool end_window(SERIES_WINDOW& window, bool cutShort, long long lasted) {
    get_cpu_info(*window.end);
    window.endRead = snapshotRead;
    if (cutShort) {
        std::printf("cut short after %lld.%03llds\n", lasted / nanosecondsPerSecond,
                    lasted % nanosecondsPerSecond / 1000000);
    }
    const bool doubtful = print_window(*window.start, window.startRead, *window.end, window.endRead);
    // As in a single run: a snapshot's failure message, a warning about the
    // counters or about the machine, or "Test fail!".
    return doubtful || window.startRead.message != nullptr || window.endRead.message != nullptr || runHead.noPolicy;
}

void next_window(SERIES_WINDOW& window) {
    CPU_INFO_ARRAY* const read = window.end;
    window.end = window.start;
    window.start = read;
    window.startRead = window.endRead;
    // Only the records of the CPUs measured are ever written; those past
    // cpuNum are still as the program started. Clearing all cpuCapacity of
    // each would cost more than an 8-CPU snapshot.
    const auto used = static_cast<std::size_t>(cpuNum);
    std::fill_n(window.end->begin(), used, CPU_INFO{});
    std::fill_n(cpu_result_info.begin(), used, CPU_INFO{});
    std::fill_n(cpu_result_print.begin(), used, RESULT_PRINTF{});
}

RUN_END measure_series(int windows, const timespec& length) {
    catch_stop_signals();
    const long long step = length.tv_sec * nanosecondsPerSecond + length.tv_nsec;
    SERIES_WINDOW window{};
    begin_series(window);
    timespec began{};
    clock_gettime(CLOCK_MONOTONIC, &began);
    bool doubtful = false;
    for (long long k = 0; windows == 0 || k < windows; ++k) {
        print_block_head(window, k == 0);
        // Out at once, as in a single run; a report that cannot be written
        // ends the series. Into -o's file once it stands under its name, the
        // head waits for the rest of its block, so that the file only ever
        // grows by whole blocks.
        errno = 0;
        if (!output_in_place() && !stdout_written()) {
            return {exitWriteError, false};
        }
        const bool whole = sleep_until(plus(began, (k + 1) * step));
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        doubtful = end_window(window, !whole, nanoseconds_between(plus(began, k * step), now)) || doubtful;
        if (!stdout_written()) {
            return {exitWriteError, false};
        }
        // -o's file stands under its name from the first whole window on,
        // and holds each finished window on disk.
        if (output_to_file() && !(output_in_place() ? sync_output_file() : place_output_file())) {
            return {exitWriteError, false};
        }
        if (!whole) {
            return {exitBySignal + stopSignal, true};
        }
        next_window(window);
    }
    return {doubtful ? exitSnapshotFailed : exitMeasured, true};
}

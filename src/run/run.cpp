#include "run/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/records.h"
#include "platform/chip.h"
#include "platform/discovery.h"
#include "report/analysis.h"
#include "report/extra_report.h"
#include "report/report.h"
#include "report/unpriced_steps.h"
#include "report/window_checks.h"
#include "run/command_line.h"
#include "run/command_window.h"
#include "run/output_file.h"
#include "run/series.h"
#include "sampling/snapshot.h"

namespace {

void sleep_window(unsigned int seconds) {
    // No signal is handled, so an interrupt still ends the tool at once; a
    // stop and continue, which can cut a sleep short, only resumes it.
    while (seconds > 0) {
        seconds = sleep(seconds);
    }
}

// One window of -t seconds between two snapshots.
RUN_END measure_window() {
    get_cpu_info(cpu_info_start);
    snapshotReadStart = snapshotRead;
    std::printf("testing %ds\n", testTime);
    // Shown at once, also when the output goes to a pipe or a log. A report
    // that cannot be written is not worth waiting the window for.
    errno = 0;
    if (!stdout_written()) {
        return {exitWriteError, false};
    }
    sleep_window(static_cast<unsigned int>(testTime));
    get_cpu_info(cpu_info_end);
    snapshotReadEnd = snapshotRead;
    const bool doubtful = print_window(cpu_info_start, snapshotReadStart, cpu_info_end, snapshotReadEnd);
    if (!stdout_written()) {
        return {exitWriteError, false};
    }
    return {doubtful || snapshotFailed || countersWarned ? exitSnapshotFailed : exitMeasured, true};
}

}  // namespace

bool print_window(const CPU_INFO_ARRAY& start, const SNAPSHOT_READ& startRead, const CPU_INFO_ARRAY& end,
                  const SNAPSHOT_READ& endRead) {
    bool doubtful = check_window_counters(start, startRead, end, endRead) > 0;
    if (get_cpu_result(start.data(), end.data(), cpu_result_info.data()) != 0) {
        std::printf("Test fail!\n");
        doubtful = true;
    }
    get_cpu_print_info(cpu_result_info.data(), cpu_result_print.data());
    errno = 0;
    result_printf(cpu_result_info.data(), cpu_result_print.data());
    // The sections of --idle and --limits come after power_total, so the
    // report above keeps its bytes.
    const WINDOW_EXTRA* const extraStart = window_extra_of(start);
    const WINDOW_EXTRA* const extraEnd = window_extra_of(end);
    if (extraStart != nullptr && extraEnd != nullptr) {
        if (idleWanted && print_idle_section(stdout, *extraStart, *extraEnd, cpu_result_print.data()) > 0) {
            doubtful = true;
        }
        if (limitsWanted && print_limits_section(stdout, *extraStart, *extraEnd, end) > 0) {
            doubtful = true;
        }
    }
    // Standard error names the clusters whose power the chip's table prices
    // only in part; after everything the window printed, so that a log that
    // takes both streams keeps the report whole.
    print_unpriced_steps(stdout, stderr, cpu_result_info.data(), cpu_result_print.data());
    return doubtful;
}

bool stdout_written() {
    // fflush writes what is still buffered; ferror also remembers a write
    // that failed earlier, inside any printf since the stream was opened. A
    // failed write leaves its errno behind as long as nothing else ran since,
    // which holds at both places this is called.
    const int earlier = errno;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return true;
    }
    int error = errno;
    if (error == 0) {
        error = earlier != 0 ? earlier : EIO;
    }
    // Standard error is unbuffered; if it fails too, nothing more can be said.
    std::fprintf(stderr, "tolvarin: write error: %s\n", std::strerror(error));
    return false;
}

int run_tolvarin(int argc, char** argv) {
    switch (parse_command_line(argc, argv)) {
    case COMMAND_LINE::run:
        break;
    case COMMAND_LINE::help:
        return stdout_written() ? exitHelp : exitWriteError;
    case COMMAND_LINE::stop:
        return stdout_written() ? exitCommandLine : exitWriteError;
    }
    // Until a series' first window or a command begins there is no report
    // to finish: a signal ends every mode alike, and the writer's handlers,
    // in place before -o's temporary file exists, remove it first. A series
    // and a command then take SIGINT, SIGTERM and SIGHUP over, and finish
    // the file themselves.
    if (runOptions.output != nullptr && !begin_output_file(runOptions.output)) {
        return exitCommandLine;
    }
    idleWanted = runOptions.idle;
    limitsWanted = runOptions.limits;
    power_consumption();
    get_cpu_num();
    get_cpu_class();
    RUN_END end{};
    if (runOptions.command != nullptr) {
        end = measure_command(runOptions.command);
    } else if (runOptions.series) {
        end = measure_series(runOptions.windows, timespec{testTime, 0});
    } else {
        end = measure_window();
    }
    if (!end_output_file(end.written)) {
        return runOptions.command != nullptr ? exitToolFailed : exitWriteError;
    }
    return end.status;
}

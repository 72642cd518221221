#include "run/timed_window.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "model/kernel_files.h"
#include "model/records.h"
#include "sampling/snapshot.h"

namespace {

void sleep_window(unsigned int seconds) {
    // No signal is handled, so an interrupt still ends the tool at once; a
    // stop and continue, which can cut a sleep short, only resumes it.
    while (seconds > 0) {
        seconds = sleep(seconds);
    }
}

}  // namespace

RUN_END measure_window() {
    // The second snapshot reads each file through the descriptor the first
    // kept: on a large machine that takes more than the usual soft limit.
    raise_open_file_limit();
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

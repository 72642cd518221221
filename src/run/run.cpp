#include "run/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/records.h"
#include "platform/chip.h"
#include "platform/discovery.h"
#include "report/analysis.h"
#include "report/report.h"
#include "report/window_checks.h"
#include "run/command_line.h"
#include "run/output_file.h"
#include "sampling/snapshot.h"

namespace {

void sleep_window(unsigned int seconds) {
    // No signal is handled, so an interrupt still ends the tool at once; a
    // stop and continue, which can cut a sleep short, only resumes it.
    while (seconds > 0) {
        seconds = sleep(seconds);
    }
}

// How a measurement ended: its exit status, and whether everything it
// printed was written (false: the write error has been said and status is the
// write-error status of the mode).
struct RUN_END {
    int status;
    bool written;
};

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
    check_window_counters(cpu_info_start, snapshotReadStart, cpu_info_end, snapshotReadEnd);

    bool failed = snapshotFailed || countersWarned;
    if (get_cpu_result(cpu_info_start.data(), cpu_info_end.data(), cpu_result_info.data()) != 0) {
        std::printf("Test fail!\n");
        failed = true;
    }
    get_cpu_print_info(cpu_result_info.data(), cpu_result_print.data());
    errno = 0;
    result_printf(cpu_result_info.data(), cpu_result_print.data());
    if (!stdout_written()) {
        return {exitWriteError, false};
    }
    return {failed ? exitSnapshotFailed : exitMeasured, true};
}

}  // namespace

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
    if (runOptions.output != nullptr && !begin_output_file(runOptions.output, safe_files::SIGNALS::removeTemporary)) {
        return exitCommandLine;
    }
    power_consumption();
    get_cpu_num();
    get_cpu_class();
    const RUN_END end = measure_window();
    if (!end_output_file(end.written)) {
        return exitWriteError;
    }
    return end.status;
}

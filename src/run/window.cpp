#include "run/window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/records.h"
#include "report/analysis.h"
#include "report/report.h"
#include "report/unpriced_steps.h"
#include "report/window_checks.h"
#include "sections/sections.h"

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
    // The sections come after power_total, so the report above keeps its
    // bytes.
    const int startSlot = snapshot_slot(start);
    const int endSlot = snapshot_slot(end);
    if (startSlot != noSnapshotSlot && endSlot != noSnapshotSlot) {
        const SECTION_WINDOW window{startSlot,
                                    endSlot,
                                    start,
                                    end,
                                    cpu_result_print.data(),
                                    snapshotTakenAt[static_cast<std::size_t>(startSlot)],
                                    snapshotTakenAt[static_cast<std::size_t>(endSlot)]};
        if (print_sections(stdout, window) > 0) {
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

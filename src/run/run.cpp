#include "run/run.h"

#include <unistd.h>

#include <cstdio>

#include "model/records.h"
#include "platform/chip.h"
#include "platform/discovery.h"
#include "report/analysis.h"
#include "report/report.h"
#include "run/command_line.h"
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

int run_tolvarin(int argc, char** argv) {
    switch (parse_command_line(argc, argv)) {
    case COMMAND_LINE::run:
        break;
    case COMMAND_LINE::help:
        return exitHelp;
    case COMMAND_LINE::stop:
        return exitCommandLine;
    }
    power_consumption();
    get_cpu_num();
    get_cpu_class();

    get_cpu_info(cpu_info_start);
    std::printf("testing %ds\n", testTime);
    // Shown at once, also when the output goes to a pipe or a log.
    std::fflush(stdout);
    sleep_window(static_cast<unsigned int>(testTime));
    get_cpu_info(cpu_info_end);

    bool failed = snapshotFailed;
    if (get_cpu_result(cpu_info_start.data(), cpu_info_end.data(), cpu_result_info.data()) != 0) {
        std::printf("Test fail!\n");
        failed = true;
    }
    get_cpu_print_info(cpu_result_info.data(), cpu_result_print.data());
    result_printf(cpu_result_info.data(), cpu_result_print.data());
    return failed ? exitSnapshotFailed : exitMeasured;
}

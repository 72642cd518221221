#include "run/run.h"

#include <cstddef>
#include <ctime>

#include "model/records.h"
#include "platform/chip.h"
#include "platform/discovery.h"
#include "run/command_line.h"
#include "run/command_window.h"
#include "run/output_file.h"
#include "run/series.h"
#include "run/timed_window.h"
#include "run/window.h"
#include "sections/sections.h"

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
    for (std::size_t k = 0; k < sectionList.size(); ++k) {
        *sectionList[k]->wanted = runOptions.sections[k];
    }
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

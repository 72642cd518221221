// The window boundary of a series (-t N -n COUNT) against one snapshot plus
// one report, the work a single run does after its window.
//
// series60/T runs a whole series of 60 windows on generated tree T with the
// real steps of measure_series (begin_series, then per window end_window,
// next_window and print_block_head, each followed by the flush and write
// check the series makes), without the sleeps: before each window ends the
// tree is rewritten to the next window's counters, untimed, so every report
// holds real figures. Between two windows, in alternating order, the
// reference is timed on the same tree state: get_cpu_info into an array of
// its own, print_window and the flush, with what a single run finds zeroed
// (its arrays are fresh) zeroed untimed. Standard output goes to /dev/null,
// fully buffered, as a run's to a file.
//
// Counters, one series per iteration (the manual time is the series' cost
// per window):
//   single_us      median of the 60 references (one snapshot + one report)
//   boundary_us    median of the 59 full boundaries (end_window, next_window,
//                  print_block_head and their flushes)
//   per_window_us  the whole series (its first snapshot and head included)
//                  divided by its 60 windows
//   ratio          per_window_us / the mean of the 60 references: the figure
//                  the target (1.10 at 128 and 1024 CPUs) is judged on
//   boundary_ratio boundary_us / single_us
//   kept_floor_us  median of the 60 kept-descriptor floors, timed between
//                  the windows as the references are: one pread from offset 0
//                  of every file a snapshot reads, through descriptors opened
//                  once (an online file that is not there tried again, and
//                  its CPU's directory tested, as the snapshot does)
//   kept_ratio     per_window_us / the mean of the kept floors
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bare_read.h"
#include "machine_tree.h"
#include "model/kernel_files.h"
#include "model/records.h"
#include "platform/discovery.h"
#include "run/series.h"
#include "run/window.h"
#include "sampling/snapshot.h"
#include "sections/sections.h"

namespace {

constexpr int seriesWindows = 60;

struct SERIES_MACHINE {
    std::string name;
    MACHINE_LAYOUT layout;
    std::string root;
};

std::vector<SERIES_MACHINE> machines = {
    {"8cpu_2x4", {8, 4, 16}, {}},
    {"128cpu_128x1", {128, 1, 16}, {}},
    {"1024cpu_1024x1", {1024, 1, 16}, {}},
};

// The reference's second snapshot: an array of its own, so that the series'
// two arrays are left as the series has them.
CPU_INFO_ARRAY singleEnd;

double seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median_of(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Standard output on /dev/null while it lives.
class QUIET_STDOUT {
public:
    QUIET_STDOUT() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QUIET_STDOUT() {
        std::fflush(stdout);
        std::clearerr(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    QUIET_STDOUT(const QUIET_STDOUT&) = delete;
    QUIET_STDOUT& operator=(const QUIET_STDOUT&) = delete;

private:
    int saved_ = -1;
};

// The kept-descriptor floor of one snapshot: the paths the snapshot reads,
// the descriptors opened by the first pass and read with pread after it.
struct KEPT_FLOOR {
    std::vector<PathBuffer> paths;  // time_in_state by cluster, online by CPU, /proc/stat
    std::vector<PathBuffer> cpuDirs;
    std::vector<int> fds;
    std::vector<char> buffer = std::vector<char>(procStatReadCap);

    KEPT_FLOOR() {
        for (int c = 0; c < CPU_CLASS_NUM; ++c) {
            fits(time_in_state_path(paths.emplace_back(), cpuClass[c]));
        }
        for (int cpu = 0; cpu < cpuNum; ++cpu) {
            fits(cpu_online_path(paths.emplace_back(), cpu));
            fits(cpu_dir_path(cpuDirs.emplace_back(), cpu));
        }
        fits(proc_stat_path(paths.emplace_back()));
        fds.assign(paths.size(), -1);
        run();
    }
    ~KEPT_FLOOR() {
        for (const int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    KEPT_FLOOR(const KEPT_FLOOR&) = delete;
    KEPT_FLOOR& operator=(const KEPT_FLOOR&) = delete;

    static void fits(bool built) {
        if (!built) {
            std::fprintf(stderr, "tolvarin_series_bench: a tree path does not fit its buffer\n");
            std::exit(2);
        }
    }

    std::size_t run() {
        std::size_t bytes = 0;
        const std::size_t online = static_cast<std::size_t>(CPU_CLASS_NUM);
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const std::size_t cap = k + 1 == paths.size() ? procStatReadCap : sysfsReadCap;
            const long size = fds[k] >= 0 ? bare_pread(fds[k], buffer.data(), cap)
                                          : bare_read_keep(paths[k].data(), buffer.data(), cap, fds[k]);
            if (size >= 0) {
                bytes += static_cast<std::size_t>(size);
            } else if (k >= online && k + 1 < paths.size()) {
                bytes += access(cpuDirs[k - online].data(), F_OK) == 0 ? 1 : 0;
            }
        }
        return bytes;
    }
};

void bm_series(benchmark::State& state, const SERIES_MACHINE* machine) {
    int tree = 0;
    write_machine_tree(machine->root, machine->layout, tree);
    reset_run_state();
    set_kernel_root(machine->root.c_str());
    set_cpu_count(machine->layout.cpus);
    get_cpu_class();
    // The identification line every block repeats, as on the 4+4 phone.
    runHead.identification = "||  Testing vr5521  ||";
    testTime = 1;

    std::vector<double> singles;
    std::vector<double> boundaries;
    std::vector<double> keptFloors;
    keptFloors.reserve(seriesWindows);
    singles.reserve(seriesWindows);
    boundaries.reserve(seriesWindows);
    double perWindow = 0;
    double singleMean = 0;
    double keptFloorMean = 0;
    bool failed = false;
    {
        QUIET_STDOUT quiet;
        for (auto _ : state) {
            singles.clear();
            boundaries.clear();
            keptFloors.clear();
            // A series starts with the records as a run finds them.
            cpu_info_start.fill(CPU_INFO{});
            cpu_info_end.fill(CPU_INFO{});
            cpu_result_info.fill(CPU_INFO{});
            cpu_result_print.fill(RESULT_PRINTF{});
            SERIES_WINDOW window{};
            const double began = seconds_now();
            begin_series(window);
            const double beganFloor = seconds_now();
            KEPT_FLOOR keptFloor;  // its first pass opens the files, untimed
            const double floorOpened = seconds_now();
            print_block_head(window, true);
            failed |= !stdout_written();
            double total = seconds_now() - began - (floorOpened - beganFloor);

            const auto single = [&] {
                write_machine_tree(machine->root, machine->layout, ++tree);
                singleEnd.fill(CPU_INFO{});
                cpu_result_info.fill(CPU_INFO{});
                cpu_result_print.fill(RESULT_PRINTF{});
                const double t0 = seconds_now();
                get_cpu_info(singleEnd);
                const SNAPSHOT_READ endRead = snapshotRead;
                print_window(*window.start, window.startRead, singleEnd, endRead);
                failed |= !stdout_written();
                singles.push_back(seconds_now() - t0);
                const double t1 = seconds_now();
                benchmark::DoNotOptimize(keptFloor.run());
                keptFloors.push_back(seconds_now() - t1);
            };
            const auto boundary = [&](bool last) {
                write_machine_tree(machine->root, machine->layout, ++tree);
                const double t0 = seconds_now();
                failed |= end_window(window, false, 0);
                failed |= !stdout_written();
                if (!last) {
                    next_window(window);
                    print_block_head(window, false);
                    failed |= !stdout_written();
                }
                const double lasted = seconds_now() - t0;
                total += lasted;
                if (!last) {
                    boundaries.push_back(lasted);
                }
            };
            for (int k = 0; k < seriesWindows; ++k) {
                const bool last = k + 1 == seriesWindows;
                if (k % 2 == 0) {
                    single();
                    boundary(last);
                } else {
                    boundary(last);
                    single();
                }
            }
            double singleSum = 0;
            for (const double t : singles) {
                singleSum += t;
            }
            perWindow = total / seriesWindows;
            singleMean = singleSum / static_cast<double>(singles.size());
            double floorSum = 0;
            for (const double t : keptFloors) {
                floorSum += t;
            }
            keptFloorMean = floorSum / static_cast<double>(keptFloors.size());
            state.SetIterationTime(perWindow);
        }
    }
    if (failed || snapshotFailed || countersWarned) {
        state.SkipWithError("a window was doubtful or its report could not be written");
    }
    state.counters["cpus"] = cpuNum;
    state.counters["clusters"] = CPU_CLASS_NUM;
    state.counters["single_us"] = median_of(singles) * 1e6;
    state.counters["boundary_us"] = median_of(boundaries) * 1e6;
    state.counters["per_window_us"] = perWindow * 1e6;
    state.counters["ratio"] = singleMean > 0 ? perWindow / singleMean : 0;
    state.counters["kept_floor_us"] = median_of(keptFloors) * 1e6;
    state.counters["kept_ratio"] = keptFloorMean > 0 ? perWindow / keptFloorMean : 0;
    const double singleMedian = median_of(singles);
    state.counters["boundary_ratio"] = singleMedian > 0 ? median_of(boundaries) / singleMedian : 0;
}

// Shows the usual table, flushed after every run, and keeps the median
// aggregate (or the single run) of each counter per benchmark.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        std::fflush(stdout);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) {
                continue;
            }
            auto& values = results_[run.run_name.function_name];
            if (median || values.empty()) {
                for (const auto& [name, counter] : run.counters) {
                    values[name] = counter.value;
                }
            }
        }
    }

    double value(const std::string& benchmark, const std::string& counter) const {
        const auto found = results_.find(benchmark);
        if (found == results_.end()) {
            return -1;
        }
        const auto it = found->second.find(counter);
        return it == found->second.end() ? -1 : it->second;
    }

private:
    std::map<std::string, std::map<std::string, double>> results_;
};

void print_summary(const SummaryReporter& reporter) {
    std::printf(
        "\nA 60-window series against one snapshot plus one report, medians in us; target: ratio <= 1.10 "
        "at 128 and 1024 CPUs.\n");
    std::printf("The kept floor is one pread of every file a snapshot reads; kept ratio: per window over it.\n");
    std::printf("%-15s %5s %8s %12s %12s %12s %7s %9s %11s %10s\n", "machine", "cpus", "clusters", "single", "boundary",
                "per window", "ratio", "boundary/", "kept floor", "kept ratio");
    for (const SERIES_MACHINE& machine : machines) {
        const std::string name = "series60/" + machine.name;
        const double ratio = reporter.value(name, "ratio");
        if (ratio < 0) {
            continue;
        }
        std::printf("%-15s %5d %8.0f %12.1f %12.1f %12.1f %7.3f %9.3f %11.1f %10.3f\n", machine.name.c_str(),
                    machine.layout.cpus, reporter.value(name, "clusters"), reporter.value(name, "single_us"),
                    reporter.value(name, "boundary_us"), reporter.value(name, "per_window_us"), ratio,
                    reporter.value(name, "boundary_ratio"), reporter.value(name, "kept_floor_us"),
                    reporter.value(name, "kept_ratio"));
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Fully buffered from the start, as the tool's output to a file or a
    // pipe, also when this runs on a terminal: the buffering is fixed at
    // the stream's first use and outlives the /dev/null put under it.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    for (SERIES_MACHINE& machine : machines) {
        machine.root = make_temp_root(("series-" + machine.name).c_str());
        benchmark::RegisterBenchmark(("series60/" + machine.name).c_str(), bm_series, &machine)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    set_kernel_root("");
    for (const SERIES_MACHINE& machine : machines) {
        remove_tree(machine.root);
    }
    benchmark::Shutdown();
    return 0;
}

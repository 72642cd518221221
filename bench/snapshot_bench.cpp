// Benchmarks of one snapshot (get_cpu_info), of the analysis and report, and
// of the floor that the kernel's files set: the bare open, read and close of
// exactly the files a snapshot reads, in the same order, with no parsing.
//
// The snapshot reads one file after another, so its duration is skew inside
// the measurement itself; the target is a snapshot within 1.3 times its floor.
// pair/* times the two back to back in every iteration, and its ratio is the
// one the target is judged on. After the usual table a summary prints each
// snapshot's ratio to its floor and a least-squares fit of the cost against
// the number of CPUs and clusters.
//
// The fixture trees live in a temporary directory (ext4 or tmpfs, not sysfs):
// opening a file there walks the dentry cache as sysfs does, but reading it
// copies page-cache bytes instead of running a kernel show() function, so the
// floor here is lower than on a device and the ratio is the harder one to
// meet. The live benchmarks read this machine's own /proc/stat and
// /sys/devices/system/cpu/cpuN/online for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bare_read.h"
#include "bench_common.h"
#include "machine_tree.h"
#include "model/kernel_files.h"
#include "model/records.h"
#include "platform/discovery.h"
#include "report/analysis.h"
#include "report/report.h"
#include "sampling/snapshot.h"

namespace {

struct BENCH_MACHINE {
    std::string name;
    MACHINE_LAYOUT layout;
    std::string root;  // "" for the live machine
};

// The sizes the targets name (8 CPUs in 2 clusters, 128 CPUs one policy each,
// 1024 CPUs in clusters of 4 and one policy each), and sizes between them for
// the fit of the cost against CPUs and clusters.
std::vector<BENCH_MACHINE> machines = {
    {"8cpu_2x4", {8, 4, 16}, {}},          {"64cpu_16x4", {64, 4, 16}, {}},    {"128cpu_128x1", {128, 1, 16}, {}},
    {"256cpu_256x1", {256, 1, 16}, {}},    {"512cpu_512x1", {512, 1, 16}, {}}, {"1024cpu_256x4", {1024, 4, 16}, {}},
    {"1024cpu_1024x1", {1024, 1, 16}, {}},
};

// Points the stages at a machine and runs discovery, as a run does before
// its first snapshot.
void select_machine(const BENCH_MACHINE& machine) {
    set_kernel_root(machine.root.c_str());
    set_cpu_count(machine.root.empty() ? get_nprocs_conf() : machine.layout.cpus);
    get_cpu_class();
    snapshotFailed = false;
}

// ---- The floor -------------------------------------------------------------

struct FLOOR_PLAN {
    std::vector<PathBuffer> timeInState;  // per cluster
    std::vector<PathBuffer> online;       // per CPU
    std::vector<PathBuffer> cpuDir;       // per CPU
    PathBuffer procStat{};
};

// The same paths the snapshot builds, formatted once outside the timed loop,
// so the floor holds nothing but the system calls.
// The generated trees' paths always fit; one that did not would leave the
// floor opening "" where the snapshot opens nothing.
void must_fit(bool fits) {
    if (!fits) {
        std::fprintf(stderr, "tolvarin_bench: a tree path does not fit its buffer\n");
        std::exit(2);
    }
}

FLOOR_PLAN make_floor_plan() {
    FLOOR_PLAN plan;
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        must_fit(time_in_state_path(plan.timeInState.emplace_back(), cpuClass[c]));
    }
    for (int cpu = 0; cpu < cpuNum; ++cpu) {
        must_fit(cpu_online_path(plan.online.emplace_back(), cpu));
        must_fit(cpu_dir_path(plan.cpuDir.emplace_back(), cpu));
    }
    must_fit(proc_stat_path(plan.procStat));
    return plan;
}

std::array<char, procStatReadCap> floorBuffer{};

// false when the open fails.
bool read_bare_opened(const PathBuffer& path, std::size_t cap, std::size_t& bytes) {
    const long size = bare_read(path.data(), floorBuffer.data(), cap);
    if (size < 0) {
        return false;
    }
    bytes += static_cast<std::size_t>(size);
    return true;
}

std::size_t run_floor(const FLOOR_PLAN& plan) {
    std::size_t bytes = 0;
    for (const PathBuffer& path : plan.timeInState) {
        read_bare_opened(path, sysfsReadCap, bytes);
    }
    // As the snapshot: the online file is opened directly; when that fails
    // with ENOENT or ENOTDIR it is missing (other refusals get an existence
    // test), and then the CPU's directory's existence decides.
    for (std::size_t cpu = 0; cpu < plan.online.size(); ++cpu) {
        if (!read_bare_opened(plan.online[cpu], sysfsReadCap, bytes)) {
            const bool missing = errno == ENOENT || errno == ENOTDIR || access(plan.online[cpu].data(), F_OK) != 0;
            if (missing) {
                bytes += access(plan.cpuDir[cpu].data(), F_OK) == 0 ? 1 : 0;
            }
        }
    }
    read_bare_opened(plan.procStat, procStatReadCap, bytes);
    return bytes;
}

// The kept-descriptor floor: the same files, opened and read once with the
// descriptors kept (as the tool's first snapshot), then one pread per file
// per later snapshot. An online file that is not there is tried again each
// time, its CPU's directory tested, as the tool does.
struct KEPT_FLOOR {
    std::vector<int> timeInState;
    std::vector<int> online;
    int procStat = -1;
};

void read_kept_opened(const PathBuffer& path, std::size_t cap, int& fd, std::size_t& bytes) {
    const long size =
        fd >= 0 ? bare_pread(fd, floorBuffer.data(), cap) : bare_read_keep(path.data(), floorBuffer.data(), cap, fd);
    if (size >= 0) {
        bytes += static_cast<std::size_t>(size);
    }
}

std::size_t run_kept_floor(const FLOOR_PLAN& plan, KEPT_FLOOR& kept) {
    kept.timeInState.resize(plan.timeInState.size(), -1);
    kept.online.resize(plan.online.size(), -1);
    std::size_t bytes = 0;
    for (std::size_t c = 0; c < plan.timeInState.size(); ++c) {
        read_kept_opened(plan.timeInState[c], sysfsReadCap, kept.timeInState[c], bytes);
    }
    for (std::size_t cpu = 0; cpu < plan.online.size(); ++cpu) {
        int& fd = kept.online[cpu];
        if (fd >= 0) {
            bytes += static_cast<std::size_t>(bare_pread(fd, floorBuffer.data(), sysfsReadCap));
        } else if (bare_read_keep(plan.online[cpu].data(), floorBuffer.data(), sysfsReadCap, fd) < 0) {
            const bool missing = errno == ENOENT || errno == ENOTDIR || access(plan.online[cpu].data(), F_OK) != 0;
            if (missing) {
                bytes += access(plan.cpuDir[cpu].data(), F_OK) == 0 ? 1 : 0;
            }
        }
    }
    read_kept_opened(plan.procStat, procStatReadCap, kept.procStat, bytes);
    return bytes;
}

void close_kept_floor(KEPT_FLOOR& kept) {
    for (std::vector<int>* fds : {&kept.timeInState, &kept.online}) {
        for (int& fd : *fds) {
            if (fd >= 0) {
                close(fd);
            }
            fd = -1;
        }
    }
    if (kept.procStat >= 0) {
        close(kept.procStat);
    }
    kept.procStat = -1;
}

// ---- Benchmarks ------------------------------------------------------------

void set_counters(benchmark::State& state) {
    state.counters["cpus"] = cpuNum;
    state.counters["clusters"] = CPU_CLASS_NUM;
}

void bm_snapshot(benchmark::State& state, const BENCH_MACHINE* machine) {
    select_machine(*machine);
    set_keep_descriptors(false);
    for (auto _ : state) {
        get_cpu_info(cpu_info_start);
        benchmark::ClobberMemory();
    }
    if (snapshotFailed) {
        state.SkipWithError("the snapshot failed on this tree");
    }
    set_counters(state);
}

void bm_floor(benchmark::State& state, const BENCH_MACHINE* machine) {
    select_machine(*machine);
    const FLOOR_PLAN plan = make_floor_plan();
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_floor(plan));
    }
    set_counters(state);
}

// The floor and the snapshot timed back to back in every iteration, in
// alternating order, so that load from other processes and the state of the
// kernel's caches fall on both alike; the ratio is that of the medians.
void bm_pair(benchmark::State& state, const BENCH_MACHINE* machine) {
    select_machine(*machine);
    set_keep_descriptors(false);
    const FLOOR_PLAN plan = make_floor_plan();
    std::vector<double> floorTimes;
    std::vector<double> snapshotTimes;
    bool snapshotFirst = false;
    for (auto _ : state) {
        const double t0 = seconds_now();
        if (snapshotFirst) {
            get_cpu_info(cpu_info_start);
        } else {
            benchmark::DoNotOptimize(run_floor(plan));
        }
        const double t1 = seconds_now();
        if (snapshotFirst) {
            benchmark::DoNotOptimize(run_floor(plan));
        } else {
            get_cpu_info(cpu_info_start);
        }
        const double t2 = seconds_now();
        benchmark::ClobberMemory();
        floorTimes.push_back(snapshotFirst ? t2 - t1 : t1 - t0);
        snapshotTimes.push_back(snapshotFirst ? t1 - t0 : t2 - t1);
        snapshotFirst = !snapshotFirst;
    }
    if (snapshotFailed) {
        state.SkipWithError("the snapshot failed on this tree");
    }
    const double floor = median_of(floorTimes);
    const double snapshot = median_of(snapshotTimes);
    state.counters["floor_us"] = floor * 1e6;
    state.counters["snapshot_us"] = snapshot * 1e6;
    state.counters["ratio"] = floor > 0 ? snapshot / floor : 0;
    set_counters(state);
}

// A later snapshot through kept descriptors against the kept floor, timed
// back to back as pair/* is; both have read every file once before timing.
void bm_kept_pair(benchmark::State& state, const BENCH_MACHINE* machine) {
    select_machine(*machine);
    set_keep_descriptors(true);
    get_cpu_info(cpu_info_start);
    const FLOOR_PLAN plan = make_floor_plan();
    KEPT_FLOOR kept;
    benchmark::DoNotOptimize(run_kept_floor(plan, kept));
    std::vector<double> floorTimes;
    std::vector<double> snapshotTimes;
    bool snapshotFirst = false;
    for (auto _ : state) {
        const double t0 = seconds_now();
        if (snapshotFirst) {
            get_cpu_info(cpu_info_start);
        } else {
            benchmark::DoNotOptimize(run_kept_floor(plan, kept));
        }
        const double t1 = seconds_now();
        if (snapshotFirst) {
            benchmark::DoNotOptimize(run_kept_floor(plan, kept));
        } else {
            get_cpu_info(cpu_info_start);
        }
        const double t2 = seconds_now();
        benchmark::ClobberMemory();
        floorTimes.push_back(snapshotFirst ? t2 - t1 : t1 - t0);
        snapshotTimes.push_back(snapshotFirst ? t1 - t0 : t2 - t1);
        snapshotFirst = !snapshotFirst;
    }
    close_kept_floor(kept);
    if (snapshotFailed) {
        state.SkipWithError("the snapshot failed on this tree");
    }
    const double floor = median_of(floorTimes);
    const double snapshot = median_of(snapshotTimes);
    state.counters["floor_us"] = floor * 1e6;
    state.counters["snapshot_us"] = snapshot * 1e6;
    state.counters["ratio"] = floor > 0 ? snapshot / floor : 0;
    set_counters(state);
}

// Two snapshots a window apart, as a run takes them: state 0, then state 1.
void take_window(const BENCH_MACHINE& machine) {
    cpu_info_start = {};
    cpu_info_end = {};
    cpu_result_info = {};
    cpu_result_print = {};
    select_machine(machine);
    get_cpu_info(cpu_info_start);
    write_machine_tree(machine.root, machine.layout, 1);
    get_cpu_info(cpu_info_end);
    write_machine_tree(machine.root, machine.layout, 0);
}

void bm_analysis_report(benchmark::State& state, const BENCH_MACHINE* machine) {
    take_window(*machine);
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    bool failed = false;
    for (auto _ : state) {
        failed |= get_cpu_result(cpu_info_start.data(), cpu_info_end.data(), cpu_result_info.data()) != 0;
        get_cpu_print_info(cpu_result_info.data(), cpu_result_print.data());
        result_fprintf(null, cpu_result_info.data(), cpu_result_print.data());
    }
    std::fclose(null);
    if (failed || snapshotFailed) {
        state.SkipWithError("the window's snapshots failed or did not match");
    }
    set_counters(state);
}

// ---- Summary ---------------------------------------------------------------

// Shows the usual table and keeps, per benchmark, the median of its
// repetitions (or the single run) of the real time in seconds and of each
// counter.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the library's own "auto".
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            std::map<std::string, double> values;
            values["time"] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters) {
                values[name] = counter.value;
            }
            RESULTS& results = results_[run.run_name.function_name];
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    results.median = values;
                }
            } else {
                results.runs.push_back(values);
            }
        }
    }

    // The median of "time" (seconds) or of a counter, negative when the
    // benchmark did not run.
    double median(const std::string& benchmark, const std::string& value = "time") const {
        const auto found = results_.find(benchmark);
        if (found == results_.end()) {
            return -1;
        }
        if (const auto it = found->second.median.find(value); it != found->second.median.end()) {
            return it->second;
        }
        std::vector<double> runs;
        for (const auto& values : found->second.runs) {
            if (const auto it = values.find(value); it != values.end()) {
                runs.push_back(it->second);
            }
        }
        if (runs.empty()) {
            return -1;
        }
        std::sort(runs.begin(), runs.end());
        const std::size_t middle = runs.size() / 2;
        return runs.size() % 2 == 1 ? runs[middle] : (runs[middle - 1] + runs[middle]) / 2;
    }

private:
    struct RESULTS {
        std::map<std::string, double> median;
        std::vector<std::map<std::string, double>> runs;
    };
    std::map<std::string, RESULTS> results_;
};

// Least squares of t = a + b * cpus + c * clusters by the normal equations,
// each point weighted by 1/t^2: the sizes span three orders of magnitude, and
// it is the relative error at every size that shows whether the cost is linear.
struct LINEAR_FIT {
    bool valid = false;
    double base = 0, perCpu = 0, perCluster = 0;
    double worstDeviation = 0;  // largest |measured - fitted| / measured
};

LINEAR_FIT fit(const std::vector<std::array<double, 3>>& points) {  // {cpus, clusters, t}
    LINEAR_FIT result;
    if (points.size() < 4) {
        return result;
    }
    double m[3][4] = {};
    for (const auto& p : points) {
        const double x[3] = {1, p[0], p[1]};
        const double weight = 1 / (p[2] * p[2]);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                m[i][j] += weight * x[i] * x[j];
            }
            m[i][3] += weight * x[i] * p[2];
        }
    }
    for (int col = 0; col < 3; ++col) {  // Gauss-Jordan with partial pivoting
        int pivot = col;
        for (int row = col + 1; row < 3; ++row) {
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) {
                pivot = row;
            }
        }
        if (std::fabs(m[pivot][col]) < 1e-30) {
            return result;
        }
        for (int j = 0; j < 4; ++j) {
            std::swap(m[col][j], m[pivot][j]);
        }
        for (int row = 0; row < 3; ++row) {
            if (row != col) {
                const double factor = m[row][col] / m[col][col];
                for (int j = 0; j < 4; ++j) {
                    m[row][j] -= factor * m[col][j];
                }
            }
        }
    }
    result.base = m[0][3] / m[0][0];
    result.perCpu = m[1][3] / m[1][1];
    result.perCluster = m[2][3] / m[2][2];
    for (const auto& p : points) {
        const double fitted = result.base + result.perCpu * p[0] + result.perCluster * p[1];
        result.worstDeviation = std::max(result.worstDeviation, std::fabs(p[2] - fitted) / p[2]);
    }
    result.valid = true;
    return result;
}

void print_fit(const char* what, const LINEAR_FIT& f) {
    if (!f.valid) {
        std::printf("%-18s (no fit: it needs four trees or more)\n", what);
        return;
    }
    std::printf("%-18s %8.2f us + %6.3f us per CPU + %6.3f us per cluster   (worst point off the line by %.1f%%)\n",
                what, f.base * 1e6, f.perCpu * 1e6, f.perCluster * 1e6, f.worstDeviation * 100);
}

// A right-aligned figure, or "-" for a benchmark that did not run.
std::string column(double value, double scale, int width, int decimals) {
    char text[48];
    if (value <= 0) {
        std::snprintf(text, sizeof text, "%*s", width, "-");
    } else {
        std::snprintf(text, sizeof text, "%*.*f", width, decimals, value * scale);
    }
    return text;
}

void print_summary(const SummaryReporter& reporter, const std::vector<BENCH_MACHINE>& all) {
    std::printf("\nSnapshot against its floor, timed back to back (pair/*), medians in us; target: ratio <= 1.30.\n");
    std::printf("The floor/* and snapshot/* columns are the separate benchmarks, for reference.\n");
    std::printf("%-15s %5s %8s %10s %10s %7s %10s %10s %12s\n", "machine", "cpus", "clusters", "floor", "snapshot",
                "ratio", "floor/*", "snapshot/*", "anal+report");
    std::vector<std::array<double, 3>> snapshotPoints;
    std::vector<std::array<double, 3>> floorPoints;
    std::vector<std::array<double, 3>> reportPoints;
    std::vector<std::array<double, 3>> overheadPoints;
    double worstRatio = 0;
    for (const BENCH_MACHINE& machine : all) {
        const std::string pair = "pair/" + machine.name;
        const double floor = reporter.median(pair, "floor_us");
        const double snapshot = reporter.median(pair, "snapshot_us");
        const double ratio = reporter.median(pair, "ratio");
        const double floorAlone = reporter.median("floor/" + machine.name);
        const double snapshotAlone = reporter.median("snapshot/" + machine.name);
        const double report = reporter.median("analysis_report/" + machine.name);
        if (floor <= 0 && floorAlone <= 0 && report <= 0) {
            continue;
        }
        select_machine(machine);
        const double cpus = cpuNum;
        const double clusters = CPU_CLASS_NUM;
        if (ratio > 0) {
            worstRatio = std::max(worstRatio, ratio);
        }
        std::printf("%-15s %5d %8d %s %s %s %s %s %s\n", machine.name.c_str(), cpuNum, CPU_CLASS_NUM,
                    column(floor, 1, 10, 1).c_str(), column(snapshot, 1, 10, 1).c_str(), column(ratio, 1, 7, 3).c_str(),
                    column(floorAlone, 1e6, 10, 1).c_str(), column(snapshotAlone, 1e6, 10, 1).c_str(),
                    column(report, 1e6, 12, 1).c_str());
        if (!machine.root.empty()) {
            if (floor > 0) {
                snapshotPoints.push_back({cpus, clusters, snapshot * 1e-6});
                floorPoints.push_back({cpus, clusters, floor * 1e-6});
                overheadPoints.push_back({cpus, clusters, (snapshot - floor) * 1e-6});
            }
            if (report > 0) {
                reportPoints.push_back({cpus, clusters, report});
            }
        }
    }
    if (worstRatio > 0) {
        std::printf("worst ratio %.3f: %s\n", worstRatio, worstRatio <= 1.3 ? "within 1.3" : "ABOVE 1.3");
    }
    std::printf("\nA later snapshot through kept descriptors against the kept floor (kept_pair/*), medians in us.\n");
    std::printf("%-15s %10s %10s %7s\n", "machine", "floor", "snapshot", "ratio");
    for (const BENCH_MACHINE& machine : all) {
        const std::string pair = "kept_pair/" + machine.name;
        const double floor = reporter.median(pair, "floor_us");
        if (floor > 0) {
            std::printf("%-15s %s %s %s\n", machine.name.c_str(), column(floor, 1, 10, 1).c_str(),
                        column(reporter.median(pair, "snapshot_us"), 1, 10, 1).c_str(),
                        column(reporter.median(pair, "ratio"), 1, 7, 3).c_str());
        }
    }
    std::printf("\nCost against CPUs and clusters (fit over the fixture trees, each point weighted by 1/t^2)\n");
    print_fit("floor", fit(floorPoints));
    print_fit("snapshot", fit(snapshotPoints));
    print_fit("snapshot - floor", fit(overheadPoints));
    print_fit("analysis+report", fit(reportPoints));
    std::fflush(stdout);
}

}  // namespace

// tolvarin_bench --syscalls: on each generated tree of up to 128 CPUs (they
// hold every case the larger ones have), three snapshots, each with its
// floor, every one between getppid() markers, so that a system call trace
// (check-floor.sh) can show that each floor makes exactly its snapshot's
// calls: a snapshot with open, read and close against the floor of those;
// then the first snapshot of a run, which keeps the descriptors, and a later
// one, which reads through them, against the kept floor's first and later
// passes.
int trace_once() {
    for (const BENCH_MACHINE& machine : machines) {
        if (machine.layout.cpus > 128) {
            continue;
        }
        select_machine(machine);
        const FLOOR_PLAN plan = make_floor_plan();
        set_keep_descriptors(false);
        getppid();
        get_cpu_info(cpu_info_start);
        getppid();
        benchmark::DoNotOptimize(run_floor(plan));
        getppid();
        set_keep_descriptors(true);
        KEPT_FLOOR kept;
        for (int pass = 0; pass < 2; ++pass) {
            getppid();
            get_cpu_info(cpu_info_start);
            getppid();
            benchmark::DoNotOptimize(run_kept_floor(plan, kept));
            getppid();
        }
        close_kept_floor(kept);
        close_kept_files();
    }
    return snapshotFailed ? 1 : 0;
}

int main(int argc, char** argv) {
    const bool traceOnce = argc == 2 && std::string(argv[1]) == "--syscalls";
    if (traceOnce) {
        argc = 1;
    }
    benchmark::Initialize(&argc, argv);
    // The largest trees keep more descriptors than the usual soft limit.
    raise_open_file_limit();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    for (BENCH_MACHINE& machine : machines) {
        if (traceOnce && machine.layout.cpus > 128) {
            continue;  // not traced
        }
        machine.root = make_temp_root(("bench-" + machine.name).c_str());
        write_machine_tree(machine.root, machine.layout, 0);
    }
    if (traceOnce) {
        const int status = trace_once();
        set_kernel_root("");
        for (const BENCH_MACHINE& machine : machines) {
            remove_tree(machine.root);
        }
        return status;
    }
    std::vector<BENCH_MACHINE> all = machines;
    all.push_back({"live", {0, 0, 0}, ""});

    for (const BENCH_MACHINE& machine : all) {
        const BENCH_MACHINE* m = &machine;
        benchmark::RegisterBenchmark(("floor/" + m->name).c_str(), bm_floor, m)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("snapshot/" + m->name).c_str(), bm_snapshot, m)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("pair/" + m->name).c_str(), bm_pair, m)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("kept_pair/" + m->name).c_str(), bm_kept_pair, m)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        if (!m->root.empty()) {
            benchmark::RegisterBenchmark(("analysis_report/" + m->name).c_str(), bm_analysis_report, m)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter, all);

    set_kernel_root("");
    for (const BENCH_MACHINE& machine : machines) {
        remove_tree(machine.root);
    }
    benchmark::Shutdown();
    return 0;
}

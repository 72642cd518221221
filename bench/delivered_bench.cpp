// A snapshot with --delivered against its floor: the snapshot's own files
// (each cluster's time_in_state, each CPU's online file, /proc/stat) and then,
// for each online CPU, its acpi_cppc feedback_ctrs, reference_perf,
// wraparound_time, highest_perf, nominal_perf, lowest_perf, nominal_freq and
// lowest_freq, and for each policy its cpuinfo_avg_freq and scaling_cur_freq,
// each opened, read and closed with the tool's flags and caps, in the same
// order, with nothing parsed. The difference is what the tool adds: building
// the paths, scanning the counters into the fixed records.
//
// pair/T times the snapshot and the floor back to back in every iteration,
// in alternating order, and its ratio of the medians is the figure to judge;
// plain/T is the same snapshot without --delivered, for what the option
// costs. The target is within 1.10x the floor at 8, 128 and 1024 CPUs; the
// summary reports it and asserts nothing. --syscalls makes one snapshot and
// one floor per tree between getppid() markers for bench/check-floor.sh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_read.h"
#include "bench_common.h"
#include "machine_tree.h"
#include "model/kernel_files.h"
#include "model/records.h"
#include "platform/discovery.h"
#include "sampling/snapshot.h"
#include "sections/delivered/delivered.h"
#include "sections/sections.h"
#include "summary_reporter.h"

namespace {

namespace fs = std::filesystem;

struct BENCH_MACHINE {
    std::string name;
    MACHINE_LAYOUT layout;
    std::string root;
};

std::vector<BENCH_MACHINE> machines = {
    {"8cpu_2x4", {8, 4, 16}, {}},
    {"128cpu_128x1", {128, 1, 16}, {}},
    {"1024cpu_256x4", {1024, 4, 16}, {}},
};

// The CPPC registers as an Arm server's firmware shows them, counters of a
// machine up for some days (eleven and twelve digits), and each policy's two
// frequencies.
void write_delivered_tree(const BENCH_MACHINE& machine) {
    const fs::path cpu = fs::path(machine.root) / "sys/devices/system/cpu";
    for (int n = 0; n < machine.layout.cpus; ++n) {
        const fs::path cppc = cpu / ("cpu" + std::to_string(n)) / "acpi_cppc";
        write_file(cppc / "feedback_ctrs", "ref:" + std::to_string(73000000000LL + 1000003LL * n) +
                                               " del:" + std::to_string(610000000000LL + 900007LL * n) + "\n");
        write_file(cppc / "reference_perf", "1000\n");
        write_file(cppc / "wraparound_time", "18446744073709551615\n");
        write_file(cppc / "highest_perf", "1075\n");
        write_file(cppc / "nominal_perf", "1000\n");
        write_file(cppc / "lowest_nonlinear_perf", "400\n");
        write_file(cppc / "lowest_perf", "250\n");
        write_file(cppc / "nominal_freq", "2800\n");
        write_file(cppc / "lowest_freq", "1000\n");
    }
    for (int c = 0; c < machine.layout.cpus; c += machine.layout.cpusPerPolicy) {
        const fs::path policy = cpu / "cpufreq" / ("policy" + std::to_string(c));
        write_file(policy / "cpuinfo_avg_freq", std::to_string(2400000 + c) + "\n");
        write_file(policy / "scaling_cur_freq", "2600000\n");
    }
}

void select_machine(const BENCH_MACHINE& machine, bool delivered) {
    set_kernel_root(machine.root.c_str());
    set_cpu_count(machine.layout.cpus);
    get_cpu_class();
    snapshotFailed = false;
    // The floor here is that of open, read and close; the kept descriptors'
    // pattern is traced by tolvarin_bench.
    set_keep_descriptors(false);
    idleWanted = false;
    limitsWanted = false;
    deliveredWanted = delivered;
    get_cpu_info(cpu_info_start);
}

// ---- The floor -------------------------------------------------------------

struct FLOOR_PLAN {
    std::vector<PathBuffer> timeInState;  // per cluster
    std::vector<PathBuffer> online;       // per CPU
    std::vector<PathBuffer> cpuDir;       // per CPU
    PathBuffer procStat{};
    std::vector<PathBuffer> delivered;  // per CPU its registers, then per policy its frequencies
};

void must_fit(bool fits) {
    if (!fits) {
        std::fprintf(stderr, "tolvarin_delivered_bench: a tree path does not fit its buffer\n");
        std::exit(2);
    }
}

// The paths the snapshot builds, formatted once outside the timed loop.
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
    constexpr CPPC_FILE files[] = {CPPC_FILE::feedbackCtrs, CPPC_FILE::referencePerf, CPPC_FILE::wraparoundTime,
                                   CPPC_FILE::highestPerf,  CPPC_FILE::nominalPerf,   CPPC_FILE::lowestPerf,
                                   CPPC_FILE::nominalFreq,  CPPC_FILE::lowestFreq};
    for (int cpu = 0; cpu < cpuNum; ++cpu) {
        for (const CPPC_FILE file : files) {
            must_fit(cppc_file_path(plan.delivered.emplace_back(), cpu, file));
        }
    }
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        must_fit(policy_freq_path(plan.delivered.emplace_back(), cpuClass[c], POLICY_FREQ_FILE::avgFreq));
        must_fit(policy_freq_path(plan.delivered.emplace_back(), cpuClass[c], POLICY_FREQ_FILE::curFreq));
    }
    return plan;
}

std::array<char, procStatReadCap> floorBuffer{};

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
    // The online file opened directly; only a failed open other than ENOENT
    // or ENOTDIR gets an existence test, and a missing one the CPU
    // directory's.
    for (std::size_t cpu = 0; cpu < plan.online.size(); ++cpu) {
        if (!read_bare_opened(plan.online[cpu], sysfsReadCap, bytes)) {
            const bool missing = errno == ENOENT || errno == ENOTDIR || access(plan.online[cpu].data(), F_OK) != 0;
            if (missing) {
                bytes += access(plan.cpuDir[cpu].data(), F_OK) == 0 ? 1 : 0;
            }
        }
    }
    read_bare_opened(plan.procStat, procStatReadCap, bytes);
    for (const PathBuffer& path : plan.delivered) {
        read_bare_opened(path, sysfsReadCap, bytes);
    }
    return bytes;
}

// ---- Benchmarks ------------------------------------------------------------

// Every CPU's counters and every policy's frequencies read: a tree the
// snapshot misreads would time less.
bool delivered_read_whole() {
    const DELIVERED_SLOT& slot = deliveredSlots[0];
    for (int cpu = 0; cpu < cpuNum; ++cpu) {
        if (slot.cpu[cpu].counters != READ_STATE::read || slot.cpu[cpu].lowestFreq != 1000) {
            return false;
        }
    }
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        if (slot.policy[c].avgState != READ_STATE::read || slot.policy[c].curState != READ_STATE::read) {
            return false;
        }
    }
    return true;
}

void bm_pair(benchmark::State& state, const BENCH_MACHINE* machine) {
    select_machine(*machine, true);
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
    if (snapshotFailed || !delivered_read_whole()) {
        state.SkipWithError("the snapshot failed on this tree");
    }
    const double floor = median_of(floorTimes);
    const double snapshot = median_of(snapshotTimes);
    state.counters["floor_us"] = floor * 1e6;
    state.counters["snapshot_us"] = snapshot * 1e6;
    state.counters["ratio"] = floor > 0 ? snapshot / floor : 0;
    state.counters["files"] =
        static_cast<double>(plan.timeInState.size() + plan.online.size() + 1 + plan.delivered.size());
}

void bm_plain(benchmark::State& state, const BENCH_MACHINE* machine) {
    select_machine(*machine, false);
    for (auto _ : state) {
        get_cpu_info(cpu_info_start);
        benchmark::ClobberMemory();
    }
    if (snapshotFailed) {
        state.SkipWithError("the snapshot failed on this tree");
    }
}

void print_summary(const SummaryReporter& reporter) {
    std::printf(
        "\nSnapshot with --delivered against its floor, timed back to back (pair/*), medians in us;\n"
        "target: ratio <= 1.10 at 8, 128 and 1024 CPUs (reported, not asserted).\n");
    std::printf("%-15s %5s %6s %10s %10s %7s %15s\n", "machine", "cpus", "files", "floor", "snapshot", "ratio",
                "no --delivered");
    for (const BENCH_MACHINE& machine : machines) {
        const double floor = reporter.value("pair/" + machine.name, "floor_us");
        const double snapshot = reporter.value("pair/" + machine.name, "snapshot_us");
        const double ratio = reporter.value("pair/" + machine.name, "ratio");
        const double files = reporter.value("pair/" + machine.name, "files");
        const double plain = reporter.value("plain/" + machine.name, "time");
        if (ratio <= 0) {
            continue;
        }
        std::printf("%-15s %5d %6.0f %10.1f %10.1f %7.3f %15.1f\n", machine.name.c_str(), machine.layout.cpus, files,
                    floor, snapshot, ratio, plain * 1e6);
    }
    std::fflush(stdout);
}

// One snapshot and one floor per tree of up to 128 CPUs, each between
// getppid() markers.
int trace_once() {
    for (const BENCH_MACHINE& machine : machines) {
        if (machine.layout.cpus > 128) {
            continue;
        }
        select_machine(machine, true);
        const FLOOR_PLAN plan = make_floor_plan();
        getppid();
        get_cpu_info(cpu_info_start);
        getppid();
        benchmark::DoNotOptimize(run_floor(plan));
        getppid();
        if (!delivered_read_whole()) {
            std::fprintf(stderr, "tolvarin_delivered_bench: the snapshot did not read every file of %s\n",
                         machine.name.c_str());
            return 1;
        }
    }
    return snapshotFailed ? 1 : 0;
}

}  // namespace

// tolvarin_delivered_bench [--syscalls | BENCHMARK_FLAGS...]
int main(int argc, char** argv) {
    const bool traceOnce = argc == 2 && std::string(argv[1]) == "--syscalls";
    if (traceOnce) {
        argc = 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (traceOnce) {
        machines.erase(std::remove_if(machines.begin(), machines.end(),
                                      [](const BENCH_MACHINE& m) { return m.layout.cpus > 128; }),
                       machines.end());
    }
    for (BENCH_MACHINE& machine : machines) {
        machine.root = make_temp_root(("delivered-bench-" + machine.name).c_str());
        write_machine_tree(machine.root, machine.layout, 0);
        write_delivered_tree(machine);
    }
    int status = 0;
    if (traceOnce) {
        status = trace_once();
    } else {
        for (const BENCH_MACHINE& machine : machines) {
            benchmark::RegisterBenchmark(("pair/" + machine.name).c_str(), bm_pair, &machine)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("plain/" + machine.name).c_str(), bm_plain, &machine)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        print_summary(reporter);
        benchmark::Shutdown();
    }
    set_kernel_root("");
    for (const BENCH_MACHINE& machine : machines) {
        remove_tree(machine.root);
    }
    return status;
}

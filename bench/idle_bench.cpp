// A snapshot with --idle against its floor: the snapshot's own files (each
// cluster's time_in_state, each CPU's online file, /proc/stat) and then, for
// each CPU, the name, time, usage, above, below and rejected files of its
// cpuidle states up to the first state without a name file, each opened,
// read and closed with the tool's flags and caps, in the same order, with
// nothing parsed. The difference is what the tool adds: building the paths,
// scanning the counters and names into the fixed records.
//
// The cpuidle driver and governor are read once per run, by the first
// snapshot; every tree's first snapshot is taken before timing starts, so
// both sides time the snapshots that follow it.
//
// pair/T times the snapshot and the floor back to back in every iteration,
// in alternating order, and its ratio of the medians is the figure to judge;
// plain/T is the same snapshot without --idle, for what the option costs.
// The target is within 1.10x the floor at 128 and 1024 CPUs; the summary
// reports it and asserts nothing. --syscalls makes one snapshot and one floor
// per tree between getppid() markers for bench/check-floor.sh.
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
#include "sections/idle/idle.h"
#include "sections/limits/limits.h"
#include "summary_reporter.h"

namespace {

namespace fs = std::filesystem;

// Three states per CPU, as arm64 device trees give a big.LITTLE phone or an
// Arm server: the core's WFI, its power-down and its cluster's.
constexpr int idleStates = 3;
constexpr const char* stateNames[idleStates] = {"WFI", "cpu-sleep-0", "cluster-sleep-0"};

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

// The cpuidle files of a generated tree, one value and a line end each as
// the kernel shows them: the driver and governor, and per CPU its states
// with counters of a machine up for some days (times in microseconds of
// eleven digits, entries of seven).
void write_idle_tree(const BENCH_MACHINE& machine) {
    const fs::path cpu = fs::path(machine.root) / "sys/devices/system/cpu";
    write_file(cpu / "cpuidle/current_driver", "psci_idle\n");
    write_file(cpu / "cpuidle/current_governor_ro", "menu\n");
    for (int n = 0; n < machine.layout.cpus; ++n) {
        for (int k = 0; k < idleStates; ++k) {
            const fs::path state = cpu / ("cpu" + std::to_string(n)) / "cpuidle" / ("state" + std::to_string(k));
            const long long time = 31000000000LL + 7919LL * n + 1000003LL * k;
            const long long usage = 4200000LL / (k + 1) + 13LL * n;
            write_file(state / "name", std::string(stateNames[k]) + "\n");
            write_file(state / "desc", std::string(stateNames[k]) + "\n");
            write_file(state / "latency", std::to_string(k * 150 + 1) + "\n");
            write_file(state / "residency", std::to_string(k * 1500 + 1) + "\n");
            write_file(state / "time", std::to_string(time) + "\n");
            write_file(state / "usage", std::to_string(usage) + "\n");
            write_file(state / "above", std::to_string(k == 0 ? 0 : usage / 9) + "\n");
            write_file(state / "below", std::to_string(k + 1 == idleStates ? 0 : usage / 7) + "\n");
            write_file(state / "rejected", std::to_string(k * 3) + "\n");
        }
    }
}

void select_machine(const BENCH_MACHINE& machine, bool idle) {
    set_kernel_root(machine.root.c_str());
    set_cpu_count(machine.layout.cpus);
    get_cpu_class();
    snapshotFailed = false;
    // The floor here is that of open, read and close; the kept descriptors'
    // pattern is traced by tolvarin_bench.
    set_keep_descriptors(false);
    idleWanted = idle;
    limitsWanted = false;
    // A run's first snapshot reads the driver and governor; the rest do not.
    idleHead = {};
    get_cpu_info(cpu_info_start);
}

// ---- The floor -------------------------------------------------------------

struct FLOOR_PLAN {
    std::vector<PathBuffer> timeInState;  // per cluster
    std::vector<PathBuffer> online;       // per CPU
    std::vector<PathBuffer> cpuDir;       // per CPU
    PathBuffer procStat{};
    std::vector<PathBuffer> idle;  // per CPU: its states' files, then the first missing name
};

void must_fit(bool fits) {
    if (!fits) {
        std::fprintf(stderr, "tolvarin_idle_bench: a tree path does not fit its buffer\n");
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
    constexpr IDLE_FILE files[] = {IDLE_FILE::name,  IDLE_FILE::time,  IDLE_FILE::usage,
                                   IDLE_FILE::above, IDLE_FILE::below, IDLE_FILE::rejected};
    const int first = CPU_CLASS_NUM > 0 ? cpuClass[0] : cpuNum;
    for (int cpu = first; cpu < cpuNum; ++cpu) {
        for (int k = 0; k < idleStates; ++k) {
            for (const IDLE_FILE file : files) {
                must_fit(idle_state_path(plan.idle.emplace_back(), cpu, k, file));
            }
        }
        // The name whose absence ends the CPU's states.
        if (idleStates < idleStateCapacity) {
            must_fit(idle_state_path(plan.idle.emplace_back(), cpu, idleStates, IDLE_FILE::name));
        }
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
    for (const PathBuffer& path : plan.idle) {
        read_bare_opened(path, sysfsReadCap, bytes);
    }
    return bytes;
}

// ---- Benchmarks ------------------------------------------------------------

// Every CPU's states read: a tree the snapshot misreads would time less.
bool idle_read_whole() {
    if (!idleHead.present) {
        return false;
    }
    for (int cpu = cpuClass[0]; cpu < cpuNum; ++cpu) {
        if (idleInfo[0][cpu].stateNum != idleStates) {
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
    if (snapshotFailed || !idle_read_whole()) {
        state.SkipWithError("the snapshot failed on this tree");
    }
    const double floor = median_of(floorTimes);
    const double snapshot = median_of(snapshotTimes);
    state.counters["floor_us"] = floor * 1e6;
    state.counters["snapshot_us"] = snapshot * 1e6;
    state.counters["ratio"] = floor > 0 ? snapshot / floor : 0;
    state.counters["files"] = static_cast<double>(plan.timeInState.size() + plan.online.size() + 1 + plan.idle.size());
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
        "\nSnapshot with --idle against its floor, timed back to back (pair/*), medians in us;\n"
        "target: ratio <= 1.10 at 128 and 1024 CPUs (reported, not asserted).\n");
    std::printf("%-15s %5s %6s %10s %10s %7s %12s\n", "machine", "cpus", "files", "floor", "snapshot", "ratio",
                "no --idle");
    for (const BENCH_MACHINE& machine : machines) {
        const double floor = reporter.value("pair/" + machine.name, "floor_us");
        const double snapshot = reporter.value("pair/" + machine.name, "snapshot_us");
        const double ratio = reporter.value("pair/" + machine.name, "ratio");
        const double files = reporter.value("pair/" + machine.name, "files");
        const double plain = reporter.value("plain/" + machine.name, "time");
        if (ratio <= 0) {
            continue;
        }
        std::printf("%-15s %5d %6.0f %10.1f %10.1f %7.3f %12.1f\n", machine.name.c_str(), machine.layout.cpus, files,
                    floor, snapshot, ratio, plain * 1e6);
    }
    std::fflush(stdout);
}

// One snapshot and one floor per tree of up to 128 CPUs, each between
// getppid() markers, after the first snapshot that reads the driver.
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
        if (!idle_read_whole()) {
            std::fprintf(stderr, "tolvarin_idle_bench: the snapshot did not read every state of %s\n",
                         machine.name.c_str());
            return 1;
        }
    }
    return snapshotFailed ? 1 : 0;
}

}  // namespace

// tolvarin_idle_bench [--syscalls | BENCHMARK_FLAGS...]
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
        machine.root = make_temp_root(("idle-bench-" + machine.name).c_str());
        write_machine_tree(machine.root, machine.layout, 0);
        write_idle_tree(machine);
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

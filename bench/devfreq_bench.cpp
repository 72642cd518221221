// The devfreq section's read of one snapshot against its floor: the listing
// of /sys/class/devfreq (open, getdents64, close) and, for each device in
// the order the section reads them, its governor, min_freq, max_freq and
// trans_stat, each opened, read and closed with the tool's flags and caps,
// with nothing parsed. The difference is what the section adds: keeping the
// names sorted, building the paths, and parsing the tables (a 64-step table
// is 42 KiB of text) into the fixed records.
//
// pair/T times the read and the floor back to back in every iteration, in
// alternating order, and its ratio of the medians is the figure to judge.
// The target is within 1.10x the floor on the phone (4 devices of 5 to 12
// steps) and at the records' capacity (32 devices of 64 steps, a table as
// a 64 KiB page holds it); the summary reports it and asserts nothing.
// --syscalls makes one read and one floor per tree between getppid()
// markers for bench/check-floor.sh.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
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
#include "sections/devfreq/devfreq.h"

namespace {

namespace fs = std::filesystem;

struct BENCH_TREE {
    std::string name;
    std::vector<int> steps;  // per device
    std::string root;
};

std::vector<BENCH_TREE> trees = {
    {"phone_4", {12, 8, 5, 0}, {}},
    {"capacity_32x64", std::vector<int>(devfreqDeviceCapacity, devfreqStepCapacity), {}},
};

// A table in the kernel's layout, of a device up for weeks: times of nine
// and ten digits, transitions of five; 0 steps is "Not Supported.".
std::string kernel_table(int steps, int device) {
    if (steps == 0) {
        return "Not Supported.\n";
    }
    char cell[32];
    std::string text = "     From  :   To\n           :";
    for (int i = 0; i < steps; ++i) {
        std::snprintf(cell, sizeof cell, "%10" PRId64, std::int64_t{100000000} + std::int64_t{33000000} * i);
        text += cell;
    }
    text += "   time(ms)\n";
    for (int i = 0; i < steps; ++i) {
        text += i == device % steps ? "*" : " ";
        std::snprintf(cell, sizeof cell, "%10" PRId64 ":", std::int64_t{100000000} + std::int64_t{33000000} * i);
        text += cell;
        for (int j = 0; j < steps; ++j) {
            std::snprintf(cell, sizeof cell, "%10d", j == (i + 1) % steps ? 12000 + i : 0);
            text += cell;
        }
        std::snprintf(cell, sizeof cell, "%10" PRId64 "\n",
                      std::int64_t{312000000} + std::int64_t{7919} * i * (device + 1));
        text += cell;
    }
    return text + "Total transition : " + std::to_string(12000 * steps) + "\n";
}

void write_devfreq_tree(const BENCH_TREE& tree) {
    const fs::path devfreq = fs::path(tree.root) / "sys/class/devfreq";
    fs::create_directories(devfreq);
    for (std::size_t d = 0; d < tree.steps.size(); ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "%zu%s.devfreq", 0x1000000 + d * 0x100000, d % 2 == 0 ? "" : "-bw");
        const fs::path dir = devfreq / name;
        write_file(dir / "governor", "simple_ondemand\n");
        write_file(dir / "min_freq", "100000000\n");
        write_file(dir / "max_freq", "2179000000\n");
        write_file(dir / "trans_stat", kernel_table(tree.steps[d], static_cast<int>(d)));
    }
}

// ---- The floor -------------------------------------------------------------

struct FLOOR_PLAN {
    PathBuffer folder{};
    std::vector<PathBuffer> files;  // per device, in the section's order: its four files
};

void must_fit(bool fits) {
    if (!fits) {
        std::fprintf(stderr, "tolvarin_devfreq_bench: a tree path does not fit its buffer\n");
        std::exit(2);
    }
}

FLOOR_PLAN make_floor_plan(const BENCH_TREE& tree) {
    FLOOR_PLAN plan;
    must_fit(devfreq_class_path(plan.folder));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(tree.root) / "sys/class/devfreq")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    constexpr DEVFREQ_FILE files[] = {DEVFREQ_FILE::governor, DEVFREQ_FILE::minFreq, DEVFREQ_FILE::maxFreq,
                                      DEVFREQ_FILE::transStat};
    for (const std::string& name : names) {
        for (const DEVFREQ_FILE file : files) {
            must_fit(devfreq_file_path(plan.files.emplace_back(), name.c_str(), file));
        }
    }
    return plan;
}

std::array<char, sysfsReadCap> floorBuffer{};
alignas(8) std::array<char, 8192> floorEntries{};

std::size_t run_floor(const FLOOR_PLAN& plan) {
    std::size_t bytes = 0;
    const int fd = open(plan.folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ssize_t got = 0;
        while ((got = getdents64(fd, floorEntries.data(), floorEntries.size())) > 0) {
            bytes += static_cast<std::size_t>(got);
        }
        close(fd);
    }
    for (const PathBuffer& path : plan.files) {
        const long size = bare_read(path.data(), floorBuffer.data(), sysfsReadCap);
        bytes += size > 0 ? static_cast<std::size_t>(size) : 0;
    }
    return bytes;
}

// ---- Benchmarks ------------------------------------------------------------

// Every device read, every table whole: a tree the section misreads would
// time less.
bool read_whole(const BENCH_TREE& tree) {
    const DEVFREQ_SNAPSHOT& s = devfreqSlot[0];
    if (s.deviceNum != static_cast<int>(tree.steps.size())) {
        return false;
    }
    for (int d = 0; d < s.deviceNum; ++d) {
        const DEVFREQ_DEVICE& device = s.device[d];
        const bool supported = device.stat == TRANS_STAT::table && device.table.freqNum > 0;
        if (!supported && device.stat != TRANS_STAT::notSupported) {
            return false;
        }
    }
    return true;
}

void bm_pair(benchmark::State& state, const BENCH_TREE* tree) {
    set_kernel_root(tree->root.c_str());
    const FLOOR_PLAN plan = make_floor_plan(*tree);
    std::vector<double> floorTimes;
    std::vector<double> readTimes;
    bool readFirst = false;
    for (auto _ : state) {
        const double t0 = seconds_now();
        if (readFirst) {
            devfreq_read(cpu_info_start, 0);
        } else {
            benchmark::DoNotOptimize(run_floor(plan));
        }
        const double t1 = seconds_now();
        if (readFirst) {
            benchmark::DoNotOptimize(run_floor(plan));
        } else {
            devfreq_read(cpu_info_start, 0);
        }
        const double t2 = seconds_now();
        benchmark::ClobberMemory();
        floorTimes.push_back(readFirst ? t2 - t1 : t1 - t0);
        readTimes.push_back(readFirst ? t1 - t0 : t2 - t1);
        readFirst = !readFirst;
    }
    if (!read_whole(*tree)) {
        state.SkipWithError("the section misread this tree");
    }
    const double floor = median_of(floorTimes);
    const double read = median_of(readTimes);
    state.counters["floor_us"] = floor * 1e6;
    state.counters["read_us"] = read * 1e6;
    state.counters["ratio"] = floor > 0 ? read / floor : 0;
    state.counters["files"] = static_cast<double>(plan.files.size() + 1);
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
                continue;
            }
            for (const auto& [name, counter] : run.counters) {
                results_[run.run_name.function_name][name] = counter.value;
            }
        }
    }

    double value(const std::string& benchmark, const std::string& name) const {
        const auto found = results_.find(benchmark);
        if (found == results_.end()) {
            return -1;
        }
        const auto it = found->second.find(name);
        return it == found->second.end() ? -1 : it->second;
    }

private:
    std::map<std::string, std::map<std::string, double>> results_;
};

void print_summary(const SummaryReporter& reporter) {
    std::printf(
        "\nThe devfreq section's read against its floor, timed back to back (pair/*), medians in us;\n"
        "target: ratio <= 1.10 on both trees (reported, not asserted).\n");
    std::printf("%-15s %6s %10s %10s %7s\n", "tree", "files", "floor", "read", "ratio");
    for (const BENCH_TREE& tree : trees) {
        const double ratio = reporter.value("pair/" + tree.name, "ratio");
        if (ratio <= 0) {
            continue;
        }
        std::printf("%-15s %6.0f %10.1f %10.1f %7.3f\n", tree.name.c_str(),
                    reporter.value("pair/" + tree.name, "files"), reporter.value("pair/" + tree.name, "floor_us"),
                    reporter.value("pair/" + tree.name, "read_us"), ratio);
    }
    std::fflush(stdout);
}

int trace_once() {
    for (const BENCH_TREE& tree : trees) {
        set_kernel_root(tree.root.c_str());
        const FLOOR_PLAN plan = make_floor_plan(tree);
        getppid();
        devfreq_read(cpu_info_start, 0);
        getppid();
        benchmark::DoNotOptimize(run_floor(plan));
        getppid();
        if (!read_whole(tree)) {
            std::fprintf(stderr, "tolvarin_devfreq_bench: the section misread %s\n", tree.name.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

// tolvarin_devfreq_bench [--syscalls | BENCHMARK_FLAGS...]
int main(int argc, char** argv) {
    const bool traceOnce = argc == 2 && std::string(argv[1]) == "--syscalls";
    if (traceOnce) {
        argc = 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    for (BENCH_TREE& tree : trees) {
        tree.root = make_temp_root(("devfreq-bench-" + tree.name).c_str());
        write_devfreq_tree(tree);
    }
    int status = 0;
    if (traceOnce) {
        status = trace_once();
    } else {
        for (const BENCH_TREE& tree : trees) {
            benchmark::RegisterBenchmark(("pair/" + tree.name).c_str(), bm_pair, &tree)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        print_summary(reporter);
        benchmark::Shutdown();
    }
    set_kernel_root("");
    for (const BENCH_TREE& tree : trees) {
        remove_tree(tree.root);
    }
    return status;
}

// A thermal snapshot (--thermal) against its floor: the same system calls
// made bare. The floor opens /sys, its class/thermal, lists it, reads each
// entry's link, opens the devices' shared parent folder once and each
// device's folder under it, and opens, reads and closes each file the
// snapshot reads (a zone's type, mode, temp, its listing, its trip points'
// three files, each binding's link and trip point; a cooling device's type,
// cur_state, max_state and stats/ with total_trans and time_in_state_ms),
// with the snapshot's flags and caps, in its order, parsing nothing: the
// names it needs are formatted before timing. The difference is what the
// section adds: the names' parsing and sorting, the lexical resolution of
// the links, the scans into the fixed records.
//
// pair/T times the two back to back in alternating order; the target is
// within 1.10x the floor. --syscalls makes one snapshot and one floor per
// tree between getppid() markers for bench/check-floor.sh.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_common.h"
#include "machine_tree.h"
#include "model/kernel_files.h"
#include "sections/thermal/thermal_read.h"
#include "sections/thermal/thermal_records.h"

namespace {

namespace fs = std::filesystem;

// A phone (80 zones, 40 cooling devices) and the records' full capacity.
struct THERMAL_LAYOUT {
    const char* name;
    int zones;
    int devices;
    int trips;     // per zone
    int bindings;  // per zone, to cooling devices in turn
    int states;    // per cooling device
};

constexpr THERMAL_LAYOUT layouts[] = {
    {"phone_80z_40d", 80, 40, 3, 1, 16},
    {"full_128z_64d", 128, 64, 4, 2, 20},
};

struct BENCH_TREE {
    THERMAL_LAYOUT layout;
    std::string root;
};

void write_thermal_tree(const BENCH_TREE& tree) {
    const fs::path root = tree.root;
    const fs::path devices = root / "sys/devices/virtual/thermal";
    const fs::path klass = root / "sys/class/thermal";
    fs::create_directories(klass);
    const THERMAL_LAYOUT& l = tree.layout;
    for (int z = 0; z < l.zones; ++z) {
        const std::string name = "thermal_zone" + std::to_string(z);
        const fs::path dir = devices / name;
        write_file(dir / "type", "tsens-" + std::to_string(z) + "-usr\n");
        write_file(dir / "temp", std::to_string(30000 + 137 * z) + "\n");
        write_file(dir / "mode", "enabled\n");
        write_file(dir / "policy", "step_wise\n");
        for (int k = 0; k < l.trips; ++k) {
            const std::string trip = "trip_point_" + std::to_string(k);
            write_file(dir / (trip + "_type"), k + 1 == l.trips ? "critical\n" : "passive\n");
            write_file(dir / (trip + "_temp"), std::to_string(70000 + 10000 * k) + "\n");
            write_file(dir / (trip + "_hyst"), "5000\n");
        }
        for (int b = 0; b < l.bindings; ++b) {
            const std::string cdev = "cdev" + std::to_string(b);
            fs::create_symlink("../cooling_device" + std::to_string((z + b) % l.devices), dir / cdev);
            write_file(dir / (cdev + "_trip_point"), std::to_string(b % l.trips) + "\n");
            write_file(dir / (cdev + "_weight"), "0\n");
        }
        fs::create_symlink("../../devices/virtual/thermal/" + name, klass / name);
    }
    for (int d = 0; d < l.devices; ++d) {
        const std::string name = "cooling_device" + std::to_string(d);
        const fs::path dir = devices / name;
        write_file(dir / "type", "cpufreq-cpu" + std::to_string(d) + "\n");
        write_file(dir / "cur_state", std::to_string(d % 3) + "\n");
        write_file(dir / "max_state", std::to_string(l.states - 1) + "\n");
        std::string times;
        for (int k = 0; k < l.states; ++k) {
            times += "state" + std::to_string(k) + "\t" + std::to_string(9000000 / (k + 1) + d) + "\n";
        }
        write_file(dir / "stats/time_in_state_ms", times);
        write_file(dir / "stats/total_trans", std::to_string(1000 + d) + "\n");
        write_file(dir / "stats/reset", "");
        write_file(dir / "stats/trans_table", " From  :    To\n");
        fs::create_symlink("../../devices/virtual/thermal/" + name, klass / name);
    }
}

// ---- The floor -------------------------------------------------------------

struct FLOOR_PLAN {
    std::string sys;
    std::vector<std::string> zones;      // class names, in the snapshot's order
    std::vector<std::string> devices;    // likewise
    std::vector<std::string> tripFiles;  // per zone: type, temp, hyst of each trip
    std::vector<std::string> links;      // cdevK
    std::vector<std::string> linkTrips;  // cdevK_trip_point
};

FLOOR_PLAN make_floor_plan(const BENCH_TREE& tree) {
    FLOOR_PLAN plan;
    plan.sys = tree.root + "/sys";
    for (int z = 0; z < tree.layout.zones; ++z) {
        plan.zones.push_back("thermal_zone" + std::to_string(z));
    }
    for (int d = 0; d < tree.layout.devices; ++d) {
        plan.devices.push_back("cooling_device" + std::to_string(d));
    }
    for (int k = 0; k < tree.layout.trips; ++k) {
        for (const char* tail : {"_type", "_temp", "_hyst"}) {
            plan.tripFiles.push_back("trip_point_" + std::to_string(k) + tail);
        }
    }
    for (int b = 0; b < tree.layout.bindings; ++b) {
        plan.links.push_back("cdev" + std::to_string(b));
        plan.linkTrips.push_back("cdev" + std::to_string(b) + "_trip_point");
    }
    return plan;
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int fileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

std::array<char, 64 * 1024> fileBuffer{};
alignas(8) std::array<char, 32 * 1024> listBuffer{};

long read_at(int folder, const char* name) {
    const int fd = openat(folder, name, fileFlags);
    if (fd < 0) {
        return 0;
    }
    std::size_t size = 0;
    while (size < fileBuffer.size()) {
        const ssize_t got = read(fd, fileBuffer.data() + size, fileBuffer.size() - size);
        if (got <= 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < fileBuffer.size() - (size - static_cast<std::size_t>(got))) {
            break;
        }
    }
    close(fd);
    return static_cast<long>(size);
}

void list_bare(int folder) {
    lseek(folder, 0, SEEK_SET);
    while (syscall(SYS_getdents64, folder, listBuffer.data(), listBuffer.size()) > 0) {
    }
}

long run_floor(const FLOOR_PLAN& plan) {
    long bytes = 0;
    char link[pathCapacity];
    const int sys = open(plan.sys.c_str(), folderFlags);
    const int classes = openat(sys, "class", folderFlags);
    const int klass = openat(classes, "thermal", folderFlags);
    close(classes);
    list_bare(klass);
    int parent = -1;
    const auto open_device = [&](const std::string& name) {
        bytes += readlinkat(klass, name.c_str(), link, sizeof link - 1);
        if (parent < 0) {
            const int devices = openat(sys, "devices", folderFlags);
            const int virt = openat(devices, "virtual", folderFlags);
            close(devices);
            parent = openat(virt, "thermal", folderFlags);
            close(virt);
        }
        return openat(parent, name.c_str(), folderFlags);
    };
    for (const std::string& zone : plan.zones) {
        const int dir = open_device(zone);
        bytes += read_at(dir, "type") + read_at(dir, "mode") + read_at(dir, "temp");
        list_bare(dir);
        for (const std::string& file : plan.tripFiles) {
            bytes += read_at(dir, file.c_str());
        }
        for (std::size_t b = 0; b < plan.links.size(); ++b) {
            bytes += readlinkat(dir, plan.links[b].c_str(), link, sizeof link - 1);
            bytes += read_at(dir, plan.linkTrips[b].c_str());
        }
        close(dir);
    }
    for (const std::string& device : plan.devices) {
        const int dir = open_device(device);
        bytes += read_at(dir, "type") + read_at(dir, "cur_state") + read_at(dir, "max_state");
        const int stats = openat(dir, "stats", folderFlags);
        bytes += read_at(stats, "total_trans") + read_at(stats, "time_in_state_ms");
        close(stats);
        close(dir);
    }
    close(parent);
    close(klass);
    close(sys);
    return bytes;
}

// ---- Benchmarks ------------------------------------------------------------

// Every zone and device read whole: a tree the snapshot misreads would time less.
bool read_whole(const BENCH_TREE& tree) {
    const THERMAL_SNAPSHOT& s = thermalSlot[0];
    if (!s.present || s.zoneNum != tree.layout.zones || s.deviceNum != tree.layout.devices) {
        return false;
    }
    for (int z = 0; z < s.zoneNum; ++z) {
        if (!s.zone[z].opened || s.zone[z].tripNum != tree.layout.trips ||
            s.zone[z].bindingNum != tree.layout.bindings || !s.zone[z].tempRead) {
            return false;
        }
    }
    for (int d = 0; d < s.deviceNum; ++d) {
        if (!s.device[d].opened || s.device[d].stateNum != tree.layout.states) {
            return false;
        }
    }
    return true;
}

void bm_pair(benchmark::State& state, const BENCH_TREE* tree) {
    set_kernel_root(tree->root.c_str());
    const FLOOR_PLAN plan = make_floor_plan(*tree);
    std::vector<double> floorTimes;
    std::vector<double> snapshotTimes;
    bool snapshotFirst = false;
    for (auto _ : state) {
        const double t0 = seconds_now();
        if (snapshotFirst) {
            read_thermal_snapshot(thermalSlot[0]);
        } else {
            benchmark::DoNotOptimize(run_floor(plan));
        }
        const double t1 = seconds_now();
        if (snapshotFirst) {
            benchmark::DoNotOptimize(run_floor(plan));
        } else {
            read_thermal_snapshot(thermalSlot[0]);
        }
        const double t2 = seconds_now();
        benchmark::ClobberMemory();
        floorTimes.push_back(snapshotFirst ? t2 - t1 : t1 - t0);
        snapshotTimes.push_back(snapshotFirst ? t1 - t0 : t2 - t1);
        snapshotFirst = !snapshotFirst;
    }
    if (!read_whole(*tree)) {
        state.SkipWithError("the snapshot did not read the whole tree");
    }
    const double floor = median_of(floorTimes);
    const double snapshot = median_of(snapshotTimes);
    state.counters["floor_us"] = floor * 1e6;
    state.counters["snapshot_us"] = snapshot * 1e6;
    state.counters["ratio"] = floor > 0 ? snapshot / floor : 0;
}

int trace_once(const std::vector<BENCH_TREE>& trees) {
    for (const BENCH_TREE& tree : trees) {
        set_kernel_root(tree.root.c_str());
        const FLOOR_PLAN plan = make_floor_plan(tree);
        getppid();
        read_thermal_snapshot(thermalSlot[0]);
        getppid();
        benchmark::DoNotOptimize(run_floor(plan));
        getppid();
        if (!read_whole(tree)) {
            std::fprintf(stderr, "tolvarin_thermal_bench: the snapshot did not read all of %s\n", tree.layout.name);
            return 1;
        }
    }
    return 0;
}

}  // namespace

// tolvarin_thermal_bench [--syscalls | BENCHMARK_FLAGS...]
int main(int argc, char** argv) {
    const bool traceOnce = argc == 2 && std::string(argv[1]) == "--syscalls";
    if (traceOnce) {
        argc = 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::vector<BENCH_TREE> trees;
    for (const THERMAL_LAYOUT& layout : layouts) {
        BENCH_TREE tree{layout, make_temp_root((std::string("thermal-bench-") + layout.name).c_str())};
        write_thermal_tree(tree);
        trees.push_back(tree);
    }
    int status = 0;
    if (traceOnce) {
        status = trace_once(trees);
    } else {
        for (const BENCH_TREE& tree : trees) {
            benchmark::RegisterBenchmark((std::string("pair/") + tree.layout.name).c_str(), bm_pair, &tree)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    set_kernel_root("");
    for (const BENCH_TREE& tree : trees) {
        remove_tree(tree.root);
    }
    return status;
}

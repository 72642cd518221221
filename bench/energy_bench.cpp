// A --energy read of a snapshot against its floor: every file the read
// opens (each listed hwmon and power supply sensor, each rail monitor's
// energy_value), opened, read and closed with the tool's flags and caps in
// the same order, nothing parsed. The difference is what the section adds:
// building the paths, scanning the numbers, matching the rails.
//
// The sensors are listed by the first read of a run, before timing starts
// here, as in a run whose later snapshots read the same list. pair/T times
// the read and the floor back to back, in alternating order; the ratio of
// their medians is the figure to judge. Target: within 1.10x the floor. The
// summary reports it and asserts nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_read.h"
#include "model/kernel_files.h"
#include "model/records.h"
#include "sections/energy/energy_read.h"

namespace {

namespace fs = std::filesystem;

struct BENCH_BOARD {
    std::string name;
    int powerMonitors;  // INA-like chips: energy, power, current, two voltages
    int socEnergies;    // a firmware sensor chip's labelled energy counters
    int rails;          // channels of one rail monitor
    std::string root;
};

std::vector<BENCH_BOARD> boards = {
    {"phone", 0, 0, 16, {}},
    {"board_4ina", 4, 0, 0, {}},
    {"server", 2, 8, 0, {}},
};

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void write_board(BENCH_BOARD& board) {
    board.root = (fs::temp_directory_path() / ("tolvarin-energy-bench-" + board.name)).string();
    fs::remove_all(board.root);
    const fs::path hwmon = fs::path(board.root) / "sys/class/hwmon";
    int n = 0;
    for (int k = 0; k < board.powerMonitors; ++k, ++n) {
        const fs::path chip = hwmon / ("hwmon" + std::to_string(n));
        write_file(chip / "name", "sq52206\n");
        write_file(chip / "energy1_input", std::to_string(81234567890LL + k) + "\n");
        write_file(chip / "power1_input", "1250000\n");
        write_file(chip / "curr1_input", "249\n");
        write_file(chip / "in0_input", "2\n");
        write_file(chip / "in1_input", "5010\n");
        write_file(chip / "temp1_input", "39250\n");
    }
    if (board.socEnergies > 0) {
        const fs::path chip = hwmon / ("hwmon" + std::to_string(n++));
        write_file(chip / "name", "scmi_sensors\n");
        for (int k = 1; k <= board.socEnergies; ++k) {
            write_file(chip / ("energy" + std::to_string(k) + "_input"), std::to_string(912345678901LL * k) + "\n");
            write_file(chip / ("energy" + std::to_string(k) + "_label"), "cluster" + std::to_string(k) + "_energy\n");
        }
    }
    const fs::path battery = fs::path(board.root) / "sys/class/power_supply/battery";
    write_file(battery / "type", "Battery\n");
    write_file(battery / "status", "Discharging\n");
    write_file(battery / "charge_counter", "2500000\n");
    write_file(battery / "current_now", "-1262000\n");
    write_file(battery / "voltage_now", "3890000\n");
    write_file(battery / "capacity", "71\n");
    fs::create_directories(fs::path(board.root) / "sys/bus/iio/devices");
    if (board.rails > 0) {
        const fs::path monitor = fs::path(board.root) / "sys/bus/iio/devices/iio:device0";
        write_file(monitor / "name", "s2mpg10-odpm\n");
        std::string text = "t=105233\n";
        for (int k = 0; k < board.rails; ++k) {
            text += "CH" + std::to_string(k) + "(T=105233)[S" + std::to_string(k) + "M_VDD_RAIL], " +
                    std::to_string(81420770LL * (k + 1)) + "\n";
        }
        write_file(monitor / "energy_value", text);
    }
}

// The files a read of the listed sensors opens, in its order: the rail
// monitors' energy_value first, then every other sensor's file.
std::vector<PathBuffer> floor_plan() {
    std::vector<PathBuffer> plan;
    for (int d = 0; d < energyList.deviceNum; ++d) {
        if (energyList.device[d].deviceClass == ENERGY_CLASS::rails) {
            plan.push_back(energyList.railPath[d]);
        }
    }
    for (int s = 0; s < energyList.sensorNum; ++s) {
        if (energyList.device[energyList.sensor[s].device].deviceClass != ENERGY_CLASS::rails) {
            plan.push_back(energyList.sensorPath[s]);
        }
    }
    return plan;
}

long run_floor(const std::vector<PathBuffer>& plan) {
    static std::array<char, sysfsReadCap> buffer{};
    long total = 0;
    for (const PathBuffer& path : plan) {
        total += bare_read(path.data(), buffer.data(), buffer.size());
    }
    return total;
}

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median_of(std::vector<double>& times) {
    if (times.empty()) {
        return 0;
    }
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

void select_board(const BENCH_BOARD& board) {
    set_kernel_root(board.root.c_str());
    reset_energy_records();
    read_energy(0);  // lists the sensors
}

void bm_pair(benchmark::State& state, const BENCH_BOARD* board) {
    select_board(*board);
    const std::vector<PathBuffer> plan = floor_plan();
    std::vector<double> floorTimes;
    std::vector<double> readTimes;
    bool readFirst = false;
    for (auto _ : state) {
        const double t0 = seconds_now();
        if (readFirst) {
            read_energy(1);
        } else {
            benchmark::DoNotOptimize(run_floor(plan));
        }
        const double t1 = seconds_now();
        if (readFirst) {
            benchmark::DoNotOptimize(run_floor(plan));
        } else {
            read_energy(1);
        }
        const double t2 = seconds_now();
        benchmark::ClobberMemory();
        floorTimes.push_back(readFirst ? t2 - t1 : t1 - t0);
        readTimes.push_back(readFirst ? t1 - t0 : t2 - t1);
        readFirst = !readFirst;
    }
    for (int s = 0; s < energyList.sensorNum; ++s) {
        if (energySlot[1].value[s].state != ENERGY_READ::read) {
            state.SkipWithError("a sensor was not read");
        }
    }
    const double floor = median_of(floorTimes);
    const double read = median_of(readTimes);
    state.counters["floor_us"] = floor * 1e6;
    state.counters["read_us"] = read * 1e6;
    state.counters["ratio"] = floor > 0 ? read / floor : 0;
    state.counters["files"] = static_cast<double>(plan.size());
    state.counters["sensors"] = static_cast<double>(energyList.sensorNum);
}

}  // namespace

int main(int argc, char** argv) {
    for (BENCH_BOARD& board : boards) {
        write_board(board);
        benchmark::RegisterBenchmark(("pair/" + board.name).c_str(), bm_pair, &board)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const BENCH_BOARD& board : boards) {
        fs::remove_all(board.root);
    }
    return 0;
}

/*
 * Computes the text of each generated kernel file in memory from the layout and the state alone,
 * so equal arguments give equal bytes, and writes it out whole. State 0 lays down the fixed files
 * and the first counters; state 1 rewrites only the counters, so a root needs its state 0 call
 * first. Between the two, the residency tables and the CPU lines gain matching amounts, 100 per
 * policy and 100 per CPU. Nothing is remembered between calls: the caller holds the root path from
 * make_temp_root until remove_tree.
 */
#include "machine_tree.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // "w" truncates and keeps the inode.
    std::FILE* file = std::fopen(path.c_str(), "w");
    // Closing is part of the check because buffered text may reach the disk only then, so a full
    // disk can show up first in fclose.
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string time_in_state(const MACHINE_LAYOUT& layout, int policy, int state) {
    // Frequencies from 300 MHz up in 96 MHz steps, as phone tables run; the
    // residency is spread over the steps with most time at the lowest ones.
    std::string text;
    std::int64_t gained = 0;
    for (int k = 0; k < layout.steps; ++k) {
        const int khz = 300000 + 96000 * k;
        std::int64_t time = 1000000 / (k + 1) + 37 * policy;
        // The last step takes what integer division left over, so the gains sum to exactly 100:
        // with 16 steps, fifteen gain 6 each and the last gains 10. Above 100 steps the share is 0
        // and the last step gets it all.
        std::int64_t window = k + 1 < layout.steps ? 100 / layout.steps : 100 - gained;
        gained += window;
        time += state * window;
        text += std::to_string(khz) + " " + std::to_string(time) + "\n";
    }
    return text;
}

std::string stat_line(const std::string& name, std::int64_t base, int state, int cpusInLine) {
    // user nice system idle iowait irq softirq steal guest guest_nice; the
    // window adds 30 user, 10 system and 60 idle ticks per CPU.
    const std::int64_t columns[10] = {base * 7 + state * 30 * cpusInLine,
                                      base / 50,
                                      base * 3 + state * 10 * cpusInLine,
                                      base * 90 + state * 60 * cpusInLine,
                                      base / 20,
                                      0,
                                      base / 30,
                                      0,
                                      0,
                                      0};
    std::string line = name;
    for (const std::int64_t value : columns) {
        line += ' ';
        line += std::to_string(value);
    }
    return line + "\n";
}

std::string proc_stat(const MACHINE_LAYOUT& layout, int state) {
    // The space in the name and the one before the first column make the two spaces the kernel
    // prints after the total's "cpu". Passing the CPU count scales the total's gain to the sum of
    // the per-CPU gains.
    std::string text = stat_line("cpu ", 12345LL * layout.cpus, state, layout.cpus);
    for (int cpu = 0; cpu < layout.cpus; ++cpu) {
        text += stat_line("cpu" + std::to_string(cpu), 12345 + 11 * cpu, state, 1);
    }
    const int irqs = 64 + 8 * layout.cpus;
    text += "intr " + std::to_string(1000000 + state * 5000);
    for (int irq = 0; irq < irqs; ++irq) {
        // Operator+ on a literal and a temporary string trips GCC 12's
        // -Wrestrict false positive at -O3; appending piecewise does not.
        text += ' ';
        text += irq % 5 == 0 ? std::to_string(1000 + irq) : "0";
    }
    text += "\nctxt " + std::to_string(9000000 + state * 20000) + "\nbtime 1700000000\n";
    text += "processes 36756\nprocs_running 2\nprocs_blocked 0\n";
    text += "softirq 554605 0 62438 4 4043 152145 0 4 106793 0 229178\n";
    return text;
}

}  // namespace

void write_machine_tree(const std::string& root, const MACHINE_LAYOUT& layout, int state) {
    const fs::path cpuDir = fs::path(root) / "sys/devices/system/cpu";
    if (state == 0) {
        write_file(cpuDir / "possible", "0-" + std::to_string(layout.cpus - 1) + "\n");
        for (int cpu = 0; cpu < layout.cpus; ++cpu) {
            const fs::path dir = cpuDir / ("cpu" + std::to_string(cpu));
            // Made explicitly because cpu0 gets no online file whose writing would create its
            // directory.
            fs::create_directories(dir);
            if (cpu != 0) {
                write_file(dir / "online", "1\n");
            }
        }
        write_file(fs::path(root) / "proc/cpuinfo",
                   "processor\t: 0\nBogoMIPS\t: 38.40\n\nHardware\t: VR5521K octa-core\n");
        fs::create_directories(fs::path(root) / "mnt/data");
    }
    // Each policy is named after its first CPU: 10 CPUs by 4 give policy0, policy4 and policy8,
    // the last covering two.
    for (int first = 0; first < layout.cpus; first += layout.cpusPerPolicy) {
        write_file(cpuDir / "cpufreq" / ("policy" + std::to_string(first)) / "stats/time_in_state",
                   time_in_state(layout, first, state));
    }
    write_file(fs::path(root) / "proc/stat", proc_stat(layout, state));
}

std::string make_temp_root(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tolvarin-" + tag + "-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    return pattern;
}

void remove_tree(const std::string& root) {
    if (root.empty()) {
        return;
    }
    // The error_code overload reports no failure by exception, so leftovers stay behind silently.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// Generated machine trees for the benchmarks: a root-relative copy of the
// kernel files that discovery and a snapshot read, sized at will.
#pragma once

#include <string>

struct MACHINE_LAYOUT {
    int cpus;           // configured CPUs, cpu0 .. cpus-1
    int cpusPerPolicy;  // CPUs per cpufreq policy (cluster); the last one may be shorter
    int steps;          // frequency steps per policy
};

// Writes the tree under root (created if missing):
//   sys/devices/system/cpu/possible, cpuN/online ("1"; cpu0 has none, as on
//   machines whose boot CPU cannot go offline), cpufreq/policyF/stats/time_in_state,
//   proc/stat with the totals, one line per CPU and the non-cpu lines after
//   them (an intr line of 64 + 8 per CPU counters, as nr_irqs grows with the
//   CPUs), and proc/cpuinfo with a Hardware line naming the 4+4 phone's chip.
// state 0 and 1 give the counters before and after a one-second window at
// USER_HZ 100: every CPU gains 100 ticks and every policy 100 residency units.
// Files are rewritten in place, so bind mounts of single files stay valid.
// Throws std::runtime_error on a write failure.
void write_machine_tree(const std::string& root, const MACHINE_LAYOUT& layout, int state);

// A fresh directory under $TMPDIR (or /tmp) and its removal.
std::string make_temp_root(const char* tag);
void remove_tree(const std::string& root);

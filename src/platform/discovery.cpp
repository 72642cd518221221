#include "platform/discovery.h"

#include <sys/sysinfo.h>

#include <cstdio>

#include "model/kernel_files.h"
#include "model/records.h"

void print_cpus_capped() { std::printf("Warning: only the first %d CPUs are measured\n", cpuCapacity); }

void print_no_policy() { std::printf("Warning: no cpufreq policy found\n"); }

void get_cpu_num() { set_cpu_count(get_nprocs_conf()); }

void set_cpu_count(int configured) {
    // The C library counts the "possible" mask's ranges; a hostile mask such
    // as 0-2147483647 overflows that count into a negative number.
    if (configured < 1) {
        configured = 0;
    }
    if (configured > cpuCapacity) {
        runHead.cpusCapped = true;
        print_cpus_capped();
        configured = cpuCapacity;
    }
    cpuNum = configured;
}

void get_cpu_class() {
    // The kernel names each policy after the first CPU it governs, and the
    // CPUs of a cluster are numbered without gaps, so the policy numbers alone
    // give the cluster boundaries.
    CPU_CLASS_NUM = 0;
    PathBuffer path{};
    for (int cpu = 0; cpu < cpuNum; ++cpu) {
        if (policy_dir_path(path, cpu) && path_exists(path)) {
            cpuClass[CPU_CLASS_NUM] = cpu;
            ++CPU_CLASS_NUM;
        }
    }
    cpuClass[CPU_CLASS_NUM] = cpuNum;
    if (CPU_CLASS_NUM == 0) {
        // Without cpufreq (most servers and VMs) there is no residency to
        // report: say so rather than print two lone totals of 0.00.
        runHead.noPolicy = true;
        print_no_policy();
        countersWarned = true;
    }
}

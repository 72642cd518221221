#include "platform/discovery.h"

#include <sys/sysinfo.h>

#include <cstdio>

#include "model/kernel_files.h"
#include "model/records.h"

void get_cpu_num() { set_cpu_count(get_nprocs_conf()); }

void set_cpu_count(int configured) {
    if (configured > cpuCapacity) {
        std::printf("Warning: only the first %d CPUs are measured\n", cpuCapacity);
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
}

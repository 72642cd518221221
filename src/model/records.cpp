#include "model/records.h"

CPU_INFO_ARRAY cpu_info_start{};
CPU_INFO_ARRAY cpu_info_end{};
CPU_INFO_ARRAY cpu_result_info{};
RESULT_PRINTF_ARRAY cpu_result_print{};
std::array<PROC_STAT, cpuCapacity + 1> procStat{};

std::int32_t cpuNum = 0;
std::array<std::int32_t, clusterCapacity + 1> cpuClass{};
std::int32_t CPU_CLASS_NUM = 0;

const POWER_RATIO* powerRatio = &powerRatioOther;

SNAPSHOT_READ snapshotRead{};
SNAPSHOT_READ snapshotReadStart{};
SNAPSHOT_READ snapshotReadEnd{};

RUN_HEAD runHead{};

std::int32_t denominatorCpu = denominatorFromLast;

int testTime = 0;
bool snapshotFailed = false;
bool countersWarned = false;

WINDOW_EXTRA extra_start{};
WINDOW_EXTRA extra_end{};
IDLE_HEAD idleHead{};
bool idleWanted = false;
bool limitsWanted = false;

WINDOW_EXTRA* window_extra_of(const CPU_INFO_ARRAY& snapshot) {
    if (&snapshot == &cpu_info_start) {
        return &extra_start;
    }
    return &snapshot == &cpu_info_end ? &extra_end : nullptr;
}

void reset_run_state() {
    cpu_info_start = {};
    cpu_info_end = {};
    cpu_result_info = {};
    cpu_result_print = {};
    procStat = {};
    cpuNum = 0;
    cpuClass = {};
    CPU_CLASS_NUM = 0;
    powerRatio = &powerRatioOther;
    denominatorCpu = denominatorFromLast;
    testTime = 0;
    snapshotFailed = false;
    countersWarned = false;
    snapshotRead = {};
    snapshotReadStart = {};
    snapshotReadEnd = {};
    runHead = {};
    extra_start = {};
    extra_end = {};
    idleHead = {};
    idleWanted = false;
    limitsWanted = false;
}

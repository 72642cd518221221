#include "model/records.h"

#include "model/kernel_files.h"

CPU_INFO_ARRAY cpu_info_start{};
CPU_INFO_ARRAY cpu_info_end{};
CPU_INFO_ARRAY cpu_result_info{};
RESULT_PRINTF_ARRAY cpu_result_print{};
std::array<PROC_STAT, cpuCapacity + 1> procStat{};

std::int32_t cpuNum = 0;
// With 1024 single-CPU clusters the sentinel lands in slot 1024, hence the extra slot.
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

std::array<std::int64_t, snapshotSlots> snapshotTakenAt{};

int snapshot_slot(const CPU_INFO_ARRAY& snapshot) {
    if (&snapshot == &cpu_info_start) {
        return 0;
    }
    return &snapshot == &cpu_info_end ? 1 : noSnapshotSlot;
}

void reset_model_records() {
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
    snapshotTakenAt = {};
    // The files of the run before are read afresh.
    set_keep_descriptors(true);
    close_kept_files();
}

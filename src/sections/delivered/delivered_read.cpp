#include <cerrno>

#include "model/kernel_files.h"
#include "parsers/parsers.h"
#include "sections/delivered/delivered.h"
#include "sections/delivered/delivered_math.h"

std::array<DELIVERED_SLOT, snapshotSlots> deliveredSlots{};
bool deliveredWanted = false;

namespace {

// The state of a read, from what the reader found.
READ_STATE state_of(const FILE_TEXT& text) {
    if (!text.opened) {
        return text.exists ? READ_STATE::failed : READ_STATE::absent;
    }
    // cpuinfo_avg_freq answers EAGAIN when no CPU of the policy has run
    // lately enough to give a sample; a parked policy's files answer EBUSY.
    if (text.readError == EAGAIN) {
        return READ_STATE::again;
    }
    if (text.readError == EBUSY) {
        return READ_STATE::busy;
    }
    return text.readError != 0 ? READ_STATE::failed : READ_STATE::read;
}

// One number file: the kernel's "%llu\n" (the CPPC registers) or "%u\n"
// (the cpufreq frequencies).
READ_STATE read_number(const PathBuffer& path, bool built, std::int64_t& value) {
    value = -1;
    if (!built) {
        return READ_STATE::absent;
    }
    const FILE_TEXT text = read_file_text(path, sysfsReadCap);
    READ_STATE state = state_of(text);
    if (state == READ_STATE::read && !parse_counter(text.data, text.size, value)) {
        value = -1;
        state = READ_STATE::failed;
    }
    return state;
}

std::int64_t read_register(int cpu, CPPC_FILE file) {
    PathBuffer path{};
    std::int64_t value = -1;
    read_number(path, cppc_file_path(path, cpu, file), value);
    return value;
}

void read_cppc(int cpu, CPPC_READING& reading) {
    PathBuffer path{};
    const FILE_TEXT text =
        cppc_file_path(path, cpu, CPPC_FILE::feedbackCtrs) ? read_file_text(path, sysfsReadCap) : absentFile;
    reading.counters = state_of(text);
    if (reading.counters == READ_STATE::absent) {
        // No _CPC object for the CPU: none of the other registers is there.
        return;
    }
    // A read that answered EAGAIN or EBUSY is a failure here too: the
    // kernel's show function passes on what reading the registers returned.
    if (reading.counters != READ_STATE::read ||
        !parse_feedback_ctrs(text.data, text.size, reading.reference, reading.delivered)) {
        reading.counters = READ_STATE::failed;
    }
    // Both counters come from one file, read at one moment; the registers
    // beside them describe the scale and do not move.
    reading.referencePerf = read_register(cpu, CPPC_FILE::referencePerf);
    reading.wraparoundTime = read_register(cpu, CPPC_FILE::wraparoundTime);
    reading.highestPerf = read_register(cpu, CPPC_FILE::highestPerf);
    reading.nominalPerf = read_register(cpu, CPPC_FILE::nominalPerf);
    reading.lowestPerf = read_register(cpu, CPPC_FILE::lowestPerf);
    reading.nominalFreq = read_register(cpu, CPPC_FILE::nominalFreq);
    reading.lowestFreq = read_register(cpu, CPPC_FILE::lowestFreq);
}

}  // namespace

void delivered_reset() {
    deliveredSlots = {};
    deliveredWanted = false;
}

void delivered_read(const CPU_INFO_ARRAY& snapshot, int slot) {
    if (slot < 0 || slot >= snapshotSlots) {
        return;
    }
    DELIVERED_SLOT& data = deliveredSlots[slot];
    for (int cpu = 0; cpu < cpuNum; ++cpu) {
        CPPC_READING& reading = data.cpu[cpu];
        reading = CPPC_READING{};
        reading.counters = READ_STATE::notRead;
        reading.referencePerf = reading.wraparoundTime = reading.highestPerf = reading.nominalPerf = -1;
        reading.lowestPerf = reading.nominalFreq = reading.lowestFreq = -1;
        // A CPU whose online state the snapshot did not get to counts as
        // offline. An offline CPU's counters are not asked for: the kernel
        // would have to wake it (or the firmware) to read them.
        reading.ifOnline = cpu < snapshotRead.onlineRead ? snapshot[cpu].ifOnline : 0;
        if (reading.ifOnline != 0) {
            read_cppc(cpu, reading);
        }
    }
    PathBuffer path{};
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        POLICY_READING& policy = data.policy[c];
        policy.avgState =
            read_number(path, policy_freq_path(path, cpuClass[c], POLICY_FREQ_FILE::avgFreq), policy.avgFreq);
        policy.curState =
            read_number(path, policy_freq_path(path, cpuClass[c], POLICY_FREQ_FILE::curFreq), policy.curFreq);
    }
}

#include <cstddef>
#include <string_view>

#include "model/kernel_files.h"
#include "sections/idle/idle.h"
#include "sections/section_files.h"

std::array<IDLE_INFO_ARRAY, snapshotSlots> idleInfo{};
IDLE_HEAD idleHead{};
bool idleWanted = false;

namespace {

bool read_name(const PathBuffer& path, bool built, char (&name)[idleNameCapacity]) {
    return read_name_file(path, built, name, sizeof name);
}

// current_driver reads "none" when cpuidle is built but no driver
// registered; without CONFIG_CPU_IDLE the folder is not there at all.
void read_idle_head() {
    PathBuffer path{};
    idleHead.read = true;
    idleHead.present =
        read_name(path, idle_driver_path(path), idleHead.driver) && std::string_view(idleHead.driver) != "none";
    if (!read_name(path, idle_governor_path(path, true), idleHead.governor)) {
        read_name(path, idle_governor_path(path, false), idleHead.governor);
    }
}

// The descriptors of each CPU's state files, kept from one snapshot to the
// next: by CPU, state and IDLE_FILE.
constexpr std::size_t idleFiles = 6;
std::array<std::array<std::array<KEPT_FILE, idleFiles>, idleStateCapacity>, cpuCapacity> keptStates{};

// One file of a state, read through its kept descriptor.
struct STATE_FILE {
    int cpu;
    int state;
    IDLE_FILE file;
    bool operator()(PathBuffer& path) const { return idle_state_path(path, cpu, state, file); }
    KEPT_FILE& kept() const {
        return keptStates[static_cast<std::size_t>(cpu)][static_cast<std::size_t>(state)]
                         [static_cast<std::size_t>(file)];
    }
};

std::int64_t read_state_counter(PathBuffer& path, const STATE_FILE& file) {
    return read_kept_counter(file.kept(), path, file);
}

// state0, state1, ... up to the first that has no name file. The kernel
// numbers a CPU's states without gaps.
void read_idle_states(int cpu, IDLE_INFO& info) {
    PathBuffer path{};
    info.stateNum = 0;
    for (int k = 0; k < idleStateCapacity; ++k) {
        IDLE_STATE& state = info.state[k];
        const STATE_FILE name{cpu, k, IDLE_FILE::name};
        if (!read_kept_name(name.kept(), path, name, state.name, sizeof state.name)) {
            break;
        }
        state.time = read_state_counter(path, {cpu, k, IDLE_FILE::time});
        state.usage = read_state_counter(path, {cpu, k, IDLE_FILE::usage});
        state.above = read_state_counter(path, {cpu, k, IDLE_FILE::above});
        state.below = read_state_counter(path, {cpu, k, IDLE_FILE::below});
        state.rejected = read_state_counter(path, {cpu, k, IDLE_FILE::rejected});
        info.stateNum = k + 1;
    }
}

}  // namespace

void idle_reset() {
    idleInfo = {};
    idleHead = {};
    keptStates = {};
    idleWanted = false;
}

void idle_read(const CPU_INFO_ARRAY& snapshot, int slot) {
    if (!idleHead.read) {
        read_idle_head();
    }
    IDLE_INFO_ARRAY& idle = idleInfo[static_cast<std::size_t>(slot)];
    // The CPUs the report lists: those of the clusters.
    const int first = CPU_CLASS_NUM > 0 ? cpuClass[0] : cpuNum;
    for (int cpu = first; cpu < cpuNum; ++cpu) {
        IDLE_INFO& info = idle[cpu];
        info.ifOnline = snapshot[cpu].ifOnline;
        info.stateNum = 0;
        if (idleHead.present) {
            read_idle_states(cpu, info);
        }
    }
}

#include "sampling/window_extra.h"

#include <ctime>
#include <string_view>

#include "model/kernel_files.h"
#include "sampling/parsers.h"

namespace {

WINDOW_CLOCK windowClock = nullptr;

// A counter file, or -1 when it is missing or holds no number.
std::int64_t read_counter(const PathBuffer& path, bool built) {
    std::int64_t value = -1;
    if (built) {
        const FILE_TEXT text = read_file_text(path, sysfsReadCap);
        if (!text.opened || !parse_counter(text.data, text.size, value)) {
            value = -1;
        }
    }
    return value;
}

bool read_name(const PathBuffer& path, bool built, char (&name)[idleNameCapacity]) {
    // Emptied first, so a failed read cannot leave a name from an earlier snapshot.
    name[0] = '\0';
    if (!built) {
        return false;
    }
    const FILE_TEXT text = read_file_text(path, sysfsReadCap);
    return text.opened && parse_name(text.data, text.size, name, sizeof name);
}

// current_driver reads "none" when cpuidle is built but no driver
// registered; without CONFIG_CPU_IDLE the folder is not there at all.
void read_idle_head() {
    PathBuffer path{};
    // Set before the reads, so a system without cpuidle is not probed again at every snapshot.
    idleHead.read = true;
    idleHead.present =
        read_name(path, idle_driver_path(path), idleHead.driver) && std::string_view(idleHead.driver) != "none";
    // The second path is tried only when the first yields no name; if both fail, the governor
    // stays empty.
    if (!read_name(path, idle_governor_path(path, true), idleHead.governor)) {
        read_name(path, idle_governor_path(path, false), idleHead.governor);
    }
}

// state0, state1, ... up to the first that has no name file. The kernel
// numbers a CPU's states without gaps.
void read_idle_states(int cpu, IDLE_INFO& info) {
    PathBuffer path{};
    info.stateNum = 0;
    for (int k = 0; k < idleStateCapacity; ++k) {
        IDLE_STATE& state = info.state[k];
        if (!read_name(path, idle_state_path(path, cpu, k, IDLE_FILE::name), state.name)) {
            break;
        }
        // The path is passed by reference and read only inside the call, after the builder in the
        // second argument has filled it.
        state.time = read_counter(path, idle_state_path(path, cpu, k, IDLE_FILE::time));
        state.usage = read_counter(path, idle_state_path(path, cpu, k, IDLE_FILE::usage));
        state.above = read_counter(path, idle_state_path(path, cpu, k, IDLE_FILE::above));
        state.below = read_counter(path, idle_state_path(path, cpu, k, IDLE_FILE::below));
        state.rejected = read_counter(path, idle_state_path(path, cpu, k, IDLE_FILE::rejected));
        // A missing counter does not end the list, only a missing name does: names in state0 to
        // state2 give 3.
        info.stateNum = k + 1;
    }
}

void read_limits(int policy, LIMITS_INFO& limits) {
    PathBuffer path{};
    limits.scalingMin = read_counter(path, policy_limit_path(path, policy, LIMIT_FILE::scalingMin));
    limits.scalingMax = read_counter(path, policy_limit_path(path, policy, LIMIT_FILE::scalingMax));
    limits.cpuinfoMin = read_counter(path, policy_limit_path(path, policy, LIMIT_FILE::cpuinfoMin));
    limits.cpuinfoMax = read_counter(path, policy_limit_path(path, policy, LIMIT_FILE::cpuinfoMax));
    limits.totalTrans = read_counter(path, policy_limit_path(path, policy, LIMIT_FILE::totalTrans));
    read_name(path, policy_limit_path(path, policy, LIMIT_FILE::governor), limits.governor);
}

}  // namespace

void set_window_clock(WINDOW_CLOCK clock) { windowClock = clock; }

std::int64_t monotonic_now() {
    if (windowClock != nullptr) {
        return windowClock();
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is computed in 64 bits: 12 s and 5 ns give
    // 12000000005.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void get_window_extra(const CPU_INFO_ARRAY& cpuInfo, WINDOW_EXTRA& extra) {
    if (idleWanted) {
        if (!idleHead.read) {
            read_idle_head();
        }
        // The CPUs the report lists: those of the clusters.
        const int first = CPU_CLASS_NUM > 0 ? cpuClass[0] : cpuNum;
        for (int cpu = first; cpu < cpuNum; ++cpu) {
            IDLE_INFO& info = extra.idle[cpu];
            info.ifOnline = cpuInfo[cpu].ifOnline;
            info.stateNum = 0;
            if (idleHead.present) {
                read_idle_states(cpu, info);
            }
        }
    }
    if (limitsWanted) {
        for (int c = 0; c < CPU_CLASS_NUM; ++c) {
            read_limits(cpuClass[c], extra.limits[c]);
            // Its files answer EBUSY, so every value above reads as not read.
            extra.limits[c].inactive = cpuInfo[cpuClass[c]].policyInactive != 0;
        }
    }
}

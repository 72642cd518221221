#include "model/kernel_files.h"
#include "sections/limits/limits.h"
#include "sections/section_files.h"

std::array<LIMITS_INFO_ARRAY, snapshotSlots> limitsInfo{};
bool limitsWanted = false;

namespace {

void read_limits(int policy, LIMITS_INFO& limits) {
    PathBuffer path{};
    limits.scalingMin = read_counter_file(path, policy_limit_path(path, policy, LIMIT_FILE::scalingMin));
    limits.scalingMax = read_counter_file(path, policy_limit_path(path, policy, LIMIT_FILE::scalingMax));
    limits.cpuinfoMin = read_counter_file(path, policy_limit_path(path, policy, LIMIT_FILE::cpuinfoMin));
    limits.cpuinfoMax = read_counter_file(path, policy_limit_path(path, policy, LIMIT_FILE::cpuinfoMax));
    limits.totalTrans = read_counter_file(path, policy_limit_path(path, policy, LIMIT_FILE::totalTrans));
    read_name_file(path, policy_limit_path(path, policy, LIMIT_FILE::governor), limits.governor,
                   sizeof limits.governor);
}

}  // namespace

void limits_reset() {
    limitsInfo = {};
    limitsWanted = false;
}

void limits_read(const CPU_INFO_ARRAY& snapshot, int slot) {
    LIMITS_INFO_ARRAY& limits = limitsInfo[static_cast<std::size_t>(slot)];
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        read_limits(cpuClass[c], limits[c]);
        // Its files answer EBUSY, so every value above reads as not read.
        limits[c].inactive = snapshot[cpuClass[c]].policyInactive != 0;
    }
}

#include <cstddef>

#include "model/kernel_files.h"
#include "sections/limits/limits.h"
#include "sections/section_files.h"

std::array<LIMITS_INFO_ARRAY, snapshotSlots> limitsInfo{};
bool limitsWanted = false;

namespace {

// The descriptors of each policy's files, kept from one snapshot to the
// next: by cluster ordinal and LIMIT_FILE.
constexpr std::size_t limitFiles = 6;
std::array<std::array<KEPT_FILE, limitFiles>, clusterCapacity> keptLimits{};

// One file of a policy, read through its kept descriptor.
struct POLICY_FILE {
    int cluster;
    LIMIT_FILE file;
    bool operator()(PathBuffer& path) const { return policy_limit_path(path, cpuClass[cluster], file); }
    KEPT_FILE& kept() const { return keptLimits[static_cast<std::size_t>(cluster)][static_cast<std::size_t>(file)]; }
};

std::int64_t read_limit(PathBuffer& path, const POLICY_FILE& file) {
    return read_kept_counter(file.kept(), path, file);
}

void read_limits(int cluster, LIMITS_INFO& limits) {
    PathBuffer path{};
    limits.scalingMin = read_limit(path, {cluster, LIMIT_FILE::scalingMin});
    limits.scalingMax = read_limit(path, {cluster, LIMIT_FILE::scalingMax});
    limits.cpuinfoMin = read_limit(path, {cluster, LIMIT_FILE::cpuinfoMin});
    limits.cpuinfoMax = read_limit(path, {cluster, LIMIT_FILE::cpuinfoMax});
    limits.totalTrans = read_limit(path, {cluster, LIMIT_FILE::totalTrans});
    const POLICY_FILE governor{cluster, LIMIT_FILE::governor};
    read_kept_name(governor.kept(), path, governor, limits.governor, sizeof limits.governor);
}

}  // namespace

void limits_reset() {
    limitsInfo = {};
    limitsWanted = false;
    keptLimits = {};
}

void limits_read(const CPU_INFO_ARRAY& snapshot, int slot) {
    LIMITS_INFO_ARRAY& limits = limitsInfo[static_cast<std::size_t>(slot)];
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        read_limits(c, limits[c]);
        // Its files answer EBUSY, so every value above reads as not read.
        limits[c].inactive = snapshot[cpuClass[c]].policyInactive != 0;
    }
}

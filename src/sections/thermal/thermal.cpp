#include "sections/thermal/thermal.h"

#include "model/counter_math.h"
#include "sections/limits/limits.h"
#include "sections/thermal/thermal_print.h"
#include "sections/thermal/thermal_read.h"

std::array<THERMAL_SNAPSHOT, snapshotSlots> thermalSlot{};
bool thermalWanted = false;

void thermal_reset() {
    for (THERMAL_SNAPSHOT& s : thermalSlot) {
        s.read = false;
        s.present = false;
        s.listFailed = false;
        s.zoneNum = 0;
        s.zonesListed = 0;
        s.deviceNum = 0;
        s.devicesListed = 0;
    }
    thermalWanted = false;
}

void thermal_read(const CPU_INFO_ARRAY& /*snapshot*/, int slot) {
    if (slot >= 0 && slot < snapshotSlots) {
        read_thermal_snapshot(thermalSlot[static_cast<std::size_t>(slot)]);
    }
}

int thermal_print(std::FILE* out, const SECTION_WINDOW& w) {
    // The caps come from the limits section's own rule, asked of it only
    // when it was read too.
    static std::array<bool, clusterCapacity> capped;
    const bool* caps = nullptr;
    if (limitsWanted) {
        for (int c = 0; c < CPU_CLASS_NUM; ++c) {
            capped[static_cast<std::size_t>(c)] = limits_capped(c, w);
        }
        caps = capped.data();
    }
    return print_thermal_section(out, thermalSlot[static_cast<std::size_t>(w.startSlot)],
                                 thermalSlot[static_cast<std::size_t>(w.endSlot)], wrap_sub(w.endAt, w.startAt), w.end,
                                 caps);
}

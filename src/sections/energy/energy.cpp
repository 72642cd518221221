#include "sections/energy/energy.h"

#include "sections/energy/energy_print.h"
#include "sections/energy/energy_read.h"

bool energyWanted = false;

void energy_reset() {
    reset_energy_records();
    energyWanted = false;
}

void energy_read(const CPU_INFO_ARRAY& /*snapshot*/, int slot) { read_energy(slot); }

int energy_print(std::FILE* out, const SECTION_WINDOW& window) {
    if (window.startSlot < 0 || window.startSlot >= snapshotSlots || window.endSlot < 0 ||
        window.endSlot >= snapshotSlots) {
        return 0;
    }
    return print_energy_section(out, energySlot[window.startSlot], energySlot[window.endSlot],
                                window.endAt - window.startAt);
}

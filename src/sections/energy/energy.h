// --energy: what the machine's own sensors measured over the window, hwmon
// energy, power, current and voltage inputs, power supplies (a fuel
// gauge's charge counter) and on-device power rail monitors.
#pragma once

#include <cstdio>

#include "model/records.h"
#include "sections/energy/energy_records.h"
#include "sections/section.h"

// Set by --energy.
extern bool energyWanted;

// The records back to zero (the sensors are listed again by the next read).
void energy_reset();

// The sensors into energySlot[slot]; the first read of a run lists them.
void energy_read(const CPU_INFO_ARRAY& snapshot, int slot);

// The section's text (energy_print.h); returns its warnings.
int energy_print(std::FILE* out, const SECTION_WINDOW& window);

inline constexpr SECTION energySection{
    "energy",     "add what the machine's own energy sensors measured", &energyWanted, energy_reset, energy_read,
    energy_print,
};

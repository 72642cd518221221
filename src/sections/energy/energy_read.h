// Finding and reading --energy's sensors.
#pragma once

#include "sections/energy/energy_records.h"

// Lists the sensors once per run (the first call after
// reset_energy_records), then reads every listed sensor into slot (0 or 1).
// No allocation: the listings go through fixed buffers.
void read_energy(int slot);

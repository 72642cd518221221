// The --devfreq section: every devfreq device's governor, frequency limits
// and residency per frequency over the window.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "model/records.h"
#include "sections/devfreq/devfreq_records.h"
#include "sections/section.h"

// The devices of each snapshot slot (devfreqSlot[snapshot_slot(array)]):
// a series lets the two snapshot arrays take turns, and the slots with them.
extern std::array<DEVFREQ_SNAPSHOT, snapshotSlots> devfreqSlot;

// Set by --devfreq.
extern bool devfreqWanted;

// Both slots back to zero, and the flag.
void devfreq_reset();

// Lists /sys/class/devfreq and reads each device's governor, min_freq,
// max_freq and trans_stat into devfreqSlot[slot]. Allocates nothing.
void devfreq_read(const CPU_INFO_ARRAY& snapshot, int slot);

// The section for the snapshots before and after the window and the
// window's length in nanoseconds (the window clock's). Returns the number of
// warnings; sets countersWarned when there are any.
//
//   devfreq devices: window S.mmms
//   device	item	start	end	(Hz)
//   D	governor	G	G
//   D	min_freq	N	N
//   D	max_freq	N	N
//   D	cap	none | max_freq changed from A to B Hz | max_freq A Hz below the table's highest B Hz
//   D	accounted	P% of the window
//   D	F Hz	P%            (one line per frequency of the table, the kernel's order)
//   D	transitions	R/s
//   D	average	F Hz
//
// With "Not Supported.", an EFBIG read, a table cut at the page, an empty
// or unreadable trans_stat the residency lines are replaced by
// "D\ttrans_stat\t<reason>". A device that went away or appeared, a table
// that went back (a write of 0 resets it) and a frequency list that changed
// give a "Warning: " line instead of figures. Without any device the
// section is the one line "devfreq devices: none".
int print_devfreq_section(std::FILE* out, const DEVFREQ_SNAPSHOT& start, const DEVFREQ_SNAPSHOT& end,
                          std::int64_t window);

// The section's print(): print_devfreq_section of the window's two slots.
int devfreq_print(std::FILE* out, const SECTION_WINDOW& window);

// The reason a trans_stat gives no figure, as the section prints it;
// nullptr for a table.
const char* trans_stat_reason(TRANS_STAT stat);

inline constexpr SECTION devfreqSection{
    "devfreq",      "add the devfreq devices' governors, limits and residency",
    &devfreqWanted, devfreq_reset,
    devfreq_read,   devfreq_print,
};

// The --devfreq section: every devfreq device's governor, frequency limits
// and residency per frequency over the window.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sections/devfreq/devfreq_records.h"

// The two snapshots' devices: slot 0 goes with cpu_info_start, slot 1 with
// cpu_info_end (a series lets the two arrays take turns, and the slots with
// them).
extern DEVFREQ_SNAPSHOT devfreqSlot[2];

// Both slots back to zero.
void devfreq_reset();

// Lists /sys/class/devfreq and reads each device's governor, min_freq,
// max_freq and trans_stat into slot 0 or 1. Allocates nothing.
void devfreq_read(int slot);

// The text between the heading and the empty line that ends the section,
// for the snapshots before and after the window and the window's length in
// nanoseconds (the window clock's). Returns the number of warnings; sets
// countersWarned when there are any.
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

// The reason a trans_stat gives no figure, as the section prints it;
// nullptr for a table.
const char* trans_stat_reason(TRANS_STAT stat);

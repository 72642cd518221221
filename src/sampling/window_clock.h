// The clock the snapshots' times are taken on, for the optional sections'
// shares and rates over the window.
#pragma once

#include <cstdint>

// The CLOCK_MONOTONIC time in nanoseconds: the window clock's reading.
std::int64_t monotonic_now();

// Test code only: the window clock, read once per snapshot while a section
// is wanted. nullptr (the start value) is CLOCK_MONOTONIC itself. The
// end-to-end fixtures run a build of the tool whose clock steps by whole
// seconds, so the shares against the window are the same in every run.
using WINDOW_CLOCK = std::int64_t (*)();
void set_window_clock(WINDOW_CLOCK clock);

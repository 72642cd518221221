// What the sections print alike: the window's length, and counters
// compared across it.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr double nanosecondsPerSecond = 1e9;

// "window S.mmms": the snapshots' distance in ns, cut to the millisecond as
// the other measured lengths are printed (a negative one as 0).
void print_window_length(std::FILE* out, std::int64_t window);

// False when a counter is missing (-1) at either end; otherwise true, with
// delta their difference, wrapping.
bool counter_delta(std::int64_t before, std::int64_t after, std::int64_t& delta);

// Both ends read and the counter went down.
bool went_back(std::int64_t before, std::int64_t after);

// "\tBEFORE\tAFTER\n": a value at each end, "-" for one not read (negative).
void print_ends(std::FILE* out, std::int64_t before, std::int64_t after);

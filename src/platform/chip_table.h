// The chips the tool recognises, one row each, with their power coefficient
// tables. The identification step, its fuzzer and the saved-report tools all
// read this table, so a new chip is one coefficient table and one row here.
#pragma once

#include <array>

#include "model/records.h"

// Row c belongs to the cluster in slot c of the cluster table, column m to
// its m-th frequency step in the kernel's order. A coefficient is the power
// figure of one CPU running fully busy at that step; the report prints the
// weighted sums without a unit. Entries not listed are 0.
inline constexpr POWER_RATIO powerRatioBrisal3{{
    {20.1, 26.0, 33.5, 40.7, 49.6},
    {39.4, 52.6, 68.19, 85.1, 102.78, 118.9},
}};

inline constexpr POWER_RATIO powerRatioBrisal5{{
    {12.21, 20.94, 26.93, 32.0, 33.98, 72.57, 73.85, 80.08, 84.53},
    {104.87, 142.81, 244.85, 278.03, 300.4, 326.48},
}};

struct CHIP_ROW {
    const char* identifier;  // what the Hardware line must contain, case-sensitively
    const char* name;        // the chip's name as the banner shows it
    const char* banner;      // printed, with a line end, when the chip is recognised
    const POWER_RATIO* powerTable;
    // How many coefficients each cluster row of powerTable holds.
    std::array<int, ratioRows> steps;
};

// In matching order: when a line names several chips, the first row wins.
inline constexpr std::array chipTable{
    CHIP_ROW{"VR5521K", "vr5521", "||  Testing vr5521  ||", &powerRatioBrisal3, {5, 6}},
    CHIP_ROW{"KTL908", "ktl908", "||  Testing ktl908  ||", &powerRatioBrisal5, {9, 6}},
};

// A coefficient table's type fixes only its outer size: a row left out, a
// value slipped into the next row or a short row still compiles, and the
// missing places silently read 0. So each row states its step counts, and a
// table has its shape when exactly the first steps[c] entries of row c are
// nonzero (every real coefficient is above 0) and all others are 0.
constexpr bool has_shape(const POWER_RATIO& table, const std::array<int, ratioRows>& steps) {
    for (int c = 0; c < ratioRows; ++c) {
        if (steps[c] < 0 || steps[c] > ratioColumns) {
            return false;
        }
        for (int m = 0; m < ratioColumns; ++m) {
            if ((m < steps[c]) != (table[c][m] > 0.0)) {
                return false;
            }
        }
    }
    return true;
}

template <std::size_t rows>
constexpr bool every_chip_has_shape(const std::array<CHIP_ROW, rows>& chips) {
    for (const CHIP_ROW& chip : chips) {
        // No test against nullptr: with g++'s -fsanitize=undefined the address
        // of a table is no longer a constant there, and every row points at
        // one anyway.
        if (!has_shape(*chip.powerTable, chip.steps)) {
            return false;
        }
    }
    return true;
}

static_assert(every_chip_has_shape(chipTable), "a chip's coefficient table does not have the shape its row states");

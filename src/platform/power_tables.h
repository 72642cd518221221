// Built-in power coefficients per chip. Row c belongs to the cluster in slot
// c of the cluster table, column m to its m-th frequency step in the kernel's
// order. A coefficient is the power figure of one CPU running fully busy at
// that step; the report prints the weighted sums without a unit. Entries not
// listed are 0.
#pragma once

#include "model/records.h"

inline constexpr POWER_RATIO powerRatioBrisal3{{
    {20.1, 26.0, 33.5, 40.7, 49.6},
    {39.4, 52.6, 68.19, 85.1, 102.78, 118.9},
}};

inline constexpr POWER_RATIO powerRatioBrisal5{{
    {12.21, 20.94, 26.93, 32.0, 33.98, 72.57, 73.85, 80.08, 84.53},
    {104.87, 142.81, 244.85, 278.03, 300.4, 326.48},
}};

// A table's shape is fixed by its type; a chip table that lost a row or grew
// a column would not compile against POWER_RATIO.
static_assert(powerRatioBrisal3.size() == ratioRows && powerRatioBrisal3[0].size() == ratioColumns);
static_assert(powerRatioBrisal3[0][4] == 49.6 && powerRatioBrisal3[0][5] == 0.0);
static_assert(powerRatioBrisal3[1][5] == 118.9 && powerRatioBrisal3[2][0] == 0.0);
static_assert(powerRatioBrisal5[0][8] == 84.53 && powerRatioBrisal5[0][9] == 0.0);
static_assert(powerRatioBrisal5[1][5] == 326.48 && powerRatioBrisal5[1][6] == 0.0);

// The coefficient of cluster ordinal c at step m: 0 past the table's 8
// clusters and 30 steps.
constexpr double power_coefficient(const POWER_RATIO& table, int c, int m) {
    return c >= 0 && c < ratioRows && m >= 0 && m < ratioColumns ? table[c][m] : 0.0;
}

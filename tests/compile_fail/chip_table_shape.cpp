// The coefficient tables' shape check, shown to fire. CTest compiles this
// file once as it is, which must succeed, and once for each broken table
// (SHAPE_CASE 1 to 3), which must fail on the static_assert below: the same
// check that guards chipTable.
#include "platform/chip_table.h"

#ifndef SHAPE_CASE
#define SHAPE_CASE 0
#endif

#if SHAPE_CASE == 0
// powerRatioBrisal3 as it is.
inline constexpr POWER_RATIO table{{
    {20.1, 26.0, 33.5, 40.7, 49.6},
    {39.4, 52.6, 68.19, 85.1, 102.78, 118.9},
}};
#elif SHAPE_CASE == 1
// The first row left out: the second row's values land in row 0.
inline constexpr POWER_RATIO table{{
    {39.4, 52.6, 68.19, 85.1, 102.78, 118.9},
}};
#elif SHAPE_CASE == 2
// One coefficient lost from the middle of a row.
inline constexpr POWER_RATIO table{{
    {20.1, 26.0, 40.7, 49.6},
    {39.4, 52.6, 68.19, 85.1, 102.78, 118.9},
}};
#elif SHAPE_CASE == 3
// A third cluster's row that the chip's row does not state.
inline constexpr POWER_RATIO table{{
    {20.1, 26.0, 33.5, 40.7, 49.6},
    {39.4, 52.6, 68.19, 85.1, 102.78, 118.9},
    {10.0},
}};
#endif

inline constexpr std::array rows{CHIP_ROW{"VR5521K", "vr5521", "||  Testing vr5521  ||", &table, {5, 6}}};

static_assert(every_chip_has_shape(rows), "chip table shape rejected");

int main() { return 0; }

// What --diff lends the sections (sections/NAME/) for their lines: the
// change of a figure, its cell with stars, and the words for which run has
// a thing.
#pragma once

#include <cstddef>
#include <string>

#include "companion/reading/reading.h"

namespace tolvarin_report {

// The change of one figure, NEW minus OLD: its value, for the stars and the
// ranking, and its text as the diff prints it ("+2.50", "nan").
struct CHANGE {
    double value;
    std::string text;
};

CHANGE change_of(const FIGURE& before, const FIGURE& after);
// A change cell: `width` characters of number, right-aligned, and 3 of
// stars (one from a shift of 1 point, two from 5, three from 10).
std::string change_cell(const CHANGE& change, std::size_t width);
// The width a column needs: at least `least`, else its longest text.
std::size_t widest(std::size_t least, const std::string& text);
// "OLD", "NEW" or "OLD and NEW".
std::string which_runs(bool before, bool after);

}  // namespace tolvarin_report

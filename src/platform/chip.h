#pragma once

#include <cstddef>

#include "model/records.h"
#include "platform/chip_table.h"

// Has the shell write the Hardware line of /proc/cpuinfo into the
// identification file, reads its first line back and points powerRatio at the
// chip's coefficient table (the all-zero table for any other chip).
void power_consumption();

// Which row of chipTable the identification file's text names, or nullptr
// for any other chip: its first line, at most 99 characters of it, matched
// case-sensitively by substring, the first row in the table's order winning.
const CHIP_ROW* identify_chip(const char* text, std::size_t size);

#pragma once

#include <cstddef>

#include "model/records.h"

// Has the shell write the Hardware line of /proc/cpuinfo into the
// identification file, reads its first line back and points powerRatio at the
// chip's coefficient table (the all-zero table for any other chip).
void power_consumption();

enum class CHIP { vr5521, ktl908, other };

// Which chip the identification file's text names: its first line, at most
// 99 characters of it, matched case-sensitively by substring, the first
// identifier in a fixed order winning.
CHIP identify_chip(const char* text, std::size_t size);

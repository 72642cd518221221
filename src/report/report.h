#pragma once

#include <cstddef>
#include <cstdio>

#include "model/records.h"

// Prints the report to standard output.
void result_printf(const CPU_INFO* cpuInfoResult, const RESULT_PRINTF* cpuPrint);

// The same report into any stream.
void result_fprintf(std::FILE* out, const CPU_INFO* cpuInfoResult, const RESULT_PRINTF* cpuPrint);

// Room for any double as "%0.2f" prints it: a sign, the 309 integer digits
// of the largest double, the point and two decimals.
inline constexpr std::size_t fixed2Capacity = 320;

// Writes value into [first, last), which holds at least fixed2Capacity
// characters, exactly as printf's "%0.2f" does; returns the end of the text.
char* format_fixed2(char* first, char* last, double value);

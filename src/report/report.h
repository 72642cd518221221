#pragma once

#include <cstdio>

#include "model/records.h"

// Prints the report to standard output.
void result_printf(const CPU_INFO* cpuInfoResult, const RESULT_PRINTF* cpuPrint);

// The same report into any stream.
void result_fprintf(std::FILE* out, const CPU_INFO* cpuInfoResult, const RESULT_PRINTF* cpuPrint);

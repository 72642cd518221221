// The report's optional sections, in the order their text is printed.
//
// The list is a constant here, not in a source file, because -h's option
// lines (run/help_text.h) are one constant text that the companion reads
// back from saved outputs: it is put together from this list when both
// programs are compiled.
#pragma once

#include <array>
#include <cstdio>

#include "model/records.h"
#include "sections/delivered/delivered.h"
#include "sections/devfreq/devfreq.h"
#include "sections/energy/energy.h"
#include "sections/idle/idle.h"
#include "sections/limits/limits.h"
#include "sections/section.h"
#include "sections/thermal/thermal.h"

inline constexpr std::array sectionList{
    &idleSection, &limitsSection, &deliveredSection, &thermalSection, &devfreqSection, &energySection,
};

// Whether any section's option was given.
bool any_section_wanted();

// Each wanted section's read(), in the list's order.
void read_sections(const CPU_INFO_ARRAY& snapshot, int slot);

// Each wanted section's print(), in the list's order; the sum of their
// warnings.
int print_sections(std::FILE* out, const SECTION_WINDOW& window);

// Every section's reset().
void reset_sections();

// Every record of the run back to its program-start value, the model's
// (reset_model_records) and every section's, for code that runs the stages
// more than once in one process (tests, benchmarks, fuzzers).
void reset_run_state();

#include "sections/sections.h"

bool any_section_wanted() {
    for (const SECTION* section : sectionList) {
        if (*section->wanted) {
            return true;
        }
    }
    return false;
}

void read_sections(const CPU_INFO_ARRAY& snapshot, int slot) {
    for (const SECTION* section : sectionList) {
        if (*section->wanted) {
            section->read(snapshot, slot);
        }
    }
}

int print_sections(std::FILE* out, const SECTION_WINDOW& window) {
    int warnings = 0;
    for (const SECTION* section : sectionList) {
        if (*section->wanted) {
            warnings += section->print(out, window);
        }
    }
    return warnings;
}

void reset_sections() {
    for (const SECTION* section : sectionList) {
        section->reset();
    }
}

void reset_run_state() {
    reset_model_records();
    reset_sections();
}

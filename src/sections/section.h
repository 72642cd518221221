// One optional section of the report (--idle, --limits, ...): what it reads
// at each snapshot and what it prints after the window.
//
// How to add a section (say --thermal):
//  1. Make a folder src/sections/thermal/ with
//     - thermal.h: its plain records (fixed arrays, program-wide, zero at
//       program start), one per snapshot slot where it reads at every
//       snapshot (std::array<..., snapshotSlots>), the flag that --thermal
//       sets, the three functions below, and
//         inline constexpr SECTION thermalSection{"thermal", "add ...",
//             &thermalWanted, thermal_reset, thermal_read, thermal_print};
//     - its reading (thermal_read.cpp): paths built through
//       model/kernel_files.h (KERNEL_PATH for files of its own), files read
//       through sections/section_files.h (read_kept_counter and
//       read_kept_name for a file read at every snapshot, with a KEPT_FILE
//       per file in the section's records: later snapshots then read it
//       with one pread), texts handed to parsers that work on plain text
//       (in the folder, so that tests and fuzzers reach them);
//     - its printing (thermal_print.cpp).
//  2. Add &thermalSection to sectionList in sections/sections.h, where its
//     text is to come in the report.
// The build finds the folder's .cpp files by itself (CMakeLists.txt globs
// src/sections/*/*.cpp; re-run cmake after adding the folder).
// The command line takes --thermal, -h lists it, the snapshots read it when
// asked for and the window prints it, all from the list; reset_run_state
// calls its reset. Nothing of it is read when --thermal is not given. Its
// option and text are documented in doc/tolvarin.1 and the README; the
// companion reads it back through its own list (src/companion/sections/).
//
// The rules a section keeps:
//  - read() runs after the snapshot's own phases (whether or not they
//    completed), with the snapshot array and its slot: the slot's storage
//    goes with that array, so that a series, whose two arrays take turns,
//    finds each window's start where the previous window's end was put;
//  - no allocation while measuring: read() and print() use fixed storage;
//  - print() writes its text after power_total and after the sections
//    before it in the list, ending with an empty line; a warning is a line
//    "Warning: ..." and sets countersWarned (the exit status becomes 1);
//    print() returns the number of warnings;
//  - reset() puts every record of the section back to its program-start
//    value, the flag included.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/records.h"

// Everything the sections print a window from.
struct SECTION_WINDOW {
    int startSlot;                // the slot read with the window's first snapshot
    int endSlot;                  // and with its second
    const CPU_INFO_ARRAY& start;  // the snapshot arrays themselves
    const CPU_INFO_ARRAY& end;
    const RESULT_PRINTF* print;  // the report's percentages, by CPU
    std::int64_t startAt;        // the snapshots' times on the window clock, in ns
    std::int64_t endAt;
};

struct SECTION {
    const char* option;    // its long option without the dashes: "idle" is --idle
    const char* helpLine;  // what -h says of it, after the option's column
    bool* wanted;          // set by its option
    void (*reset)();
    void (*read)(const CPU_INFO_ARRAY& snapshot, int slot);
    int (*print)(std::FILE* out, const SECTION_WINDOW& window);
};

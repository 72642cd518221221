#pragma once

#include <array>

#include "sections/sections.h"

// Prints the usage text with the invocation name; nothing without one.
void usage_help(const char* functionName);

// help: -h or --help asked for the usage text, or -V or --version for the
// version line ("tolvarin 1.0.0"), which is printed; the run ends there,
// successfully.
enum class COMMAND_LINE { run, stop, help };

// What the command line asks for beyond the window.
struct RUN_OPTIONS {
    const char* output;  // -o FILE, --output=FILE: everything printed goes there; nullptr: standard output
    char** command;      // -e, --exec: the command and its arguments, ending in argv's null; nullptr: none
    bool series;         // -n COUNT with -t: back-to-back windows
    int windows;         // their number; 0: until interrupted
    // --NAME of each section (sections/sections.h), by its place in the
    // list: the section over each window, after the report.
    std::array<bool, sectionList.size()> sections;
};

// Set by parse_command_line.
extern RUN_OPTIONS runOptions;

// Reads "-t <seconds>" into testTime (0 or a text without digits means 60)
// and the other options into runOptions. Everything after -e COMMAND (or
// --exec COMMAND, --exec=COMMAND) is the command's; options before it are
// read as usual, in any order. Returns stop, having printed what the operator
// needs, when the run must end at the command line: an unknown option, or -t,
// -o or -e without a value (usage only), neither -t nor -e ("lost -t
// parameter"), a window that is negative or does not fit an int ("invalid -t
// parameter"), -t or -n with -e ("-t cannot be used with -e", "-n cannot be
// used with -e"), or a count that is not all digits or does not fit an int
// ("invalid -n parameter"). -n without -t is a line without -t. Options are
// taken in order, so the first of -h, -V and an unknown option decides.
COMMAND_LINE parse_command_line(int argc, char** argv);

// The window text converted like atoi (leading white space, a sign, digits
// up to the first non-digit), but reporting overflow. False when the value is
// negative or does not fit an int; otherwise seconds holds it.
bool convert_window(const char* text, int& seconds);

// The text of -n: decimal digits only, at most INT_MAX. False otherwise;
// otherwise count holds it.
bool convert_count(const char* text, int& count);

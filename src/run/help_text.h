// What -h and --help print after the three usage lines: a line for each
// option and mode, the sections' from their list. tolvarin-report reads it
// back from saved outputs, so the text is put together here once, when both
// programs are compiled.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "sections/sections.h"

namespace help_text {

inline constexpr std::string_view head =
    "Options (in any order; everything after -e COMMAND is the command's):\n"
    "  -t SECONDS              one window of SECONDS (0, or no digits: 60)\n"
    "  -n COUNT                with -t: COUNT windows back to back (0: until interrupted)\n"
    "  -e, --exec COMMAND [ARG]...  the window is COMMAND's lifetime, not with -t or -n\n"
    "  -o, --output=FILE       write the report to FILE, put in place whole at the end\n";
inline constexpr std::string_view tail =
    "  -V, --version           print the version and exit\n"
    "  -h, --help              print this help and exit\n"
    "See tolvarin(1) for the report, the warnings and the exit statuses.\n";

// A section's line: "      --NAME", spaces up to the column where the
// other options' texts begin (at least one), its help line.
inline constexpr std::string_view sectionIndent = "      --";
inline constexpr std::size_t textColumn = 26;

constexpr std::size_t section_padding(const SECTION& section) {
    const std::size_t used = sectionIndent.size() + std::string_view(section.option).size();
    return used < textColumn ? textColumn - used : 1;
}

constexpr std::size_t section_line_size(const SECTION& section) {
    return sectionIndent.size() + std::string_view(section.option).size() + section_padding(section) +
           std::string_view(section.helpLine).size() + 1;
}

constexpr std::size_t text_size() {
    std::size_t size = head.size() + tail.size();
    for (const SECTION* section : sectionList) {
        size += section_line_size(*section);
    }
    return size;
}

using TEXT = std::array<char, text_size()>;

constexpr void put(TEXT& text, std::size_t& at, std::string_view piece) {
    for (const char c : piece) {
        text[at++] = c;
    }
}

constexpr TEXT text() {
    TEXT text{};
    std::size_t at = 0;
    put(text, at, head);
    for (const SECTION* section : sectionList) {
        put(text, at, sectionIndent);
        put(text, at, section->option);
        for (std::size_t k = section_padding(*section); k > 0; --k) {
            put(text, at, " ");
        }
        put(text, at, section->helpLine);
        put(text, at, "\n");
    }
    put(text, at, tail);
    return text;
}

inline constexpr TEXT helpChars = text();

}  // namespace help_text

inline constexpr std::string_view helpOptions{help_text::helpChars.data(), help_text::helpChars.size()};

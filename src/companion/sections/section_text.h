// What the sections' readers share: the section's text line by line, with
// failures that name their line, and the fields the tool prints in every
// section (tab-separated fields, counts as "%d" prints them, "S.mmm"
// windows, figures with a unit or "-").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/reading/reading.h"

namespace tolvarin_report {

// The window's length as the sections print it, "window S.mmms": the
// text "S.mmm" and its value.
struct WINDOW_LENGTH {
    std::string text;
    double seconds = 0;
};

// Thrown by SECTION_LINES on the first line that cannot be the tool's; the
// list's reader catches it.
struct SECTION_FAILED {
    PARSE_ERROR error;
};

// A short quotation of a line for messages: tabs as \t, other control bytes
// as ?, at most 40 bytes; "an empty line" for an empty one.
std::string shown(std::string_view line);

// The sections' text line by line; each failure names its line.
class SECTION_LINES {
public:
    SECTION_LINES(std::string_view text, std::size_t line) : text_(text), line_(line) {}

    bool at_end() const { return pos_ == text_.size(); }
    std::size_t line() const { return line_; }
    std::size_t used() const { return pos_; }

    // The current line without its line end; a last line without one is
    // not the tool's.
    std::string_view peek() const {
        const std::size_t end = text_.find('\n', pos_);
        return end == std::string_view::npos ? text_.substr(pos_) : text_.substr(pos_, end - pos_);
    }

    // The current line, moving past it; `what` names it in the failure.
    std::string_view take(const std::string& what);

    [[noreturn]] void fail(const std::string& message) const { throw SECTION_FAILED{{line_, message}}; }
    [[noreturn]] void fail_line(std::size_t line, const std::string& message) const {
        throw SECTION_FAILED{{line, message}};
    }
    // "expected WHAT, found" the current line.
    [[noreturn]] void fail_here(const std::string& what) const;
    [[noreturn]] void fail_at(std::size_t line, const std::string& what, std::string_view found) const {
        throw SECTION_FAILED{{line, "expected " + what + ", found " + shown(found)}};
    }
    // Takes an empty line, or fails naming `what`.
    void expect_empty(const std::string& what);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_;
};

std::vector<std::string_view> fields_of(std::string_view line);
// A number as "%d" or PRId64 prints it, from 0: no sign, no leading zero.
std::optional<std::int64_t> count_of(std::string_view text);
// "S.mmm": seconds and three digits of milliseconds.
std::optional<WINDOW_LENGTH> window_of(std::string_view text);
// A "-" field or a figure with its unit after it ("12.50%", "3.00/s").
bool optional_figure(std::string_view field, std::string_view unit, std::optional<FIGURE>& figure);
// "cpuN" or "policyN" as a field: N, at most 2^31 - 1.
std::optional<std::int64_t> numbered(std::string_view field, std::string_view prefix);
// "A B C kHz": the steps of a table; "N kHz": one frequency.
std::optional<std::vector<std::int64_t>> steps_of(std::string_view text);
std::optional<std::int64_t> khz_of(std::string_view text);

// "\t" and the figure with its unit, or "\t-".
void append_optional(std::string& out, const std::optional<FIGURE>& figure, std::string_view unit);

// A warning printed as "<prefix>ARGUMENT<suffix>".
struct WARNING_SHAPE {
    MESSAGE_KIND kind;
    std::string_view prefix;
    std::string_view suffix;
};

// The line as a warning of that shape, its argument what stands between
// prefix and suffix; the message belongs to `section` and to the analysis.
std::optional<MESSAGE> warning_of(std::string_view line, const WARNING_SHAPE& shape, std::size_t lineNumber,
                                  const SECTION_KIND& section);
std::string warning_text(const MESSAGE& message, const WARNING_SHAPE& shape);

}  // namespace tolvarin_report

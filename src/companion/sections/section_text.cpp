#include "companion/sections/section_text.h"

#include <charconv>

#include "parsers/char_class.h"

namespace tolvarin_report {

std::string shown(std::string_view line) {
    if (line.empty()) {
        return "an empty line";
    }
    constexpr std::size_t shownMax = 40;
    std::string text;
    for (const char c : line.substr(0, shownMax)) {
        if (c == '\t') {
            text += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            text += '?';
        } else {
            text += c;
        }
    }
    return "\"" + text + (line.size() > shownMax ? "...\"" : "\"");
}

std::string_view SECTION_LINES::take(const std::string& what) {
    if (at_end()) {
        fail("the output ends early (truncated): " + what);
    }
    const std::string_view current = peek();
    if (pos_ + current.size() == text_.size()) {
        fail("expected " + what + ", found " + shown(current) +
             " on the last line, which has no line end (truncated?)");
    }
    pos_ += current.size() + 1;
    ++line_;
    return current;
}

void SECTION_LINES::fail_here(const std::string& what) const {
    if (at_end()) {
        fail("the output ends early (truncated): " + what);
    }
    fail_at(line_, what, peek());
}

void SECTION_LINES::expect_empty(const std::string& what) {
    const std::size_t at = line_;
    const std::string_view text = take(what);
    if (!text.empty()) {
        fail_at(at, what, text);
    }
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
        if (tab == std::string_view::npos) {
            return fields;
        }
        at = tab + 1;
    }
}

std::optional<std::int64_t> count_of(std::string_view text) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<WINDOW_LENGTH> window_of(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || text.size() != point + 4) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> seconds = count_of(text.substr(0, point));
    int millis = 0;
    for (const char c : text.substr(point + 1)) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        millis = millis * 10 + (c - '0');
    }
    if (!seconds) {
        return std::nullopt;
    }
    return WINDOW_LENGTH{std::string(text), static_cast<double>(*seconds) + millis / 1000.0};
}

bool optional_figure(std::string_view field, std::string_view unit, std::optional<FIGURE>& figure) {
    if (field == "-") {
        figure.reset();
        return true;
    }
    if (field.size() <= unit.size() || field.substr(field.size() - unit.size()) != unit) {
        return false;
    }
    figure = figure_of(field.substr(0, field.size() - unit.size()));
    return figure.has_value();
}

std::optional<std::int64_t> numbered(std::string_view field, std::string_view prefix) {
    if (field.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> n = count_of(field.substr(prefix.size()));
    if (!n || *n > 0x7fffffff) {
        return std::nullopt;
    }
    return n;
}

std::optional<std::vector<std::int64_t>> steps_of(std::string_view text) {
    constexpr std::string_view unit = " kHz";
    if (text.size() <= unit.size() || text.substr(text.size() - unit.size()) != unit) {
        return std::nullopt;
    }
    text.remove_suffix(unit.size());
    std::vector<std::int64_t> steps;
    for (std::size_t at = 0;;) {
        const std::size_t space = text.find(' ', at);
        const std::optional<std::int64_t> step =
            count_of(text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at));
        if (!step) {
            return std::nullopt;
        }
        steps.push_back(*step);
        if (space == std::string_view::npos) {
            return steps;
        }
        at = space + 1;
    }
}

std::optional<std::int64_t> khz_of(std::string_view text) {
    constexpr std::string_view unit = " kHz";
    if (text.size() <= unit.size() || text.substr(text.size() - unit.size()) != unit) {
        return std::nullopt;
    }
    return count_of(text.substr(0, text.size() - unit.size()));
}

void append_optional(std::string& out, const std::optional<FIGURE>& figure, std::string_view unit) {
    out += '\t';
    if (figure) {
        out += figure->text;
        out += unit;
    } else {
        out += '-';
    }
}

std::optional<MESSAGE> warning_of(std::string_view line, const WARNING_SHAPE& shape, std::size_t lineNumber,
                                  const SECTION_KIND& section) {
    if (line.size() <= shape.prefix.size() + shape.suffix.size() ||
        line.substr(0, shape.prefix.size()) != shape.prefix ||
        line.substr(line.size() - shape.suffix.size()) != shape.suffix) {
        return std::nullopt;
    }
    MESSAGE message;
    message.kind = shape.kind;
    message.stage = STAGE::analysis;
    message.argument =
        std::string(line.substr(shape.prefix.size(), line.size() - shape.prefix.size() - shape.suffix.size()));
    message.line = lineNumber;
    message.section = &section;
    return message;
}

std::string warning_text(const MESSAGE& message, const WARNING_SHAPE& shape) {
    return std::string(shape.prefix) + message.argument + std::string(shape.suffix);
}

}  // namespace tolvarin_report

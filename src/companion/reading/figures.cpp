// The figures of the report as the tool prints them through "%0.2f":
// read here once for the report, its sections and the messages alike.
#include <charconv>
#include <cmath>
#include <limits>

#include "companion/reading/reading.h"
#include "parsers/char_class.h"

namespace tolvarin_report {

bool FIGURE::finite() const { return std::isfinite(value); }

std::optional<FIGURE> figure_at(std::string_view text) {
    std::size_t n = !text.empty() && text[0] == '-' ? 1 : 0;
    const bool negative = n == 1;
    FIGURE figure;
    if (text.substr(n, 3) == "nan") {
        n += 3;
        figure.value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    } else if (text.substr(n, 3) == "inf") {
        n += 3;
        figure.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else {
        const std::size_t digitsAt = n;
        while (n < text.size() && is_digit(text[n])) {
            ++n;
        }
        const std::size_t digits = n - digitsAt;
        if (digits == 0 || (digits > 1 && text[digitsAt] == '0') || n + 3 > text.size() || text[n] != '.' ||
            !is_digit(text[n + 1]) || !is_digit(text[n + 2])) {
            return std::nullopt;
        }
        n += 3;
        // Beyond the double range a "%0.2f" text cannot be; from_chars
        // then reports it and the text is not the tool's.
        const auto [end, error] = std::from_chars(text.data(), text.data() + n, figure.value);
        if (error != std::errc{} || end != text.data() + n) {
            return std::nullopt;
        }
    }
    figure.text = std::string(text.substr(0, n));
    return figure;
}

std::optional<FIGURE> figure_of(std::string_view text) {
    std::optional<FIGURE> figure = figure_at(text);
    return figure && figure->text.size() == text.size() ? figure : std::nullopt;
}

}  // namespace tolvarin_report

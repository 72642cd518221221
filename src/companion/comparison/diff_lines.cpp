// The changes --diff prints, NEW minus OLD, worked out on the printed
// figures; their cells with stars; the words for which run has a thing.
#include "companion/comparison/diff_lines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "companion/outputs/outputs.h"
#include "parsers/char_class.h"

namespace tolvarin_report {

namespace {

// One star from a shift of 1 point, two from 5, three from 10.
const char* stars(double change) {
    const double size = std::fabs(change);
    if (!(size >= 1)) {  // also NaN
        return "";
    }
    return size >= 10 ? "***" : size >= 5 ? "**" : "*";
}

// A figure's printed text as a sign and its size in hundredths, decimal
// digits without leading zeros: "-1234.50" is negative 123450.
struct HUNDREDTHS {
    bool negative = false;
    std::string digits;
};

// Empty for a text that is not as "%0.2f" prints a finite number.
std::optional<HUNDREDTHS> hundredths(const std::string& text) {
    HUNDREDTHS number;
    number.negative = text.rfind('-', 0) == 0;
    const std::size_t from = number.negative ? 1 : 0;
    if (text.size() < from + 4 || text[text.size() - 3] != '.') {
        return std::nullopt;
    }
    number.digits = text.substr(from, text.size() - 3 - from) + text.substr(text.size() - 2);
    if (!std::all_of(number.digits.begin(), number.digits.end(), is_digit)) {
        return std::nullopt;
    }
    number.digits.erase(0, std::min(number.digits.find_first_not_of('0'), number.digits.size() - 1));
    return number;
}

// Whether the digits A stand for less than the digits B.
bool less_digits(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// A + B, or A - B for an A not less than B, digit by digit from the right.
std::string add_digits(const std::string& a, const std::string& b, bool subtract) {
    std::string out;
    int carry = 0;
    for (std::size_t i = 0; i < a.size() || carry != 0; ++i) {
        const int x = i < a.size() ? a[a.size() - 1 - i] - '0' : 0;
        const int y = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
        int digit = subtract ? x - y - carry : x + y + carry;
        carry = subtract ? (digit < 0 ? 1 : 0) : digit / 10;
        digit = subtract ? (digit + 10) % 10 : digit % 10;
        out += static_cast<char>('0' + digit);
    }
    while (out.size() > 1 && out.back() == '0') {
        out.pop_back();
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// NEW - OLD worked out on the printed digits, exact however long, as "%+.2f"
// prints a change. Empty when a text is not the tool's.
std::string exact_change(const FIGURE& before, const FIGURE& after) {
    const std::optional<HUNDREDTHS> a = hundredths(after.text);
    const std::optional<HUNDREDTHS> b = hundredths(before.text);
    if (!a || !b) {
        return {};
    }
    // NEW + (-OLD): of one sign, their sizes add; of opposite signs, the
    // smaller size comes off the larger, whose sign the change takes.
    std::string digits;
    bool negative = a->negative;
    if (a->negative != b->negative) {
        digits = a->digits.size() >= b->digits.size() ? add_digits(a->digits, b->digits, false)
                                                      : add_digits(b->digits, a->digits, false);
    } else if (less_digits(a->digits, b->digits)) {
        digits = add_digits(b->digits, a->digits, true);
        negative = !b->negative;
    } else {
        digits = add_digits(a->digits, b->digits, true);
    }
    digits.insert(0, std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0'));
    return std::string(negative && digits != "000" ? "-" : "+") + digits.substr(0, digits.size() - 2) + "." +
           digits.substr(digits.size() - 2);
}

}  // namespace

// NEW - OLD of two printed figures, to the two decimals they were printed
// with, so a printed -1.00 is a shift of 1 point and gets its star. Up to
// 2^53 hundredths the double difference rounded to hundredths is that
// change. From there on, doubles are more than a hundredth apart and lose
// digits the printed figures have, and scaling by 100 to round, or the
// difference itself, can pass the double range; the text is then worked out
// on the printed digits, so that two finite figures always give the exact,
// finite change. Its value, for the stars and the ranking, stays the double
// difference, an infinity past the double range, which ranks first.
CHANGE change_of(const FIGURE& before, const FIGURE& after) {
    const double difference = after.value - before.value;
    constexpr double roundedBelow = 0x1p53 / 100;
    CHANGE change{std::fabs(difference) < roundedBelow ? std::round(difference * 100) / 100 : difference, {}};
    if (std::isnan(change.value)) {
        change.text = "nan";
        return change;
    }
    if (!(std::fabs(difference) < roundedBelow) && before.finite() && after.finite()) {
        change.text = exact_change(before, after);
    }
    if (change.text.empty()) {
        appendf(change.text, "%+.2f", change.value);
    }
    return change;
}

// A change cell: `width` characters of number, right-aligned, and 3 of
// stars.
std::string change_cell(const CHANGE& change, std::size_t width) {
    std::string cell;
    appendf(cell, "%*s%-3s", static_cast<int>(width), change.text.c_str(), stars(change.value));
    return cell;
}

// The width a column needs: at least `least`, else its longest text.
std::size_t widest(std::size_t least, const std::string& text) { return std::max(least, text.size()); }

std::string which_runs(bool before, bool after) { return before && after ? "OLD and NEW" : before ? "OLD" : "NEW"; }

}  // namespace tolvarin_report

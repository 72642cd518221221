#include "sections/devfreq/trans_stat.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// One line of the text: its bytes without the line end, and whether a line
// end closed it (a line cut by the page has none).
struct LINE {
    std::string_view text;
    bool closed;
};

struct LINES {
    const char* at;
    const char* end;

    bool next(LINE& line) {
        if (at >= end) {
            return false;
        }
        const char* stop = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (stop == nullptr) {
            line = {std::string_view(at, static_cast<std::size_t>(end - at)), false};
            at = end;
        } else {
            line = {std::string_view(at, static_cast<std::size_t>(stop - at)), true};
            at = stop + 1;
        }
        return true;
    }
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void skip_blanks(std::string_view& text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
}

// An unsigned decimal as the kernel prints it; a value past the 64-bit
// signed range saturates. False when no digit stands there.
bool take_number(std::string_view& text, std::int64_t& value) {
    skip_blanks(text);
    if (text.empty() || !is_digit(text.front())) {
        return false;
    }
    constexpr std::int64_t limit = INT64_MAX;
    value = 0;
    while (!text.empty() && is_digit(text.front())) {
        const int digit = text.front() - '0';
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
        text.remove_prefix(1);
    }
    return true;
}

bool take_char(std::string_view& text, char c) {
    skip_blanks(text);
    if (text.empty() || text.front() != c) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

bool only_blanks(std::string_view text) {
    skip_blanks(text);
    return text.empty();
}

std::string_view trimmed(std::string_view text) {
    skip_blanks(text);
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// "time(ms)": the word inside the parentheses into unit. False when the
// token is not "time(<word>)" with a printable word that fits.
bool take_time_label(std::string_view token, char (&unit)[devfreqUnitCapacity]) {
    constexpr std::string_view head = "time(";
    if (token.size() < head.size() + 2 || token.substr(0, head.size()) != head || token.back() != ')') {
        return false;
    }
    const std::string_view word = token.substr(head.size(), token.size() - head.size() - 1);
    if (word.size() >= sizeof unit) {
        return false;
    }
    for (const char c : word) {
        if (c <= ' ' || c > '~' || c == '(' || c == ')') {
            return false;
        }
    }
    std::memcpy(unit, word.data(), word.size());
    unit[word.size()] = '\0';
    return true;
}

// One column of the table: "%10lu" or "%10u", right-aligned in ten
// characters with no separator, so a value of ten digits (a DDR clock from
// 1 GHz up, 1017000000 Hz) touches the one before it and only the width
// tells them apart. Spaces, then at least one digit, ten characters in all.
constexpr std::size_t columnWidth = 10;

bool take_column(std::string_view& text, std::int64_t& value) {
    if (text.size() < columnWidth) {
        return false;
    }
    std::string_view column = text.substr(0, columnWidth);
    skip_blanks(column);
    std::string_view digits = column;
    if (!take_number(digits, value) || !digits.empty()) {
        return false;
    }
    text.remove_prefix(columnWidth);
    return true;
}

// Whether a cut column or label could be the start of one: blanks, digits
// or a prefix of "time(".
bool could_be_cut(std::string_view text) {
    skip_blanks(text);
    if (!text.empty() && text.front() == 't') {
        return std::string_view("time(").substr(0, text.size()) == text.substr(0, 5);
    }
    for (const char c : text) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

// The frequency line: "           :" then the frequencies, then the label.
// Returns table (all read), truncated, tooMany or malformed.
TRANS_STAT parse_frequencies(const LINE& line, TRANS_TABLE& table, int& count) {
    std::string_view text = line.text;
    if (!take_char(text, ':')) {
        return line.closed || !only_blanks(text) ? TRANS_STAT::malformed : TRANS_STAT::truncated;
    }
    count = 0;
    for (;;) {
        std::string_view rest = text;
        skip_blanks(rest);
        if (!rest.empty() && rest.front() == 't') {
            break;
        }
        std::int64_t frequency = 0;
        if (!take_column(text, frequency)) {
            // The label is missing: the kernel stopped at the page.
            return !line.closed && text.size() < columnWidth && could_be_cut(text) ? TRANS_STAT::truncated
                                                                                   : TRANS_STAT::malformed;
        }
        if (count < devfreqStepCapacity) {
            table.freq[count] = frequency;
        }
        ++count;
    }
    const std::string_view label = trimmed(text);
    if (!take_time_label(label, table.unit)) {
        return !line.closed && could_be_cut(label) ? TRANS_STAT::truncated : TRANS_STAT::malformed;
    }
    if (!line.closed) {
        return TRANS_STAT::truncated;
    }
    if (count == 0) {
        return TRANS_STAT::malformed;
    }
    if (count > devfreqStepCapacity) {
        return TRANS_STAT::tooMany;
    }
    table.milliseconds = std::string_view(table.unit) == "ms";
    return TRANS_STAT::table;
}

// Row `row` of count: ' ' or '*', "%10lu:", count columns of transitions,
// then the time, which is the line's last field and may be wider than ten.
TRANS_STAT parse_row(const LINE& line, TRANS_TABLE& table, int row, int count) {
    if (!line.closed) {
        return TRANS_STAT::truncated;
    }
    std::string_view text = line.text;
    const char marker = text.empty() ? '\0' : text[0];
    if (marker != '*' && marker != ' ') {
        return TRANS_STAT::malformed;
    }
    if (marker == '*') {
        if (table.current >= 0) {
            return TRANS_STAT::malformed;
        }
        table.current = row;
    }
    text.remove_prefix(1);
    std::int64_t frequency = 0;
    if (!take_number(text, frequency) || frequency != table.freq[row] || text.empty() || text.front() != ':') {
        return TRANS_STAT::malformed;
    }
    text.remove_prefix(1);
    // The transition counts are not kept, and a 64-step table has 4096 of
    // them: each column is only checked to end in a digit, as a
    // right-aligned number does.
    const std::size_t counts = static_cast<std::size_t>(count) * columnWidth;
    if (text.size() < counts) {
        return TRANS_STAT::malformed;
    }
    for (std::size_t last = columnWidth - 1; last < counts; last += columnWidth) {
        if (!is_digit(text[last])) {
            return TRANS_STAT::malformed;
        }
    }
    text.remove_prefix(counts);
    std::int64_t value = 0;
    if (!take_number(text, value) || !only_blanks(text)) {
        return TRANS_STAT::malformed;
    }
    table.time[row] = value;
    return TRANS_STAT::table;
}

}  // namespace

TRANS_STAT classify_trans_stat_read(bool opened, int readError) {
    if (opened && readError == EFBIG) {
        return TRANS_STAT::tooLarge;
    }
    if (!opened || readError != 0) {
        return TRANS_STAT::unreadable;
    }
    return TRANS_STAT::unread;
}

TRANS_STAT parse_trans_stat(const char* text, std::size_t size, TRANS_TABLE& table) {
    table.freqNum = 0;
    table.current = -1;
    table.totalTrans = 0;
    table.milliseconds = false;
    table.unit[0] = '\0';
    if (size == 0) {
        return TRANS_STAT::empty;
    }
    LINES lines{text, text + size};
    LINE line{};
    lines.next(line);
    const std::string_view first = trimmed(line.text);
    if (first == "Not Supported.") {
        return TRANS_STAT::notSupported;
    }
    if (first != "From  :   To") {
        // A first line cut by the page cannot happen: the header is far
        // shorter than one.
        return TRANS_STAT::malformed;
    }
    if (!line.closed || !lines.next(line)) {
        return TRANS_STAT::truncated;
    }
    int count = 0;
    const TRANS_STAT header = parse_frequencies(line, table, count);
    if (header != TRANS_STAT::table) {
        return header;
    }
    for (int row = 0; row < count; ++row) {
        if (!lines.next(line)) {
            return TRANS_STAT::truncated;
        }
        const TRANS_STAT result = parse_row(line, table, row, count);
        if (result != TRANS_STAT::table) {
            return result;
        }
    }
    if (!lines.next(line)) {
        return TRANS_STAT::truncated;
    }
    std::string_view total = line.text;
    constexpr std::string_view totalHead = "Total transition";
    skip_blanks(total);
    if (total.substr(0, totalHead.size()) != totalHead) {
        return TRANS_STAT::malformed;
    }
    total.remove_prefix(totalHead.size());
    std::int64_t transitions = 0;
    if (!take_char(total, ':') || !take_number(total, transitions) || !only_blanks(total)) {
        // "Total transition : 12" cut by the page ends without its line end.
        return line.closed ? TRANS_STAT::malformed : TRANS_STAT::truncated;
    }
    if (!line.closed && lines.at >= lines.end) {
        // The number may itself be cut: without the line end it cannot be
        // trusted.
        return TRANS_STAT::truncated;
    }
    while (lines.next(line)) {
        if (!only_blanks(line.text)) {
            return TRANS_STAT::malformed;
        }
    }
    table.totalTrans = transitions;
    table.freqNum = count;
    return TRANS_STAT::table;
}

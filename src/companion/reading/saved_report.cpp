// The saved output read back: the messages of each run, its report and
// the sections after it (through the list of sections/), every failure
// naming its line.
#include "companion/reading/reading.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

#include "companion/reading/tool_texts.h"
#include "parsers/char_class.h"
#include "platform/chip_table.h"
#include "run/help_text.h"

namespace tolvarin_report {

using namespace tool_texts;

namespace {

// Whether `text` starts with a whole line of the unpriced steps of a
// cluster: "tolvarin: policyN: step(s) ... kHz ha(s|ve) no power
// coefficient; ... % of the cluster's busy time, priced as 0".
bool is_unpriced_line(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, unpricedMessage.prefix.size()) != unpricedMessage.prefix) {
        return false;
    }
    const std::string_view line = text.substr(unpricedMessage.prefix.size(), end - unpricedMessage.prefix.size());
    constexpr std::string_view tail = "% of the cluster's busy time, priced as 0";
    std::size_t digits = 0;
    while (digits < line.size() && is_digit(line[digits])) {
        ++digits;
    }
    const std::string_view rest = line.substr(digits);
    if (digits == 0 || (rest.substr(0, 7) != ": step " && rest.substr(0, 8) != ": steps ")) {
        return false;
    }
    return line.ends_with(tail) && line.find(" no power coefficient; ") != std::string_view::npos;
}

// The place of a window warning or note in the order the tool prints them:
// all CPUs that went offline, that came online, that were offline for part of
// the window, whose ticks went back, then the policies whose residency went
// back, each group in ascending number; the warning that no CPU was online at
// both ends; then the notes of inactive policies.
int window_warning_rank(MESSAGE_KIND kind) {
    switch (kind) {
    case MESSAGE_KIND::cpuOffline:
        return 0;
    case MESSAGE_KIND::cpuCameOnline:
        return 1;
    case MESSAGE_KIND::cpuOfflinePart:
        return 2;
    case MESSAGE_KIND::ticksBack:
        return 3;
    case MESSAGE_KIND::residencyBack:
        return 4;
    case MESSAGE_KIND::noCpuOnline:
        return 5;
    default:
        return 6;
    }
}

bool is_policy_note(MESSAGE_KIND kind) {
    return kind == MESSAGE_KIND::policyInactiveStart || kind == MESSAGE_KIND::policyInactiveEnd ||
           kind == MESSAGE_KIND::policyInactiveBoth;
}

bool is_window_warning(MESSAGE_KIND kind) {
    return kind == MESSAGE_KIND::cpuOffline || kind == MESSAGE_KIND::cpuCameOnline ||
           kind == MESSAGE_KIND::cpuOfflinePart || kind == MESSAGE_KIND::ticksBack ||
           kind == MESSAGE_KIND::residencyBack || kind == MESSAGE_KIND::noCpuOnline || is_policy_note(kind);
}

// The CPU or policy a window warning names; the warning that names none
// stands after every numbered one of its rank.
std::int64_t window_warning_number(const MESSAGE& message) {
    return message.argument.empty() ? 0 : std::stoll(message.argument);
}

// "12.345" at the start of `text`: seconds, a point and three digits of
// milliseconds; its length, or 0.
std::size_t length_text(std::string_view text) {
    std::size_t digits = 0;
    // With twenty digits the count stops, so a longer run of digits has a digit where the point
    // must be and is refused below.
    while (digits < text.size() && digits < 20 && is_digit(text[digits])) {
        ++digits;
    }
    // The size is tested before the point is read, which keeps text[digits] and the three places
    // after it inside the text.
    if (digits == 0 || text.size() < digits + 4 || text[digits] != '.') {
        return 0;
    }
    for (std::size_t i = digits + 1; i < digits + 4; ++i) {
        if (!is_digit(text[i])) {
            return 0;
        }
    }
    // For "12.345s" this is 2 + 4 = 6; the "s" is left for the caller to check.
    return digits + 4;
}

// These four can stand before or after the "testing" line, so RUN_ORDER decides their stage from
// the place and not from the table.
bool is_snapshot_message(MESSAGE_KIND kind) {
    return kind == MESSAGE_KIND::noTimeInState || kind == MESSAGE_KIND::cpuInfoMissing ||
           kind == MESSAGE_KIND::noIdleInfo || kind == MESSAGE_KIND::idleInfoMissing;
}

// Walks the input and knows the line it is on; every failure names it.
class CURSOR {
public:
    // Holds only a view and two counters, so the text must outlive the cursor and a copy is cheap.
    // Callers use a copy as a probe: they try a longer match on it and assign it back only when
    // the whole match holds.
    explicit CURSOR(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    std::size_t line() const { return line_; }
    std::string_view rest() const { return text_.substr(pos_); }

    // All or nothing: on a mismatch the cursor has not moved, so the caller can try another
    // literal at the same place.
    bool take(std::string_view literal) {
        if (rest().substr(0, literal.size()) != literal) {
            return false;
        }
        advance(literal.size());
        return true;
    }

    bool peek(std::string_view literal) const { return rest().substr(0, literal.size()) == literal; }

    // The count must not exceed what is left of the text, as nothing here checks it. Each
    // character passed is looked at so that line_ stays right when a match spans several lines.
    void advance(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (text_[pos_ + i] == '\n') {
                ++line_;
            }
        }
        pos_ += count;
    }

    // An integer as "%d" prints it: an optional minus and digits without
    // leading zeros ("0" alone, never "-0").
    std::optional<std::int64_t> take_int(bool allowNegative) {
        // The view is taken once and read by index; the cursor moves only after every check has
        // passed, so a refused number leaves it where it was.
        const std::string_view r = rest();
        std::size_t n = 0;
        if (allowNegative && n < r.size() && r[n] == '-') {
            ++n;
        }
        // Is 1 after a minus and 0 otherwise, which lets the check below tell "-0" from "0".
        const std::size_t digitsAt = n;
        while (n < r.size() && is_digit(r[n])) {
            ++n;
        }
        const std::size_t digits = n - digitsAt;
        // Refuses no digits, "007" and "-0". The limit of ten digits also guarantees that the
        // value fits std::int64_t, so the result of from_chars needs no check.
        if (digits == 0 || digits > 10 || (digits > 1 && r[digitsAt] == '0') ||
            (digitsAt == 1 && digits == 1 && r[digitsAt] == '0')) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        std::from_chars(r.data(), r.data() + n, value);
        // Ten digits can still be too large for an int: 2147483648 passes the length check and is
        // refused here.
        if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
            return std::nullopt;
        }
        advance(n);
        return value;
    }

    // A number as "%0.2f" prints it: digits, a point and two decimals, or
    // glibc's "nan" and "inf", each with an optional minus.
    std::optional<FIGURE> take_figure() {
        std::optional<FIGURE> figure = figure_at(rest());
        if (figure) {
            advance(figure->text.size());
        }
        return figure;
    }

    // The current line, shortened, for error messages.
    std::string line_excerpt() const {
        // Describes the line from the cursor on, not from its beginning, so after a partial match
        // the excerpt starts at the part that was refused.
        const std::string_view r = rest();
        if (r.empty()) {
            return "end of input";
        }
        // At a last line without a line end find gives npos, and substr then takes everything that
        // is left.
        std::string_view current = r.substr(0, r.find('\n'));
        std::string shown;
        constexpr std::size_t shownMax = 40;
        for (const char c : current.substr(0, shownMax)) {
            if (c == '\t') {
                // A tab is spelled out because tabs separate the report's columns and would be
                // invisible in an error message.
                shown += "\\t";
            } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                // Keeps control characters out of the message. The cast matters where char is
                // signed: without it, bytes from 0x80 on would compare as negative and also turn
                // into "?".
                shown += '?';
            } else {
                shown += c;
            }
        }
        // Differs from the end of input above: here a line end follows at once, so there is a line
        // but nothing in it.
        if (current.empty()) {
            return "an empty line";
        }
        return "\"" + shown + (current.size() > shownMax ? "...\"" : "\"");
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    // One more than the number of line ends before pos_; advance keeps the two in step, so pos_
    // must not be changed elsewhere.
    std::size_t line_ = 1;
};

// Carries an error out of the nested parse functions. It is caught in parse_runs and
// starts_tool_output and so does not leave this code as an exception.
struct FAILURE {
    PARSE_ERROR error;
};

// Takes both the line number and the excerpt from the cursor, so call it while the cursor still
// stands at the refused text. Where the line has already been consumed, the callers throw a
// FAILURE with a line number saved earlier.
[[noreturn]] void fail(const CURSOR& cursor, const std::string& what) {
    if (cursor.at_end()) {
        throw FAILURE{{cursor.line(), "the output ends early (truncated): " + what}};
    }
    // The tool ends everything it prints with a line end.
    const bool lastLineCut = cursor.rest().find('\n') == std::string_view::npos;
    throw FAILURE{{cursor.line(), what + ", found " + cursor.line_excerpt() +
                                      (lastLineCut ? " on the last line, which has no line end (truncated?)" : "")}};
}

// For text that must come next, where no alternative is left; where several things may follow, the
// callers use take or peek.
void expect(CURSOR& cursor, std::string_view literal, const std::string& what) {
    if (!cursor.take(literal)) {
        fail(cursor, "expected " + what);
    }
}

FIGURE expect_figure(CURSOR& cursor, const std::string& what) {
    std::optional<FIGURE> figure = cursor.take_figure();
    if (!figure) {
        fail(cursor, "expected " + what + " (a number as \"%0.2f\" prints it)");
    }
    return *figure;
}

// The version of a whole line "tolvarin 1.0.0": a digit, then digits,
// letters and ".+-~_" up to the line end. Anything else starting with
// "tolvarin " (a header, a command typed at a prompt) is not the tool's.
std::optional<std::string_view> version_line(std::string_view text) {
    // Looks without consuming; the caller moves the cursor by the prefix, the version and the line
    // end.
    if (text.substr(0, versionPrefix.size()) != versionPrefix) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(versionPrefix.size());
    const std::size_t end = rest.find('\n');
    // The npos test comes first and also covers an empty rest, so rest[0] is read only when there
    // is a character. In "tolvarin -t 60" the character after the prefix is "-", which ends the
    // match here.
    if (end == std::string_view::npos || end == 0 || !is_digit(rest[0])) {
        return std::nullopt;
    }
    const std::string_view version = rest.substr(0, end);
    const auto versionChar = [](char c) {
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               std::string_view(".+-~_").find(c) != std::string_view::npos;
    };
    if (!std::all_of(version.begin(), version.end(), versionChar)) {
        return std::nullopt;
    }
    return version;
}

// One message at the cursor, or nothing when none of the tool's messages
// starts here.
std::optional<MESSAGE> take_message(CURSOR& cursor) {
    MESSAGE message;
    message.line = cursor.line();
    for (const CHIP_ROW& chip : chipTable) {
        if (cursor.take(std::string(chip.banner) + "\n")) {
            message.kind = MESSAGE_KIND::chip;
            message.stage = STAGE::identification;
            message.argument = chip.name;
            return message;
        }
    }
    for (const FIXED_MESSAGE& fixed : fixedMessages) {
        if (cursor.peek(fixed.text)) {
            const bool lineEnd = message_has_line_end(fixed.kind);
            if (lineEnd && !cursor.peek(std::string(fixed.text) + "\n")) {
                continue;
            }
            cursor.advance(fixed.text.size() + (lineEnd ? 1 : 0));
            message.kind = fixed.kind;
            message.stage = fixed.stage;
            return message;
        }
    }
    for (const NUMBERED_MESSAGE& numbered : windowWarnings) {
        if (!cursor.peek(numbered.prefix)) {
            continue;
        }
        CURSOR probe = cursor;
        probe.advance(numbered.prefix.size());
        const std::optional<std::int64_t> number = probe.take_int(false);
        if (!number || !probe.take(std::string(numbered.suffix) + "\n")) {
            continue;
        }
        cursor = probe;
        message.kind = numbered.kind;
        message.stage = STAGE::endSnapshot;
        message.argument = std::to_string(*number);
        return message;
    }
    for (const STDERR_MESSAGE& line : stderrMessages) {
        if (!cursor.peek(line.prefix) ||
            (line.kind == MESSAGE_KIND::unpricedSteps && !is_unpriced_line(cursor.rest()))) {
            continue;
        }
        const std::string_view r = cursor.rest();
        const std::size_t end = r.find('\n');
        if (end == std::string_view::npos) {
            fail(cursor, "expected a line end after \"" + std::string(line.prefix) + "...\"");
        }
        message.kind = line.kind;
        message.stage = line.stage;
        message.argument = std::string(r.substr(line.prefix.size(), end - line.prefix.size()));
        cursor.advance(end + 1);
        return message;
    }
    if (cursor.take(cpuCapPrefix)) {
        const std::optional<std::int64_t> count = cursor.take_int(true);
        if (!count) {
            fail(cursor, "expected the number of CPUs measured");
        }
        expect(cursor, std::string(cpuCapSuffix) + "\n", "\"" + std::string(cpuCapSuffix) + "\" and a line end");
        message.kind = MESSAGE_KIND::cpuCap;
        message.stage = STAGE::discovery;
        message.argument = std::to_string(*count);
        return message;
    }
    if (cursor.take(commandWindowPrefix)) {
        const std::string_view r = cursor.rest();
        const std::size_t end = r.find('\n');
        if (end == std::string_view::npos) {
            fail(cursor, "expected a line end after the command of \"testing command: \"");
        }
        message.kind = MESSAGE_KIND::commandWindow;
        message.stage = STAGE::window;
        message.argument = std::string(r.substr(0, end));
        cursor.advance(end + 1);
        return message;
    }
    for (const auto& [prefix, kind] :
         {std::pair{measuredPrefix, MESSAGE_KIND::measured}, std::pair{cutShortPrefix, MESSAGE_KIND::cutShort}}) {
        if (!cursor.peek(prefix)) {
            continue;
        }
        const std::size_t length = length_text(cursor.rest().substr(prefix.size()));
        if (length == 0) {
            continue;  // not the tool's line
        }
        cursor.advance(prefix.size());
        message.argument = std::string(cursor.rest().substr(0, length));
        cursor.advance(length);
        expect(cursor, "s\n", "\"s\" and a line end after the window's length");
        message.kind = kind;
        message.stage = STAGE::window;
        return message;
    }
    if (cursor.peek(windowPrefix) && cursor.rest().size() > windowPrefix.size() &&
        (is_digit(cursor.rest()[windowPrefix.size()]) || cursor.rest()[windowPrefix.size()] == '-')) {
        cursor.advance(windowPrefix.size());
        const std::optional<std::int64_t> seconds = cursor.take_int(true);
        if (!seconds) {
            fail(cursor, "expected the window in seconds of \"testing %ds\"");
        }
        expect(cursor, "s\n", "\"s\" and a line end after the window");
        message.kind = MESSAGE_KIND::window;
        message.stage = STAGE::window;
        message.argument = std::to_string(*seconds);
        return message;
    }
    if (const std::optional<std::string_view> version = version_line(cursor.rest())) {
        message.kind = MESSAGE_KIND::version;
        message.stage = STAGE::commandLine;
        message.argument = std::string(*version);
        cursor.advance(versionPrefix.size() + version->size() + 1);
        return message;
    }
    if (cursor.take(usageRule)) {
        const std::string_view r = cursor.rest();
        const std::size_t end = r.find('\n');
        if (end == std::string_view::npos || end + 1 < usageNameSuffix.size() ||
            r.substr(end + 1 - usageNameSuffix.size(), usageNameSuffix.size()) != usageNameSuffix) {
            fail(cursor, "expected the usage line \"<name> Usage is :\"");
        }
        message.argument = std::string(r.substr(0, end + 1 - usageNameSuffix.size()));
        cursor.advance(end + 1);
        expect(cursor, std::string(usageExample) + "\n", "the usage line \"tolvarin -t 60\"");
        message.kind = cursor.take(helpOptions) ? MESSAGE_KIND::help : MESSAGE_KIND::usage;
        message.stage = STAGE::commandLine;
        return message;
    }
    return std::nullopt;
}

// Used in the error messages that compare a row with its header.
std::string steps_phrase(std::size_t count) { return std::to_string(count) + (count == 1 ? " step" : " steps"); }

// Reads one row and checks it against the header of its cluster. On return the cursor is on the
// next line, and an online row has as many busyAtStep figures as the cluster has steps.
CPU_ROW parse_cpu_row(CURSOR& cursor, const CLUSTER& cluster, std::int64_t expectedCpu) {
    CPU_ROW row;
    row.line = cursor.line();
    expect(cursor, "cpu", "a CPU row \"cpu" + std::to_string(expectedCpu) + "\"");
    const std::optional<std::int64_t> cpu = cursor.take_int(false);
    if (!cpu) {
        fail(cursor, "expected the CPU number of a CPU row");
    }
    // Rows without gaps let flag_rows turn a CPU number into an index by subtraction, so a wrong
    // number has to be refused here.
    if (*cpu != expectedCpu) {
        throw FAILURE{{row.line, "the CPU row of cpu" + std::to_string(*cpu) + " stands where cpu" +
                                     std::to_string(expectedCpu) +
                                     " belongs: the rows of a report number the CPUs without gaps"}};
    }
    row.cpu = *cpu;
    // An unplugged row has no figures, so busyAtStep stays empty and the count of percentages is
    // not checked.
    if (cursor.take("   unplugged\n")) {
        row.online = false;
        return row;
    }
    row.online = true;
    // Every figure of the row is "\t%0.2f%%"; the last two are the busy and
    // idle percentages, the ones before them one per step of the header.
    std::vector<FIGURE> figures;
    // Reads as many figures as the row has; comparing the count afterwards gives a clearer error
    // than stopping at the first surplus or missing one.
    while (cursor.take("\t")) {
        figures.push_back(expect_figure(cursor, "a percentage of cpu" + std::to_string(*cpu)));
        expect(cursor, "%", "\"%\" after a percentage");
    }
    if (!cursor.take("\n")) {
        fail(cursor, "expected a tab and a percentage or the end of the row of cpu" + std::to_string(*cpu));
    }
    const std::size_t steps = cluster.steps.size();
    // With 3 steps in the header the row needs 5 figures. The row's line end has been consumed by
    // now, so the error uses row.line; the cursor's own line would be one too far.
    if (figures.size() != steps + 2) {
        throw FAILURE{{row.line, "the row of cpu" + std::to_string(*cpu) + " holds " + std::to_string(figures.size()) +
                                     " percentages, but its header (line " + std::to_string(cluster.line) + ") lists " +
                                     steps_phrase(steps) + ", so " + std::to_string(steps + 2) +
                                     " are expected (one per step, then busy and idle)"}};
    }
    // Taken from the back in this order: idle is the last figure and busy the one before it. What
    // remains is one figure per step, in the order of the header.
    row.idle = std::move(figures.back());
    figures.pop_back();
    row.busy = std::move(figures.back());
    figures.pop_back();
    row.busyAtStep = std::move(figures);
    return row;
}

// The label of a report's power lines: "power", and in a saved --text
// output of a model's currents "current" or, as such outputs had it before,
// "power". `label` is empty until the first line decides it; `current` says
// whether "current" may stand.
void take_label(const CURSOR& cursor, bool current, std::string& label, std::string_view suffix) {
    if (label.empty()) {
        label = current && cursor.peek("current" + std::string(suffix)) ? "current" : "power";
    }
}

CLUSTER parse_cluster(CURSOR& cursor, std::int64_t& nextCpu, bool firstCluster, bool current, std::string& label) {
    CLUSTER cluster;
    cluster.line = cursor.line();
    expect(cursor, "cpuN    ", "a cluster header \"cpuN    \"");
    while (!cursor.peek("online\tidle\n")) {
        const std::optional<std::int64_t> khz = cursor.take_int(true);
        if (!khz) {
            fail(cursor, R"(expected a frequency step in kHz or "online\tidle" in the cluster header)");
        }
        expect(cursor, "\t", "a tab after the frequency step");
        cluster.steps.push_back({*khz});
    }
    cursor.advance(std::string_view("online\tidle\n").size());

    while (cursor.peek("cpu")) {
        if (firstCluster && cluster.cpus.empty()) {
            // The first cluster starts at the first cpufreq policy, which
            // need not be CPU 0.
            const std::size_t line = cursor.line();
            CURSOR probe = cursor;
            probe.advance(3);
            const std::optional<std::int64_t> cpu = probe.take_int(false);
            if (!cpu) {
                throw FAILURE{{line, "expected the CPU number of a CPU row, found " + cursor.line_excerpt()}};
            }
            nextCpu = *cpu;
        }
        cluster.cpus.push_back(parse_cpu_row(cursor, cluster, nextCpu));
        ++nextCpu;
    }
    if (cluster.cpus.empty()) {
        fail(cursor,
             "expected the first CPU row of the cluster whose header is on line " + std::to_string(cluster.line));
    }
    const std::size_t freqLine = cursor.line();
    expect(cursor, "Freq", "a CPU row \"cpu" + std::to_string(nextCpu) + R"(" or the "Freq" row)");
    while (cursor.take("\t")) {
        cluster.residency.push_back(expect_figure(cursor, "a residency percentage"));
        expect(cursor, "%", "\"%\" after a residency percentage");
    }
    if (!cursor.take("\n")) {
        fail(cursor, "expected a tab and a percentage or the end of the \"Freq\" row");
    }
    if (cluster.residency.size() != cluster.steps.size()) {
        throw FAILURE{{freqLine, "the \"Freq\" row holds " + std::to_string(cluster.residency.size()) +
                                     " percentages, but its header (line " + std::to_string(cluster.line) + ") lists " +
                                     steps_phrase(cluster.steps.size())}};
    }
    expect(cursor, "sum:\t", "the cluster's \"sum:\" line");
    cluster.sumKhz = expect_figure(cursor, "the cluster's frequency sum");
    expect(cursor, "kHZ\n", "\"kHZ\" and a line end after the cluster's frequency sum");
    take_label(cursor, current, label, ":\t");
    expect(cursor, label + ":\t", "the cluster's \"" + label + ":\" line");
    cluster.power = expect_figure(cursor, "the cluster's power figure");
    expect(cursor, "\n", "a line end after the cluster's power figure");
    expect(cursor, "\n", "an empty line after the cluster's \"" + label + ":\" line");
    return cluster;
}

// The report: one block per cluster, each opened by an empty line, then an
// empty line and the two totals.
REPORT parse_report(CURSOR& cursor, bool current, std::string& label) {
    REPORT report;
    report.line = cursor.line();
    expect(cursor, "\n", "the empty line that opens the report");
    std::int64_t nextCpu = 0;
    while (cursor.peek("cpuN")) {
        report.clusters.push_back(parse_cluster(cursor, nextCpu, report.clusters.empty(), current, label));
        expect(cursor, "\n", "an empty line before the next cluster or the totals");
    }
    expect(cursor, "sum_total:\t",
           report.clusters.empty() ? std::string(R"(a cluster header "cpuN    " or "sum_total:")")
                                   : std::string(R"("cpuN    " or "sum_total:")"));
    report.sumTotalKhz = expect_figure(cursor, "the total frequency sum");
    expect(cursor, "KHZ\n", "\"KHZ\" and a line end after the total frequency sum");
    take_label(cursor, current, label, "_total:\t");
    expect(cursor, label + "_total:\t", "the \"" + label + "_total:\" line");
    report.powerTotal = expect_figure(cursor, "the total power figure");
    expect(cursor, "\n", "a line end after the total power figure");
    expect(cursor, "\n", "the empty line that ends the report");
    std::optional<PARSE_ERROR> error;
    cursor.advance(parse_extra_sections(cursor.rest(), cursor.line(), report, error));
    if (error) {
        throw FAILURE{*error};
    }
    return report;
}

// Marks the CPU rows and clusters that the run's window warnings name. The
// clusters stand in ascending CPU order, so each name is found by a binary
// search; a CPU outside every cluster (before the first policy) has no row.
void flag_rows(SAVED_RUN& run) {
    std::vector<CLUSTER>& clusters = run.report->clusters;
    for (const MESSAGE& m : run.messages) {
        if (!is_window_warning(m.kind) || m.kind == MESSAGE_KIND::noCpuOnline || is_policy_note(m.kind)) {
            continue;
        }
        const std::int64_t number = std::stoll(m.argument);
        auto after = std::upper_bound(clusters.begin(), clusters.end(), number,
                                      [](std::int64_t n, const CLUSTER& c) { return n < c.cpus.front().cpu; });
        if (after == clusters.begin()) {
            continue;
        }
        CLUSTER& cluster = *std::prev(after);
        if (m.kind == MESSAGE_KIND::residencyBack) {
            cluster.residencyWentBack = cluster.residencyWentBack || cluster.cpus.front().cpu == number;
            continue;
        }
        const std::int64_t slot = number - cluster.cpus.front().cpu;
        if (slot >= static_cast<std::int64_t>(cluster.cpus.size())) {
            continue;
        }
        CPU_ROW& row = cluster.cpus[static_cast<std::size_t>(slot)];
        switch (m.kind) {
        case MESSAGE_KIND::cpuOffline:
            row.wentOffline = true;
            break;
        case MESSAGE_KIND::cpuCameOnline:
            row.cameOnline = true;
            break;
        case MESSAGE_KIND::cpuOfflinePart:
            row.offlineForPart = true;
            break;
        default:
            row.ticksWentBack = true;
            break;
        }
    }
}

// What the tool prints at the place of each message, in the order of its
// run: checked as the messages come, each at the same cost.
class RUN_ORDER {
public:
    // One object serves one run: its flags are set and not cleared again, so each call of
    // parse_run makes a new one.
    explicit RUN_ORDER(std::size_t firstLine) : firstLine_(firstLine) {}

    // Throws when `message` cannot stand where it is; sets its stage when
    // the place decides it.
    void check(MESSAGE& message, std::size_t line) {
        const MESSAGE_KIND kind = message.kind;
        if (message_on_stderr(kind)) {
            return;  // standard error interleaves with the rest anywhere
        }
        if (kind == MESSAGE_KIND::window || kind == MESSAGE_KIND::commandWindow) {
            if (windowSeen_) {
                throw FAILURE{{line,
                               "a second \"testing\" line in a run whose report has not come yet (the run "
                               "starting on line " +
                                   std::to_string(firstLine_) + " lost its report)"}};
            }
            windowSeen_ = true;
        } else if (is_snapshot_message(kind)) {
            if (windowSeen_) {
                message.stage = STAGE::endSnapshot;
            }
            if (warningSeen_) {
                throw FAILURE{{line, "a snapshot message after the warnings that follow the second snapshot"}};
            }
            snapshotSeen_ = true;
        } else if (kind == MESSAGE_KIND::noPolicy) {
            if (windowSeen_ || snapshotSeen_ || noPolicySeen_) {
                throw FAILURE{{line, "\"Warning: no cpufreq policy found\" after the first snapshot had started"}};
            }
            noPolicySeen_ = true;
        } else if (is_window_warning(kind)) {
            if (!windowSeen_ || failSeen_) {
                throw FAILURE{{line,
                               "a warning about the window outside its place, after the second snapshot and "
                               "before \"Test fail!\""}};
            }
            const std::pair<int, std::int64_t> order{window_warning_rank(kind), window_warning_number(message)};
            if (warningSeen_ && !(lastWarning_ < order)) {
                throw FAILURE{{line,
                               "the warnings about the window are out of the tool's order (went offline, came "
                               "online, offline for part, ticks, residency, each in ascending number, then no CPU "
                               "online, then the inactive policies)"}};
            }
            lastWarning_ = order;
            warningSeen_ = true;
        } else if (kind == MESSAGE_KIND::measured || kind == MESSAGE_KIND::cutShort) {
            // Printed once the second snapshot is taken, before any warning.
            if (!windowSeen_ || warningSeen_ || failSeen_ || lengthSeen_) {
                throw FAILURE{{line,
                               "the window's length outside its place, after the second snapshot's "
                               "messages and before the warnings"}};
            }
            lengthSeen_ = true;
        } else if (kind == MESSAGE_KIND::testFail) {
            if (failSeen_) {
                throw FAILURE{{line, "a second \"Test fail!\" in one run"}};
            }
            failSeen_ = true;
        }
        // Every message so far is of the same kind as the first, so the
        // first stands for them all and each message costs the same.
        const bool commandLine = message.stage == STAGE::commandLine;
        if (commandLineSeen_ && commandLineRun_ != commandLine) {
            throw FAILURE{{line, commandLine
                                     ? std::string("a command-line message after the run had started")
                                     : std::string("a measuring message in a run that ended at the command line")}};
        }
        commandLineRun_ = commandLine;
        commandLineSeen_ = true;
    }

private:
    // Used only in the error message that tells where the run without a report began.
    std::size_t firstLine_;
    bool windowSeen_ = false;
    bool lengthSeen_ = false;
    bool snapshotSeen_ = false;
    bool noPolicySeen_ = false;
    bool failSeen_ = false;
    bool warningSeen_ = false;
    // Has a meaning only while warningSeen_ is true; the default value is not compared.
    std::pair<int, std::int64_t> lastWarning_{};  // rank and number of the last one
    bool commandLineSeen_ = false;
    bool commandLineRun_ = false;  // whether the first message is a command-line one
};

// The line tolvarin-report --text writes ahead of a run whose power figures
// a model gave (power_model_comment); "current" for a model's currents.
constexpr std::string_view modelNotePrefix = "# power re-estimated from the ";
constexpr std::string_view currentNotePrefix = "# current re-estimated from the ";
// A kind has to match completely and be followed by a space; the text after that space is the
// model's source.
constexpr std::string_view modelKinds[] = {"energy model", "power profile", "csv table"};
// The line that can follow it, the energy over the window
// (energy_comment): passed over, as the report's figures give it again.
constexpr std::string_view energyNotePrefix = "# energy over the ";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The model line at the start of `text`, without its line end, or nothing.
std::optional<std::string_view> note_line(std::string_view text, std::string_view prefix = modelNotePrefix) {
    // A line without its line end is not a model line. With the default prefix the current's
    // prefix is tried too; that second call has a different prefix, so it does not recurse again.
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || !starts_with(text, prefix)) {
        return prefix == modelNotePrefix ? note_line(text, currentNotePrefix) : std::nullopt;
    }
    return text.substr(0, end);
}

struct MODEL_NOTE {
    POWER_ESTIMATE estimate;
    // Kept apart from the estimate because the number of clusters is known only after the report
    // has been read.
    std::vector<std::size_t> steps;  // interpolated steps per cluster, when the line lists them
};

// "# power re-estimated from the KIND MODEL; unit: UNIT", then "; "-led
// parts of which "; steps interpolated per cluster: N N N" is read and the
// others are passed over. The model's path may hold "; unit: " itself, so
// the last one is the unit's.
std::optional<MODEL_NOTE> model_note(std::string_view line) {
    std::string_view rest =
        line.substr(starts_with(line, modelNotePrefix) ? modelNotePrefix.size() : currentNotePrefix.size());
    MODEL_NOTE note;
    for (const std::string_view kind : modelKinds) {
        if (rest.substr(0, kind.size() + 1) == std::string(kind) + " ") {
            note.estimate.kind = std::string(kind);
            rest.remove_prefix(kind.size() + 1);
            break;
        }
    }
    constexpr std::string_view unitPart = "; unit: ";
    const std::size_t unitAt = rest.rfind(unitPart);
    if (note.estimate.kind.empty() || unitAt == std::string_view::npos || unitAt == 0) {
        return std::nullopt;
    }
    note.estimate.source = std::string(rest.substr(0, unitAt));
    rest.remove_prefix(unitAt + unitPart.size());
    const std::size_t unitEnd = rest.find("; ");
    note.estimate.unit = std::string(rest.substr(0, unitEnd));
    if (note.estimate.unit.empty()) {
        return std::nullopt;
    }
    // "; at V V": the voltage that turned the model's currents into power.
    constexpr std::string_view voltagePart = "; at ";
    if (starts_with(rest.substr(note.estimate.unit.size()), voltagePart)) {
        std::string_view volts = rest.substr(note.estimate.unit.size() + voltagePart.size());
        volts = volts.substr(0, volts.find("; "));
        if (volts.size() < 3 || volts.substr(volts.size() - 2) != " V") {
            return std::nullopt;
        }
        note.estimate.voltage = std::string(volts.substr(0, volts.size() - 2));
    }
    // The devfreq devices' part comes last and is kept as it stands.
    for (const std::string_view part : {std::string_view("; devfreq devices priced into the total: "),
                                        std::string_view("; devfreq devices unpriced: ")}) {
        const std::size_t at = rest.find(part);
        if (at != std::string_view::npos) {
            note.estimate.devicesNote = std::string(rest.substr(at));
            rest = rest.substr(0, at);
            break;
        }
    }
    constexpr std::string_view stepsPart = "; steps interpolated per cluster:";
    const std::size_t stepsAt = rest.find(stepsPart);
    if (stepsAt != std::string_view::npos) {
        note.estimate.interpolate = true;
        std::string_view list = rest.substr(stepsAt + stepsPart.size());
        list = list.substr(0, list.find(';'));
        while (list.size() > 1 && list[0] == ' ' && is_digit(list[1])) {
            list.remove_prefix(1);
            std::size_t count = 0;
            const auto [end, error] = std::from_chars(list.data(), list.data() + list.size(), count);
            if (error != std::errc()) {
                return std::nullopt;
            }
            note.steps.push_back(count);
            list.remove_prefix(static_cast<std::size_t>(end - list.data()));
        }
        if (!list.empty()) {
            return std::nullopt;
        }
    }
    return note;
}

// The messages up to the report, or up to the usage text or the version
// line of a run that ended at the command line. A run has one "testing"
// line; the snapshot messages before it are the start snapshot's. A write
// error that the tool reported on standard error at its exit can follow the
// report.
SAVED_RUN parse_run(CURSOR& cursor) {
    SAVED_RUN run;
    std::optional<MODEL_NOTE> model;
    if (const std::optional<std::string_view> note = note_line(cursor.rest())) {
        run.notesLine = cursor.line();
        model = model_note(*note);
        if (!model) {
            fail(cursor, "expected the power model line of tolvarin-report --text \"" + std::string(modelNotePrefix) +
                             "KIND MODEL; unit: UNIT\"");
        }
        cursor.advance(note->size() + 1);
        if (const std::optional<std::string_view> energy = note_line(cursor.rest(), energyNotePrefix)) {
            cursor.advance(energy->size() + 1);
        }
    }
    const std::size_t firstLine = cursor.line();
    RUN_ORDER order(firstLine);
    while (true) {
        if (cursor.peek("\n")) {
            // Under a model of currents the power lines may say "current".
            std::string label;
            run.report = parse_report(cursor, model && is_current_unit_text(model->estimate.unit), label);
            if (model) {
                // The model's domains are not in its line: its kind, path,
                // unit and interpolated steps come back, the domains empty.
                const std::size_t clusters = run.report->clusters.size();
                model->estimate.clusters.assign(clusters, CLUSTER_ESTIMATE{});
                for (std::size_t c = 0; c < clusters && model->steps.size() == clusters; ++c) {
                    model->estimate.clusters[c].interpolatedSteps = model->steps[c];
                }
                run.report->powerEstimate = std::move(model->estimate);
                run.report->powerEstimate->windowSeconds = run.window_length();
                run.report->powerEstimate->lineLabel = label;
            }
            // Standard error after the report: the unpriced steps of its
            // clusters, a write error at the exit.
            while (cursor.peek(writeErrorMessage.prefix) || is_unpriced_line(cursor.rest())) {
                run.trailing.push_back(*take_message(cursor));
            }
            flag_rows(run);
            return run;
        }
        const std::size_t line = cursor.line();
        std::optional<MESSAGE> message = take_message(cursor);
        if (!message) {
            if (cursor.at_end()) {
                throw FAILURE{{line, run.messages.empty()
                                         ? std::string("the output ends before any report")
                                         : "the output ends before the report (the run starting on line " +
                                               std::to_string(firstLine) + " is truncated)"}};
            }
            fail(cursor, run.messages.empty()
                             ? "expected tolvarin output (a message or the report)"
                             : "expected a message of tolvarin or the empty line that opens the report");
        }
        order.check(*message, line);
        const bool last = message->kind == MESSAGE_KIND::usage || message->kind == MESSAGE_KIND::help ||
                          message->kind == MESSAGE_KIND::version;
        run.messages.push_back(std::move(*message));
        if (last) {
            return run;  // the run ended at the command line: no report follows
        }
    }
}

}  // namespace

// Hands over each run as soon as it is read, so the whole input need not be held as runs. When an
// error is returned, the runs before it have already been passed to the callback.
std::optional<PARSE_ERROR> parse_runs(std::string_view text, const std::function<void(SAVED_RUN&&)>& each) {
    CURSOR cursor(text);
    try {
        if (cursor.at_end()) {
            throw FAILURE{{1, "the input is empty"}};
        }
        while (!cursor.at_end()) {
            each(parse_run(cursor));
        }
    } catch (const FAILURE& failure) {
        return failure.error;
    }
    return std::nullopt;
}

// Pass the text from the start of a line to the end of the log, not that line alone: the usage
// text spans three lines, and a single rule line would look damaged.
bool starts_tool_output(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    // An empty line counts because it can open a report; a model line counts by its prefix alone,
    // whether or not its parts can be read.
    if (text[0] == '\n' || note_line(text)) {
        return true;
    }
    CURSOR cursor(text);
    try {
        return take_message(cursor).has_value();
    } catch (const FAILURE&) {
        return true;  // a message of the tool's, damaged: the parser names it
    }
}

PARSED parse_saved_output(std::string_view text) {
    PARSED parsed;
    parsed.error = parse_runs(text, [&](SAVED_RUN&& run) { parsed.runs.push_back(std::move(run)); });
    if (parsed.error) {
        // All or nothing: the runs read before the error are dropped, so a caller sees either a
        // complete result or an error.
        parsed.runs.clear();
    }
    return parsed;
}

}  // namespace tolvarin_report

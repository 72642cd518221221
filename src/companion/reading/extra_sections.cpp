// The sections the tool prints after its report with --idle and --limits,
// read line by line: every line is tab-separated fields, each section ends
// with an empty line.
#include <charconv>
#include <string>
#include <vector>

#include "companion/reading/reading.h"
#include "parsers/char_class.h"

namespace tolvarin_report {

namespace {

constexpr std::string_view idleHeadingPrefix = "idle states: ";
constexpr std::string_view idleWindowPrefix = "idle states: window ";
constexpr std::string_view idleNone = "idle states: none, the kernel has no cpuidle driver";
constexpr std::string_view idleColumns = "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow";
constexpr std::string_view limitsWindowPrefix = "frequency limits: window ";
constexpr std::string_view limitsHeadingPrefix = "frequency limits: ";
constexpr std::string_view limitsColumns = "policy\tlimit\tstart\tend\t(kHz)";

// A warning line is split into fixed text around one variable part, which becomes the message's
// argument. Because the kind picks the row, section_warning can take a line apart and
// section_warning_text can put it together again from the same data.
struct SECTION_WARNING {
    MESSAGE_KIND kind;
    std::string_view prefix;
    std::string_view suffix;
};

// Each kind has one row, as the lookup by kind stops at the first match. The suffix keeps its
// leading space, so "Warning: cpu4 idle states changed during the window" yields the argument "4",
// not "4 ". For idleCountersBack the argument also carries the state, as in "4 state2".
constexpr SECTION_WARNING sectionWarnings[] = {
    {MESSAGE_KIND::idleWentOffline, "Warning: cpu",
     " went offline during the window, its idle states cover part of it"},
    {MESSAGE_KIND::idleCameOnline, "Warning: cpu", " came online during the window, its idle states cover part of it"},
    {MESSAGE_KIND::idleStatesChanged, "Warning: cpu", " idle states changed during the window"},
    {MESSAGE_KIND::idleCountersBack, "Warning: cpu", " idle counters went back during the window"},
    {MESSAGE_KIND::transitionsBack, "Warning: policy", " transitions went back during the window"},
};

// The order is the order in which a policy's four limit lines must follow each other, both read
// and printed. cap_of also uses the names as the list of limits that may be reported as changed.
constexpr const char* limitNames[] = {"scaling_min_freq", "scaling_max_freq", "cpuinfo_min_freq", "cpuinfo_max_freq"};

// Runs parallel to limitNames: entry k is the field that holds the values of name k. Both loops
// over it are bounded by the size of limitNames, so the two arrays must be extended and reordered
// together.
LIMIT_ENDS POLICY_LIMITS::*const limitFields[] = {&POLICY_LIMITS::scalingMin, &POLICY_LIMITS::scalingMax,
                                                  &POLICY_LIMITS::cpuinfoMin, &POLICY_LIMITS::cpuinfoMax};

// What a parser throws to leave any depth of nested calls at once. Being local to this namespace,
// it must be caught here, and parse_extra_sections does so.
struct FAILED {
    PARSE_ERROR error;
};

// Splits at every tab and keeps empty fields: "a\t\tb" gives "a", "" and "b". Even an empty line
// gives one empty field, so callers may read the first field without checking the size. The fields
// are views into the line and live no longer than its text.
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

// A number as "%d" or PRId64 prints it, from 0: no sign, no leading zero.
std::optional<std::int64_t> count_of(std::string_view text) {
    // Numbers are printed back from their value, so a form such as "007" has to be refused: it
    // would return as "7". A single "0" stays valid. No 64-bit signed value has more than 19
    // digits.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    // The length limit alone does not rule out overflow: 9999999999999999999 has 19 digits but
    // exceeds the largest 64-bit value, 9223372036854775807, and is refused through the error code
    // here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "S.mmm": seconds and three digits of milliseconds.
std::optional<WINDOW_LENGTH> window_of(std::string_view text) {
    const std::size_t point = text.find('.');
    // The point plus three digits make four characters, so "12.345" fits with the point at 2 and a
    // size of 6, while "12.5" and "12.3456" do not.
    if (point == std::string_view::npos || text.size() != point + 4) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> seconds = count_of(text.substr(0, point));
    int millis = 0;
    for (const char c : text.substr(point + 1)) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        // Leading zeros count as places: "045" runs through 0, 4 and 45 and adds 0.045 seconds.
        millis = millis * 10 + (c - '0');
    }
    if (!seconds) {
        return std::nullopt;
    }
    // The original text is kept beside the number because the renderer prints the text, which
    // spares it from formatting a double back to three digits.
    return WINDOW_LENGTH{std::string(text), static_cast<double>(*seconds) + millis / 1000.0};
}

// Makes a line fit for an error message. Tabs are spelled out as \t because they separate the
// fields and a reader must see where they stand; other control characters become "?". The limit of
// 40 counts characters of the input, so 40 tabs show as 80 characters.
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

// The section's text line by line; each failure names its line.
class LINES {
public:
    // The line number is that of the text's first line within the whole output, so that messages
    // count from the start of the output and not of the section. The text is only viewed and must
    // outlive the cursor and the lines it hands out.
    LINES(std::string_view text, std::size_t line) : text_(text), line_(line) {}

    // An empty line and the end of the text both make peek return an empty view. Callers for which
    // the two differ have to ask here first.
    bool at_end() const { return pos_ == text_.size(); }
    std::size_t line() const { return line_; }
    std::size_t used() const { return pos_; }

    // The current line without its line end; a last line without one is
    // not the tool's.
    std::string_view peek() const {
        const std::size_t end = text_.find('\n', pos_);
        return end == std::string_view::npos ? text_.substr(pos_) : text_.substr(pos_, end - pos_);
    }

    // Checks first and moves afterwards, so a failure still names the line it happened on. The
    // description in the argument is used for the message only; the content of the line is left
    // for the caller to judge.
    std::string_view take(const std::string& what) {
        if (at_end()) {
            fail("the output ends early (truncated): " + what);
        }
        const std::string_view current = peek();
        // With a line end present, the line stops at least one character before the end of the
        // text. Reaching the end exactly therefore means the line end is missing, and a cut-off
        // figure such as "12.5" of "12.50%" must not pass as a whole line.
        if (pos_ + current.size() == text_.size()) {
            fail("expected " + what + ", found " + shown(current) +
                 " on the last line, which has no line end (truncated?)");
        }
        pos_ += current.size() + 1;
        ++line_;
        return current;
    }

    // Uses the cursor's current line, so it suits lines that were only peeked at. After take the
    // cursor already stands one line further, and fail_at with the saved number is needed.
    [[noreturn]] void fail(const std::string& message) const { throw FAILED{{line_, message}}; }
    // "expected WHAT, found" the current line.
    [[noreturn]] void fail_here(const std::string& what) const {
        if (at_end()) {
            fail("the output ends early (truncated): " + what);
        }
        fail_at(line_, what, peek());
    }
    // For a line already taken: the caller passes the number it saved before the take, and the
    // text it got from it.
    [[noreturn]] void fail_at(std::size_t line, const std::string& what, std::string_view found) const {
        throw FAILED{{line, "expected " + what + ", found " + shown(found)}};
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_;
};

// A "-" field or a figure with its unit after it ("12.50%", "3.00/s").
bool optional_figure(std::string_view field, std::string_view unit, std::optional<FIGURE>& figure) {
    if (field == "-") {
        figure.reset();
        return true;
    }
    // A field no longer than its unit has no figure in it, so a bare "%" is refused. The test also
    // keeps the subtraction after it from wrapping below zero.
    if (field.size() <= unit.size() || field.substr(field.size() - unit.size()) != unit) {
        return false;
    }
    figure = figure_of(field.substr(0, field.size() - unit.size()));
    return figure.has_value();
}

// "<prefix>N<suffix>" of the given kind, its argument "N" (or "N stateK").
std::optional<MESSAGE> section_warning(std::string_view line, MESSAGE_KIND kind, std::size_t lineNumber) {
    for (const SECTION_WARNING& w : sectionWarnings) {
        // The length must exceed prefix and suffix together, which ensures a non-empty argument
        // and keeps the two from overlapping in a short line.
        if (w.kind != kind || line.size() <= w.prefix.size() + w.suffix.size() ||
            line.substr(0, w.prefix.size()) != w.prefix || line.substr(line.size() - w.suffix.size()) != w.suffix) {
            continue;
        }
        const std::string_view argument = line.substr(w.prefix.size(), line.size() - w.prefix.size() - w.suffix.size());
        MESSAGE message;
        message.kind = kind;
        message.stage = STAGE::analysis;
        message.argument = std::string(argument);
        message.line = lineNumber;
        return message;
    }
    return std::nullopt;
}

std::string cpu_name(std::int64_t cpu) { return "cpu" + std::to_string(cpu); }

// "cpuN" or "policyN" as the first field.
std::optional<std::int64_t> numbered(std::string_view field, std::string_view prefix) {
    // On a field shorter than the prefix substr just returns what is there, so the comparison
    // fails without a separate length check.
    if (field.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> n = count_of(field.substr(prefix.size()));
    // Keeps CPU and policy numbers within a signed 32-bit value. It also leaves room for the "+ 1"
    // with which parse_idle works out the next CPU.
    if (!n || *n > 0x7fffffff) {
        return std::nullopt;
    }
    return n;
}

// The CPU a warning line of the idle section names, or nothing.
std::optional<MESSAGE> cpu_warning(std::string_view line, std::size_t lineNumber) {
    // The idleCountersBack kind is left out on purpose of this list: its line belongs to one state
    // and is picked up by parse_states right after that state.
    for (const MESSAGE_KIND kind :
         {MESSAGE_KIND::idleWentOffline, MESSAGE_KIND::idleCameOnline, MESSAGE_KIND::idleStatesChanged}) {
        std::optional<MESSAGE> m = section_warning(line, kind, lineNumber);
        // The argument is whatever stood between prefix and suffix, so it is checked to be a plain
        // CPU number. parse_idle relies on this when it dereferences count_of on the same
        // argument.
        if (m && numbered("cpu" + m->argument, "cpu")) {
            return m;
        }
    }
    return std::nullopt;
}

// A CPU's states from the first one's line, already taken, to its "sum"
// line; a state's counters warning follows its line.
void parse_states(LINES& lines, IDLE_CPU& cpu, std::size_t line, std::string_view text) {
    const std::string name = cpu_name(cpu.cpu);
    while (true) {
        const std::vector<std::string_view> f = fields_of(text);
        // The sum line is told from a state by its five fields and its "stat idle" label, not by
        // "sum" alone, so a state that is itself named "sum" is still read as a state from its six
        // fields.
        if (f.size() == 5 && f[0] == name && f[1] == "sum" && f[3] == "stat idle") {
            std::optional<FIGURE> sum;
            std::optional<FIGURE> statIdle;
            // optional_figure accepts "-", which is valid for a state but not for the sums. The
            // extra tests for an empty value turn it down here.
            if (!optional_figure(f[2], "%", sum) || !sum || !optional_figure(f[4], "%", statIdle) || !statIdle) {
                lines.fail_at(line, R"(the sum line ")" + name + R"(\tsum\tS%\tstat idle\tI%")", text);
            }
            cpu.sumPercent = std::move(*sum);
            cpu.statIdlePercent = std::move(*statIdle);
            return;
        }
        IDLE_STATE_SHARE state;
        state.line = line;
        // An empty state name is refused, while each of the four figures may be "-". The units
        // differ by column, so a line with its columns swapped fails where "%" meets "/s".
        if (f.size() != 6 || f[0] != name || f[1].empty() || !optional_figure(f[2], "%", state.timePercent) ||
            !optional_figure(f[3], "/s", state.entriesPerSecond) || !optional_figure(f[4], "%", state.tooDeepPercent) ||
            !optional_figure(f[5], "%", state.tooShallowPercent)) {
            std::string what = "a state of " + name + " \"";
            what += name;
            what += R"(\tNAME\tT%\tE/s\tA%\tB%" ("-" for a figure not formed) or its "sum" line)";
            lines.fail_at(line, what, text);
        }
        state.name = std::string(f[1]);
        // Built before the state is stored, so the size of the list is this state's own index: for
        // the first state of cpu4 the argument is "4 state0", for the next "4 state1".
        const std::string argument = std::to_string(cpu.cpu) + " state" + std::to_string(cpu.states.size());
        // Only looks ahead. A warning about another CPU or state stays in place and is then read
        // as the next state line, where it fails with its own line number.
        std::optional<MESSAGE> back =
            lines.at_end() ? std::nullopt : section_warning(lines.peek(), MESSAGE_KIND::idleCountersBack, lines.line());
        if (back && back->argument == argument) {
            lines.take("a warning");
            state.countersBack = std::move(back);
        }
        cpu.states.push_back(std::move(state));
        // The number is saved before the take moves it on. Each round thus starts with a line
        // already taken and its matching number, just as the caller supplied the first one.
        line = lines.line();
        text = lines.take("a state of " + name + " or its \"sum\" line");
    }
}

// Saves the line number before taking, so that text found in place of the empty line is reported
// where it stands.
void expect_empty(LINES& lines, const std::string& what) {
    const std::size_t line = lines.line();
    const std::string_view text = lines.take(what);
    if (!text.empty()) {
        lines.fail_at(line, what, text);
    }
}

// Expects the cursor on the heading and leaves it just after the empty line that ends the section.
// There are two shapes: the single "none" heading without columns or CPUs, and the windowed
// heading followed by columns and one entry per CPU.
IDLE_SECTION parse_idle(LINES& lines) {
    IDLE_SECTION idle;
    idle.line = lines.line();
    const std::string_view heading = lines.take("the idle states heading");
    if (heading == idleNone) {
        expect_empty(lines, "the empty line that ends the idle states section");
        return idle;
    }
    // "idle states: window S.mmms, driver D, governor G"; the kernel's names
    // hold no ", governor ".
    constexpr std::string_view driverPart = "s, driver ";
    constexpr std::string_view governorPart = ", governor ";
    const bool windowed = heading.substr(0, idleWindowPrefix.size()) == idleWindowPrefix;
    const std::string_view rest = windowed ? heading.substr(idleWindowPrefix.size()) : std::string_view();
    // The driver is searched from the front and the governor from the back. For "10.000s, driver
    // intel_idle, governor menu" the driver part is found at 6 and the governor part at 26, giving
    // the window "10.000", the driver from 16 to 26 and the governor "menu".
    const std::size_t driverAt = rest.find(driverPart);
    const std::size_t governorAt = rest.rfind(governorPart);
    std::optional<WINDOW_LENGTH> window;
    // The tests run in this order for a reason: the governor part must begin at or after the end
    // of the driver part, or the length of the driver name computed below would wrap. The window
    // is parsed last, once its end is known.
    if (!windowed || driverAt == std::string_view::npos || governorAt == std::string_view::npos ||
        governorAt < driverAt + driverPart.size() || !(window = window_of(rest.substr(0, driverAt)))) {
        lines.fail_at(idle.line,
                      R"(the idle states heading "idle states: window S.mmms, driver DRIVER, governor GOVERNOR" or ")" +
                          std::string(idleNone) + "\"",
                      heading);
    }
    idle.driverPresent = true;
    idle.window = std::move(*window);
    idle.driver = std::string(rest.substr(driverAt + driverPart.size(), governorAt - driverAt - driverPart.size()));
    idle.governor = std::string(rest.substr(governorAt + governorPart.size()));
    const std::size_t columnsLine = lines.line();
    const std::string_view columns = lines.take("the idle states' column names");
    if (columns != idleColumns) {
        lines.fail_at(columnsLine, R"(the idle states' column names "cpu\tstate\ttime\tentries\t...")", columns);
    }
    while (true) {
        const std::size_t line = lines.line();
        const std::string_view text = lines.take("a CPU's idle states or the empty line that ends the section");
        if (text.empty()) {
            return idle;
        }
        IDLE_CPU cpu;
        cpu.line = line;
        // Tried before the line is split into fields, since a warning holds no tabs and does not
        // start with "cpuN". Such a line stands in for the CPU's states and still counts in the
        // numbering.
        if (std::optional<MESSAGE> warning = cpu_warning(text, line)) {
            cpu.kind = IDLE_CPU_KIND::warned;
            cpu.cpu = *count_of(warning->argument);
            cpu.warning = std::move(warning);
        } else {
            const std::vector<std::string_view> f = fields_of(text);
            const std::optional<std::int64_t> number = numbered(f[0], "cpu");
            if (!number || f.size() < 2) {
                lines.fail_at(line, R"(a CPU's idle states "cpuN\t..." or the empty line that ends the section)", text);
            }
            cpu.cpu = *number;
            if (f.size() == 2 && f[1] == "unplugged") {
                cpu.kind = IDLE_CPU_KIND::unplugged;
            } else if (f.size() == 2 && f[1] == "no states") {
                cpu.kind = IDLE_CPU_KIND::noStates;
            } else {
                // Hands over the line already taken, as it is also the first state. No kind is set
                // on this path, so IDLE_CPU has to start out as IDLE_CPU_KIND::states for the
                // renderer to print what is read here.
                parse_states(lines, cpu, line, text);
            }
        }
        // After cpu3 only cpu4 may follow, which refuses gaps, repeats and reversed order in one
        // test. The first CPU has no predecessor and may carry any number.
        if (!idle.cpus.empty() && cpu.cpu != idle.cpus.back().cpu + 1) {
            throw FAILED{{line, "the idle states of " + cpu_name(cpu.cpu) + " stand where " +
                                    cpu_name(idle.cpus.back().cpu + 1) +
                                    "'s belong: the section numbers the CPUs without gaps"}};
        }
        idle.cpus.push_back(std::move(cpu));
    }
}

// "A B C kHz": ascending steps of the table.
std::optional<std::vector<std::int64_t>> steps_of(std::string_view text) {
    constexpr std::string_view unit = " kHz";
    if (text.size() <= unit.size() || text.substr(text.size() - unit.size()) != unit) {
        return std::nullopt;
    }
    // Once the unit is gone, the loop splits at single spaces: "1800000 2000000 kHz" gives 1800000
    // and 2000000. A doubled space leaves an empty piece, which count_of refuses, so the whole
    // list is refused.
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

// Like steps_of but for exactly one number: a second one would leave a space in the text, which
// count_of does not accept.
std::optional<std::int64_t> khz_of(std::string_view text) {
    constexpr std::string_view unit = " kHz";
    if (text.size() <= unit.size() || text.substr(text.size() - unit.size()) != unit) {
        return std::nullopt;
    }
    return count_of(text.substr(0, text.size() - unit.size()));
}

// "LIMIT changed from A to B kHz" or "scaling_max_freq A kHz below
// cpuinfo_max_freq B kHz".
std::optional<LIMIT_CAP> cap_of(std::string_view text) {
    LIMIT_CAP cap;
    constexpr std::string_view held = "scaling_max_freq ";
    constexpr std::string_view below = " below cpuinfo_max_freq ";
    // The prefix alone does not decide, because "scaling_max_freq changed from 2000000 to 1800000
    // kHz" starts the same way. Only together with the "below" part is it the standing cap;
    // otherwise the text goes on to the second form.
    if (text.substr(0, held.size()) == held && text.find(below) != std::string_view::npos) {
        const std::size_t at = text.find(below);
        const std::optional<std::int64_t> from = khz_of(text.substr(held.size(), at - held.size()));
        const std::optional<std::int64_t> to = khz_of(text.substr(at + below.size()));
        if (!from || !to) {
            return std::nullopt;
        }
        cap.limit = "scaling_max_freq";
        // In this form the two values are not a before and an after: fromKhz holds the scaling
        // limit and toKhz the cpuinfo limit above it. The renderer tells the forms apart by the
        // changed flag.
        cap.fromKhz = *from;
        cap.toKhz = *to;
        return cap;
    }
    constexpr std::string_view changed = " changed from ";
    constexpr std::string_view to = " to ";
    const std::size_t at = text.find(changed);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view limit = text.substr(0, at);
    const std::string_view values = text.substr(at + changed.size());
    const std::size_t toAt = values.find(to);
    bool known = false;
    for (const char* name : limitNames) {
        known = known || limit == name;
    }
    if (!known || toAt == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the second value carries the unit, as in "changed from 2000000 to 1800000 kHz", so the
    // first is read as a bare number.
    const std::optional<std::int64_t> from = count_of(values.substr(0, toAt));
    const std::optional<std::int64_t> after = khz_of(values.substr(toAt + to.size()));
    if (!from || !after) {
        return std::nullopt;
    }
    cap.changed = true;
    cap.limit = std::string(limit);
    cap.fromKhz = *from;
    cap.toKhz = *after;
    return cap;
}

// The fields of the next line when it is "policyN\tNAME\t...", else none.
std::optional<std::vector<std::string_view>> policy_line(const LINES& lines, std::int64_t policy,
                                                         std::string_view name) {
    if (lines.at_end()) {
        return std::nullopt;
    }
    // Looks without taking, so a line that does not match remains for the next check, and
    // fail_here can still show it. At least three fields are promised, which lets callers read the
    // third without a test of their own.
    std::vector<std::string_view> f = fields_of(lines.peek());
    if (f.size() < 3 || numbered(f[0], "policy") != policy || f[1] != name) {
        return std::nullopt;
    }
    return f;
}

POLICY_LIMITS parse_policy(LINES& lines, std::int64_t policy) {
    POLICY_LIMITS limits;
    limits.policy = policy;
    limits.line = lines.line();
    const std::string name = "policy" + std::to_string(policy);
    if (const std::optional<std::vector<std::string_view>> f = policy_line(lines, policy, "inactive")) {
        if (f->size() != 3 || ((*f)[2] != "start" && (*f)[2] != "end" && (*f)[2] != "both ends")) {
            lines.fail_here("\"" + name + R"(\tinactive\tstart", "end" or "both ends")");
        }
        limits.inactive = std::string((*f)[2]);
        lines.take("the ends at which the policy was inactive");
    }
    for (std::size_t k = 0; k < std::size(limitNames); ++k) {
        const std::optional<std::vector<std::string_view>> f = policy_line(lines, policy, limitNames[k]);
        const std::string what = "\"" + name + "\\t" + limitNames[k] + R"(\tSTART\tEND" (kHz, "-" when not read))";
        if (!f || f->size() != 4) {
            lines.fail_here(what);
        }
        LIMIT_ENDS& ends = limits.*limitFields[k];
        for (const auto& [field, value] : {std::pair{(*f)[2], &ends.startKhz}, std::pair{(*f)[3], &ends.endKhz}}) {
            if (field != "-" && !(*value = count_of(field))) {
                lines.fail_here(what);
            }
        }
        lines.take(what);
    }
    const std::optional<std::vector<std::string_view>> governor = policy_line(lines, policy, "scaling_governor");
    if (!governor || governor->size() != 4 || (*governor)[2].empty() || (*governor)[3].empty()) {
        lines.fail_here("\"" + name + R"(\tscaling_governor\tSTART\tEND")");
    }
    limits.governorStart = std::string((*governor)[2]);
    limits.governorEnd = std::string((*governor)[3]);
    lines.take("the governors");
    const std::optional<std::vector<std::string_view>> transitions = policy_line(lines, policy, "transitions");
    if (!transitions || transitions->size() != 3 ||
        !optional_figure((*transitions)[2], "/s", limits.transitionsPerSecond)) {
        lines.fail_here("\"" + name + R"(\ttransitions\tR/s" or "-")");
    }
    lines.take("the transitions");
    const std::size_t capsLine = lines.line();
    // One line or more: "none" alone, else the caps.
    const std::string capWhat = "a cap of " + name +
                                " (\"none\", \"LIMIT changed from A to B kHz\" or \"scaling_max_freq A kHz below "
                                "cpuinfo_max_freq B kHz\")";
    while (const std::optional<std::vector<std::string_view>> cap = policy_line(lines, policy, "cap")) {
        if (cap->size() == 3 && (*cap)[2] == "none" && limits.caps.empty()) {
            lines.take(capWhat);
            break;
        }
        std::optional<LIMIT_CAP> parsed;
        if (cap->size() != 3 || !(parsed = cap_of((*cap)[2]))) {
            lines.fail_here(capWhat);
        }
        lines.take(capWhat);
        limits.caps.push_back(std::move(*parsed));
    }
    if (limits.caps.empty() && lines.line() == capsLine) {
        lines.fail_here(capWhat);
    }
    for (const auto& [when, steps] : {std::pair{std::string_view("whole window"), &limits.unreachableWholeKhz},
                                      std::pair{std::string_view("part of the window"), &limits.unreachablePartKhz}}) {
        const std::optional<std::vector<std::string_view>> f = policy_line(lines, policy, "unreachable");
        if (!f || (*f)[2] != when) {
            continue;
        }
        std::optional<std::vector<std::int64_t>> parsed;
        if (f->size() != 4 || !(parsed = steps_of((*f)[3]))) {
            lines.fail_here("\"" + name + "\\tunreachable\\t" + std::string(when) + "\\tSTEPS kHz\"");
        }
        *steps = std::move(*parsed);
        lines.take("the steps out of reach");
    }
    if (!lines.at_end()) {
        std::optional<MESSAGE> back = section_warning(lines.peek(), MESSAGE_KIND::transitionsBack, lines.line());
        if (back && back->argument == std::to_string(policy)) {
            lines.take("a warning");
            limits.transitionsBack = std::move(back);
        }
    }
    return limits;
}

LIMITS_SECTION parse_limits(LINES& lines) {
    LIMITS_SECTION section;
    section.line = lines.line();
    const std::string_view heading = lines.take("the frequency limits heading");
    std::optional<WINDOW_LENGTH> window;
    if (heading.substr(0, limitsWindowPrefix.size()) != limitsWindowPrefix || heading.back() != 's' ||
        !(window =
              window_of(heading.substr(limitsWindowPrefix.size(), heading.size() - limitsWindowPrefix.size() - 1)))) {
        lines.fail_at(section.line, "the frequency limits heading \"frequency limits: window S.mmms\"", heading);
    }
    section.window = std::move(*window);
    if (!lines.at_end() && lines.peek() == limitsColumns) {
        lines.take("the column line");
        section.columns = true;
    }
    while (true) {
        if (!lines.at_end() && lines.peek().empty()) {
            lines.take("the empty line that ends the section");
            return section;
        }
        const std::size_t line = lines.line();
        const std::string_view text = lines.at_end() ? std::string_view() : lines.peek();
        const std::optional<std::int64_t> policy = numbered(fields_of(text)[0], "policy");
        if (!policy) {
            if (lines.at_end()) {
                lines.take("a policy's limits or the empty line that ends the section");
            }
            lines.fail_at(line, R"(a policy's limits "policyN\t..." or the empty line that ends the section)", text);
        }
        if (!section.policies.empty() && *policy <= section.policies.back().policy) {
            throw FAILED{{line, "the limits of policy" + std::to_string(*policy) + " after those of policy" +
                                    std::to_string(section.policies.back().policy) +
                                    ": the section lists the policies in ascending order"}};
        }
        section.policies.push_back(parse_policy(lines, *policy));
    }
}

// Writes the separating tab itself, then the figure's text with its unit, or "-" when there is
// none. This mirrors optional_figure, so what was read comes out unchanged.
void append_optional(std::string& out, const std::optional<FIGURE>& figure, std::string_view unit) {
    out += '\t';
    if (figure) {
        out += figure->text;
        out += unit;
    } else {
        out += '-';
    }
}

void append_message(std::string& out, const MESSAGE& message) {
    out += section_warning_text(message);
    out += '\n';
}

// The counterpart of parse_idle: the output has to stay readable by it, including the final empty
// line. Warnings are written where they were read, in place of a CPU's states or right below the
// state they concern.
void render_idle(const IDLE_SECTION& idle, std::string& out) {
    if (!idle.driverPresent) {
        out += std::string(idleNone) + "\n\n";
        return;
    }
    out += std::string(idleWindowPrefix) + idle.window.text + "s, driver " + idle.driver + ", governor " +
           idle.governor + "\n" + std::string(idleColumns) + "\n";
    for (const IDLE_CPU& cpu : idle.cpus) {
        const std::string name = cpu_name(cpu.cpu);
        switch (cpu.kind) {
        case IDLE_CPU_KIND::unplugged:
            out += name + "\tunplugged\n";
            break;
        case IDLE_CPU_KIND::noStates:
            out += name + "\tno states\n";
            break;
        case IDLE_CPU_KIND::warned:
            append_message(out, *cpu.warning);
            break;
        case IDLE_CPU_KIND::states:
            for (const IDLE_STATE_SHARE& state : cpu.states) {
                out += name + "\t" + state.name;
                append_optional(out, state.timePercent, "%");
                append_optional(out, state.entriesPerSecond, "/s");
                append_optional(out, state.tooDeepPercent, "%");
                append_optional(out, state.tooShallowPercent, "%");
                out += '\n';
                if (state.countersBack) {
                    append_message(out, *state.countersBack);
                }
            }
            out += name + "\tsum\t" + cpu.sumPercent.text + "%\tstat idle\t" + cpu.statIdlePercent.text + "%\n";
            break;
        }
    }
    out += '\n';
}

void append_steps(std::string& out, const std::string& name, const char* when, const std::vector<std::int64_t>& steps) {
    // A line without steps is left out altogether, matching the parser, which treats the line as
    // optional and would refuse one that has no number.
    if (steps.empty()) {
        return;
    }
    out += name + "\tunreachable\t" + when + "\t";
    for (std::size_t k = 0; k < steps.size(); ++k) {
        out += (k == 0 ? "" : " ") + std::to_string(steps[k]);
    }
    out += " kHz\n";
}

void render_limits(const LIMITS_SECTION& section, std::string& out) {
    out += std::string(limitsWindowPrefix) + section.window.text + "s\n";
    if (section.columns) {
        out += std::string(limitsColumns) + "\n";
    }
    for (const POLICY_LIMITS& limits : section.policies) {
        const std::string name = "policy" + std::to_string(limits.policy);
        if (!limits.inactive.empty()) {
            out += name + "\tinactive\t" + limits.inactive + "\n";
        }
        for (std::size_t k = 0; k < std::size(limitNames); ++k) {
            const LIMIT_ENDS& ends = limits.*limitFields[k];
            out += name + "\t" + limitNames[k];
            for (const std::optional<std::int64_t>& value : {ends.startKhz, ends.endKhz}) {
                out += "\t" + (value ? std::to_string(*value) : std::string("-"));
            }
            out += '\n';
        }
        out += name + "\tscaling_governor\t" + limits.governorStart + "\t" + limits.governorEnd + "\n";
        out += name + "\ttransitions";
        append_optional(out, limits.transitionsPerSecond, "/s");
        out += '\n';
        for (const LIMIT_CAP& cap : limits.caps) {
            out += name + "\tcap\t" +
                   (cap.changed ? cap.limit + " changed from " + std::to_string(cap.fromKhz) + " to " +
                                      std::to_string(cap.toKhz) + " kHz"
                                : "scaling_max_freq " + std::to_string(cap.fromKhz) + " kHz below cpuinfo_max_freq " +
                                      std::to_string(cap.toKhz) + " kHz") +
                   "\n";
        }
        if (limits.caps.empty()) {
            out += name + "\tcap\tnone\n";
        }
        append_steps(out, name, "whole window", limits.unreachableWholeKhz);
        append_steps(out, name, "part of the window", limits.unreachablePartKhz);
        if (limits.transitionsBack) {
            append_message(out, *limits.transitionsBack);
        }
    }
    out += '\n';
}

}  // namespace

// Compares with the short prefixes, not with the full headings, so a damaged heading such as "idle
// states: windw" still counts as a section and gets a precise error from the parser.
bool starts_extra_section(std::string_view line) {
    return line.substr(0, idleHeadingPrefix.size()) == idleHeadingPrefix ||
           line.substr(0, limitsHeadingPrefix.size()) == limitsHeadingPrefix;
}

// Returns how many characters the sections took up. A result of 0 can mean a failure or a text
// that starts with neither section, so the caller has to look at the error to tell them apart.
// When the second section fails, an idle section already read stays in the report.
std::size_t parse_extra_sections(std::string_view text, std::size_t line, REPORT& report,
                                 std::optional<PARSE_ERROR>& error) {
    LINES lines(text, line);
    try {
        if (text.substr(0, idleHeadingPrefix.size()) == idleHeadingPrefix) {
            report.idle = parse_idle(lines);
        }
        // Looks at the cursor's position and not at the start of the text, so it works both after
        // an idle section and without one. At the end of the text peek is empty and nothing
        // matches.
        if (lines.peek().substr(0, limitsHeadingPrefix.size()) == limitsHeadingPrefix) {
            report.limits = parse_limits(lines);
        }
    } catch (const FAILED& failed) {
        error = failed.error;
        return 0;
    }
    return lines.used();
}

void render_extra_sections(const REPORT& report, std::string& out) {
    if (report.idle) {
        render_idle(*report.idle, out);
    }
    if (report.limits) {
        render_limits(*report.limits, out);
    }
}

// Visits the warnings in the order in which they are printed: the idle section by CPU and state,
// then the limits by policy. The callback gets references into the report, valid only as long as
// the report is.
void for_each_section_warning(const REPORT& report, const std::function<void(const MESSAGE&)>& each) {
    if (report.idle) {
        for (const IDLE_CPU& cpu : report.idle->cpus) {
            if (cpu.warning) {
                each(*cpu.warning);
            }
            for (const IDLE_STATE_SHARE& state : cpu.states) {
                if (state.countersBack) {
                    each(*state.countersBack);
                }
            }
        }
    }
    if (report.limits) {
        for (const POLICY_LIMITS& limits : report.limits->policies) {
            if (limits.transitionsBack) {
                each(*limits.transitionsBack);
            }
        }
    }
}

// The inverse of section_warning. A kind without a row in the table gives an empty text, so a new
// kind of section warning needs its row there before it can be printed.
std::string section_warning_text(const MESSAGE& message) {
    for (const SECTION_WARNING& w : sectionWarnings) {
        if (w.kind == message.kind) {
            return std::string(w.prefix) + message.argument + std::string(w.suffix);
        }
    }
    return {};
}

}  // namespace tolvarin_report

// --idle read back from a saved report and given back byte for byte.
#include <string>
#include <vector>

#include "companion/sections/idle/idle.h"

namespace tolvarin_report {

namespace {

constexpr std::string_view headingPrefix = "idle states: ";
constexpr std::string_view windowPrefix = "idle states: window ";
constexpr std::string_view noneLine = "idle states: none, the kernel has no cpuidle driver";
constexpr std::string_view columnsLine = "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow";

constexpr WARNING_SHAPE warningShapes[] = {
    {MESSAGE_KIND::idleWentOffline, "Warning: cpu",
     " went offline during the window, its idle states cover part of it"},
    {MESSAGE_KIND::idleCameOnline, "Warning: cpu", " came online during the window, its idle states cover part of it"},
    {MESSAGE_KIND::idleStatesChanged, "Warning: cpu", " idle states changed during the window"},
    {MESSAGE_KIND::idleCountersBack, "Warning: cpu", " idle counters went back during the window"},
};

constexpr MESSAGE_KIND warningKinds[] = {MESSAGE_KIND::idleWentOffline, MESSAGE_KIND::idleCameOnline,
                                         MESSAGE_KIND::idleStatesChanged, MESSAGE_KIND::idleCountersBack};

const WARNING_SHAPE& shape_of(MESSAGE_KIND kind) {
    for (const WARNING_SHAPE& shape : warningShapes) {
        if (shape.kind == kind) {
            return shape;
        }
    }
    return warningShapes[0];
}

std::optional<MESSAGE> idle_warning(std::string_view line, MESSAGE_KIND kind, std::size_t lineNumber) {
    return warning_of(line, shape_of(kind), lineNumber, idleKind);
}

std::string cpu_name(std::int64_t cpu) { return "cpu" + std::to_string(cpu); }

// The CPU a warning line in place of a CPU's states names, or nothing.
std::optional<MESSAGE> cpu_warning(std::string_view line, std::size_t lineNumber) {
    for (const MESSAGE_KIND kind :
         {MESSAGE_KIND::idleWentOffline, MESSAGE_KIND::idleCameOnline, MESSAGE_KIND::idleStatesChanged}) {
        std::optional<MESSAGE> m = idle_warning(line, kind, lineNumber);
        if (m && numbered("cpu" + m->argument, "cpu")) {
            return m;
        }
    }
    return std::nullopt;
}

// A CPU's states from the first one's line, already taken, to its "sum"
// line; a state's counters warning follows its line.
void parse_states(SECTION_LINES& lines, IDLE_CPU& cpu, std::size_t line, std::string_view text) {
    const std::string name = cpu_name(cpu.cpu);
    while (true) {
        const std::vector<std::string_view> f = fields_of(text);
        if (f.size() == 5 && f[0] == name && f[1] == "sum" && f[3] == "stat idle") {
            std::optional<FIGURE> sum;
            std::optional<FIGURE> statIdle;
            if (!optional_figure(f[2], "%", sum) || !sum || !optional_figure(f[4], "%", statIdle) || !statIdle) {
                lines.fail_at(line, R"(the sum line ")" + name + R"(\tsum\tS%\tstat idle\tI%")", text);
            }
            cpu.sumPercent = std::move(*sum);
            cpu.statIdlePercent = std::move(*statIdle);
            return;
        }
        IDLE_STATE_SHARE state;
        state.line = line;
        if (f.size() != 6 || f[0] != name || f[1].empty() || !optional_figure(f[2], "%", state.timePercent) ||
            !optional_figure(f[3], "/s", state.entriesPerSecond) || !optional_figure(f[4], "%", state.tooDeepPercent) ||
            !optional_figure(f[5], "%", state.tooShallowPercent)) {
            std::string what = "a state of " + name + " \"";
            what += name;
            what += R"(\tNAME\tT%\tE/s\tA%\tB%" ("-" for a figure not formed) or its "sum" line)";
            lines.fail_at(line, what, text);
        }
        state.name = std::string(f[1]);
        const std::string argument = std::to_string(cpu.cpu) + " state" + std::to_string(cpu.states.size());
        std::optional<MESSAGE> back =
            lines.at_end() ? std::nullopt : idle_warning(lines.peek(), MESSAGE_KIND::idleCountersBack, lines.line());
        if (back && back->argument == argument) {
            lines.take("a warning");
            state.countersBack = std::move(back);
        }
        cpu.states.push_back(std::move(state));
        line = lines.line();
        text = lines.take("a state of " + name + " or its \"sum\" line");
    }
}

// One CPU's block, from its first line, already taken.
IDLE_CPU parse_cpu(SECTION_LINES& lines, std::size_t line, std::string_view text) {
    IDLE_CPU cpu;
    cpu.line = line;
    if (std::optional<MESSAGE> warning = cpu_warning(text, line)) {
        cpu.kind = IDLE_CPU_KIND::warned;
        cpu.cpu = *count_of(warning->argument);
        cpu.warning = std::move(warning);
        return cpu;
    }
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
        parse_states(lines, cpu, line, text);
    }
    return cpu;
}

std::shared_ptr<const SECTION> parse_idle(SECTION_LINES& lines) {
    auto idle = std::make_shared<IDLE_SECTION>();
    idle->line = lines.line();
    const std::string_view heading = lines.take("the idle states heading");
    if (heading == noneLine) {
        lines.expect_empty("the empty line that ends the idle states section");
        return idle;
    }
    // "idle states: window S.mmms, driver D, governor G"; the kernel's names
    // hold no ", governor ".
    constexpr std::string_view driverPart = "s, driver ";
    constexpr std::string_view governorPart = ", governor ";
    const bool windowed = heading.substr(0, windowPrefix.size()) == windowPrefix;
    const std::string_view rest = windowed ? heading.substr(windowPrefix.size()) : std::string_view();
    const std::size_t driverAt = rest.find(driverPart);
    const std::size_t governorAt = rest.rfind(governorPart);
    std::optional<WINDOW_LENGTH> window;
    if (!windowed || driverAt == std::string_view::npos || governorAt == std::string_view::npos ||
        governorAt < driverAt + driverPart.size() || !(window = window_of(rest.substr(0, driverAt)))) {
        lines.fail_at(idle->line,
                      R"(the idle states heading "idle states: window S.mmms, driver DRIVER, governor GOVERNOR" or ")" +
                          std::string(noneLine) + "\"",
                      heading);
    }
    idle->driverPresent = true;
    idle->window = std::move(*window);
    idle->driver = std::string(rest.substr(driverAt + driverPart.size(), governorAt - driverAt - driverPart.size()));
    idle->governor = std::string(rest.substr(governorAt + governorPart.size()));
    const std::size_t columnsAt = lines.line();
    const std::string_view columns = lines.take("the idle states' column names");
    if (columns != columnsLine) {
        lines.fail_at(columnsAt, R"(the idle states' column names "cpu\tstate\ttime\tentries\t...")", columns);
    }
    while (true) {
        const std::size_t line = lines.line();
        const std::string_view text = lines.take("a CPU's idle states or the empty line that ends the section");
        if (text.empty()) {
            return idle;
        }
        IDLE_CPU cpu = parse_cpu(lines, line, text);
        if (!idle->cpus.empty() && cpu.cpu != idle->cpus.back().cpu + 1) {
            lines.fail_line(line, "the idle states of " + cpu_name(cpu.cpu) + " stand where " +
                                      cpu_name(idle->cpus.back().cpu + 1) +
                                      "'s belong: the section numbers the CPUs without gaps");
        }
        idle->cpus.push_back(std::move(cpu));
    }
}

void append_message(std::string& out, const MESSAGE& message) {
    out += warning_text(message, shape_of(message.kind));
    out += '\n';
}

WARNING_FIELDS fields_of_warning(const MESSAGE& m) {
    WARNING_FIELDS fields;
    switch (m.kind) {
    case MESSAGE_KIND::idleWentOffline:
        fields.kind = "idle_cpu_went_offline";
        break;
    case MESSAGE_KIND::idleCameOnline:
        fields.kind = "idle_cpu_came_online";
        break;
    case MESSAGE_KIND::idleStatesChanged:
        fields.kind = "idle_states_changed";
        break;
    default: {
        // "N stateK"
        const std::size_t space = m.argument.find(" state");
        fields.kind = "idle_counters_went_back";
        fields.cpu = m.argument.substr(0, space);
        fields.state = space == std::string::npos ? std::string() : m.argument.substr(space + 6);
        return fields;
    }
    }
    fields.cpu = m.argument;
    return fields;
}

bool opens_idle(std::string_view line) { return line.starts_with(headingPrefix); }

std::string idle_warning_text(const MESSAGE& m) { return warning_text(m, shape_of(m.kind)); }

}  // namespace

const SECTION_KIND idleKind = {
    .name = "idle",
    .title = "idle states (--idle)",
    .opens = opens_idle,
    .parse = parse_idle,
    .jsonKeyAlways = true,
    .csvColumns = idleCsvColumns,
    .csvFixed = true,
    .warningText = idle_warning_text,
    .warningFields = fields_of_warning,
    .warningKinds = warningKinds,
};

void IDLE_SECTION::render(std::string& out) const {
    if (!driverPresent) {
        out += std::string(noneLine) + "\n\n";
        return;
    }
    out += std::string(windowPrefix) + window.text + "s, driver " + driver + ", governor " + governor + "\n" +
           std::string(columnsLine) + "\n";
    for (const IDLE_CPU& cpu : cpus) {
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

void IDLE_SECTION::for_each_warning(const std::function<void(const MESSAGE&)>& each) const {
    for (const IDLE_CPU& cpu : cpus) {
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

}  // namespace tolvarin_report

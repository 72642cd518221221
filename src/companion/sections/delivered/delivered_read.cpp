// --delivered read back from a saved report and given back byte for byte.
#include <cstdlib>
#include <string>
#include <vector>

#include "companion/sections/delivered/delivered.h"

namespace tolvarin_report {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view windowPrefix = "delivered frequency: window ";
constexpr std::string_view noneLine =
    "delivered frequency: none, the kernel shows no CPPC feedback counters and no cpufreq policy";
constexpr std::string_view countersColumns =
    "cpu\tdelivered\tperf\timplied\tgap\tscale\t(CPPC feedback counters, kHz while busy)";
constexpr std::string_view noCountersLine = "cpu\tnone, the firmware describes no CPPC feedback counters";
constexpr std::string_view readingsColumnLine =
    "policy\treading\tstart\tend\timplied\tgap\t(kHz at each end of the window)";
constexpr std::string_view averageNote = "recent samples, not the window's";
constexpr std::string_view currentNote = "instantaneous";

// The warnings the section prints, after "Warning: cpuN" or "Warning:
// policyN": the text that follows, or its start when a number follows.
struct WARNING_FORM {
    const char* kind;
    bool policy;
    std::string_view suffix;
    bool wrapTime;  // the suffix ends in "(Ns)"
};

constexpr WARNING_FORM warningForms[] = {
    {"delivered_cpu_went_offline", false, " went offline during the window, it has no delivered frequency", false},
    {"delivered_cpu_came_online", false, " came online during the window, it has no delivered frequency", false},
    {"delivered_counters_unreadable", false, " acpi_cppc/feedback_ctrs could not be read at the start of the window",
     false},
    {"delivered_counters_unreadable", false, " acpi_cppc/feedback_ctrs could not be read at the end of the window",
     false},
    {"delivered_counters_went_back", false, " CPPC feedback counters went back during the window", false},
    {"delivered_reference_still", false, " CPPC reference counter did not advance during the window", false},
    {"delivered_counters_may_wrap", false,
     " CPPC feedback counters may have wrapped: the window is not shorter than wraparound_time (", true},
    {"delivered_reference_perf_unreadable", false, " acpi_cppc/reference_perf could not be read", false},
    {"delivered_reading_unreadable", true, " cpuinfo_avg_freq could not be read at the start of the window", false},
    {"delivered_reading_unreadable", true, " cpuinfo_avg_freq could not be read at the end of the window", false},
    {"delivered_reading_unreadable", true, " scaling_cur_freq could not be read at the start of the window", false},
    {"delivered_reading_unreadable", true, " scaling_cur_freq could not be read at the end of the window", false},
};

// The form of a warning's text after "Warning: ", and the number it names.
const WARNING_FORM* form_of(std::string_view argument, std::int64_t& number) {
    for (const WARNING_FORM& form : warningForms) {
        const std::string_view prefix = form.policy ? "policy" : "cpu";
        if (argument.substr(0, prefix.size()) != prefix) {
            continue;
        }
        const std::size_t space = argument.find(' ');
        if (space == std::string_view::npos) {
            continue;
        }
        const std::optional<std::int64_t> n = numbered(argument.substr(0, space), prefix);
        const std::string_view rest = argument.substr(space);
        if (!n) {
            continue;
        }
        if (form.wrapTime) {
            constexpr std::string_view close = "s)";
            if (rest.size() > form.suffix.size() + close.size() && rest.substr(0, form.suffix.size()) == form.suffix &&
                rest.substr(rest.size() - close.size()) == close &&
                count_of(rest.substr(form.suffix.size(), rest.size() - form.suffix.size() - close.size()))) {
                number = *n;
                return &form;
            }
        } else if (rest == form.suffix) {
            number = *n;
            return &form;
        }
    }
    return nullptr;
}

// The line as a warning of the section naming a CPU (policy false) or a
// policy, or nothing.
std::optional<MESSAGE> warning_line(std::string_view line, std::size_t lineNumber, bool policy, std::int64_t& number) {
    constexpr std::string_view prefix = "Warning: ";
    if (line.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    const std::string_view argument = line.substr(prefix.size());
    const WARNING_FORM* form = form_of(argument, number);
    if (form == nullptr || form->policy != policy) {
        return std::nullopt;
    }
    MESSAGE message;
    message.kind = MESSAGE_KIND::sectionWarning;
    message.stage = STAGE::analysis;
    message.argument = std::string(argument);
    message.line = lineNumber;
    message.section = &deliveredKind;
    return message;
}

std::string warning_text_of(const MESSAGE& message) { return "Warning: " + message.argument; }

// A kHz field as "%.0f" prints a frequency, or "-".
bool khz_field(std::string_view field, std::optional<std::int64_t>& khz) {
    if (field == "-") {
        khz.reset();
        return true;
    }
    khz = count_of(field);
    return khz.has_value();
}

// A signed figure as "%+.0f" or "%+.2f" prints it.
std::optional<FIGURE> signed_figure(std::string_view text, bool hundredths) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) {
        return std::nullopt;
    }
    std::string_view whole = text.substr(1);
    if (hundredths) {
        if (whole.size() < 4 || whole[whole.size() - 3] != '.' || !is_digit(whole[whole.size() - 2]) ||
            !is_digit(whole.back())) {
            return std::nullopt;
        }
        whole.remove_suffix(3);
    }
    if (!count_of(whole)) {
        return std::nullopt;
    }
    const std::string copy(text);
    return FIGURE{copy, std::strtod(copy.c_str(), nullptr)};
}

// "-40000 (-1.54%)", or "-".
bool gap_field(std::string_view field, std::optional<DELIVERED_GAP>& gap) {
    if (field == "-") {
        gap.reset();
        return true;
    }
    const std::size_t open = field.find(" (");
    if (open == std::string_view::npos || field.size() < open + 4 || field.substr(field.size() - 2) != "%)") {
        return false;
    }
    std::optional<FIGURE> khz = signed_figure(field.substr(0, open), false);
    std::optional<FIGURE> percent = signed_figure(field.substr(open + 2, field.size() - open - 4), true);
    if (!khz || !percent) {
        return false;
    }
    gap = DELIVERED_GAP{std::move(*khz), std::move(*percent)};
    return true;
}

void append_khz(std::string& out, const std::optional<std::int64_t>& khz) {
    out += '\t';
    out += khz ? std::to_string(*khz) : "-";
}

void append_gap(std::string& out, const std::optional<DELIVERED_GAP>& gap) {
    out += '\t';
    if (gap) {
        out += gap->khz.text + " (" + gap->percent.text + "%)";
    } else {
        out += '-';
    }
}

bool value_field(std::string_view field, DELIVERED_VALUE& value) {
    value = {};
    if (field == "idle") {
        value.idle = true;
        return true;
    }
    return khz_field(field, value.khz);
}

void append_value(std::string& out, const DELIVERED_VALUE& value) {
    if (value.idle) {
        out += "\tidle";
    } else {
        append_khz(out, value.khz);
    }
}

DELIVERED_CPU parse_cpu(SECTION_LINES& lines) {
    DELIVERED_CPU cpu;
    cpu.line = lines.line();
    const std::string_view text = lines.peek();
    std::int64_t number = 0;
    if (std::optional<MESSAGE> warning = warning_line(text, cpu.line, false, number)) {
        cpu.kind = DELIVERED_CPU_KIND::warned;
        cpu.cpu = number;
        cpu.warning = std::move(warning);
        lines.take("a warning");
        return cpu;
    }
    const std::string what =
        R"(a CPU's delivered frequency "cpuN\tKHZ\tPERF\tIMPLIED\tGAP\tSCALE", "cpuN\tunplugged", )"
        R"("cpuN\tno counters" or a warning)";
    const std::vector<std::string_view> f = fields_of(text);
    const std::optional<std::int64_t> n = numbered(f[0], "cpu");
    if (!n) {
        lines.fail_here(what);
    }
    cpu.cpu = *n;
    if (f.size() == 2 && (f[1] == "unplugged" || f[1] == "no counters")) {
        cpu.kind = f[1] == "unplugged" ? DELIVERED_CPU_KIND::unplugged : DELIVERED_CPU_KIND::noCounters;
        lines.take(what);
        return cpu;
    }
    std::optional<FIGURE> perf;
    if (f.size() != 6 || !khz_field(f[1], cpu.khz) || !optional_figure(f[2], "", perf) || !perf ||
        !khz_field(f[3], cpu.impliedKhz) || !gap_field(f[4], cpu.gap) ||
        (f[5] != "linear" && f[5] != "nominal" && f[5] != "none")) {
        lines.fail_here(what);
    }
    cpu.perf = std::move(*perf);
    cpu.scale = std::string(f[5]);
    lines.take(what);
    return cpu;
}

DELIVERED_AVERAGE parse_average(SECTION_LINES& lines, const std::vector<std::string_view>& f) {
    DELIVERED_AVERAGE average;
    average.line = lines.line();
    const std::string what = R"(a cluster's average "policyN\taverage\tKHZ\tPERF\tIMPLIED\tGAP\tK of M CPUs")";
    constexpr std::string_view of = " of ";
    constexpr std::string_view unit = " CPUs";
    if (f.size() != 7 || !khz_field(f[2], average.khz) || !optional_figure(f[3], "", average.perf) ||
        !khz_field(f[4], average.impliedKhz) || !gap_field(f[5], average.gap) || f[6].size() <= unit.size() ||
        f[6].substr(f[6].size() - unit.size()) != unit || f[6].find(of) == std::string_view::npos) {
        lines.fail_here(what);
    }
    const std::string_view counts = f[6].substr(0, f[6].size() - unit.size());
    const std::optional<std::int64_t> figures = count_of(counts.substr(0, counts.find(of)));
    const std::optional<std::int64_t> cpus = count_of(counts.substr(counts.find(of) + of.size()));
    if (!figures || !cpus) {
        lines.fail_here(what);
    }
    average.policy = *numbered(f[0], "policy");
    average.figures = *figures;
    average.cpus = *cpus;
    lines.take(what);
    return average;
}

DELIVERED_READING parse_reading(SECTION_LINES& lines) {
    DELIVERED_READING reading;
    reading.line = lines.line();
    const std::string what =
        R"(a policy's reading "policyN\tcpuinfo_avg_freq\t..." or "policyN\tscaling_cur_freq\t...")";
    const std::vector<std::string_view> f = fields_of(lines.peek());
    const std::optional<std::int64_t> n = numbered(f[0], "policy");
    if (!n || f.size() != 7 || (f[1] != "cpuinfo_avg_freq" && f[1] != "scaling_cur_freq")) {
        lines.fail_here(what);
    }
    reading.policy = *n;
    reading.average = f[1] == "cpuinfo_avg_freq";
    if (!value_field(f[2], reading.start) || !value_field(f[3], reading.end) ||
        f[6] != (reading.average ? averageNote : currentNote)) {
        lines.fail_here(what);
    }
    if (reading.average) {
        if (!khz_field(f[4], reading.impliedKhz) || !gap_field(f[5], reading.gap)) {
            lines.fail_here(what);
        }
    } else if (f[4] != "-" || f[5] != "-") {
        lines.fail_here(what);
    }
    lines.take(what);
    while (!lines.at_end()) {
        std::int64_t policy = 0;
        std::optional<MESSAGE> warning = warning_line(lines.peek(), lines.line(), true, policy);
        const std::string name = reading.average ? " cpuinfo_avg_freq " : " scaling_cur_freq ";
        if (!warning || policy != reading.policy || warning->argument.find(name) == std::string::npos) {
            break;
        }
        reading.warnings.push_back(std::move(*warning));
        lines.take("a warning");
    }
    return reading;
}

std::shared_ptr<const SECTION> parse_delivered(SECTION_LINES& lines) {
    auto section = std::make_shared<DELIVERED_SECTION>();
    section->line = lines.line();
    const std::string_view heading = lines.take("the section's heading");
    if (heading == noneLine) {
        section->none = true;
        lines.expect_empty("the empty line that ends the section");
        return section;
    }
    const std::optional<WINDOW_LENGTH> window =
        heading.size() > windowPrefix.size() + 1 && heading.substr(0, windowPrefix.size()) == windowPrefix &&
                heading.back() == 's'
            ? window_of(heading.substr(windowPrefix.size(), heading.size() - windowPrefix.size() - 1))
            : std::nullopt;
    if (!window) {
        lines.fail_at(section->line, R"("delivered frequency: window S.mmms")", heading);
    }
    section->window = *window;
    if (lines.peek() == noCountersLine) {
        lines.take("the line of no counters");
    } else if (lines.peek() == countersColumns) {
        section->counters = true;
        lines.take("the column line");
        while (!lines.at_end() && !lines.peek().empty() && lines.peek().substr(0, 6) != "policy") {
            section->cpus.push_back(parse_cpu(lines));
        }
        while (!lines.at_end()) {
            const std::vector<std::string_view> f = fields_of(lines.peek());
            if (f.size() < 2 || !numbered(f[0], "policy") || f[1] != "average") {
                break;
            }
            section->averages.push_back(parse_average(lines, f));
        }
    } else {
        lines.fail_here("the column line of the CPPC feedback counters or the line of none");
    }
    if (lines.peek() == readingsColumnLine) {
        section->readingsColumns = true;
        lines.take("the column line of the policies' readings");
        while (!lines.at_end() && !lines.peek().empty()) {
            section->readings.push_back(parse_reading(lines));
        }
    }
    lines.expect_empty("the empty line that ends the section");
    return section;
}

bool opens_delivered(std::string_view line) { return line.substr(0, 21) == "delivered frequency: "; }

WARNING_FIELDS fields_of_warning(const MESSAGE& message) { return delivered_warning_fields(message); }

}  // namespace

const SECTION_KIND deliveredKind = {
    .name = "delivered",
    .title = "delivered frequency (--delivered)",
    .opens = opens_delivered,
    .parse = parse_delivered,
    .jsonKeyAlways = false,
    .csvColumns = deliveredCsvColumns,
    .csvFixed = false,
    .warningText = warning_text_of,
    .warningFields = fields_of_warning,
};

WARNING_FIELDS delivered_warning_fields(const MESSAGE& message) {
    WARNING_FIELDS fields;
    std::int64_t number = 0;
    const WARNING_FORM* form = form_of(message.argument, number);
    if (form == nullptr) {
        return fields;
    }
    fields.kind = form->kind;
    (form->policy ? fields.policy : fields.cpu) = std::to_string(number);
    return fields;
}

void DELIVERED_SECTION::render(std::string& out) const {
    if (none) {
        out += noneLine;
        out += "\n\n";
        return;
    }
    out += windowPrefix;
    out += window.text + "s\n";
    if (!counters) {
        out += noCountersLine;
        out += '\n';
    } else {
        out += countersColumns;
        out += '\n';
        for (const DELIVERED_CPU& cpu : cpus) {
            const std::string name = "cpu" + std::to_string(cpu.cpu);
            switch (cpu.kind) {
            case DELIVERED_CPU_KIND::warned:
                out += warning_text_of(*cpu.warning) + "\n";
                break;
            case DELIVERED_CPU_KIND::unplugged:
                out += name + "\tunplugged\n";
                break;
            case DELIVERED_CPU_KIND::noCounters:
                out += name + "\tno counters\n";
                break;
            case DELIVERED_CPU_KIND::figure:
                out += name;
                append_khz(out, cpu.khz);
                out += '\t' + cpu.perf.text;
                append_khz(out, cpu.impliedKhz);
                append_gap(out, cpu.gap);
                out += '\t' + cpu.scale + '\n';
                break;
            }
        }
        for (const DELIVERED_AVERAGE& average : averages) {
            out += "policy" + std::to_string(average.policy) + "\taverage";
            append_khz(out, average.khz);
            append_optional(out, average.perf, "");
            append_khz(out, average.impliedKhz);
            append_gap(out, average.gap);
            out += '\t' + std::to_string(average.figures) + " of " + std::to_string(average.cpus) + " CPUs\n";
        }
    }
    if (readingsColumns) {
        out += readingsColumnLine;
        out += '\n';
    }
    for (const DELIVERED_READING& reading : readings) {
        out +=
            "policy" + std::to_string(reading.policy) + (reading.average ? "\tcpuinfo_avg_freq" : "\tscaling_cur_freq");
        append_value(out, reading.start);
        append_value(out, reading.end);
        append_khz(out, reading.impliedKhz);
        append_gap(out, reading.gap);
        out += '\t';
        out += reading.average ? averageNote : currentNote;
        out += '\n';
        for (const MESSAGE& warning : reading.warnings) {
            out += warning_text_of(warning) + "\n";
        }
    }
    out += '\n';
}

void DELIVERED_SECTION::for_each_warning(const std::function<void(const MESSAGE&)>& each) const {
    for (const DELIVERED_CPU& cpu : cpus) {
        if (cpu.warning) {
            each(*cpu.warning);
        }
    }
    for (const DELIVERED_READING& reading : readings) {
        for (const MESSAGE& warning : reading.warnings) {
            each(warning);
        }
    }
}

}  // namespace tolvarin_report

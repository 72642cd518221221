// --limits read back from a saved report and given back byte for byte.
#include <string>
#include <vector>

#include "companion/sections/limits/limits.h"

namespace tolvarin_report {

namespace {

constexpr std::string_view headingPrefix = "frequency limits: ";
constexpr std::string_view windowPrefix = "frequency limits: window ";
constexpr std::string_view columnsLine = "policy\tlimit\tstart\tend\t(kHz)";

constexpr WARNING_SHAPE transitionsBackShape = {MESSAGE_KIND::transitionsBack, "Warning: policy",
                                                " transitions went back during the window"};
constexpr MESSAGE_KIND warningKinds[] = {MESSAGE_KIND::transitionsBack};

constexpr const char* limitNames[] = {"scaling_min_freq", "scaling_max_freq", "cpuinfo_min_freq", "cpuinfo_max_freq"};

LIMIT_ENDS POLICY_LIMITS::*const limitFields[] = {&POLICY_LIMITS::scalingMin, &POLICY_LIMITS::scalingMax,
                                                  &POLICY_LIMITS::cpuinfoMin, &POLICY_LIMITS::cpuinfoMax};

// "LIMIT changed from A to B kHz" or "scaling_max_freq A kHz below
// cpuinfo_max_freq B kHz".
std::optional<LIMIT_CAP> cap_of(std::string_view text) {
    LIMIT_CAP cap;
    constexpr std::string_view held = "scaling_max_freq ";
    constexpr std::string_view below = " below cpuinfo_max_freq ";
    if (text.substr(0, held.size()) == held && text.find(below) != std::string_view::npos) {
        const std::size_t at = text.find(below);
        const std::optional<std::int64_t> from = khz_of(text.substr(held.size(), at - held.size()));
        const std::optional<std::int64_t> to = khz_of(text.substr(at + below.size()));
        if (!from || !to) {
            return std::nullopt;
        }
        cap.limit = "scaling_max_freq";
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
std::optional<std::vector<std::string_view>> policy_line(const SECTION_LINES& lines, std::int64_t policy,
                                                         std::string_view name) {
    if (lines.at_end()) {
        return std::nullopt;
    }
    std::vector<std::string_view> f = fields_of(lines.peek());
    if (f.size() < 3 || numbered(f[0], "policy") != policy || f[1] != name) {
        return std::nullopt;
    }
    return f;
}

POLICY_LIMITS parse_policy(SECTION_LINES& lines, std::int64_t policy) {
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
        std::optional<MESSAGE> back = warning_of(lines.peek(), transitionsBackShape, lines.line(), limitsKind);
        if (back && back->argument == std::to_string(policy)) {
            lines.take("a warning");
            limits.transitionsBack = std::move(back);
        }
    }
    return limits;
}

std::shared_ptr<const SECTION> parse_limits(SECTION_LINES& lines) {
    auto limits = std::make_shared<LIMITS_SECTION>();
    LIMITS_SECTION& section = *limits;
    section.line = lines.line();
    const std::string_view heading = lines.take("the frequency limits heading");
    std::optional<WINDOW_LENGTH> window;
    if (heading.substr(0, windowPrefix.size()) != windowPrefix || heading.back() != 's' ||
        !(window = window_of(heading.substr(windowPrefix.size(), heading.size() - windowPrefix.size() - 1)))) {
        lines.fail_at(section.line, "the frequency limits heading \"frequency limits: window S.mmms\"", heading);
    }
    section.window = std::move(*window);
    if (!lines.at_end() && lines.peek() == columnsLine) {
        lines.take("the column line");
        section.columns = true;
    }
    while (true) {
        if (!lines.at_end() && lines.peek().empty()) {
            lines.take("the empty line that ends the section");
            return limits;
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
            lines.fail_line(line, "the limits of policy" + std::to_string(*policy) + " after those of policy" +
                                      std::to_string(section.policies.back().policy) +
                                      ": the section lists the policies in ascending order");
        }
        section.policies.push_back(parse_policy(lines, *policy));
    }
}

void append_steps(std::string& out, const std::string& name, const char* when, const std::vector<std::int64_t>& steps) {
    if (steps.empty()) {
        return;
    }
    out += name + "\tunreachable\t" + when + "\t";
    for (std::size_t k = 0; k < steps.size(); ++k) {
        out += (k == 0 ? "" : " ") + std::to_string(steps[k]);
    }
    out += " kHz\n";
}

WARNING_FIELDS fields_of_warning(const MESSAGE& m) {
    WARNING_FIELDS fields;
    fields.kind = "policy_transitions_went_back";
    fields.policy = m.argument;
    return fields;
}

bool opens_limits(std::string_view line) { return line.starts_with(headingPrefix); }

std::string limits_warning_text(const MESSAGE& m) { return warning_text(m, transitionsBackShape); }

}  // namespace

const SECTION_KIND limitsKind = {
    .name = "limits",
    .title = "frequency limits (--limits)",
    .opens = opens_limits,
    .parse = parse_limits,
    .jsonKeyAlways = true,
    .csvColumns = limitsCsvColumns,
    .csvFixed = true,
    .warningText = limits_warning_text,
    .warningFields = fields_of_warning,
    .warningKinds = warningKinds,
};

void LIMITS_SECTION::render(std::string& out) const {
    const LIMITS_SECTION& section = *this;
    out += std::string(windowPrefix) + section.window.text + "s\n";
    if (section.columns) {
        out += std::string(columnsLine) + "\n";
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
            out += warning_text(*limits.transitionsBack, transitionsBackShape) + "\n";
        }
    }
    out += '\n';
}

void LIMITS_SECTION::for_each_warning(const std::function<void(const MESSAGE&)>& each) const {
    for (const POLICY_LIMITS& limits : policies) {
        if (limits.transitionsBack) {
            each(*limits.transitionsBack);
        }
    }
}

}  // namespace tolvarin_report

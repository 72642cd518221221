// --devfreq read back from a saved report and given back byte for byte.
#include <algorithm>
#include <string>
#include <vector>

#include "companion/sections/devfreq/devfreq.h"

namespace tolvarin_report {

namespace {

constexpr std::string_view headingPrefix = "devfreq devices: ";
constexpr std::string_view noneLine = "devfreq devices: none";
constexpr std::string_view windowPrefix = "devfreq devices: window ";
constexpr std::string_view columnsLine = "device\titem\tstart\tend\t(Hz)";
constexpr std::string_view skippedPrefix = "devfreq: only the first 32 devices are read, ";
constexpr std::string_view skippedSuffix = " more are not";
constexpr std::string_view longNamesPrefix = "devfreq: ";
constexpr std::string_view longNamesSuffix = " devices with names of 96 bytes or more are not read";

constexpr WARNING_SHAPE resetShape = {MESSAGE_KIND::sectionWarning, "Warning: devfreq ",
                                      " statistics went back during the window (reset)"};
constexpr WARNING_SHAPE changedShape = {MESSAGE_KIND::sectionWarning, "Warning: devfreq ",
                                        " frequency table changed during the window"};
constexpr WARNING_SHAPE awayShape = {MESSAGE_KIND::sectionWarning, "Warning: devfreq ", " went away during the window"};
constexpr WARNING_SHAPE appearedShape = {MESSAGE_KIND::sectionWarning, "Warning: devfreq ",
                                         " appeared during the window"};

// The tool's reasons for a table without figures.
constexpr std::string_view reasons[] = {"unreadable",
                                        "not supported, the driver gives no frequency table",
                                        "empty, the kernel could not update its statistics",
                                        "larger than a page, the kernel refuses to show it",
                                        "cut at the end of a page",
                                        "more than 64 frequencies",
                                        "not in the kernel's layout"};

// A name as the tool prints it: printable ASCII without the space.
bool is_name(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "N Hz": a frequency as PRId64 prints it.
std::optional<std::int64_t> hz_of(std::string_view text) {
    if (!ends(text, " Hz")) {
        return std::nullopt;
    }
    return count_of(text.substr(0, text.size() - 3));
}

constexpr std::string_view warningPrefix = "Warning: devfreq ";

// The device a warning of the section names, when the line is one of
// that shape. The message's argument is the whole text after "Warning:
// devfreq ", so that it gives back its line on its own.
std::optional<MESSAGE> devfreq_warning(std::string_view line, const WARNING_SHAPE& shape, std::size_t number,
                                       std::string& device) {
    std::optional<MESSAGE> message = warning_of(line, shape, number, devfreqKind);
    if (!message || !is_name(message->argument)) {
        return std::nullopt;
    }
    device = message->argument;
    message->argument = std::string(line.substr(warningPrefix.size()));
    return message;
}

// "LIMIT changed from A to B Hz" or "max_freq A Hz below the table's
// highest B Hz".
std::optional<DEVFREQ_CAP> cap_of(std::string_view text) {
    DEVFREQ_CAP cap;
    constexpr std::string_view held = "max_freq ";
    constexpr std::string_view below = " Hz below the table's highest ";
    if (starts(text, held) && text.find(below) != std::string_view::npos) {
        const std::size_t at = text.find(below);
        const std::optional<std::int64_t> from = count_of(text.substr(held.size(), at - held.size()));
        const std::optional<std::int64_t> to = hz_of(text.substr(at + below.size()));
        if (!from || !to) {
            return std::nullopt;
        }
        cap.limit = "max_freq";
        cap.fromHz = *from;
        cap.toHz = *to;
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
    if ((limit != "min_freq" && limit != "max_freq") || toAt == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> from = count_of(values.substr(0, toAt));
    const std::optional<std::int64_t> after = hz_of(values.substr(toAt + to.size()));
    if (!from || !after) {
        return std::nullopt;
    }
    cap.changed = true;
    cap.limit = std::string(limit);
    cap.fromHz = *from;
    cap.toHz = *after;
    return cap;
}

// The fields of the next line when it is "NAME\tITEM\t...", else none.
std::optional<std::vector<std::string_view>> item_line(const SECTION_LINES& lines, std::string_view name,
                                                       std::string_view item) {
    if (lines.at_end()) {
        return std::nullopt;
    }
    std::vector<std::string_view> f = fields_of(lines.peek());
    if (f.size() < 3 || f[0] != name || f[1] != item) {
        return std::nullopt;
    }
    return f;
}

// "NAME\tITEM\tSTART\tEND" of numbers or "-".
void parse_pair(SECTION_LINES& lines, std::string_view name, const char* item, std::optional<std::int64_t>& start,
                std::optional<std::int64_t>& end) {
    const std::string what = "\"" + std::string(name) + "\\t" + item + R"(\tSTART\tEND" (Hz, "-" when not read))";
    const std::optional<std::vector<std::string_view>> f = item_line(lines, name, item);
    if (!f || f->size() != 4) {
        lines.fail_here(what);
    }
    for (const auto& [field, value] : {std::pair{(*f)[2], &start}, std::pair{(*f)[3], &end}}) {
        if (field != "-" && !(*value = count_of(field))) {
            lines.fail_here(what);
        }
    }
    lines.take(what);
}

void parse_residency(SECTION_LINES& lines, DEVFREQ_DEVICE_BLOCK& device) {
    const std::string& name = device.name;
    const std::string accountedWhat =
        "\"" + name + R"(\taccounted\tP% of the window", "-" or "time(UNIT), shares of the table's total")";
    const std::optional<std::vector<std::string_view>> accounted = item_line(lines, name, "accounted");
    if (!accounted || accounted->size() != 3) {
        lines.fail_here(accountedWhat);
    }
    const std::string_view text = (*accounted)[2];
    constexpr std::string_view ofWindow = "% of the window";
    constexpr std::string_view ownTotal = "), shares of the table's total";
    if (text == "-") {
        device.timeUnit = "ms";
    } else if (ends(text, ofWindow)) {
        std::optional<FIGURE> figure;
        if (!optional_figure(text.substr(0, text.size() - ofWindow.size() + 1), "%", figure) || !figure) {
            lines.fail_here(accountedWhat);
        }
        device.timeUnit = "ms";
        device.accountedKnown = true;
        device.accounted = std::move(figure);
    } else if (starts(text, "time(") && ends(text, ownTotal) && text.size() > 5 + ownTotal.size()) {
        device.timeUnit = std::string(text.substr(5, text.size() - 5 - ownTotal.size()));
        if (!is_name(device.timeUnit) || device.timeUnit == "ms") {
            lines.fail_here(accountedWhat);
        }
    } else {
        lines.fail_here(accountedWhat);
    }
    lines.take(accountedWhat);
    // One line per frequency, "NAME\tF Hz\tP%" or "NAME\tF Hz\t-".
    while (!lines.at_end()) {
        const std::vector<std::string_view> f = fields_of(lines.peek());
        if (f.size() != 3 || f[0] != name) {
            break;
        }
        const std::optional<std::int64_t> hz = hz_of(f[1]);
        if (!hz) {
            break;
        }
        DEVFREQ_STEP step;
        step.hz = *hz;
        if (!optional_figure(f[2], "%", step.share)) {
            lines.fail_here("\"" + name + R"(\tF Hz\tP%" or "-")");
        }
        lines.take("a frequency's share");
        device.steps.push_back(std::move(step));
    }
    if (device.steps.empty()) {
        lines.fail_here("\"" + name + R"(\tF Hz\tP%", a frequency of the table and its share of the window)");
    }
    const std::optional<std::vector<std::string_view>> transitions = item_line(lines, name, "transitions");
    if (!transitions || transitions->size() != 3 ||
        !optional_figure((*transitions)[2], "/s", device.transitionsPerSecond)) {
        lines.fail_here("\"" + name + R"(\ttransitions\tR/s" or "-")");
    }
    lines.take("the transitions");
    // The average is printed "%.0f Hz": a whole number of hertz.
    const std::optional<std::vector<std::string_view>> average = item_line(lines, name, "average");
    const std::string averageWhat = "\"" + name + R"(\taverage\tF Hz" or "-")";
    if (!average || average->size() != 3) {
        lines.fail_here(averageWhat);
    }
    if ((*average)[2] != "-") {
        const std::optional<std::int64_t> hz = hz_of((*average)[2]);
        if (!hz) {
            lines.fail_here(averageWhat);
        }
        device.averageHz = FIGURE{std::to_string(*hz), static_cast<double>(*hz)};
    }
    lines.take("the average frequency");
}

DEVFREQ_DEVICE_BLOCK parse_device(SECTION_LINES& lines) {
    DEVFREQ_DEVICE_BLOCK device;
    device.line = lines.line();
    const std::string_view first = lines.peek();
    for (const auto& [state, shape] :
         {std::pair{DEVFREQ_STATE::wentAway, &awayShape}, std::pair{DEVFREQ_STATE::appeared, &appearedShape}}) {
        if (std::optional<MESSAGE> message = devfreq_warning(first, *shape, lines.line(), device.name)) {
            device.state = state;
            device.warning = std::move(message);
            lines.take("a device's warning");
            return device;
        }
    }
    const std::vector<std::string_view> head = fields_of(first);
    if (head.size() != 4 || !is_name(head[0]) || head[1] != "governor" || head[2].empty() || head[3].empty()) {
        lines.fail_here(R"(a device's block "NAME\tgovernor\tSTART\tEND", a device's warning or the empty line)"
                        " that ends the section");
    }
    device.name = std::string(head[0]);
    device.governorStart = std::string(head[2]);
    device.governorEnd = std::string(head[3]);
    lines.take("the governors");
    const std::string& name = device.name;
    parse_pair(lines, name, "min_freq", device.minStartHz, device.minEndHz);
    parse_pair(lines, name, "max_freq", device.maxStartHz, device.maxEndHz);
    const std::string capWhat = "a cap of " + name +
                                " (\"none\", \"LIMIT changed from A to B Hz\" or \"max_freq A Hz below the "
                                "table's highest B Hz\")";
    const std::size_t capsLine = lines.line();
    while (const std::optional<std::vector<std::string_view>> cap = item_line(lines, name, "cap")) {
        if (cap->size() == 3 && (*cap)[2] == "none" && device.caps.empty()) {
            lines.take(capWhat);
            break;
        }
        std::optional<DEVFREQ_CAP> parsed;
        if (cap->size() != 3 || !(parsed = cap_of((*cap)[2]))) {
            lines.fail_here(capWhat);
        }
        lines.take(capWhat);
        device.caps.push_back(std::move(*parsed));
    }
    if (lines.line() == capsLine) {
        lines.fail_here(capWhat);
    }
    if (const std::optional<std::vector<std::string_view>> f = item_line(lines, name, "trans_stat")) {
        const std::string what = "\"" + name + R"(\ttrans_stat\tREASON", one of the tool's reasons)";
        if (f->size() != 3 || std::find(std::begin(reasons), std::end(reasons), (*f)[2]) == std::end(reasons)) {
            lines.fail_here(what);
        }
        device.state = DEVFREQ_STATE::noFigures;
        device.reason = std::string((*f)[2]);
        lines.take(what);
        return device;
    }
    if (!lines.at_end()) {
        for (const auto& [state, shape] :
             {std::pair{DEVFREQ_STATE::reset, &resetShape}, std::pair{DEVFREQ_STATE::tableChanged, &changedShape}}) {
            std::string named;
            std::optional<MESSAGE> message = devfreq_warning(lines.peek(), *shape, lines.line(), named);
            if (message && named == name) {
                device.state = state;
                device.warning = std::move(message);
                lines.take("a device's warning");
                return device;
            }
        }
    }
    parse_residency(lines, device);
    return device;
}

// "PREFIX N SUFFIX" as the tool prints its count of devices not read.
std::optional<std::int64_t> count_line(std::string_view line, std::string_view prefix, std::string_view suffix) {
    if (line.size() <= prefix.size() + suffix.size() || !starts(line, prefix) || !ends(line, suffix)) {
        return std::nullopt;
    }
    return count_of(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
}

std::shared_ptr<const SECTION> parse_devfreq(SECTION_LINES& lines) {
    auto devfreq = std::make_shared<DEVFREQ_SECTION>();
    DEVFREQ_SECTION& section = *devfreq;
    section.line = lines.line();
    const std::string_view heading = lines.take("the devfreq heading");
    if (heading == noneLine) {
        section.none = true;
        lines.expect_empty("the empty line that ends the section");
        return devfreq;
    }
    std::optional<WINDOW_LENGTH> window;
    if (!starts(heading, windowPrefix) || heading.back() != 's' ||
        !(window = window_of(heading.substr(windowPrefix.size(), heading.size() - windowPrefix.size() - 1)))) {
        lines.fail_at(section.line,
                      R"(the devfreq heading "devfreq devices: window S.mmms" or "devfreq devices: none")", heading);
    }
    section.window = std::move(*window);
    if (lines.at_end() || lines.peek() != columnsLine) {
        lines.fail_here("the column line \"device\\titem\\tstart\\tend\\t(Hz)\"");
    }
    lines.take("the column line");
    while (true) {
        if (lines.at_end()) {
            lines.take("a device's block or the empty line that ends the section");
        }
        const std::string_view text = lines.peek();
        if (text.empty()) {
            lines.take("the empty line that ends the section");
            return devfreq;
        }
        if (const std::optional<std::int64_t> skipped = count_line(text, skippedPrefix, skippedSuffix);
            skipped && !section.skipped && !section.longNames) {
            section.skipped = skipped;
            lines.take("the devices not read");
            continue;
        }
        if (const std::optional<std::int64_t> names = count_line(text, longNamesPrefix, longNamesSuffix);
            names && !section.longNames) {
            section.longNames = names;
            lines.take("the devices not read");
            continue;
        }
        if (section.skipped || section.longNames) {
            lines.fail_here("the empty line that ends the section");
        }
        const std::size_t line = lines.line();
        DEVFREQ_DEVICE_BLOCK device = parse_device(lines);
        if (!section.devices.empty() && device.name <= section.devices.back().name) {
            lines.fail_line(line, "the device " + device.name + " after " + section.devices.back().name +
                                      ": the section lists the devices in byte order of their names");
        }
        section.devices.push_back(std::move(device));
    }
}

std::string pair_text(const std::optional<std::int64_t>& start, const std::optional<std::int64_t>& end) {
    std::string out;
    for (const std::optional<std::int64_t>& value : {start, end}) {
        out += "\t" + (value ? std::to_string(*value) : std::string("-"));
    }
    return out;
}

bool opens_devfreq(std::string_view line) { return starts(line, headingPrefix); }

std::string devfreq_warning_text(const MESSAGE& message) { return std::string(warningPrefix) + message.argument; }

WARNING_FIELDS fields_of_warning(const MESSAGE& message) {
    WARNING_FIELDS fields;
    fields.kind = "devfreq_warning";
    const std::string_view text = message.argument;
    for (const auto& [kind, shape] :
         {std::pair{"devfreq_statistics_went_back", &resetShape},
          std::pair{"devfreq_frequency_table_changed", &changedShape},
          std::pair{"devfreq_device_went_away", &awayShape}, std::pair{"devfreq_device_appeared", &appearedShape}}) {
        if (ends(text, shape->suffix)) {
            // The device is named in the section's own JSON, by its block.
            fields.kind = kind;
            break;
        }
    }
    return fields;
}

}  // namespace

const SECTION_KIND devfreqKind = {
    .name = "devfreq",
    .title = "devfreq devices (--devfreq)",
    .opens = opens_devfreq,
    .parse = parse_devfreq,
    .csvColumns = devfreqCsvColumns,
    .warningText = devfreq_warning_text,
    .warningFields = fields_of_warning,
};

const char* devfreq_state_name(DEVFREQ_STATE state) {
    switch (state) {
    case DEVFREQ_STATE::measured:
        return "measured";
    case DEVFREQ_STATE::noFigures:
        return "no_figures";
    case DEVFREQ_STATE::reset:
        return "reset";
    case DEVFREQ_STATE::tableChanged:
        return "table_changed";
    case DEVFREQ_STATE::wentAway:
        return "went_away";
    case DEVFREQ_STATE::appeared:
        return "appeared";
    }
    return "measured";
}

void DEVFREQ_SECTION::render(std::string& out) const {
    if (none) {
        out += std::string(noneLine) + "\n\n";
        return;
    }
    out += std::string(windowPrefix) + window.text + "s\n";
    out += std::string(columnsLine) + "\n";
    for (const DEVFREQ_DEVICE_BLOCK& device : devices) {
        const std::string& name = device.name;
        if (device.state == DEVFREQ_STATE::wentAway || device.state == DEVFREQ_STATE::appeared) {
            out += std::string(warningPrefix) + device.warning->argument + "\n";
            continue;
        }
        out += name + "\tgovernor\t" + device.governorStart + "\t" + device.governorEnd + "\n";
        out += name + "\tmin_freq" + pair_text(device.minStartHz, device.minEndHz) + "\n";
        out += name + "\tmax_freq" + pair_text(device.maxStartHz, device.maxEndHz) + "\n";
        for (const DEVFREQ_CAP& cap : device.caps) {
            out += name + "\tcap\t" +
                   (cap.changed ? cap.limit + " changed from " + std::to_string(cap.fromHz) + " to " +
                                      std::to_string(cap.toHz) + " Hz"
                                : "max_freq " + std::to_string(cap.fromHz) + " Hz below the table's highest " +
                                      std::to_string(cap.toHz) + " Hz") +
                   "\n";
        }
        if (device.caps.empty()) {
            out += name + "\tcap\tnone\n";
        }
        switch (device.state) {
        case DEVFREQ_STATE::noFigures:
            out += name + "\ttrans_stat\t" + device.reason + "\n";
            continue;
        case DEVFREQ_STATE::reset:
        case DEVFREQ_STATE::tableChanged:
            out += std::string(warningPrefix) + device.warning->argument + "\n";
            continue;
        case DEVFREQ_STATE::measured:
        case DEVFREQ_STATE::wentAway:
        case DEVFREQ_STATE::appeared:
            break;
        }
        out += name + "\taccounted\t";
        if (device.timeUnit != "ms") {
            out += "time(" + device.timeUnit + "), shares of the table's total\n";
        } else if (device.accounted) {
            out += device.accounted->text + "% of the window\n";
        } else {
            out += "-\n";
        }
        for (const DEVFREQ_STEP& step : device.steps) {
            out += name + "\t" + std::to_string(step.hz) + " Hz";
            append_optional(out, step.share, "%");
            out += '\n';
        }
        out += name + "\ttransitions";
        append_optional(out, device.transitionsPerSecond, "/s");
        out += '\n';
        out += name + "\taverage";
        append_optional(out, device.averageHz, " Hz");
        out += '\n';
    }
    if (skipped) {
        out += std::string(skippedPrefix) + std::to_string(*skipped) + std::string(skippedSuffix) + "\n";
    }
    if (longNames) {
        out += std::string(longNamesPrefix) + std::to_string(*longNames) + std::string(longNamesSuffix) + "\n";
    }
    out += '\n';
}

void DEVFREQ_SECTION::for_each_warning(const std::function<void(const MESSAGE&)>& each) const {
    for (const DEVFREQ_DEVICE_BLOCK& device : devices) {
        if (device.warning) {
            each(*device.warning);
        }
    }
}

std::vector<DEVFREQ_RESIDENCY> devfreq_residency(const REPORT& report) {
    std::vector<DEVFREQ_RESIDENCY> tracks;
    const DEVFREQ_SECTION* section = devfreq_of(report);
    if (section == nullptr) {
        return tracks;
    }
    for (const DEVFREQ_DEVICE_BLOCK& device : section->devices) {
        if (device.state != DEVFREQ_STATE::measured) {
            continue;
        }
        DEVFREQ_RESIDENCY track;
        track.name = device.name;
        for (const DEVFREQ_STEP& step : device.steps) {
            if (step.share && step.share->finite()) {
                track.hzAndRatio.emplace_back(step.hz, step.share->value / 100);
            }
        }
        if (device.averageHz && device.averageHz->finite()) {
            track.averageHz = device.averageHz->value;
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace tolvarin_report

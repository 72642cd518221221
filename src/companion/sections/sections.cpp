// The list of sections, and what the reader does with it: the sections that
// follow a report, read and given back in the list's order.
#include <algorithm>

#include "companion/outputs/chart/panels.h"
#include "companion/sections/section.h"
#include "companion/sections/section_text.h"

namespace tolvarin_report {

// Each section's kind, defined in its own folder.
extern const SECTION_KIND idleKind;
extern const SECTION_KIND limitsKind;
extern const SECTION_KIND deliveredKind;
extern const SECTION_KIND thermalKind;
extern const SECTION_KIND devfreqKind;
extern const SECTION_KIND energyKind;

namespace {

// The sections in the order the tool prints them after its report.
constexpr const SECTION_KIND* sectionList[] = {
    &idleKind, &limitsKind, &deliveredKind, &thermalKind, &devfreqKind, &energyKind,
};

}  // namespace

std::span<const SECTION_KIND* const> section_kinds() { return sectionList; }

void SECTION::for_each_warning(const std::function<void(const MESSAGE&)>& /*each*/) const {}
void SECTION::csv_rows(const REPORT& /*report*/, CSV_ROWS& /*rows*/) const {}
void SECTION::metrics(PROM_METRICS& /*metrics*/) const {}
void SECTION::trace_tracks(TRACE_TRACKS& /*tracks*/) const {}
void SECTION::diff(const SECTION& /*after*/, std::string& /*body*/) const {}
std::string SECTION::power_model_json(const REPORT& /*report*/) const { return {}; }
void SECTION::power_model_diff(const REPORT& /*before*/, const SECTION& /*after*/, const REPORT& /*afterReport*/,
                               std::string& /*body*/) const {}
double SECTION::chart_panel(std::string& /*out*/, const std::vector<CLUSTER>& /*clusters*/,
                            const chart::CHART& /*chart*/, std::size_t /*columns*/, double y) const {
    return y;
}
std::unique_ptr<chart::CLUSTER_MARKS> SECTION::cluster_marks(const CLUSTER& /*cluster*/) const { return nullptr; }

const SECTION* find_section(const REPORT& report, const SECTION_KIND& kind) {
    for (const std::shared_ptr<const SECTION>& section : report.sections) {
        if (&section->kind() == &kind) {
            return section.get();
        }
    }
    return nullptr;
}

const SECTION_KIND* warning_section(const MESSAGE& message) {
    if (message.section != nullptr) {
        return message.section;
    }
    for (const SECTION_KIND* kind : sectionList) {
        if (std::find(kind->warningKinds.begin(), kind->warningKinds.end(), message.kind) != kind->warningKinds.end()) {
            return kind;
        }
    }
    return nullptr;
}

bool starts_extra_section(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return std::any_of(std::begin(sectionList), std::end(sectionList),
                       [&](const SECTION_KIND* kind) { return kind->opens(line); });
}

std::size_t parse_extra_sections(std::string_view text, std::size_t line, REPORT& report,
                                 std::optional<PARSE_ERROR>& error) {
    SECTION_LINES lines(text, line);
    try {
        // Each section may follow only those before it in the list.
        for (const SECTION_KIND* kind : sectionList) {
            if (kind->opens(lines.peek())) {
                report.sections.push_back(kind->parse(lines));
            }
        }
    } catch (const SECTION_FAILED& failed) {
        error = failed.error;
        return 0;
    }
    return lines.used();
}

void render_extra_sections(const REPORT& report, std::string& out) {
    for (const std::shared_ptr<const SECTION>& section : report.sections) {
        section->render(out);
    }
}

void for_each_section_warning(const REPORT& report, const std::function<void(const MESSAGE&)>& each) {
    for (const std::shared_ptr<const SECTION>& section : report.sections) {
        section->for_each_warning(each);
    }
}

std::string section_warning_text(const MESSAGE& message) {
    const SECTION_KIND* kind = warning_section(message);
    return kind != nullptr && kind->warningText != nullptr ? kind->warningText(message) : std::string();
}

}  // namespace tolvarin_report

// What a parsed run says of itself (its window, chip, trust, power states)
// and the texts of its messages as the tool printed them.
#include <algorithm>
#include <string>

#include "companion/reading/reading.h"
#include "companion/reading/tool_texts.h"
#include "platform/chip_table.h"
#include "run/help_text.h"

namespace tolvarin_report {

using namespace tool_texts;

std::optional<std::int64_t> SAVED_RUN::window_seconds() const {
    for (const MESSAGE& m : messages) {
        if (m.kind == MESSAGE_KIND::window) {
            return std::stoll(m.argument);
        }
    }
    return std::nullopt;
}

std::optional<std::string> SAVED_RUN::window_length() const {
    // A window cut short by a signal lasted what that line says, not N.
    std::optional<std::string> length;
    for (const MESSAGE& m : messages) {
        if (m.kind == MESSAGE_KIND::measured || m.kind == MESSAGE_KIND::cutShort) {
            return m.argument;
        }
        if (m.kind == MESSAGE_KIND::window) {
            length = m.argument;
        }
    }
    return length;
}

std::string SAVED_RUN::chip() const {
    for (const MESSAGE& m : messages) {
        if (m.kind == MESSAGE_KIND::chip) {
            return m.argument;
        }
    }
    return {};
}

bool SAVED_RUN::test_failed() const {
    for (const MESSAGE& m : messages) {
        if (m.kind == MESSAGE_KIND::testFail) {
            return true;
        }
    }
    return false;
}

bool casts_doubt(MESSAGE_KIND kind) {
    switch (kind) {
    case MESSAGE_KIND::noTimeInState:
    case MESSAGE_KIND::cpuInfoMissing:
    case MESSAGE_KIND::noIdleInfo:
    case MESSAGE_KIND::idleInfoMissing:
    case MESSAGE_KIND::testFail:
    case MESSAGE_KIND::noPolicy:
    case MESSAGE_KIND::cpuOffline:
    case MESSAGE_KIND::cpuCameOnline:
    case MESSAGE_KIND::cpuOfflinePart:
    case MESSAGE_KIND::ticksBack:
    case MESSAGE_KIND::residencyBack:
    case MESSAGE_KIND::noCpuOnline:
    case MESSAGE_KIND::idleWentOffline:
    case MESSAGE_KIND::idleCameOnline:
    case MESSAGE_KIND::idleStatesChanged:
    case MESSAGE_KIND::idleCountersBack:
    case MESSAGE_KIND::transitionsBack:
    case MESSAGE_KIND::sectionWarning:
        return true;
    default:
        return false;
    }
}

bool SAVED_RUN::trusted() const {
    bool doubted = false;
    for_each_doubt([&](const MESSAGE&) { doubted = true; });
    return report && !doubted;
}

std::optional<std::string> SAVED_RUN::power_unavailable() const {
    if (!report || report->powerEstimate) {
        return std::nullopt;
    }
    // The first identification message says most: the standard-error line
    // that gives the reason comes ahead of the line on standard output.
    for (const MESSAGE& m : messages) {
        switch (m.kind) {
        case MESSAGE_KIND::chip:
            break;
        case MESSAGE_KIND::projectNotFound:
            return std::string("no Hardware line in /proc/cpuinfo");
        case MESSAGE_KIND::noDeviceId:
            return std::string("no deviceId.txt: /mnt/data is missing or the file was refused");
        case MESSAGE_KIND::identificationSkipped:
            return "identification skipped: " + m.argument;
        case MESSAGE_KIND::identificationFailed:
            return "identification failed: " + m.argument;
        case MESSAGE_KIND::identificationNotRun:
            return "identification not run: " + m.argument;
        default:
            continue;
        }
        return std::nullopt;  // a recognised chip's banner, with no complaint before it
    }
    return std::string("chip not recognised: no built-in power table");
}

bool SAVED_RUN::no_busy_time() const {
    if (!report) {
        return false;
    }
    bool seen = false;
    for (const CLUSTER& cluster : report->clusters) {
        for (const CPU_ROW& row : cluster.cpus) {
            if (!row.online) {
                continue;
            }
            const auto number = [](const FIGURE& f) { return !std::isnan(f.value); };
            if (number(row.busy) || std::any_of(row.busyAtStep.begin(), row.busyAtStep.end(), number)) {
                return false;
            }
            seen = true;
        }
    }
    return seen;
}

std::optional<std::vector<std::size_t>> SAVED_RUN::unpriced_steps(std::size_t cluster) const {
    if (!report || report->powerEstimate || cluster >= report->clusters.size() || power_unavailable()) {
        return std::nullopt;
    }
    const std::string name = chip();
    const auto row =
        std::find_if(chipTable.begin(), chipTable.end(), [&](const CHIP_ROW& c) { return name == c.name; });
    if (row == chipTable.end()) {
        return std::nullopt;
    }
    const std::size_t priced =
        cluster < static_cast<std::size_t>(ratioRows) ? static_cast<std::size_t>(row->steps[cluster]) : 0;
    std::vector<std::size_t> steps;
    for (std::size_t m = priced; m < report->clusters[cluster].steps.size(); ++m) {
        steps.push_back(m);
    }
    return steps;
}

std::optional<FIGURE> SAVED_RUN::unpriced_busy_share(std::size_t cluster) const {
    const std::optional<std::vector<std::size_t>> steps = unpriced_steps(cluster);
    if (!steps || steps->empty()) {
        return std::nullopt;
    }
    double unpriced = 0;
    double busy = 0;
    for (const CPU_ROW& row : report->clusters[cluster].cpus) {
        for (std::size_t m = 0; row.online && m < row.busyAtStep.size(); ++m) {
            const double share = row.busyAtStep[m].value;
            if (!std::isfinite(share)) {
                continue;
            }
            busy += share;
            if (std::binary_search(steps->begin(), steps->end(), m)) {
                unpriced += share;
            }
        }
    }
    std::array<char, 400> text{};
    const int length = std::snprintf(text.data(), text.size(), "%0.2f", busy > 0 ? unpriced * 100 / busy : 0.0);
    return figure_of(std::string_view(text.data(), static_cast<std::size_t>(length)));
}

bool SAVED_RUN::power_partial() const {
    for (std::size_t c = 0; report && c < report->clusters.size(); ++c) {
        const std::optional<std::vector<std::size_t>> steps = unpriced_steps(c);
        if (steps && !steps->empty()) {
            return true;
        }
    }
    return false;
}

bool message_on_stderr(MESSAGE_KIND kind) {
    return kind == MESSAGE_KIND::writeError || kind == MESSAGE_KIND::identificationSkipped ||
           kind == MESSAGE_KIND::identificationFailed || kind == MESSAGE_KIND::identificationNotRun ||
           kind == MESSAGE_KIND::unpricedSteps;
}

bool message_has_line_end(MESSAGE_KIND kind) {
    return kind != MESSAGE_KIND::cpuInfoMissing && kind != MESSAGE_KIND::idleInfoMissing;
}

std::string message_text(const MESSAGE& message) {
    switch (message.kind) {
    case MESSAGE_KIND::cpuCap:
        return std::string(cpuCapPrefix) + message.argument + std::string(cpuCapSuffix);
    case MESSAGE_KIND::window:
        return std::string(windowPrefix) + message.argument + "s";
    case MESSAGE_KIND::commandWindow:
        return std::string(commandWindowPrefix) + message.argument;
    case MESSAGE_KIND::measured:
        return std::string(measuredPrefix) + message.argument + "s";
    case MESSAGE_KIND::cutShort:
        return std::string(cutShortPrefix) + message.argument + "s";
    case MESSAGE_KIND::version:
        return std::string(versionPrefix) + message.argument;
    case MESSAGE_KIND::usage:
        return std::string(usageRule) + message.argument + std::string(usageNameSuffix) + std::string(usageExample);
    case MESSAGE_KIND::help:
        return std::string(usageRule) + message.argument + std::string(usageNameSuffix) + std::string(usageExample) +
               "\n" + std::string(helpOptions.substr(0, helpOptions.size() - 1));
    case MESSAGE_KIND::chip:
        for (const CHIP_ROW& chip : chipTable) {
            if (message.argument == chip.name) {
                return chip.banner;
            }
        }
        return {};
    case MESSAGE_KIND::cpuOffline:
    case MESSAGE_KIND::cpuCameOnline:
    case MESSAGE_KIND::cpuOfflinePart:
    case MESSAGE_KIND::ticksBack:
    case MESSAGE_KIND::residencyBack:
    case MESSAGE_KIND::policyInactiveStart:
    case MESSAGE_KIND::policyInactiveEnd:
    case MESSAGE_KIND::policyInactiveBoth:
        for (const NUMBERED_MESSAGE& numbered : windowWarnings) {
            if (numbered.kind == message.kind) {
                return std::string(numbered.prefix) + message.argument + std::string(numbered.suffix);
            }
        }
        break;
    case MESSAGE_KIND::idleWentOffline:
    case MESSAGE_KIND::idleCameOnline:
    case MESSAGE_KIND::idleStatesChanged:
    case MESSAGE_KIND::idleCountersBack:
    case MESSAGE_KIND::transitionsBack:
    case MESSAGE_KIND::sectionWarning:
        return section_warning_text(message);
    case MESSAGE_KIND::writeError:
    case MESSAGE_KIND::identificationSkipped:
    case MESSAGE_KIND::identificationFailed:
    case MESSAGE_KIND::identificationNotRun:
    case MESSAGE_KIND::unpricedSteps:
        for (const STDERR_MESSAGE& line : stderrMessages) {
            if (line.kind == message.kind) {
                return std::string(line.prefix) + message.argument;
            }
        }
        break;
    default:
        for (const FIXED_MESSAGE& fixed : fixedMessages) {
            if (fixed.kind == message.kind) {
                return std::string(fixed.text);
            }
        }
    }
    return {};
}

const char* stage_name(STAGE stage) {
    switch (stage) {
    case STAGE::commandLine:
        return "command line";
    case STAGE::identification:
        return "chip identification";
    case STAGE::discovery:
        return "discovery";
    case STAGE::startSnapshot:
        return "start snapshot";
    case STAGE::window:
        return "window";
    case STAGE::endSnapshot:
        return "end snapshot";
    case STAGE::analysis:
        return "analysis";
    case STAGE::exit:
        return "exit";
    }
    return "";
}

}  // namespace tolvarin_report

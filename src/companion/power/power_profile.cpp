// An Android power_profile.xml, in either of its forms:
//
// the cluster form
//   <array name="cpu.clusters.cores"> one <value> per cluster: its number of
//       cores; the clusters take the CPUs in order (4, 4: cpu0-3, cpu4-7)
//   <array name="cpu.core_speeds.clusterN"> the cluster's speeds in kHz
//   <array name="cpu.core_power.clusterN">  mA of one core at each speed
//
// and the newer per-policy form, one pair of arrays per cpufreq policy N
// (named after its first CPU):
//   <array name="cpu.core_speeds.policyN">        speeds in kHz
//   <array name="cpu.scaling_step_power.policyN"> mA of one core per speed
//
// A file with per-policy arrays is read in the per-policy form. The
// cluster's and policy's own currents (cpu.cluster_power.*,
// cpu.scaling_policy_power.*, cpu.active) are not per busy CPU and are left
// out: the estimate weighs only what one busy core draws at each speed.
//
// Parsed with pugixml; it expands no entities beyond XML's five, so a file
// cannot make it grow without end.
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <utility>

#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

constexpr std::string_view clusterCores = "cpu.clusters.cores";
constexpr std::string_view clusterSpeeds = "cpu.core_speeds.cluster";
constexpr std::string_view clusterPower = "cpu.core_power.cluster";
constexpr std::string_view policySpeeds = "cpu.core_speeds.policy";
constexpr std::string_view policyPower = "cpu.scaling_step_power.policy";

struct VALUE {
    std::string text;
    std::size_t line = 0;
};

struct ARRAY {
    std::vector<VALUE> values;
    std::size_t line = 0;
};

// 1-based line of a byte offset in the text.
class LINES {
public:
    explicit LINES(std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ends_.push_back(i);
            }
        }
    }
    std::size_t at(std::ptrdiff_t offset) const {
        if (offset < 0) {
            return 1;
        }
        return static_cast<std::size_t>(std::lower_bound(ends_.begin(), ends_.end(), static_cast<std::size_t>(offset)) -
                                        ends_.begin()) +
               1;
    }

private:
    std::vector<std::size_t> ends_;
};

class PROFILE {
public:
    PROFILE(std::string path, std::string_view text) : path_(std::move(path)), lines_(text) {}

    std::string at(std::size_t line) const { return path_ + ":" + std::to_string(line); }

    bool read(std::string_view text, std::string& error) {
        pugi::xml_document document;
        // Read as a fragment, pugixml keeps what stands beside the root
        // element, text included, so that it can be refused below.
        const pugi::xml_parse_result parsed =
            document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_fragment);
        if (!parsed) {
            error = at(lines_.at(parsed.offset)) + ": malformed XML: " + parsed.description();
            return false;
        }
        const pugi::xml_node device = document.document_element();
        if (!device) {
            error = path_ + ": no root element, but a power profile's is <device>";
            return false;
        }
        if (std::string_view(device.name()) != "device") {
            error = at(lines_.at(device.offset_debug())) + ": the root element is <" + device.name() +
                    ">, but a power profile's is <device>";
            return false;
        }
        // XML allows one root element and no text beside it; besides the
        // declaration, comments and processing instructions, anything else
        // there is refused.
        for (const pugi::xml_node node : document.children()) {
            const pugi::xml_node_type type = node.type();
            if (node == device ||
                (type != pugi::node_element && type != pugi::node_pcdata && type != pugi::node_cdata)) {
                continue;
            }
            const bool element = type == pugi::node_element;
            // Text is named at its first character that is not blank.
            const std::string_view value = node.value();
            const std::ptrdiff_t blanks =
                element ? 0 : static_cast<std::ptrdiff_t>(std::min(value.find_first_not_of(" \t\r\n"), value.size()));
            error = at(lines_.at(node.offset_debug() + blanks)) + ": " +
                    (element ? "a second root element <" + std::string(node.name()) + ">" : std::string("text")) +
                    " outside <device> (line " + std::to_string(lines_.at(device.offset_debug())) +
                    "): a power profile is one <device> element";
            return false;
        }
        for (const pugi::xml_node node : device.children()) {
            const std::string_view kind = node.name();
            if (kind != "array" && kind != "item") {
                continue;
            }
            const std::string name = node.attribute("name").value();
            const std::size_t line = lines_.at(node.offset_debug());
            if (arrays_.count(name) != 0U || items_.count(name) != 0U) {
                error = at(line) + ": " + name + " is given twice";
                return false;
            }
            if (kind == "item") {
                items_[name] = {node.child_value(), line};
                continue;
            }
            ARRAY& values = arrays_[name];
            values.line = line;
            for (const pugi::xml_node value : node.children("value")) {
                values.values.push_back({value.child_value(), lines_.at(value.offset_debug())});
            }
        }
        return true;
    }

    const ARRAY* array(const std::string& name) const {
        const auto found = arrays_.find(name);
        return found == arrays_.end() ? nullptr : &found->second;
    }
    const VALUE* item(const std::string& name) const {
        const auto found = items_.find(name);
        return found == items_.end() ? nullptr : &found->second;
    }
    // The N of every array named PREFIX + N, ascending.
    std::vector<std::int64_t> numbered(std::string_view prefix) const {
        std::vector<std::int64_t> numbers;
        for (const auto& [name, values] : arrays_) {
            if (name.rfind(prefix, 0) == 0) {
                const std::string_view suffix = std::string_view(name).substr(prefix.size());
                // Past 5 digits a name is no policy's, whatever its number.
                numbers.push_back(suffix.size() <= 5 ? model_text::parse_count(suffix).value_or(-1) : -1);
            }
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // A domain from its speed and power arrays, which must pair up.
    bool domain(const std::string& speedsName, const std::string& powerName, std::size_t askedAt, POWER_DOMAIN& out,
                std::string& error) const {
        const ARRAY* speeds = array(speedsName);
        const ARRAY* powers = array(powerName);
        if (speeds == nullptr || powers == nullptr) {
            error = at(askedAt) + ": " + (speeds == nullptr ? speedsName : powerName) + " is missing for domain " +
                    out.name;
            return false;
        }
        if (speeds->values.size() != powers->values.size()) {
            error = at(powers->line) + ": " + powerName + " holds " + std::to_string(powers->values.size()) +
                    " values, but " + speedsName + " (line " + std::to_string(speeds->line) + ") holds " +
                    std::to_string(speeds->values.size()) + ": one power per speed is needed";
            return false;
        }
        out.where = at(speeds->line);
        for (std::size_t i = 0; i < speeds->values.size(); ++i) {
            const VALUE& speed = speeds->values[i];
            const VALUE& power = powers->values[i];
            const std::optional<std::int64_t> khz = model_text::parse_khz(speed.text);
            if (!khz) {
                error = at(speed.line) + ": the speed " + model_text::shown(model_text::trim(speed.text)) + " of " +
                        speedsName + " is not a frequency in kHz (a whole number above 0)";
                return false;
            }
            std::string reason;
            const std::optional<double> mA = model_text::parse_power(power.text, reason);
            if (!mA) {
                error = at(power.line) + ": the power " + model_text::shown(model_text::trim(power.text)) + " of " +
                        powerName;
                error += " " + reason;
                return false;
            }
            out.points.push_back({*khz, *mA, at(speed.line)});
        }
        return true;
    }

private:
    std::string path_;
    LINES lines_;
    std::map<std::string, ARRAY> arrays_;
    std::map<std::string, VALUE> items_;
};

bool per_policy_form(const PROFILE& profile, POWER_TABLE& table, std::string& error) {
    for (const std::int64_t policy : profile.numbered(policyPower)) {
        if (policy < 0 || policy > maxModelCpu) {
            continue;  // a name that only starts like a policy's
        }
        POWER_DOMAIN domain;
        domain.name = "policy" + std::to_string(policy);
        domain.cpus = {policy};
        const std::string powerName = std::string(policyPower) + std::to_string(policy);
        if (!profile.domain(std::string(policySpeeds) + std::to_string(policy), powerName,
                            profile.array(powerName)->line, domain, error)) {
            return false;
        }
        table.domains.push_back(std::move(domain));
    }
    return true;
}

bool cluster_form(const PROFILE& profile, const std::string& path, POWER_TABLE& table, std::string& error) {
    std::vector<VALUE> counts;
    std::size_t coresLine = 0;
    if (const ARRAY* cores = profile.array(std::string(clusterCores))) {
        counts = cores->values;
        coresLine = cores->line;
    } else if (const VALUE* single = profile.item(std::string(clusterCores))) {
        counts = {*single};  // older profiles of one cluster give its core count as an item
        coresLine = single->line;
    } else {
        error = path + ": an XML file without the keys of a power profile: neither " + std::string(clusterCores) +
                " nor " + std::string(policyPower) + "N";
        return false;
    }
    if (counts.empty()) {
        error = profile.at(coresLine) + ": an empty model: " + std::string(clusterCores) + " lists no cluster";
        return false;
    }
    std::int64_t nextCpu = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const std::optional<std::int64_t> count = model_text::parse_khz(counts[c].text);
        if (!count || nextCpu + *count - 1 > maxModelCpu) {
            error = profile.at(counts[c].line) + ": the core count " +
                    model_text::shown(model_text::trim(counts[c].text)) + " of " + std::string(clusterCores) +
                    " is not a whole number above 0 (or names more than " + std::to_string(maxModelCpu + 1) +
                    " CPUs in all)";
            return false;
        }
        POWER_DOMAIN domain;
        domain.name = "cluster" + std::to_string(c);
        for (std::int64_t k = 0; k < *count; ++k) {
            domain.cpus.push_back(nextCpu + k);
        }
        nextCpu += *count;
        if (!profile.domain(std::string(clusterSpeeds) + std::to_string(c),
                            std::string(clusterPower) + std::to_string(c), counts[c].line, domain, error)) {
            return false;
        }
        table.domains.push_back(std::move(domain));
    }
    return true;
}

}  // namespace

std::optional<POWER_TABLE> parse_power_profile(const std::string& path, std::string_view text, std::string& error) {
    POWER_TABLE table;
    table.source = path;
    table.kind = "power profile";
    table.unit = "mA";
    PROFILE profile(path, text);
    if (!profile.read(text, error)) {
        return std::nullopt;
    }
    const bool perPolicy = !profile.numbered(policyPower).empty();
    if (!(perPolicy ? per_policy_form(profile, table, error) : cluster_form(profile, path, table, error))) {
        return std::nullopt;
    }
    if (!model_text::finish_table(table, error)) {
        return std::nullopt;
    }
    return table;
}

}  // namespace tolvarin_report

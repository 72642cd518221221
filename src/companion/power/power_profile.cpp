// An Android power_profile.xml: <item name="..."> values and <array
// name="..."> lists of <value>s in one <device> element. Of the CPU keys,
// one of three forms is read, chosen as Android chooses it:
//
// the per-policy form, whenever any of its keys is there; per cpufreq
// policy N (named after its first CPU, as /sys/devices/system/cpu/cpufreq
// names it):
//   <array name="cpu.scaling_step_power.policyN"> mA of one busy CPU at each
//       of the policy's speeds; the speeds are not listed: the values follow
//       the kernel's own list (time_in_state), so they match the report's
//       steps by position and must be exactly as many
//   <item name="cpu.scaling_policy_power.policyN"> (optional) mA the policy
//       draws itself while any of its CPUs runs
//
// else the cluster form:
//   <array name="cpu.clusters.cores"> one <value> per cluster: its number of
//       cores; the clusters take the CPUs in order (4, 4: cpu0-3, cpu4-7);
//       an <item> of that name is one cluster of that many cores
//   <array name="cpu.core_speeds.clusterN"> the cluster's speeds in kHz
//   <array name="cpu.core_power.clusterN">  mA of one core at each speed
//   <item name="cpu.cluster_power.clusterN"> (optional) mA the cluster draws
//       itself while any of its cores runs
//
// else the oldest form: <array name="cpu.speeds"> (kHz) and <array
// name="cpu.active"> (mA of one busy CPU at each speed) for every CPU, each
// priced alone, so that it fits any cpufreq policies; or per cluster, as
// vendors wrote it before the cluster form, cpu.speeds.clusterN and
// cpu.active.clusterN (with cpu.clusters.cores when there are several).
//
// The profile's other CPU currents are not the CPUs' at work and are left
// out: cpu.idle (idle but not suspended), cpu.suspend, cpu.awake, and in the
// newer forms the item cpu.active (the processor at all, whichever cluster
// runs).
//
// Parsed with pugixml; it expands no entities beyond XML's five, so a file
// cannot make it grow without end.
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <utility>

#include "companion/power/model_text.h"
#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

constexpr std::string_view clusterCores = "cpu.clusters.cores";
constexpr std::string_view clusterSpeeds = "cpu.core_speeds.cluster";
constexpr std::string_view clusterPower = "cpu.core_power.cluster";
constexpr std::string_view clusterOwnPower = "cpu.cluster_power.cluster";
constexpr std::string_view policyPower = "cpu.scaling_step_power.policy";
constexpr std::string_view policyOwnPower = "cpu.scaling_policy_power.policy";
constexpr std::string_view oldSpeeds = "cpu.speeds";
constexpr std::string_view oldPower = "cpu.active";
constexpr std::string_view oldClusterSpeeds = "cpu.speeds.cluster";
constexpr std::string_view oldClusterPower = "cpu.active.cluster";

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
            if (name.rfind("cpu.", 0) == 0) {
                cpuKeys_.push_back(name);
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
    // The N of every array (or, with `items`, item) named PREFIX + N,
    // ascending, once each. Past 5 digits a name is no policy's or
    // cluster's, whatever its number.
    std::vector<std::int64_t> numbered(std::string_view prefix, bool items = false) const {
        std::vector<std::int64_t> numbers;
        const auto add = [&](const std::string& name) {
            if (name.rfind(prefix, 0) != 0) {
                return;
            }
            const std::string_view suffix = std::string_view(name).substr(prefix.size());
            const std::optional<std::int64_t> n = suffix.size() <= 5 ? model_text::parse_count(suffix) : std::nullopt;
            // Only a number written as the keys are looked up ("cluster3",
            // not "cluster03") names a cluster or policy.
            if (n && *n <= maxModelCpu && std::to_string(*n) == suffix) {
                numbers.push_back(*n);
            }
        };
        for (const auto& entry : arrays_) {
            add(entry.first);
        }
        for (const auto& entry : items_) {
            if (items) {
                add(entry.first);
            }
        }
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        return numbers;
    }

    const std::vector<std::string>& cpu_keys() const { return cpuKeys_; }
    std::string keys_note() const { return model_text::cpu_keys_note(cpuKeys_); }

    // A missing key, named with the CPU keys the file does hold.
    bool missing(std::size_t askedAt, const std::string& key, const std::string& domain, std::string& error) const {
        error = at(askedAt) + ": " + key + " is missing for domain " + domain + keys_note();
        return false;
    }

    // An item's power, if the item is there.
    bool own_power(const std::string& name, POWER_DOMAIN& out, std::string& error) const {
        const VALUE* value = item(name);
        if (value == nullptr) {
            return true;
        }
        std::string reason;
        const std::optional<double> mA = model_text::parse_power(value->text, reason);
        if (!mA) {
            error = at(value->line) + ": the power " + model_text::shown(model_text::trim(value->text)) + " of " + name;
            error += " " + reason;
            return false;
        }
        out.ownPower = *mA;
        out.ownPowerKey = name;
        return true;
    }

    // A domain's powers by position, one per step the kernel lists.
    bool positions(const std::string& powerName, std::size_t askedAt, POWER_DOMAIN& out, std::string& error) const {
        const ARRAY* powers = array(powerName);
        if (powers == nullptr) {
            return missing(askedAt, powerName, out.name, error);
        }
        out.where = at(powers->line);
        for (const VALUE& power : powers->values) {
            std::string reason;
            const std::optional<double> mA = model_text::parse_power(power.text, reason);
            if (!mA) {
                error = at(power.line) + ": the power " + model_text::shown(model_text::trim(power.text)) + " of " +
                        powerName;
                error += " " + reason;
                return false;
            }
            out.points.push_back({0, *mA, at(power.line)});
        }
        return true;
    }

    // A domain from its speed and power arrays, which must pair up.
    bool domain(const std::string& speedsName, const std::string& powerName, std::size_t askedAt, POWER_DOMAIN& out,
                std::string& error) const {
        const ARRAY* speeds = array(speedsName);
        const ARRAY* powers = array(powerName);
        if (speeds == nullptr || powers == nullptr) {
            return missing(askedAt, speeds == nullptr ? speedsName : powerName, out.name, error);
        }
        if (speeds->values.size() != powers->values.size()) {
            error = at(powers->line) + ": " + powerName + " holds " +
                    model_text::counted(powers->values.size(), "value", "values") + ", but " + speedsName + " (line " +
                    std::to_string(speeds->line) + ") holds " + std::to_string(speeds->values.size()) +
                    ": one power per speed is needed";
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
    std::vector<std::string> cpuKeys_;  // in file order
};

bool per_policy_form(const PROFILE& profile, POWER_TABLE& table, std::string& error) {
    // Every policy with either key; Android reads a policy of its own power
    // alone too, but without step powers the estimate has nothing to weigh.
    std::vector<std::int64_t> policies = profile.numbered(policyPower);
    const std::vector<std::int64_t> owned = profile.numbered(policyOwnPower, true);
    policies.insert(policies.end(), owned.begin(), owned.end());
    std::sort(policies.begin(), policies.end());
    policies.erase(std::unique(policies.begin(), policies.end()), policies.end());
    for (const std::int64_t policy : policies) {
        POWER_DOMAIN domain;
        domain.name = "policy" + std::to_string(policy);
        domain.cpus = {policy};
        domain.span = CPU_SPAN::fromFirst;
        domain.byPosition = true;
        const std::string powerName = std::string(policyPower) + std::to_string(policy);
        const std::string ownName = std::string(policyOwnPower) + std::to_string(policy);
        const ARRAY* steps = profile.array(powerName);
        const VALUE* own = profile.item(ownName);
        if (!profile.positions(powerName,
                               steps != nullptr ? steps->line
                               : own != nullptr ? own->line
                                                : 1,
                               domain, error) ||
            !profile.own_power(ownName, domain, error)) {
            return false;
        }
        if (domain.points.empty()) {
            error = domain.where + ": " + powerName + " holds no value: one power per step of " + domain.name +
                    " is needed";
            return false;
        }
        table.domains.push_back(std::move(domain));
    }
    return true;
}

// The core counts of cpu.clusters.cores, an array or an item; or none.
bool core_counts(const PROFILE& profile, std::vector<VALUE>& counts, std::size_t& line, std::string& error) {
    if (const ARRAY* cores = profile.array(std::string(clusterCores))) {
        counts = cores->values;
        line = cores->line;
        if (counts.empty()) {
            error = profile.at(line) + ": an empty model: " + std::string(clusterCores) + " lists no cluster";
            return false;
        }
    } else if (const VALUE* single = profile.item(std::string(clusterCores))) {
        counts = {*single};  // older profiles of one cluster give its core count as an item
        line = single->line;
    }
    return true;
}

// Domains of consecutive CPUs from the core counts, each priced by its
// speed and power arrays, PREFIX + N.
bool cluster_domains(const PROFILE& profile, const std::vector<VALUE>& counts, std::string_view speedsPrefix,
                     std::string_view powerPrefix, bool withOwnPower, POWER_TABLE& table, std::string& error) {
    std::int64_t nextCpu = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const std::optional<std::int64_t> count = model_text::parse_khz(counts[c].text);
        const std::string countAt = profile.at(counts[c].line) + ": the core count " +
                                    model_text::shown(model_text::trim(counts[c].text)) + " of " +
                                    std::string(clusterCores);
        if (!count) {
            error = countAt + " is not a whole number above 0";
            return false;
        }
        // The CPUs are numbered on from the clusters before: the limit is
        // on the last CPU this count reaches, not on the count alone.
        if (nextCpu + *count - 1 > maxModelCpu) {
            error = countAt + " makes cpu" + std::to_string(nextCpu + *count - 1) + " the last CPU of cluster" +
                    std::to_string(c) + ", past cpu" + std::to_string(maxModelCpu) + ": a model names at most " +
                    std::to_string(maxModelCpu + 1) + " CPUs in all";
            return false;
        }
        POWER_DOMAIN domain;
        domain.name = "cluster" + std::to_string(c);
        for (std::int64_t k = 0; k < *count; ++k) {
            domain.cpus.push_back(nextCpu + k);
        }
        nextCpu += *count;
        if (!profile.domain(std::string(speedsPrefix) + std::to_string(c), std::string(powerPrefix) + std::to_string(c),
                            counts[c].line, domain, error) ||
            (withOwnPower && !profile.own_power(std::string(clusterOwnPower) + std::to_string(c), domain, error))) {
            return false;
        }
        table.domains.push_back(std::move(domain));
    }
    return true;
}

// The cluster form, or the oldest one's clusters: domains from the core
// counts; without them, the arrays of cluster 0 alone for every CPU.
bool clusters(const PROFILE& profile, std::string_view speedsPrefix, std::string_view powerPrefix, bool withOwnPower,
              POWER_TABLE& table, std::string& error) {
    std::vector<VALUE> counts;
    std::size_t line = 1;
    if (!core_counts(profile, counts, line, error)) {
        return false;
    }
    if (!counts.empty()) {
        return cluster_domains(profile, counts, speedsPrefix, powerPrefix, withOwnPower, table, error);
    }
    std::vector<std::int64_t> numbers = profile.numbered(speedsPrefix);
    const std::vector<std::int64_t> powers = profile.numbered(powerPrefix);
    numbers.insert(numbers.end(), powers.begin(), powers.end());
    // No cluster array at all: the speeds of cluster 0 are what is missing.
    const std::int64_t last = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
    const std::string speedsName = std::string(speedsPrefix) + std::to_string(last);
    const std::string powerName = std::string(powerPrefix) + std::to_string(last);
    const ARRAY* named = profile.array(speedsName) != nullptr ? profile.array(speedsName) : profile.array(powerName);
    const std::size_t namedLine = named != nullptr ? named->line : 1;
    if (last != 0) {
        // Which CPUs cluster 1 and on hold, only the core counts say.
        return profile.missing(namedLine, std::string(clusterCores), "cluster" + std::to_string(last), error);
    }
    POWER_DOMAIN domain;
    domain.name = "cluster0";
    domain.cpus = {0};
    domain.span = CPU_SPAN::every;
    if (!profile.domain(speedsName, powerName, namedLine, domain, error) ||
        (withOwnPower && !profile.own_power(std::string(clusterOwnPower) + "0", domain, error))) {
        return false;
    }
    table.domains.push_back(std::move(domain));
    return true;
}

// cpu.speeds and cpu.active: the power of one busy CPU at each speed, for
// every CPU alone, whichever cluster it is in (CPU_SPAN::eachAlone). The
// list predates clusters, so nothing in it ties CPUs together: a report
// with a policy per CPU, or 4+4, is priced CPU by CPU from the same list.
bool plain_form(const PROFILE& profile, POWER_TABLE& table, std::string& error) {
    POWER_DOMAIN domain;
    domain.name = "cpu";
    domain.cpus = {0};
    domain.span = CPU_SPAN::eachAlone;
    const ARRAY* speeds = profile.array(std::string(oldSpeeds));
    const ARRAY* powers = profile.array(std::string(oldPower));
    if (!profile.domain(std::string(oldSpeeds), std::string(oldPower), speeds != nullptr ? speeds->line : powers->line,
                        domain, error)) {
        return false;
    }
    table.domains.push_back(std::move(domain));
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
    table.cpuKeys = profile.cpu_keys();
    bool read = false;
    const bool anyClusterKey = !profile.numbered(clusterSpeeds).empty() || !profile.numbered(clusterPower).empty();
    const bool anyOldClusterKey =
        !profile.numbered(oldClusterSpeeds).empty() || !profile.numbered(oldClusterPower).empty();
    const bool coreCounts =
        profile.array(std::string(clusterCores)) != nullptr || profile.item(std::string(clusterCores)) != nullptr;
    if (!profile.numbered(policyPower).empty() || !profile.numbered(policyOwnPower, true).empty()) {
        table.form = "per-policy";
        read = per_policy_form(profile, table, error);
    } else if (anyClusterKey || (coreCounts && !anyOldClusterKey && profile.array(std::string(oldSpeeds)) == nullptr &&
                                 profile.array(std::string(oldPower)) == nullptr)) {
        // Core counts and no speeds at all read as the cluster form, missing
        // its arrays.
        table.form = "cluster";
        read = clusters(profile, clusterSpeeds, clusterPower, true, table, error);
    } else if (anyOldClusterKey) {
        table.form = "oldest";
        read = clusters(profile, oldClusterSpeeds, oldClusterPower, false, table, error);
    } else if (profile.array(std::string(oldSpeeds)) != nullptr || profile.array(std::string(oldPower)) != nullptr) {
        table.form = "oldest";
        read = plain_form(profile, table, error);
    } else {
        error = path + ": an XML file without the CPU keys of a power profile: none of " + std::string(policyPower) +
                "N, " + std::string(clusterSpeeds) + "N, " + std::string(oldSpeeds) + profile.keys_note();
    }
    if (!read || !model_text::finish_table(table, error)) {
        return std::nullopt;
    }
    return table;
}

}  // namespace tolvarin_report

// The kernel's Energy Model as debugfs shows it (/sys/kernel/debug/
// energy_model), or a copy of that tree, in each layout since it appeared:
//
// kernels 5.1 to 5.8, one directory per CPU performance domain, pd<first CPU>:
//   pd0/cpus                    the domain's CPUs, "0-3"
//   pd0/cs:300000/frequency     kHz of one capacity state
//   pd0/cs:300000/power         power of one CPU fully busy at that frequency
//   pd0/cs:300000/cost          (not needed here)
// with no unit file: these kernels define the power as milliwatts;
//
// kernels 5.9 on, one directory per device (CPU domains named after their
// first CPU, cpu0; other devices, a GPU, without a cpus file):
//   cpu0/cpus
//   cpu0/units                  5.11 to 5.18: "milliWatts" or "bogoWatts"
//                               (vendor kernels moved to µW: "microWatts");
//                               5.9 and 5.10 have none, and define the power
//                               as milliwatts, as 5.1 did
//   cpu0/flags                  instead of units later: "%#lx", bit 0 set
//                               (from 6.0) when the power is in µW
//   cpu0/ps:300000/frequency    kHz of one performance state
//   cpu0/ps:300000/power
//   cpu0/ps:300000/cost         (also performance and inefficient on newer
//                               kernels; not needed here)
//
// Devices without a cpus file (a GPU) are kept apart, by name, to price the
// devfreq device of that name; they have no part in the CPUs' estimate, and
// a domain of theirs that does not read refuses nothing. Power in µW is
// shown in mW; a tree without units or flags is in mW, as the kernels that
// wrote no unit file define it. Only where the kernel says so is the power on an abstract
// scale, labelled as such: units "bogoWatts", or flags without bit 0 (a
// driver that registered no real power, such as an artificial model).
#include <algorithm>
#include <filesystem>

#include "companion/power/model_text.h"
#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

namespace fs = std::filesystem;

// More entries than any machine has: a bound on what a broken copy of the
// tree makes the reader walk.
constexpr std::size_t maxEntries = 100000;

enum class EM_UNIT { microwatts, milliwatts, abstract };

const char* unit_phrase(EM_UNIT unit) {
    switch (unit) {
    case EM_UNIT::microwatts:
        return "uW";
    case EM_UNIT::milliwatts:
        return "milliWatts";
    case EM_UNIT::abstract:
        break;
    }
    return "an abstract scale";
}

std::optional<std::vector<fs::path>> sorted_entries(const fs::path& dir, std::string& error) {
    std::error_code code;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, code), end; !code && it != end; it.increment(code)) {
        if (entries.size() == maxEntries) {
            error = dir.string() + ": more than " + std::to_string(maxEntries) + " entries, not an energy model";
            return std::nullopt;
        }
        entries.push_back(it->path());
    }
    if (code) {
        error = dir.string() + ": " + code.message();
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool present(const fs::path& path) {
    std::error_code code;
    return fs::exists(path, code);
}

std::optional<std::string> read_value(const fs::path& path, std::string& error) {
    std::optional<std::string> text = model_text::read_file(path.string(), error);
    if (text) {
        *text = std::string(model_text::trim(*text));
    }
    return text;
}

// The kernel prints the flags through "%#lx": "0" or "0x1".
std::optional<std::uint64_t> parse_flags(const std::string& text) {
    std::string_view digits = text;
    if (digits.substr(0, 2) == "0x" || digits.substr(0, 2) == "0X") {
        digits.remove_prefix(2);
    }
    if (digits.empty() || digits.size() > 16) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::optional<EM_UNIT> domain_unit(const fs::path& dir, std::string& error) {
    if (present(dir / "flags")) {
        const std::optional<std::string> text = read_value(dir / "flags", error);
        if (!text) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> flags = parse_flags(*text);
        if (!flags) {
            error = (dir / "flags").string() + ": " + model_text::shown(*text) + " is not a hex number such as \"0x1\"";
            return std::nullopt;
        }
        return (*flags & 1U) != 0 ? EM_UNIT::microwatts : EM_UNIT::abstract;
    }
    if (present(dir / "units")) {
        const std::optional<std::string> text = read_value(dir / "units", error);
        if (!text) {
            return std::nullopt;
        }
        if (*text == "milliWatts") {
            return EM_UNIT::milliwatts;
        }
        if (*text == "microWatts") {
            return EM_UNIT::microwatts;
        }
        if (*text == "bogoWatts") {
            return EM_UNIT::abstract;
        }
        error = (dir / "units").string() + ": " + model_text::shown(*text) +
                R"( is none of the units "milliWatts", "microWatts" and "bogoWatts")";
        return std::nullopt;
    }
    // Kernels before the units file (5.1 to 5.10) had no other scale: their
    // energy model gives the power of a CPU in milliwatts.
    return EM_UNIT::milliwatts;
}

bool read_state(const fs::path& state, EM_UNIT unit, POWER_DOMAIN& domain, std::string& error) {
    const std::string name = state.filename().string();
    const std::optional<std::int64_t> named = model_text::parse_khz(std::string_view(name).substr(3));
    const std::optional<std::string> frequencyText = read_value(state / "frequency", error);
    if (!frequencyText) {
        return false;
    }
    const std::optional<std::int64_t> khz = model_text::parse_khz(*frequencyText);
    if (!khz) {
        error = (state / "frequency").string() + ": " + model_text::shown(*frequencyText) +
                " is not a frequency in kHz (a whole number above 0)";
        return false;
    }
    if (named && *named != *khz) {
        error = (state / "frequency").string() + ": " + std::to_string(*khz) + " kHz in a directory named " + name;
        return false;
    }
    const fs::path powerFile = state / "power";
    const std::optional<std::string> powerText = read_value(powerFile, error);
    if (!powerText) {
        return false;
    }
    std::string reason;
    const std::optional<double> power = model_text::parse_power(*powerText, reason);
    if (!power) {
        error = powerFile.string() + ": the power " + model_text::shown(*powerText) + " " + reason;
        return false;
    }
    domain.points.push_back({*khz, unit == EM_UNIT::microwatts ? *power / 1000 : *power, powerFile.string()});
    return true;
}

// A device's domain, read as leniently as the model allows: whatever goes
// wrong is its `problem`, and only that device stays unpriced.
DEVICE_DOMAIN read_device_domain(const fs::path& dir) {
    DEVICE_DOMAIN device;
    device.domain.name = dir.filename().string();
    device.domain.where = dir.string();
    std::string error;
    const std::optional<EM_UNIT> unit = domain_unit(dir, error);
    const std::optional<std::vector<fs::path>> states = unit ? sorted_entries(dir, error) : std::nullopt;
    if (!states) {
        device.problem = error;
        return device;
    }
    device.unit = *unit == EM_UNIT::abstract ? "abstract scale" : "mW";
    for (const fs::path& state : *states) {
        const std::string name = state.filename().string();
        std::error_code code;
        if ((name.rfind("ps:", 0) != 0 && name.rfind("cs:", 0) != 0) || !fs::is_directory(state, code)) {
            continue;
        }
        if (!read_state(state, *unit, device.domain, error)) {
            device.problem = error;
            return device;
        }
    }
    std::vector<POWER_POINT>& points = device.domain.points;
    std::stable_sort(points.begin(), points.end(),
                     [](const POWER_POINT& a, const POWER_POINT& b) { return a.khz < b.khz; });
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].khz == points[i - 1].khz) {
            device.problem = points[i].where + ": " + std::to_string(points[i].khz) + " kHz is listed twice";
            return device;
        }
    }
    if (points.empty()) {
        device.problem = dir.string() + ": no performance state (no ps:<kHz> directory)";
    }
    return device;
}

}  // namespace

std::optional<POWER_TABLE> read_energy_model(const std::string& path, std::string& error) {
    POWER_TABLE table;
    table.source = path;
    table.kind = "energy model";
    const std::optional<std::vector<fs::path>> devices = sorted_entries(path, error);
    if (!devices) {
        return std::nullopt;
    }
    std::optional<EM_UNIT> tableUnit;
    std::string unitDomain;
    for (const fs::path& dir : *devices) {
        std::error_code code;
        if (!fs::is_directory(dir, code)) {
            continue;
        }
        if (!present(dir / "cpus")) {
            // The domain of a device that is no CPU: kept for the devfreq
            // devices, and never a reason to refuse the CPUs' model.
            table.devices.push_back(read_device_domain(dir));
            continue;
        }
        POWER_DOMAIN domain;
        domain.name = dir.filename().string();
        domain.where = dir.string();
        const std::optional<std::string> cpusText = read_value(dir / "cpus", error);
        if (!cpusText) {
            return std::nullopt;
        }
        std::string reason;
        std::optional<std::vector<std::int64_t>> cpus = model_text::parse_cpu_list(*cpusText, reason);
        if (!cpus) {
            error = (dir / "cpus").string() + ": " + model_text::shown(*cpusText) + " " + reason;
            return std::nullopt;
        }
        domain.cpus = std::move(*cpus);
        const std::optional<EM_UNIT> unit = domain_unit(dir, error);
        if (!unit) {
            return std::nullopt;
        }
        // The estimate adds the domains' figures into one total, which only
        // means something in one unit; microwatts and milliwatts both become
        // milliwatts, so only an abstract scale beside a real one is refused.
        if (tableUnit && ((*tableUnit == EM_UNIT::abstract) != (*unit == EM_UNIT::abstract))) {
            error = dir.string() + ": domain " + domain.name + " gives its power in " + unit_phrase(*unit) +
                    ", but domain " + unitDomain + " in " + unit_phrase(*tableUnit) +
                    ": figures in two units cannot be added";
            return std::nullopt;
        }
        if (!tableUnit) {
            tableUnit = unit;
            unitDomain = domain.name;
        }
        const std::optional<std::vector<fs::path>> states = sorted_entries(dir, error);
        if (!states) {
            return std::nullopt;
        }
        for (const fs::path& state : *states) {
            const std::string name = state.filename().string();
            if ((name.rfind("ps:", 0) != 0 && name.rfind("cs:", 0) != 0) || !fs::is_directory(state, code)) {
                continue;
            }
            if (!read_state(state, *unit, domain, error)) {
                return std::nullopt;
            }
        }
        if (domain.points.empty()) {
            error = dir.string() + ": domain " + domain.name +
                    " has no performance state (no ps:<kHz> or cs:<kHz> directory)";
            return std::nullopt;
        }
        table.domains.push_back(std::move(domain));
    }
    if (table.domains.empty()) {
        error = path + ": an empty model: no directory with a cpus file, so no CPU performance domain";
        return std::nullopt;
    }
    table.unit = *tableUnit == EM_UNIT::abstract ? "abstract scale" : "mW";
    if (!model_text::finish_table(table, error)) {
        return std::nullopt;
    }
    return table;
}

}  // namespace tolvarin_report

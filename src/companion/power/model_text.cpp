// What the model readers share, below all of them and the estimate: the
// reading of a model file, the trimming, quoting and parsing of its values,
// and the checks of a finished table.
#include "companion/power/model_text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "companion/reading/reading.h"
#include "parsers/char_class.h"

namespace tolvarin_report::model_text {

namespace {

// What a file that is not a regular one is.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "neither a file nor a directory";
}

}  // namespace

std::optional<std::string> read_file(const std::string& path, std::string& error) {
    // O_NONBLOCK: a FIFO put where a model file belongs would otherwise
    // block the open until a writer comes. Regular files ignore it.
    const DESCRIPTOR file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // What the descriptor is, from the one look that decides: a name
    // swapped after the open is not what is read, nor what is named.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + ": " + kind_of(info.st_mode) + ", not a regular file";
        return std::nullopt;
    }
    std::string text;
    if (!read_all(file.get(), path, maxModelFileBytes, text, error)) {
        if (text.size() > maxModelFileBytes) {
            error = path + ": larger than " + std::to_string(maxModelFileBytes >> 20U) + " MiB, not a power model";
        }
        return std::nullopt;
    }
    return text;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    return out;
}

std::string shown(std::string_view text) {
    constexpr std::size_t shownMax = 40;
    return "\"" + printable(text.substr(0, shownMax)) + (text.size() > shownMax ? "...\"" : "\"");
}

bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

std::optional<std::int64_t> parse_count(std::string_view text) {
    if (!all_digits(text) || text.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<std::int64_t> parse_khz(std::string_view text) {
    const std::optional<std::int64_t> value = parse_count(trim(text));
    if (!value || *value <= 0 || *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_power(std::string_view text, std::string& reason) {
    text = trim(text);
    if (text.empty()) {
        reason = "is empty";
        return std::nullopt;
    }
    // from_chars would also take "inf" and "nan"; a power is digits.
    const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
    double value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!is_digit(first) && first != '.') {
        reason = "is not a number";
        return std::nullopt;
    }
    if (status != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        reason = "is not a number";
        return std::nullopt;
    }
    if (value < 0) {
        reason = "is negative";
        return std::nullopt;
    }
    return value;
}

namespace {

// The CPUs of a list, filled in as the list is read: one bit per CPU a model
// may name, so that a list takes the same memory however long it is, and a
// CPU named twice is one. So that a range costs no more than the CPUs it
// adds, `unsetFrom_[cpu]` leads from a CPU towards the first CPU at or after
// it that is not yet in the set, and each lookup halves the path it walked:
// one range listed a million times costs a million short lookups, not a
// million times the range. `unsetFrom_` reaches one past the highest CPU
// named so far, so that a list of a few low CPUs stays small.
class CPU_SET {
public:
    // LOW to HIGH, both at most maxModelCpu.
    void add(std::int64_t low, std::int64_t high) {
        const auto last = static_cast<std::int32_t>(high);
        for (auto next = static_cast<std::int32_t>(unsetFrom_.size()); next <= last + 1; ++next) {
            unsetFrom_.push_back(next);
        }
        for (std::int32_t cpu = first_unset(static_cast<std::int32_t>(low)); cpu <= last; cpu = first_unset(cpu + 1)) {
            bits_.set(static_cast<std::size_t>(cpu));
            unsetFrom_[static_cast<std::size_t>(cpu)] = cpu + 1;
        }
    }

    // Ascending.
    std::vector<std::int64_t> list() const {
        std::vector<std::int64_t> cpus;
        cpus.reserve(bits_.count());
        for (std::size_t cpu = 0; cpu + 1 < unsetFrom_.size(); ++cpu) {
            if (bits_.test(cpu)) {
                cpus.push_back(static_cast<std::int64_t>(cpu));
            }
        }
        return cpus;
    }

private:
    std::int32_t first_unset(std::int32_t cpu) {
        while (unsetFrom_[static_cast<std::size_t>(cpu)] != cpu) {
            std::int32_t& next = unsetFrom_[static_cast<std::size_t>(cpu)];
            next = unsetFrom_[static_cast<std::size_t>(next)];
            cpu = next;
        }
        return cpu;
    }

    std::bitset<static_cast<std::size_t>(maxModelCpu) + 1> bits_;
    std::vector<std::int32_t> unsetFrom_;
};

}  // namespace

std::optional<std::vector<std::int64_t>> parse_cpu_list(std::string_view text, std::string& reason) {
    text = trim(text);
    if (text.empty()) {
        reason = "is empty";
        return std::nullopt;
    }
    CPU_SET cpus;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const std::optional<std::int64_t> low = parse_count(item.substr(0, dash));
        const std::optional<std::int64_t> high =
            dash == std::string_view::npos ? low : parse_count(item.substr(dash + 1));
        if (!low || !high || *low > *high) {
            reason = R"(is not a CPU list such as "0-3" or "0,2,4-7")";
            return std::nullopt;
        }
        if (*high > maxModelCpu) {
            reason = "names cpu" + std::to_string(*high) + ", beyond the " + std::to_string(maxModelCpu + 1) +
                     " CPUs a model may describe";
            return std::nullopt;
        }
        cpus.add(*low, *high);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return cpus.list();
}

std::string cpu_keys_note(const std::vector<std::string>& keys) {
    if (keys.empty()) {
        return R"(; it holds no key starting with "cpu.")";
    }
    constexpr std::size_t shownKeys = 12;
    std::string note = "; the CPU keys it holds:";
    for (std::size_t i = 0; i < keys.size() && i < shownKeys; ++i) {
        const std::string quoted = shown(keys[i]);  // "..." and at most 40 characters
        note += (i == 0 ? " " : ", ") + quoted.substr(1, quoted.size() - 2);
    }
    if (keys.size() > shownKeys) {
        note += " and " + std::to_string(keys.size() - shownKeys) + " more";
    }
    return note;
}

bool finish_table(POWER_TABLE& table, std::string& error) {
    if (table.domains.empty()) {
        error = table.source + ": an empty model: it describes no CPU domain";
        return false;
    }
    std::map<std::int64_t, const POWER_DOMAIN*> owner;
    for (POWER_DOMAIN& domain : table.domains) {
        if (domain.points.empty()) {
            error = domain.where + ": domain " + domain.name + " lists no frequency";
            return false;
        }
        // Values by position carry no kHz: they stand in the kernel's order.
        if (!domain.byPosition) {
            std::stable_sort(domain.points.begin(), domain.points.end(),
                             [](const POWER_POINT& a, const POWER_POINT& b) { return a.khz < b.khz; });
        }
        for (std::size_t i = 1; i < domain.points.size() && !domain.byPosition; ++i) {
            if (domain.points[i].khz == domain.points[i - 1].khz) {
                error = domain.points[i].where + ": " + std::to_string(domain.points[i].khz) +
                        " kHz is listed twice in domain " + domain.name + " (also at " + domain.points[i - 1].where +
                        ")";
                return false;
            }
        }
        for (const std::int64_t cpu : domain.cpus) {
            const auto [at, inserted] = owner.emplace(cpu, &domain);
            if (!inserted) {
                error = domain.where + ": cpu" + std::to_string(cpu) + " is in two domains, " + at->second->name +
                        " (" + at->second->where + ") and " + domain.name;
                return false;
            }
        }
    }
    std::stable_sort(table.domains.begin(), table.domains.end(),
                     [](const POWER_DOMAIN& a, const POWER_DOMAIN& b) { return a.cpus.front() < b.cpus.front(); });
    return true;
}

}  // namespace tolvarin_report::model_text

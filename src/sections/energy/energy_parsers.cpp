#include "sections/energy/energy_parsers.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "parsers/parsers.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits without a leading zero (a lone "0" allowed), as the kernel numbers
// its attributes, into index; false past 9 digits.
bool read_index(std::string_view digits, std::int32_t& index) {
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) {
        return false;
    }
    std::int32_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    index = value;
    return true;
}

struct HWMON_FILE {
    const char* prefix;
    const char* suffix;
    ENERGY_KIND kind;
    std::int32_t firstIndex;
};

constexpr HWMON_FILE hwmonFiles[] = {
    {"energy", "_input", ENERGY_KIND::hwmonEnergy, 1},        {"power", "_input", ENERGY_KIND::hwmonPower, 1},
    {"power", "_average", ENERGY_KIND::hwmonPowerAverage, 1}, {"curr", "_input", ENERGY_KIND::hwmonCurrent, 1},
    {"in", "_input", ENERGY_KIND::hwmonVoltage, 0},
};

const char* hwmon_prefix(ENERGY_KIND kind) {
    for (const HWMON_FILE& file : hwmonFiles) {
        if (file.kind == kind) {
            return file.prefix;
        }
    }
    return "";
}

struct SUPPLY_FILE {
    const char* name;
    ENERGY_KIND kind;
};

constexpr SUPPLY_FILE supplyFiles[] = {
    {"charge_counter", ENERGY_KIND::supplyCharge},  {"energy_now", ENERGY_KIND::supplyEnergy},
    {"current_now", ENERGY_KIND::supplyCurrentNow}, {"current_avg", ENERGY_KIND::supplyCurrentAvg},
    {"voltage_now", ENERGY_KIND::supplyVoltage},    {"power_now", ENERGY_KIND::supplyPower},
    {"status", ENERGY_KIND::supplyStatus},
};

// One unsigned decimal number at text[at], as the kernel's %llu writes it,
// saturating; advances at. False when no digit stands there.
bool read_unsigned(std::string_view text, std::size_t& at, std::int64_t& value) {
    const std::size_t start = at;
    std::uint64_t sum = 0;
    bool saturated = false;
    while (at < text.size() && is_digit(text[at])) {
        const auto digit = static_cast<std::uint64_t>(text[at] - '0');
        if (sum > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) {
            saturated = true;
        } else {
            sum = sum * 10 + digit;
        }
        ++at;
    }
    value = saturated ? INT64_MAX : static_cast<std::int64_t>(sum);
    return at > start;
}

bool expect(std::string_view text, std::size_t& at, std::string_view what) {
    if (text.substr(at, what.size()) != what) {
        return false;
    }
    at += what.size();
    return true;
}

// "CH<n>(T=<ms>)[<rail>], <uWs>", the whole line.
bool parse_rail_line(std::string_view line, RAIL_LINE& rail) {
    std::size_t at = 0;
    std::int64_t channel = 0;
    if (!expect(line, at, "CH") || !read_unsigned(line, at, channel) || channel > INT32_MAX ||
        !expect(line, at, "(T=") || !read_unsigned(line, at, rail.duration) || !expect(line, at, ")[")) {
        return false;
    }
    const std::size_t close = line.find("], ", at);
    if (close == std::string_view::npos) {
        return false;
    }
    std::size_t used = 0;
    for (std::size_t i = at; i < close && used + 1 < sizeof rail.name; ++i) {
        const char c = line[i];
        rail.name[used++] = c > ' ' && c <= '~' ? c : '?';
    }
    rail.name[used] = '\0';
    at = close + 3;
    if (!read_unsigned(line, at, rail.energy) || at != line.size()) {
        return false;
    }
    rail.channel = static_cast<std::int32_t>(channel);
    return true;
}

}  // namespace

bool hwmon_sensor_file(const char* name, ENERGY_KIND& kind, std::int32_t& index) {
    const std::string_view text(name);
    for (const HWMON_FILE& file : hwmonFiles) {
        const std::string_view prefix(file.prefix);
        const std::string_view suffix(file.suffix);
        if (text.size() <= prefix.size() + suffix.size() || text.substr(0, prefix.size()) != prefix ||
            text.substr(text.size() - suffix.size()) != suffix) {
            continue;
        }
        std::int32_t value = 0;
        if (read_index(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()), value) &&
            value >= file.firstIndex) {
            kind = file.kind;
            index = value;
            return true;
        }
    }
    return false;
}

bool hwmon_label_file(ENERGY_KIND kind, std::int32_t index, char* out, std::size_t capacity) {
    const int length = std::snprintf(out, capacity, "%s%d_label", hwmon_prefix(kind), static_cast<int>(index));
    return length > 0 && static_cast<std::size_t>(length) < capacity;
}

void energy_sensor_name(ENERGY_KIND kind, std::int32_t index, char* out, std::size_t capacity) {
    switch (kind) {
    case ENERGY_KIND::hwmonEnergy:
    case ENERGY_KIND::hwmonPower:
    case ENERGY_KIND::hwmonCurrent:
    case ENERGY_KIND::hwmonVoltage:
        std::snprintf(out, capacity, "%s%d", hwmon_prefix(kind), static_cast<int>(index));
        break;
    case ENERGY_KIND::hwmonPowerAverage:
        std::snprintf(out, capacity, "power%d_average", static_cast<int>(index));
        break;
    case ENERGY_KIND::rail:
        std::snprintf(out, capacity, "CH%d", static_cast<int>(index));
        break;
    default:
        std::snprintf(out, capacity, "%s", supply_file_name(kind));
        break;
    }
}

bool supply_sensor_file(const char* name, ENERGY_KIND& kind) {
    for (const SUPPLY_FILE& file : supplyFiles) {
        if (std::strcmp(name, file.name) == 0) {
            kind = file.kind;
            return true;
        }
    }
    return false;
}

const char* supply_file_name(ENERGY_KIND kind) {
    for (const SUPPLY_FILE& file : supplyFiles) {
        if (file.kind == kind) {
            return file.name;
        }
    }
    return "";
}

bool parse_energy_value(const char* text, std::size_t size, RAIL_TEXT& out) {
    out.haveTime = false;
    out.time = 0;
    out.lineNum = 0;
    out.capped = false;
    const std::string_view all(text, size);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        std::size_t at = 0;
        std::int64_t time = 0;
        if (!out.haveTime && expect(line, at, "t=") && read_unsigned(line, at, time) && at == line.size()) {
            out.haveTime = true;
            out.time = time;
            continue;
        }
        RAIL_LINE rail{};
        if (!parse_rail_line(line, rail)) {
            continue;
        }
        if (out.lineNum == railCapacity) {
            out.capped = true;
            continue;
        }
        out.line[out.lineNum++] = rail;
    }
    return out.haveTime || out.lineNum > 0;
}

bool parse_supply_status(const char* text, std::size_t size, char (&out)[energyStatusCapacity]) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < size && text[i] != '\n' && used + 1 < sizeof out; ++i) {
        const char c = text[i];
        out[used++] = c >= ' ' && c <= '~' ? c : '?';
    }
    out[used] = '\0';
    return used > 0;
}

int natural_compare(const char* a, const char* b) {
    while (*a != '\0' && *b != '\0') {
        if (is_digit(*a) && is_digit(*b)) {
            while (*a == '0') {
                ++a;
            }
            while (*b == '0') {
                ++b;
            }
            std::size_t la = 0;
            std::size_t lb = 0;
            while (is_digit(a[la])) {
                ++la;
            }
            while (is_digit(b[lb])) {
                ++lb;
            }
            if (la != lb) {
                return la < lb ? -1 : 1;
            }
            const int order = std::strncmp(a, b, la);
            if (order != 0) {
                return order;
            }
            a += la;
            b += lb;
            continue;
        }
        if (*a != *b) {
            return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
        }
        ++a;
        ++b;
    }
    return *a == *b ? 0 : (*a == '\0' ? -1 : 1);
}

#include "sections/thermal/thermal_parsers.h"

#include <cstring>
#include <string_view>

#include "parsers/parsers.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with(const char* text, const char* prefix, std::size_t& length) {
    length = std::strlen(prefix);
    return std::strncmp(text, prefix, length) == 0;
}

}  // namespace

bool parse_name_number(const char* digits, std::size_t length, std::int32_t& value) {
    if (length == 0 || length > 10 || (length > 1 && digits[0] == '0')) {
        return false;
    }
    std::int64_t number = 0;
    for (std::size_t at = 0; at < length; ++at) {
        if (!is_digit(digits[at])) {
            return false;
        }
        number = number * 10 + (digits[at] - '0');
    }
    if (number > INT32_MAX) {
        return false;
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

bool parse_numbered(const char* name, const char* prefix, std::int32_t& value) {
    std::size_t length = 0;
    return starts_with(name, prefix, length) && parse_name_number(name + length, std::strlen(name + length), value);
}

bool parse_trip_file(const char* name, std::int32_t& trip, TRIP_NAME& file) {
    std::size_t length = 0;
    if (!starts_with(name, "trip_point_", length)) {
        return false;
    }
    const char* digits = name + length;
    const char* underscore = std::strchr(digits, '_');
    if (underscore == nullptr || !parse_name_number(digits, static_cast<std::size_t>(underscore - digits), trip)) {
        return false;
    }
    if (std::strcmp(underscore, "_temp") == 0) {
        file = TRIP_NAME::temp;
    } else if (std::strcmp(underscore, "_type") == 0) {
        file = TRIP_NAME::type;
    } else if (std::strcmp(underscore, "_hyst") == 0) {
        file = TRIP_NAME::hyst;
    } else {
        return false;
    }
    return true;
}

bool parse_binding_entry(const char* name, std::int32_t& index, bool& tripPoint) {
    std::size_t length = 0;
    if (!starts_with(name, "cdev", length)) {
        return false;
    }
    const char* digits = name + length;
    const char* underscore = std::strchr(digits, '_');
    if (underscore == nullptr) {
        tripPoint = false;
        return parse_name_number(digits, std::strlen(digits), index);
    }
    tripPoint = true;
    return std::strcmp(underscore, "_trip_point") == 0 &&
           parse_name_number(digits, static_cast<std::size_t>(underscore - digits), index);
}

bool parse_cooling_link(const char* link, std::int32_t& device) {
    std::size_t length = 0;
    if (!starts_with(link, "../cooling_device", length)) {
        return false;
    }
    const char* digits = link + length;
    std::size_t count = std::strlen(digits);
    if (count > 0 && digits[count - 1] == '/') {
        --count;
    }
    return parse_name_number(digits, count, device);
}

bool parse_cpufreq_cooling(const char* type, std::int32_t& number, CPUFREQ_COOLING& kind) {
    if (parse_numbered(type, "cpufreq-cpu", number)) {
        kind = CPUFREQ_COOLING::cpu;
        return true;
    }
    if (parse_numbered(type, "thermal-cpufreq-", number)) {
        kind = CPUFREQ_COOLING::order;
        return true;
    }
    return false;
}

int parse_cooling_time_in_state(const char* text, std::size_t size, std::int64_t* timeMs, int capacity) {
    TEXT_CURSOR cursor{text, text + size};
    int count = 0;
    while (count < capacity) {
        // "state" and the line's number, right at the start of the line.
        const char* at = cursor.at;
        const char* end = cursor.end;
        while (at < end && (*at == '\n' || *at == ' ' || *at == '\t' || *at == '\r')) {
            ++at;
        }
        constexpr std::string_view prefix = "state";
        if (!std::string_view(at, static_cast<std::size_t>(end - at)).starts_with(prefix)) {
            break;
        }
        at += prefix.size();
        const char* digits = at;
        while (at < end && is_digit(*at)) {
            ++at;
        }
        std::int32_t state = -1;
        if (!parse_name_number(digits, static_cast<std::size_t>(at - digits), state) || state != count) {
            break;
        }
        if (at == end || (*at != '\t' && *at != ' ')) {
            break;
        }
        cursor.at = at;
        std::int64_t ms = 0;
        if (scan_int64(cursor, ms, 20) != SCAN_RESULT::converted || ms < 0) {
            break;
        }
        timeMs[count] = ms;
        ++count;
    }
    return count;
}

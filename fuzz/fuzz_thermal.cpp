// The thermal section's parsers on arbitrary bytes. The first byte picks the
// parser, the rest is the text:
//   0: stats/time_in_state_ms, checked against a plain re-reading of its
//      lines ("state<K>" counting up from 0, a tab or space, a number);
//   1: a link's text resolved below /sys from class/thermal, checked to stay
//      below /sys with no "." or ".." left in it, as a plain normalisation
//      gives it (refused once a step of it does not fit a path buffer);
//   2: the names of the class and of a zone's entries, and a cooling link's
//      text, whose numbers must read back as the digits they came from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "model/kernel_files.h"
#include "sections/thermal/thermal_parsers.h"

namespace {

constexpr int capacity = 32;

std::vector<std::int64_t> reference_times(const std::string& text) {
    std::vector<std::int64_t> times;
    std::size_t at = 0;
    while (times.size() < capacity) {
        while (at < text.size() && (text[at] == '\n' || text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) {
            ++at;
        }
        const std::string expected = "state" + std::to_string(times.size());
        if (text.compare(at, expected.size(), expected) != 0) {
            break;
        }
        at += expected.size();
        if (at >= text.size() || (text[at] != '\t' && text[at] != ' ')) {
            break;
        }
        // What scan_int64 takes: white space (line ends too), a sign, up to
        // 20 characters of number, saturating.
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                    text[at] == '\v' || text[at] == '\f')) {
            ++at;
        }
        std::size_t start = at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            negative = text[at] == '-';
            ++at;
        }
        const std::size_t digits = at;
        std::uint64_t value = 0;
        bool saturated = false;
        while (at < text.size() && at - start < 20 && text[at] >= '0' && text[at] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text[at] - '0');
            if (value > (UINT64_MAX - digit) / 10) {
                saturated = true;
            } else {
                value = value * 10 + digit;
            }
            ++at;
        }
        if (at == digits || negative) {
            // No number, or a negative one (a "-0" too is refused only when
            // it is not zero: the parser takes -0 as 0).
            if (at != digits && negative && value == 0) {
                times.push_back(0);
                continue;
            }
            break;
        }
        if (saturated || value > static_cast<std::uint64_t>(INT64_MAX)) {
            value = static_cast<std::uint64_t>(INT64_MAX);
        }
        times.push_back(static_cast<std::int64_t>(value));
    }
    return times;
}

std::string reference_resolution(const std::string& link, bool& ok) {
    ok = false;
    if (!link.empty() && link[0] == '/') {
        return {};
    }
    std::vector<std::string> names = {"class", "thermal"};
    std::size_t at = 0;
    while (at <= link.size()) {
        const std::size_t stop = std::min(link.find('/', at), link.size());
        const std::string name = link.substr(at, stop - at);
        if (name == "..") {
            if (names.empty()) {
                return {};
            }
            names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
            // The resolution is refused as soon as a step does not fit.
            std::size_t length = 0;
            for (const std::string& part : names) {
                length += part.size() + 1;
            }
            if (length - 1 >= pathCapacity) {
                return {};
            }
        }
        at = stop + 1;
    }
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : "/") + name;
    }
    ok = !joined.empty() && joined.size() < pathCapacity;
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        std::int64_t times[capacity];
        std::memset(times, 0x55, sizeof times);
        const int count = parse_cooling_time_in_state(text.data(), text.size(), times, capacity);
        const std::vector<std::int64_t> expected = reference_times(text);
        FUZZ_CHECK(count == static_cast<int>(expected.size()));
        for (int k = 0; k < count; ++k) {
            FUZZ_CHECK(times[k] == expected[static_cast<std::size_t>(k)]);
            FUZZ_CHECK(times[k] >= 0);
        }
        break;
    }
    case 1: {
        if (text.find('\0') != std::string::npos) {
            return 0;  // a link's text holds no NUL
        }
        PathBuffer rest{};
        const bool resolved = resolve_below_sys("class/thermal", text.c_str(), rest);
        bool ok = false;
        const std::string expected = reference_resolution(text, ok);
        FUZZ_CHECK(resolved == ok);
        if (resolved) {
            const std::string got = rest.data();
            FUZZ_CHECK(got == expected);
            FUZZ_CHECK(got[0] != '/');
            FUZZ_CHECK(("/" + got + "/").find("/../") == std::string::npos);
        }
        break;
    }
    default: {
        if (text.find('\0') != std::string::npos) {
            return 0;
        }
        std::int32_t number = -1;
        if (parse_numbered(text.c_str(), "thermal_zone", number)) {
            FUZZ_CHECK(text == "thermal_zone" + std::to_string(number));
        }
        std::int32_t trip = -1;
        TRIP_NAME file{};
        if (parse_trip_file(text.c_str(), trip, file)) {
            const char* tail = file == TRIP_NAME::temp ? "_temp" : file == TRIP_NAME::type ? "_type" : "_hyst";
            FUZZ_CHECK(text == "trip_point_" + std::to_string(trip) + tail);
        }
        bool tripPoint = false;
        if (parse_binding_entry(text.c_str(), number, tripPoint)) {
            FUZZ_CHECK(text == "cdev" + std::to_string(number) + (tripPoint ? "_trip_point" : ""));
        }
        if (parse_cooling_link(text.c_str(), number)) {
            const std::string plain = "../cooling_device" + std::to_string(number);
            FUZZ_CHECK(text == plain || text == plain + "/");
        }
        CPUFREQ_COOLING kind{};
        if (parse_cpufreq_cooling(text.c_str(), number, kind)) {
            FUZZ_CHECK(number >= 0);
        }
        break;
    }
    }
    return 0;
}

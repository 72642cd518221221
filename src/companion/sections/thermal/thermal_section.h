// The thermal section of a saved report (tolvarin --thermal), read back
// into plain data and rendered again byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin_report {

// A temperature as printed, degrees Celsius with three decimals ("41.200",
// "-5.500"), and its value.
struct CELSIUS {
    std::string text;
    double value = 0;
};

// A share or rate as printed through "%.2f" and its value.
struct THERMAL_FIGURE {
    std::string text;
    double value = 0;
};

struct THERMAL_TRIP_ROW {
    std::int64_t trip = 0;
    std::string start;  // "above", "below", "-"
    std::string end;
    std::string type;             // "passive", ...; "-" when not read
    std::optional<CELSIUS> temp;  // none: "off" or "-"
    bool off = false;             // switched off (THERMAL_TEMP_INVALID)
    std::optional<CELSIUS> hyst;  // none: "-"
};

struct THERMAL_BINDING_ROW {
    std::int64_t cdev = 0;               // K of cdevK
    std::optional<std::int64_t> device;  // the cooling device; none: "-"
    std::optional<std::int64_t> trip;    // none: "-"
};

struct THERMAL_ZONE_ROW {
    std::int64_t zone = 0;
    std::string type;
    std::string modeStart;
    std::string modeEnd;
    std::optional<CELSIUS> tempStart;
    std::optional<CELSIUS> tempEnd;
    std::string reason;  // why a temp has no reading; "" when both read
    bool noTrips = false;
    std::vector<THERMAL_TRIP_ROW> trips;
    std::vector<THERMAL_BINDING_ROW> bindings;
    std::size_t line = 0;
};

struct THERMAL_STATE_SHARE {
    std::int64_t state = 0;
    THERMAL_FIGURE percent;
};

enum class RESIDENCY { shares, noStats, none };

struct COOLING_DEVICE_ROW {
    std::int64_t device = 0;
    std::string type;
    std::optional<std::int64_t> policy;  // the policy a cpufreq cooling device acts on
    std::optional<std::int64_t> curStart;
    std::optional<std::int64_t> curEnd;
    std::optional<std::int64_t> maxStart;
    std::optional<std::int64_t> maxEnd;
    RESIDENCY residency = RESIDENCY::none;
    std::vector<THERMAL_STATE_SHARE> shares;
    std::optional<THERMAL_FIGURE> transitionsPerSecond;
    std::size_t line = 0;
};

// "policyP\tcap cause\t<cause>".
struct CAP_CAUSE_ROW {
    std::int64_t policy = 0;
    bool thermal = false;  // false: the cause begins "not thermal: "
    std::string cause;
    std::size_t line = 0;
};

struct THERMAL_WARNING_ROW {
    std::string text;  // the whole line, "Warning: ..."
    std::size_t line = 0;
};

// The lines in printed order, each naming its row.
enum class THERMAL_LINE { zoneColumns, zone, deviceColumns, device, warning, cause };
struct THERMAL_ITEM {
    THERMAL_LINE kind;
    std::size_t index = 0;  // into the vector of its kind
};

struct THERMAL_SECTION {
    bool present = false;    // false: "thermal: none, the kernel has no thermal class"
    std::string windowText;  // "S.mmm"
    double windowSeconds = 0;
    std::int64_t zoneCount = 0;
    std::int64_t deviceCount = 0;
    std::vector<THERMAL_ZONE_ROW> zones;
    std::vector<COOLING_DEVICE_ROW> devices;
    std::vector<CAP_CAUSE_ROW> causes;
    std::vector<THERMAL_WARNING_ROW> warnings;
    std::vector<THERMAL_ITEM> order;
    std::size_t line = 0;  // of the heading
};

// Whether a line heads the section.
bool starts_thermal_section(std::string_view line);

// Reads the section from text (which starts at its heading, on line
// `line` of the input) up to and with its empty line. Returns the bytes
// used, or nothing with error set to what is wrong and errorLine to where.
std::optional<std::size_t> parse_thermal_section(std::string_view text, std::size_t line, THERMAL_SECTION& section,
                                                 std::string& error, std::size_t& errorLine);

// The section's text as the tool printed it, empty line included.
void render_thermal_section(const THERMAL_SECTION& section, std::string& out);

}  // namespace tolvarin_report

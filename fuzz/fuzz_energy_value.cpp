// parse_energy_value on arbitrary bytes, as --energy hands it a power rail
// monitor's energy_value file, and the hwmon file-name matcher on the first
// line of the same bytes.
//
// Properties: at most railCapacity channels; every name NUL-terminated
// within its record and made only of '!'..'~'; each channel line whose name
// came through unchanged, printed back in its kernel form, reads back as the
// same channel; a name the matcher takes reads back as the file it came from.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sections/energy/energy_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    static RAIL_TEXT rails{};
    const bool parsed = parse_energy_value(text, size, rails);
    FUZZ_CHECK(rails.lineNum >= 0 && rails.lineNum <= railCapacity);
    FUZZ_CHECK(parsed == (rails.haveTime || rails.lineNum > 0));
    const std::string_view input(text, size);
    for (int k = 0; k < rails.lineNum; ++k) {
        const RAIL_LINE& line = rails.line[k];
        FUZZ_CHECK(std::memchr(line.name, '\0', sizeof line.name) != nullptr);
        bool plain = true;
        for (std::size_t at = 0; line.name[at] != '\0'; ++at) {
            FUZZ_CHECK(line.name[at] >= '!' && line.name[at] <= '~');
            plain = plain && line.name[at] != '?';
        }
        FUZZ_CHECK(line.duration >= 0 && line.energy >= 0);
        if (plain) {
            // Printed back as the kernel prints a channel, the line reads
            // as the same channel.
            char shown[128];
            const int length = std::snprintf(shown, sizeof shown, "CH%d(T=%" PRId64 ")[%s], %" PRId64 "\n",
                                             static_cast<int>(line.channel), line.duration, line.name, line.energy);
            static RAIL_TEXT again{};
            FUZZ_CHECK(parse_energy_value(shown, static_cast<std::size_t>(length), again));
            FUZZ_CHECK(again.lineNum == 1 && again.line[0].channel == line.channel &&
                       again.line[0].duration == line.duration && again.line[0].energy == line.energy &&
                       std::strcmp(again.line[0].name, line.name) == 0);
        }
    }

    const std::string_view first = input.substr(0, input.find('\n'));
    if (first.size() < 64 && first.find('\0') == std::string_view::npos) {
        const std::string name(first);
        ENERGY_KIND kind = ENERGY_KIND::rail;
        std::int32_t index = -1;
        if (hwmon_sensor_file(name.c_str(), kind, index)) {
            char back[64];
            energy_sensor_name(kind, index, back, sizeof back);
            std::string file(back);
            if (kind != ENERGY_KIND::hwmonPowerAverage) {
                file += "_input";
            }
            FUZZ_CHECK(file == name);
        }
    }
    return 0;
}

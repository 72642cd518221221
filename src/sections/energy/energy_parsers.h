// The texts of --energy's files, parsed from plain strings so that tests and
// fuzzers need no file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sections/energy/energy_records.h"

// A hwmon attribute the section reads, from its file name: "energy1_input",
// "power2_input", "power1_average", "curr3_input" or "in0_input" give the
// kind and K. The kernel numbers energy, power and curr from 1 and in from
// 0, in decimal without leading zeros. False for every other name (the
// _label, _max, _crit, ... files, "name", "uevent").
bool hwmon_sensor_file(const char* name, ENERGY_KIND& kind, std::int32_t& index);

// The label file of a hwmon sensor: "energy1_input" -> "energy1_label".
// False when it does not fit capacity.
bool hwmon_label_file(ENERGY_KIND kind, std::int32_t index, char* out, std::size_t capacity);

// The sensor's name in the report: "energy1", "power1", "power1_average",
// "curr2", "in0"; a power supply's file name; "CH<n>" for a rail. Cut to
// capacity - 1.
void energy_sensor_name(ENERGY_KIND kind, std::int32_t index, char* out, std::size_t capacity);

// A power supply's attribute the section reads, from its file name
// ("charge_counter", "current_now", ...). False for every other name.
bool supply_sensor_file(const char* name, ENERGY_KIND& kind);
// The file name of a power supply's sensor kind; "" for other kinds.
const char* supply_file_name(ENERGY_KIND kind);

// Channels kept from one rail monitor's energy_value: the monitors in use
// have 8 to 12 channels.
inline constexpr int railCapacity = 24;

struct RAIL_LINE {
    std::int32_t channel;           // n of CH<n>
    std::int64_t duration;          // T=, milliseconds the channel has measured
    char name[energyNameCapacity];  // the rail, printable bytes only
    std::int64_t energy;            // microwatt-seconds accumulated
};

struct RAIL_TEXT {
    bool haveTime;      // the "t=<ms>" line was there
    std::int64_t time;  // its milliseconds
    std::int32_t lineNum;
    bool capped;  // more channel lines than railCapacity
    std::array<RAIL_LINE, railCapacity> line;
};

// An energy_value text:
//   t=<ms>
//   CH<n>(T=<ms>)[<rail>], <uWs>
//   ...
// A line of any other shape is passed over (so is a rail line whose numbers
// do not read); a rail name is cut to the record and each byte of it that is
// not printable ASCII, or is a space, is written as '?'. False when the text
// has neither the t= line nor any channel line.
bool parse_energy_value(const char* text, std::size_t size, RAIL_TEXT& out);

// A power supply's status file: its first line, as parse_name keeps a name
// but with spaces kept ("Not charging"). False when it is empty.
bool parse_supply_status(const char* text, std::size_t size, char (&out)[energyStatusCapacity]);

// Folder names in the order a person reads them: "hwmon2" before
// "hwmon10". Digits runs compare by value, everything else by byte.
int natural_compare(const char* a, const char* b);

// The records of --energy: the sensors that measure what the machine draws,
// as the kernel shows them in three places.
//
//   /sys/class/hwmon/hwmonN/          energyK_input (uJ, cumulative),
//                                     powerK_input and powerK_average (uW),
//                                     currK_input (mA), inK_input (mV), each
//                                     with an optional <sensor>_label, and
//                                     the chip's name;
//   /sys/class/power_supply/<supply>/ charge_counter (uAh, cumulative),
//                                     energy_now (uWh), current_now and
//                                     current_avg (uA), voltage_now (uV),
//                                     power_now (uW) and status;
//   /sys/bus/iio/devices/iio:deviceN/energy_value of an on-device power
//                                     monitor: "t=<ms>" and one
//                                     "CH<n>(T=<ms>)[<rail>], <uWs>" line per
//                                     channel, the energy accumulated since
//                                     the channel was set up.
//
// The sensors are found once per run, by the first snapshot that reads
// them; each snapshot then reads the same list into its own slot. Nothing
// here is touched without --energy.
#pragma once

#include <array>
#include <cstdint>

#include "model/kernel_files.h"

// Devices kept (hwmon chips, power supplies and rail monitors together) and
// sensors kept over all of them; what a machine has past these is left out,
// and the section says so.
inline constexpr int energyDeviceCapacity = 32;
inline constexpr int energySensorCapacity = 128;
// Room for a folder's, a chip's, a label's or a rail's name with its NUL.
// hwmon names are short ("ina226", "scmi_sensors"); rail names are the
// board's schematic names ("S4M_VDD_CPUCL0", "VSYS_PWR_DISPLAY").
inline constexpr int energyNameCapacity = 32;
// A power supply's status: "Discharging", "Not charging" and the like.
inline constexpr int energyStatusCapacity = 16;

// What one sensor measures, in the unit the kernel gives it.
enum class ENERGY_KIND : std::uint8_t {
    hwmonEnergy,        // energyK_input, uJ, cumulative
    hwmonPower,         // powerK_input, uW, instantaneous
    hwmonPowerAverage,  // powerK_average, uW, averaged by the chip
    hwmonCurrent,       // currK_input, mA
    hwmonVoltage,       // inK_input, mV
    supplyCharge,       // charge_counter, uAh, cumulative
    supplyEnergy,       // energy_now, uWh, what the battery holds
    supplyCurrentNow,   // current_now, uA
    supplyCurrentAvg,   // current_avg, uA
    supplyVoltage,      // voltage_now, uV
    supplyPower,        // power_now, uW
    supplyStatus,       // status, text
    rail,               // one channel of energy_value, uWs, cumulative
};

struct ENERGY_DEVICE {
    ENERGY_CLASS deviceClass;
    char folder[energyNameCapacity];  // "hwmon0", "battery", "iio:device0"
    char name[energyNameCapacity];    // the name file's text; "" when it has none
};

struct ENERGY_SENSOR {
    std::int32_t device;  // index into ENERGY_LIST::device
    ENERGY_KIND kind;
    std::int32_t index;              // K of the hwmon file, n of the rail's CH<n>; 0 otherwise
    char label[energyNameCapacity];  // the hwmon label or the rail's name; "" when none
};

struct ENERGY_LIST {
    bool found;          // the folders have been listed
    bool devicesCapped;  // more devices than energyDeviceCapacity
    bool sensorsCapped;  // more sensors than energySensorCapacity
    std::int32_t deviceNum;
    std::int32_t sensorNum;
    std::array<ENERGY_DEVICE, energyDeviceCapacity> device;
    std::array<ENERGY_SENSOR, energySensorCapacity> sensor;  // by device, then in printed order
    // Built once, when the sensors are listed, so that a snapshot only
    // opens and reads: each sensor's value file ("" for a rail) and each
    // rail monitor's energy_value ("" for other devices).
    std::array<PathBuffer, energySensorCapacity> sensorPath;
    std::array<PathBuffer, energyDeviceCapacity> railPath;
};

// How one reading went.
enum class ENERGY_READ : std::uint8_t {
    none,     // not read (the zero value)
    read,     // value (or status) holds it
    missing,  // the file (or the rail's line) is not there
    failed,   // the file is there but gave no value
};

struct ENERGY_VALUE {
    ENERGY_READ state;
    std::int64_t value;
    char status[energyStatusCapacity];  // supplyStatus only
};

// One snapshot's readings; railTime is the t= of each rail device's file
// (ms), -1 where it had none.
struct ENERGY_SLOT {
    bool taken;
    std::array<std::int64_t, energyDeviceCapacity> railTime;
    std::array<ENERGY_VALUE, energySensorCapacity> value;  // by sensor index
};

extern ENERGY_LIST energyList;
// Slot 0 goes with cpu_info_start, slot 1 with cpu_info_end.
extern std::array<ENERGY_SLOT, 2> energySlot;

// Both records back to zero: the sensors are listed again by the next read.
void reset_energy_records();

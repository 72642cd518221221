// The records of the thermal section (--thermal): every thermal zone and
// cooling device of /sys/class/thermal at one snapshot.
//
// Fixed in size, program-wide, zero at program start and back to zero by
// thermal_reset(); nothing here is read unless --thermal is given.
#pragma once

#include <array>
#include <cstdint>

#include "model/records.h"

// Phones register 50 to 100 zones and 20 to 60 cooling devices; past these
// the section says how many were left out.
inline constexpr int thermalZoneCapacity = 128;
inline constexpr int coolingDeviceCapacity = 64;
// Trip points kept per zone: device trees give a zone two to eight, and the
// kernel's older THERMAL_MAX_TRIPS was 12.
inline constexpr int tripCapacity = 16;
// cdevK bindings kept per zone (one cooling device may be bound at several
// trips, each binding a link of its own).
inline constexpr int bindingCapacity = 16;
// Cooling states kept per device: a cpufreq cooling device has one state per
// frequency step (10 to 25 on phones), a fan a handful, a backlight up to 255.
inline constexpr int coolingStateCapacity = 256;
// A zone's type is THERMAL_NAME_LENGTH (20) bytes with the NUL; a cooling
// device's is a string of the driver's ("cpufreq-cpu4", "thermal-cpufreq-1",
// "pwm-fan"), kept to 40.
inline constexpr int thermalTypeCapacity = 40;
inline constexpr int tripTypeCapacity = 16;

// The kernel's THERMAL_TEMP_INVALID: a trip point that is switched off.
inline constexpr std::int64_t tripTempInvalid = -274000;

struct THERMAL_TRIP {
    char type[tripTypeCapacity];  // "passive", "active", "hot", "critical"; "" when not read
    std::int64_t temp;            // millidegrees Celsius; tempRead false: not read
    std::int64_t hyst;            // millidegrees Celsius; hystRead false: not there (older drivers)
    bool tempRead;
    bool hystRead;
};

// One cdevK link of a zone and its cdevK_trip_point.
struct THERMAL_BINDING {
    std::int32_t index;      // K of cdevK
    std::int32_t device;     // N of the cooling_deviceN the link names; -1: not a cooling device link
    std::int32_t tripPoint;  // the trip it acts at; -1: not read
};

struct THERMAL_ZONE {
    std::int32_t number;  // N of thermal_zoneN
    char type[thermalTypeCapacity];
    char mode[16];      // "enabled" / "disabled"; "" when not read (no get_mode before 5.9)
    std::int64_t temp;  // millidegrees Celsius, when tempRead
    bool tempRead;
    std::int32_t tempError;    // errno of a temp read that failed (EINVAL, EAGAIN, ENODATA, ...); 0: none
    bool opened;               // the zone's folder opened
    std::int32_t tripNum;      // trip_point_0 .. trip_point_(tripNum-1), the highest K listed + 1
    std::int32_t tripsListed;  // trips the folder listed, beyond tripCapacity too
    std::array<THERMAL_TRIP, tripCapacity> trip;
    std::int32_t bindingNum;
    std::int32_t bindingsListed;
    std::array<THERMAL_BINDING, bindingCapacity> binding;  // by K ascending
};

struct COOLING_DEVICE {
    std::int32_t number;  // N of cooling_deviceN
    char type[thermalTypeCapacity];
    bool opened;
    std::int64_t curState;    // -1: not read
    std::int64_t maxState;    // -1: not read
    bool stats;               // stats/ is there (CONFIG_THERMAL_STATISTICS)
    std::int64_t totalTrans;  // stats/total_trans; -1: not read
    std::int32_t stateNum;    // stats/time_in_state_ms lines read: state0 .. state(stateNum-1)
    std::array<std::int64_t, coolingStateCapacity> timeMs;  // milliseconds in each state
};

// One snapshot of the class. present false: there was no /sys/class/thermal.
struct THERMAL_SNAPSHOT {
    bool read;        // the snapshot took the section
    bool present;     // the class folder opened
    bool listFailed;  // the class folder's listing failed part way
    std::int32_t zoneNum;
    std::int32_t zonesListed;                            // zones the class listed, beyond the capacity too
    std::array<THERMAL_ZONE, thermalZoneCapacity> zone;  // by number ascending
    std::int32_t deviceNum;
    std::int32_t devicesListed;
    std::array<COOLING_DEVICE, coolingDeviceCapacity> device;  // by number ascending
};

// The snapshots of the two slots (cpu_info_start's and cpu_info_end's in a
// single window; a series lets them take turns).
extern std::array<THERMAL_SNAPSHOT, snapshotSlots> thermalSlot;

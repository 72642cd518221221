// --idle: each listed CPU's cpuidle states over the window, their shares of
// it, their entries per second and how often the governor's pick turned out
// too deep or too shallow, held against /proc/stat's idle share.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "model/records.h"
#include "sections/section.h"

// The kernel's CPUIDLE_STATE_MAX: no cpuidle driver registers more states.
inline constexpr int idleStateCapacity = 10;
// Room for a state's, a driver's or a governor's name: the kernel keeps them
// in CPUIDLE_NAME_LEN (16) bytes with the NUL.
inline constexpr int idleNameCapacity = 16;

// One cpuidle state of one CPU, as /sys/devices/system/cpu/cpuN/cpuidle/stateK
// shows it. Counters the kernel does not have (above and below came with
// 5.1, rejected with 5.10) or that could not be read hold -1.
struct IDLE_STATE {
    char name[idleNameCapacity];  // printable bytes only, NUL-terminated
    std::int64_t time;            // microseconds spent in the state
    std::int64_t usage;           // times the state was entered
    std::int64_t above;           // entries whose idle turned out too short for the state
    std::int64_t below;           // entries whose idle turned out long enough for a deeper one
    std::int64_t rejected;        // entry requests the platform refused
};

// One CPU's cpuidle states in a snapshot.
struct IDLE_INFO {
    std::int32_t ifOnline;  // the snapshot's online state of the CPU
    std::int32_t stateNum;  // states read, 0..idleStateCapacity: state0..state(stateNum-1)
    std::array<IDLE_STATE, idleStateCapacity> state;
};

using IDLE_INFO_ARRAY = std::array<IDLE_INFO, cpuCapacity>;  // by CPU number

// The states of each snapshot slot (idleInfo[snapshot_slot(array)]).
extern std::array<IDLE_INFO_ARRAY, snapshotSlots> idleInfo;

// The cpuidle driver and governor, read once per run by the first snapshot
// that reads idle states.
struct IDLE_HEAD {
    bool read;                        // the files have been read
    bool present;                     // the kernel has a cpuidle driver
    char driver[idleNameCapacity];    // cpuidle/current_driver
    char governor[idleNameCapacity];  // current_governor_ro, or current_governor; "" when neither reads
};
extern IDLE_HEAD idleHead;

// Set by --idle.
extern bool idleWanted;

// The records above back to zero.
void idle_reset();

// The listed CPUs' states into idleInfo[slot], their online states from
// snapshot; the first call also fills idleHead.
void idle_read(const CPU_INFO_ARRAY& snapshot, int slot);

// "idle states: window S.mmms, driver D, governor G", a column line, then
// for each CPU the report lists, in CPU order, one line per state (its share
// of the window, entries per second, and the shares of its entries that were
// too deep and too shallow) and a line comparing the sum of the state shares
// with /proc/stat's idle share (the report's percentage records). A CPU
// offline at both ends is "cpuN\tunplugged"; one whose online state or state
// list changed, or whose counters went back, gets a "Warning: " line. A
// kernel without cpuidle gives the one line "idle states: none, the kernel
// has no cpuidle driver". Ends with an empty line. Sets countersWarned when
// it warns; returns the number of warnings.
int idle_print(std::FILE* out, const SECTION_WINDOW& window);

inline constexpr SECTION idleSection{
    "idle", "add the cpuidle states' shares over the window", &idleWanted, idle_reset, idle_read, idle_print,
};

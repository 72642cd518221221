// What --devfreq keeps of the kernel's devfreq devices at each snapshot.
//
// devfreq drives the frequency of the devices that are not CPUs: GPUs, the
// DDR and interconnect buses, last-level caches. Each registered device has
// a folder under /sys/class/devfreq/ with its governor, its min_freq and
// max_freq (Hz), and trans_stat, a residency table per frequency like
// cpufreq's time_in_state. Everything here is fixed in size, program-wide
// and zero until the option asks for it.
#pragma once

#include <array>
#include <cstdint>

// Phones register a dozen or two devices (GPU, its bus, DDR, LLCC, an L3 and
// a latency monitor per cluster, video and camera buses); 32 leaves room.
inline constexpr int devfreqDeviceCapacity = 32;
// A frequency table longer than this is shown without figures. On a 4 KiB
// page the kernel's table stops fitting at about 19 frequencies anyway.
inline constexpr int devfreqStepCapacity = 64;
// A device's name is its parent's: "3d00000.gpu", "soc:qcom,cpu-cpu-llcc-bw".
inline constexpr int devfreqNameCapacity = 96;
// A governor's name: DEVFREQ_NAME_LEN is 16, vendor kernels go longer.
inline constexpr int devfreqGovernorCapacity = 32;
// The word inside the time column's label, "ms" of "time(ms)".
inline constexpr int devfreqUnitCapacity = 16;

// How a trans_stat read came out.
enum class TRANS_STAT : std::int32_t {
    unread = 0,    // not read (the start value)
    table,         // a whole table in the kernel's layout
    notSupported,  // "Not Supported.": the driver gave devfreq no frequency table
    empty,         // nothing: the kernel could not update its statistics (it then returns 0)
    tooLarge,      // the read failed with EFBIG: the table is larger than a page (6.2 on)
    truncated,     // the text stops before "Total transition": cut at a page
    tooMany,       // more than devfreqStepCapacity frequencies
    malformed,     // not the kernel's layout
    unreadable,    // missing, or the open or read failed otherwise
};

// One trans_stat table. Times are as the kernel prints them: milliseconds
// under "time(ms)" (every mainline kernel from 4.4 to 6.x counts jiffies and
// converts them), else in the unit the label names.
struct TRANS_TABLE {
    std::int32_t freqNum;                                // 0..devfreqStepCapacity
    std::array<std::int64_t, devfreqStepCapacity> freq;  // Hz, the kernel's order
    std::array<std::int64_t, devfreqStepCapacity> time;  // time at each frequency
    std::int32_t current;                                // the row marked '*', -1: none
    std::int64_t totalTrans;                             // "Total transition : N"
    bool milliseconds;                                   // the label is "time(ms)"
    char unit[devfreqUnitCapacity];                      // the label's word: "ms", "jiffies"
};

// One device at one snapshot. A value not read holds -1 (numbers) or ""
// (the governor).
struct DEVFREQ_DEVICE {
    char name[devfreqNameCapacity];
    char governor[devfreqGovernorCapacity];
    std::int64_t minFreq;  // Hz
    std::int64_t maxFreq;  // Hz
    TRANS_STAT stat;
    TRANS_TABLE table;  // valid when stat is TRANS_STAT::table
};

// The devices of one snapshot, sorted by name (byte order), so the two
// snapshots pair up by a merge and the report's order does not depend on
// the order the folder lists them in.
struct DEVFREQ_SNAPSHOT {
    bool read;          // this snapshot read the class folder (or tried to)
    bool classPresent;  // /sys/class/devfreq could be listed
    std::int32_t deviceNum;
    std::int32_t skipped;    // devices past devfreqDeviceCapacity, not read
    std::int32_t longNames;  // devices whose names do not fit, not read
    std::array<DEVFREQ_DEVICE, devfreqDeviceCapacity> device;
};

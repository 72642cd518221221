#include "sections/thermal/thermal_print.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "model/counter_math.h"
#include "sections/section_print.h"
#include "sections/thermal/thermal_parsers.h"

namespace {

// Millidegrees as degrees with three decimals, exactly: -5500 is "-5.500".
void print_celsius(std::FILE* out, std::int64_t milli) {
    auto magnitude = static_cast<std::uint64_t>(milli);
    if (milli < 0) {
        std::fputc('-', out);
        magnitude = std::uint64_t{0} - magnitude;  // in unsigned arithmetic: the lowest int64 has one too
    }
    std::fprintf(out, "%" PRIu64 ".%03" PRIu64, magnitude / 1000, magnitude % 1000);
}

const char* errno_name(int error) {
    switch (error) {
    case EINVAL:
        return "EINVAL";
    case EAGAIN:
        return "EAGAIN";
    case ENODATA:
        return "ENODATA";
    case EIO:
        return "EIO";
    case EPERM:
        return "EPERM";
    case EBUSY:
        return "EBUSY";
    case ENODEV:
        return "ENODEV";
    case ENXIO:
        return "ENXIO";
    case ETIMEDOUT:
        return "ETIMEDOUT";
    case EISDIR:
        return "EISDIR";
    case ENOENT:
        return "ENOENT";
    default:
        return nullptr;
    }
}

const THERMAL_ZONE* find_zone(const THERMAL_SNAPSHOT& s, std::int32_t number) {
    for (int z = 0; z < s.zoneNum; ++z) {
        if (s.zone[z].number == number) {
            return &s.zone[z];
        }
    }
    return nullptr;
}

const COOLING_DEVICE* find_device(const THERMAL_SNAPSHOT& s, std::int32_t number) {
    for (int d = 0; d < s.deviceNum; ++d) {
        if (s.device[d].number == number) {
            return &s.device[d];
        }
    }
    return nullptr;
}

const char* or_dash(const char* text) { return text[0] != '\0' ? text : "-"; }

void print_reading(std::FILE* out, const THERMAL_ZONE& zone) {
    std::fputs("\t", out);
    if (zone.tempRead) {
        print_celsius(out, zone.temp);
    } else {
        std::fputs("-", out);
    }
}

// Why a zone's temp has no reading at one end or both.
void print_temp_reason(std::FILE* out, const THERMAL_ZONE& before, const THERMAL_ZONE& after) {
    const THERMAL_ZONE& failed = !after.tempRead ? after : before;
    const bool disabled = std::strcmp(failed.mode, "disabled") == 0;
    std::fputs("\t", out);
    if (disabled && (failed.tempError == EINVAL || failed.tempError == EAGAIN || failed.tempError == ENODATA)) {
        std::fprintf(out, "disabled zone, temp answers %s", errno_name(failed.tempError));
    } else if (failed.tempError == ENOENT) {
        std::fputs("no temp file", out);
    } else if (failed.tempError != 0) {
        const char* name = errno_name(failed.tempError);
        if (name != nullptr) {
            std::fprintf(out, "temp answers %s", name);
        } else {
            std::fprintf(out, "temp answers errno %d", failed.tempError);
        }
    } else {
        std::fputs("temp holds no number", out);
    }
    if (before.tempRead != after.tempRead) {
        std::fputs(!after.tempRead ? " at the end" : " at the start", out);
    }
}

void print_trip_side(std::FILE* out, const THERMAL_ZONE& zone, const THERMAL_TRIP& trip) {
    if (!zone.tempRead || !trip.tempRead || trip.temp == tripTempInvalid) {
        std::fputs("\t-", out);
    } else {
        std::fputs(zone.temp >= trip.temp ? "\tabove" : "\tbelow", out);
    }
}

void print_zone(std::FILE* out, const THERMAL_ZONE& before, const THERMAL_ZONE& after) {
    const int n = after.number;
    std::fprintf(out, "thermal_zone%d\ttype\t%s\n", n, or_dash(after.type));
    std::fprintf(out, "thermal_zone%d\tmode\t%s\t%s\n", n, or_dash(before.mode), or_dash(after.mode));
    std::fprintf(out, "thermal_zone%d\ttemp", n);
    print_reading(out, before);
    print_reading(out, after);
    if (!before.tempRead || !after.tempRead) {
        print_temp_reason(out, before, after);
    }
    std::fputs("\n", out);
    if (after.tripsListed == 0) {
        std::fprintf(out, "thermal_zone%d\ttrips\tnone\n", n);
    }
    for (int k = 0; k < after.tripNum; ++k) {
        const THERMAL_TRIP& trip = after.trip[k];
        // The start is judged against the start's own trip (a trip's
        // temperature may be written during the window).
        const THERMAL_TRIP& tripBefore = k < before.tripNum ? before.trip[k] : THERMAL_TRIP{};
        std::fprintf(out, "thermal_zone%d\ttrip%d", n, k);
        print_trip_side(out, before, tripBefore);
        print_trip_side(out, after, trip);
        std::fprintf(out, "\t%s ", or_dash(trip.type));
        if (!trip.tempRead) {
            std::fputs("-", out);
        } else if (trip.temp == tripTempInvalid) {
            std::fputs("off", out);
        } else {
            print_celsius(out, trip.temp);
        }
        std::fputs(" hyst ", out);
        if (trip.hystRead) {
            print_celsius(out, trip.hyst);
        } else {
            std::fputs("-", out);
        }
        std::fputs("\n", out);
    }
    for (int b = 0; b < after.bindingNum; ++b) {
        const THERMAL_BINDING& binding = after.binding[b];
        std::fprintf(out, "thermal_zone%d\tcdev%d\t", n, binding.index);
        if (binding.device >= 0) {
            std::fprintf(out, "cooling_device%d", binding.device);
        } else {
            std::fputs("-", out);
        }
        if (binding.tripPoint >= 0) {
            std::fprintf(out, "\ttrip%d\n", binding.tripPoint);
        } else {
            std::fputs("\t-\n", out);
        }
    }
}

void print_state_value(std::FILE* out, std::int64_t value) {
    if (value < 0) {
        std::fputs("\t-", out);
    } else {
        std::fprintf(out, "\t%" PRId64, value);
    }
}

bool same_state_count(const COOLING_DEVICE& a, const COOLING_DEVICE& b) {
    return a.maxState == b.maxState && a.stateNum == b.stateNum;
}

bool stats_went_back(const COOLING_DEVICE& a, const COOLING_DEVICE& b) {
    if (a.totalTrans >= 0 && b.totalTrans >= 0 && b.totalTrans < a.totalTrans) {
        return true;
    }
    const int states = a.stateNum < b.stateNum ? a.stateNum : b.stateNum;
    for (int k = 0; k < states; ++k) {
        if (b.timeMs[k] < a.timeMs[k]) {
            return true;
        }
    }
    return false;
}

// Whether the residency over the window can be formed from the two ends.
bool residency_usable(const COOLING_DEVICE& a, const COOLING_DEVICE& b, std::int64_t window) {
    return window > 0 && a.stats && b.stats && a.stateNum > 0 && same_state_count(a, b) && !stats_went_back(a, b);
}

double state_share(const COOLING_DEVICE& a, const COOLING_DEVICE& b, int k, std::int64_t window) {
    // Milliseconds against the window's nanoseconds.
    return static_cast<double>(wrap_sub(b.timeMs[k], a.timeMs[k])) * 1e6 * 100 / static_cast<double>(window);
}

int print_device(std::FILE* out, const COOLING_DEVICE& before, const COOLING_DEVICE& after, std::int64_t window) {
    const int n = after.number;
    int warnings = 0;
    std::fprintf(out, "cooling_device%d\ttype\t%s", n, or_dash(after.type));
    const int cluster = cooling_device_cluster(after.type);
    if (cluster >= 0) {
        std::fprintf(out, "\tpolicy%d", cpuClass[cluster]);
    }
    std::fputs("\n", out);
    std::fprintf(out, "cooling_device%d\tcur_state", n);
    print_state_value(out, before.curState);
    print_state_value(out, after.curState);
    std::fprintf(out, "\ncooling_device%d\tmax_state", n);
    print_state_value(out, before.maxState);
    print_state_value(out, after.maxState);
    std::fputs("\n", out);
    std::fprintf(out, "cooling_device%d\tresidency\t", n);
    if (!before.stats && !after.stats) {
        std::fputs("no stats\n", out);
        std::fprintf(out, "cooling_device%d\ttransitions\t-\n", n);
        return 0;
    }
    if (residency_usable(before, after, window)) {
        bool any = false;
        for (int k = 0; k < after.stateNum; ++k) {
            if (after.timeMs[k] == before.timeMs[k]) {
                continue;
            }
            std::fprintf(out, "%sstate%d %.2f%%", any ? " " : "", k, state_share(before, after, k, window));
            any = true;
        }
        if (!any) {
            std::fputs("-", out);
        }
    } else {
        std::fputs("-", out);
    }
    std::fputs("\n", out);
    std::fprintf(out, "cooling_device%d\ttransitions\t", n);
    if (window > 0 && before.totalTrans >= 0 && after.totalTrans >= 0 && after.totalTrans >= before.totalTrans) {
        std::fprintf(out, "%.2f/s\n",
                     static_cast<double>(after.totalTrans - before.totalTrans) * nanosecondsPerSecond /
                         static_cast<double>(window));
    } else {
        std::fputs("-\n", out);
    }
    if (!same_state_count(before, after)) {
        std::fprintf(out, "Warning: cooling_device%d state count changed during the window\n", n);
        ++warnings;
    } else if (stats_went_back(before, after)) {
        std::fprintf(out, "Warning: cooling_device%d stats went back during the window (stats/reset written)\n", n);
        ++warnings;
    } else if (before.stats != after.stats) {
        std::fprintf(out, "Warning: cooling_device%d stats %s during the window\n", n,
                     after.stats ? "appeared" : "vanished");
        ++warnings;
    }
    return warnings;
}

// The step a cpufreq cooling device's state K caps the policy at: the
// kernel's cpufreq cooling table lists the policy's frequencies from the
// highest down, state 0 the highest. 0 when the device's states do not
// match the cluster's steps one for one.
std::int32_t state_frequency(const CPU_INFO& steps, std::int64_t maxState, int k) {
    if (maxState + 1 != steps.freqNum || k < 0 || k >= steps.freqNum) {
        return 0;
    }
    for (int m = 0; m < steps.freqNum; ++m) {
        int higher = 0;
        for (int other = 0; other < steps.freqNum; ++other) {
            if (steps.freq[other] > steps.freq[m]) {
                ++higher;
            }
        }
        if (higher == k) {
            return steps.freq[m];
        }
    }
    return 0;
}

// One cpufreq cooling device's part of a cap's cause; false when it held
// state 0 all along.
bool print_device_cause(std::FILE* out, const COOLING_DEVICE& before, const COOLING_DEVICE& after, std::int64_t window,
                        const CPU_INFO& steps, bool& first) {
    const char* separator = first ? "" : "; ";
    if (residency_usable(before, after, window)) {
        bool any = false;
        for (int k = 1; k < after.stateNum; ++k) {
            if (after.timeMs[k] == before.timeMs[k]) {
                continue;
            }
            if (!any) {
                std::fprintf(out, "%scooling_device%d %s", separator, after.number, after.type);
            }
            std::fprintf(out, "%sstate%d %.2f%%", any ? ", " : " ", k, state_share(before, after, k, window));
            const std::int32_t freq = state_frequency(steps, after.maxState, k);
            if (freq > 0) {
                std::fprintf(out, " (%d kHz)", freq);
            }
            any = true;
        }
        first = first && !any;
        return any;
    }
    // Without stats, the states at the two ends are all there is.
    if (before.curState > 0 || after.curState > 0) {
        std::fprintf(out, "%scooling_device%d %s cur_state %" PRId64 " to %" PRId64, separator, after.number,
                     after.type, before.curState, after.curState);
        first = false;
        return true;
    }
    return false;
}

void print_cap_cause(std::FILE* out, int c, const THERMAL_SNAPSHOT& start, const THERMAL_SNAPSHOT& end,
                     std::int64_t window, const CPU_INFO_ARRAY& endInfo) {
    const int policy = cpuClass[c];
    std::fprintf(out, "policy%d\tcap cause\t", policy);
    bool first = true;
    int devices = 0;
    int lastIdle = -1;
    for (int d = 0; d < end.deviceNum; ++d) {
        const COOLING_DEVICE& after = end.device[d];
        const COOLING_DEVICE* before = find_device(start, after.number);
        if (before == nullptr || cooling_device_cluster(after.type) != c) {
            continue;
        }
        ++devices;
        if (!print_device_cause(out, *before, after, window, endInfo[policy], first)) {
            lastIdle = after.number;
        }
    }
    if (!first) {
        std::fputs("\n", out);
    } else if (devices == 0) {
        std::fprintf(out, "not thermal: no cpufreq cooling device acts on policy%d\n", policy);
    } else {
        std::fprintf(out, "not thermal: cooling_device%d held state0\n", lastIdle);
    }
}

}  // namespace

int cooling_device_cluster(const char* type) {
    std::int32_t number = 0;
    CPUFREQ_COOLING kind{};
    if (!parse_cpufreq_cooling(type, number, kind)) {
        return -1;
    }
    if (kind == CPUFREQ_COOLING::order) {
        return number < CPU_CLASS_NUM ? number : -1;
    }
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        if (number >= cpuClass[c] && number < cpuClass[c + 1]) {
            return c;
        }
    }
    return -1;
}

int print_thermal_section(std::FILE* out, const THERMAL_SNAPSHOT& start, const THERMAL_SNAPSHOT& end,
                          std::int64_t window, const CPU_INFO_ARRAY& endInfo, const bool* capped) {
    if (!start.present && !end.present) {
        std::fputs("thermal: none, the kernel has no thermal class\n\n", out);
        return 0;
    }
    int warnings = 0;
    std::fputs("thermal: ", out);
    print_window_length(out, window);
    std::fprintf(out, ", %d zones, %d cooling devices\n", end.zoneNum, end.deviceNum);
    if (start.present != end.present) {
        std::fprintf(out, "Warning: the thermal class %s during the window\n", end.present ? "appeared" : "vanished");
        ++warnings;
    }
    for (const THERMAL_SNAPSHOT* s : {&start, &end}) {
        if (s->listFailed) {
            std::fprintf(out, "Warning: the thermal class could not be listed whole at the %s\n",
                         s == &start ? "start" : "end");
            ++warnings;
        }
    }
    const std::int32_t zonesListed = start.zonesListed > end.zonesListed ? start.zonesListed : end.zonesListed;
    if (zonesListed > thermalZoneCapacity) {
        std::fprintf(out, "Warning: %d thermal zones, only the first %d are shown\n", zonesListed, thermalZoneCapacity);
        ++warnings;
    }
    const std::int32_t devicesListed =
        start.devicesListed > end.devicesListed ? start.devicesListed : end.devicesListed;
    if (devicesListed > coolingDeviceCapacity) {
        std::fprintf(out, "Warning: %d cooling devices, only the first %d are shown\n", devicesListed,
                     coolingDeviceCapacity);
        ++warnings;
    }
    std::fputs(
        "zone\titem\tstart\tend\t(\xc2\xb0"
        "C)\n",
        out);
    for (int z = 0; z < start.zoneNum; ++z) {
        if (find_zone(end, start.zone[z].number) == nullptr) {
            std::fprintf(out, "Warning: thermal_zone%d vanished during the window\n", start.zone[z].number);
            ++warnings;
        }
    }
    for (int z = 0; z < end.zoneNum; ++z) {
        const THERMAL_ZONE& after = end.zone[z];
        const THERMAL_ZONE* before = find_zone(start, after.number);
        if (before == nullptr) {
            std::fprintf(out, "Warning: thermal_zone%d appeared during the window\n", after.number);
            ++warnings;
        } else if (!before->opened || !after.opened) {
            std::fprintf(out, "Warning: thermal_zone%d is not a folder under /sys, not read\n", after.number);
            ++warnings;
        } else {
            print_zone(out, *before, after);
        }
    }
    std::fputs("cooling device\titem\tstart\tend\n", out);
    for (int d = 0; d < start.deviceNum; ++d) {
        if (find_device(end, start.device[d].number) == nullptr) {
            std::fprintf(out, "Warning: cooling_device%d vanished during the window\n", start.device[d].number);
            ++warnings;
        }
    }
    for (int d = 0; d < end.deviceNum; ++d) {
        const COOLING_DEVICE& after = end.device[d];
        const COOLING_DEVICE* before = find_device(start, after.number);
        if (before == nullptr) {
            std::fprintf(out, "Warning: cooling_device%d appeared during the window\n", after.number);
            ++warnings;
        } else if (!before->opened || !after.opened) {
            std::fprintf(out, "Warning: cooling_device%d is not a folder under /sys, not read\n", after.number);
            ++warnings;
        } else {
            warnings += print_device(out, *before, after, window);
        }
    }
    if (capped != nullptr) {
        for (int c = 0; c < CPU_CLASS_NUM; ++c) {
            if (capped[c]) {
                print_cap_cause(out, c, start, end, window, endInfo);
            }
        }
    }
    std::fputs("\n", out);
    if (warnings > 0) {
        countersWarned = true;
    }
    return warnings;
}

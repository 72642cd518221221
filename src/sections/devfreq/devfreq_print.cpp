#include <cinttypes>
#include <cstring>

#include "model/counter_math.h"
#include "model/records.h"
#include "sections/devfreq/devfreq.h"
#include "sections/section_print.h"

namespace {

constexpr double nanosecondsPerMillisecond = 1e6;

void print_value_pair(std::FILE* out, const char* device, const char* item, std::int64_t before, std::int64_t after) {
    std::fprintf(out, "%s\t%s", device, item);
    print_ends(out, before, after);
}

// A device's name as the section prints it: a folder entry may hold any
// byte but '/' and NUL, so tabs, spaces, line ends and bytes past 0x7e are
// written as '?', and a name never splits the report's columns or lines.
struct SHOWN_NAME {
    char text[devfreqNameCapacity];
};

SHOWN_NAME shown_name(const char* name) {
    SHOWN_NAME shown{};
    std::size_t k = 0;
    for (; name[k] != '\0' && k + 1 < sizeof shown.text; ++k) {
        const auto c = static_cast<unsigned char>(name[k]);
        shown.text[k] = c > ' ' && c <= '~' ? static_cast<char>(c) : '?';
    }
    shown.text[k] = '\0';
    return shown;
}

bool same_frequencies(const TRANS_TABLE& a, const TRANS_TABLE& b) {
    if (a.freqNum != b.freqNum || std::strcmp(a.unit, b.unit) != 0) {
        return false;
    }
    for (int k = 0; k < a.freqNum; ++k) {
        if (a.freq[k] != b.freq[k]) {
            return false;
        }
    }
    return true;
}

// The highest frequency of the table at the end of the window; -1 without
// a table.
std::int64_t highest_frequency(const DEVFREQ_DEVICE& device) {
    std::int64_t highest = -1;
    if (device.stat == TRANS_STAT::table) {
        for (int k = 0; k < device.table.freqNum; ++k) {
            highest = device.table.freq[k] > highest ? device.table.freq[k] : highest;
        }
    }
    return highest;
}

void print_caps(std::FILE* out, const char* name, const DEVFREQ_DEVICE& before, const DEVFREQ_DEVICE& after) {
    bool capped = false;
    const struct {
        const char* name;
        std::int64_t a;
        std::int64_t b;
    } limits[] = {{"min_freq", before.minFreq, after.minFreq}, {"max_freq", before.maxFreq, after.maxFreq}};
    for (const auto& limit : limits) {
        if (limit.a >= 0 && limit.b >= 0 && limit.a != limit.b) {
            std::fprintf(out, "%s\tcap\t%s changed from %" PRId64 " to %" PRId64 " Hz\n", name, limit.name, limit.a,
                         limit.b);
            capped = true;
        }
    }
    // A maximum held below the table's top for the whole window: a user's,
    // a thermal or a QoS cap that was already there and stayed.
    const std::int64_t highest = highest_frequency(after);
    if (before.maxFreq >= 0 && before.maxFreq == after.maxFreq && highest >= 0 && after.maxFreq < highest) {
        std::fprintf(out, "%s\tcap\tmax_freq %" PRId64 " Hz below the table's highest %" PRId64 " Hz\n", name,
                     after.maxFreq, highest);
        capped = true;
    }
    if (!capped) {
        std::fprintf(out, "%s\tcap\tnone\n", name);
    }
}

// A time column's change over the window. The kernels up to 5.4 print the
// milliseconds as a 32-bit value, which wraps after 49.7 days at one
// frequency: a value that went back from the top half of that range by no
// more than the window (plus a second) is taken as wrapped.
bool time_delta(std::int64_t before, std::int64_t after, std::int64_t windowMs, std::int64_t& delta) {
    if (after >= before) {
        delta = after - before;
        return true;
    }
    constexpr std::int64_t wrap = std::int64_t{1} << 32;
    if (before >= wrap / 2 && before < wrap && after < wrap) {
        const std::int64_t wrapped = after + wrap - before;
        if (wrapped <= windowMs + 1000) {
            delta = wrapped;
            return true;
        }
    }
    return false;
}

// The residency lines of one device whose tables agree. Returns the warnings.
int print_residency(std::FILE* out, const char* name, const TRANS_TABLE& a, const TRANS_TABLE& b, std::int64_t window) {
    const std::int64_t windowMs = window / 1000000;
    std::array<std::int64_t, devfreqStepCapacity> delta{};
    std::int64_t accounted = 0;
    bool back = b.totalTrans < a.totalTrans;
    for (int k = 0; k < b.freqNum && !back; ++k) {
        back = !time_delta(a.time[k], b.time[k], windowMs, delta[k]);
        accounted = wrap_add(accounted, delta[k]);
    }
    if (back) {
        std::fprintf(out, "Warning: devfreq %s statistics went back during the window (reset)\n", name);
        return 1;
    }
    // Under "time(ms)" the times are shares of the window. A kernel that
    // prints its time in another unit (jiffies) is read against the table's
    // own total over the window, which needs no unit: the device is at one
    // of its frequencies all the time the table accounts.
    const bool againstWindow = b.milliseconds;
    const double whole =
        againstWindow ? static_cast<double>(window) / nanosecondsPerMillisecond : static_cast<double>(accounted);
    if (againstWindow) {
        if (window > 0) {
            std::fprintf(out, "%s\taccounted\t%.2f%% of the window\n", name,
                         static_cast<double>(accounted) * 100 / whole);
        } else {
            std::fprintf(out, "%s\taccounted\t-\n", name);
        }
    } else {
        std::fprintf(out, "%s\taccounted\ttime(%s), shares of the table's total\n", name, b.unit);
    }
    double weighted = 0;
    for (int k = 0; k < b.freqNum; ++k) {
        std::fprintf(out, "%s\t%" PRId64 " Hz", name, b.freq[k]);
        if (whole > 0) {
            std::fprintf(out, "\t%.2f%%\n", static_cast<double>(delta[k]) * 100 / whole);
        } else {
            std::fputs("\t-\n", out);
        }
        weighted += static_cast<double>(b.freq[k]) * static_cast<double>(delta[k]);
    }
    if (window > 0) {
        std::fprintf(
            out, "%s\ttransitions\t%.2f/s\n", name,
            static_cast<double>(b.totalTrans - a.totalTrans) * nanosecondsPerSecond / static_cast<double>(window));
    } else {
        std::fprintf(out, "%s\ttransitions\t-\n", name);
    }
    if (accounted > 0) {
        std::fprintf(out, "%s\taverage\t%.0f Hz\n", name, weighted / static_cast<double>(accounted));
    } else {
        std::fprintf(out, "%s\taverage\t-\n", name);
    }
    return 0;
}

// One device read at both ends. Returns the warnings.
int print_device(std::FILE* out, const DEVFREQ_DEVICE& before, const DEVFREQ_DEVICE& after, std::int64_t window) {
    const SHOWN_NAME shown = shown_name(after.name);
    const char* name = shown.text;
    std::fprintf(out, "%s\tgovernor\t%s\t%s\n", name, before.governor[0] != '\0' ? before.governor : "-",
                 after.governor[0] != '\0' ? after.governor : "-");
    print_value_pair(out, name, "min_freq", before.minFreq, after.minFreq);
    print_value_pair(out, name, "max_freq", before.maxFreq, after.maxFreq);
    print_caps(out, name, before, after);
    // The end's reason first: it is what the device says now.
    for (const TRANS_STAT stat : {after.stat, before.stat}) {
        if (const char* reason = trans_stat_reason(stat)) {
            std::fprintf(out, "%s\ttrans_stat\t%s\n", name, reason);
            return 0;
        }
    }
    if (!same_frequencies(before.table, after.table)) {
        std::fprintf(out, "Warning: devfreq %s frequency table changed during the window\n", name);
        return 1;
    }
    return print_residency(out, name, before.table, after.table, window);
}

}  // namespace

const char* trans_stat_reason(TRANS_STAT stat) {
    switch (stat) {
    case TRANS_STAT::table:
        return nullptr;
    case TRANS_STAT::unread:
    case TRANS_STAT::unreadable:
        return "unreadable";
    case TRANS_STAT::notSupported:
        return "not supported, the driver gives no frequency table";
    case TRANS_STAT::empty:
        return "empty, the kernel could not update its statistics";
    case TRANS_STAT::tooLarge:
        return "larger than a page, the kernel refuses to show it";
    case TRANS_STAT::truncated:
        return "cut at the end of a page";
    case TRANS_STAT::tooMany:
        return "more than 64 frequencies";
    case TRANS_STAT::malformed:
        return "not in the kernel's layout";
    }
    return "unreadable";
}

int print_devfreq_section(std::FILE* out, const DEVFREQ_SNAPSHOT& start, const DEVFREQ_SNAPSHOT& end,
                          std::int64_t window) {
    if (start.deviceNum == 0 && end.deviceNum == 0 && start.skipped == 0 && end.skipped == 0 && start.longNames == 0 &&
        end.longNames == 0) {
        std::fputs("devfreq devices: none\n\n", out);
        return 0;
    }
    std::fputs("devfreq devices: ", out);
    print_window_length(out, window);
    std::fputs("\ndevice\titem\tstart\tend\t(Hz)\n", out);
    int warnings = 0;
    // Both lists are sorted by name: a merge pairs the devices.
    int i = 0;
    int j = 0;
    while (i < start.deviceNum || j < end.deviceNum) {
        const int order = i == start.deviceNum ? 1
                          : j == end.deviceNum ? -1
                                               : std::strcmp(start.device[i].name, end.device[j].name);
        if (order < 0) {
            std::fprintf(out, "Warning: devfreq %s went away during the window\n",
                         shown_name(start.device[i].name).text);
            ++warnings;
            ++i;
        } else if (order > 0) {
            std::fprintf(out, "Warning: devfreq %s appeared during the window\n", shown_name(end.device[j].name).text);
            ++warnings;
            ++j;
        } else {
            warnings += print_device(out, start.device[i], end.device[j], window);
            ++i;
            ++j;
        }
    }
    const std::int32_t skipped = end.skipped > start.skipped ? end.skipped : start.skipped;
    if (skipped > 0) {
        std::fprintf(out, "devfreq: only the first %d devices are read, %d more are not\n", devfreqDeviceCapacity,
                     skipped);
    }
    const std::int32_t longNames = end.longNames > start.longNames ? end.longNames : start.longNames;
    if (longNames > 0) {
        std::fprintf(out, "devfreq: %d devices with names of %d bytes or more are not read\n", longNames,
                     devfreqNameCapacity);
    }
    std::fputs("\n", out);
    if (warnings > 0) {
        countersWarned = true;
    }
    return warnings;
}

int devfreq_print(std::FILE* out, const SECTION_WINDOW& window) {
    return print_devfreq_section(out, devfreqSlot[static_cast<std::size_t>(window.startSlot)],
                                 devfreqSlot[static_cast<std::size_t>(window.endSlot)],
                                 wrap_sub(window.endAt, window.startAt));
}

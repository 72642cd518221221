#include <cstring>

#include "model/kernel_files.h"
#include "parsers/parsers.h"
#include "sections/devfreq/devfreq.h"
#include "sections/devfreq/trans_stat.h"

std::array<DEVFREQ_SNAPSHOT, snapshotSlots> devfreqSlot{};
bool devfreqWanted = false;

namespace {

// Keeps the folder's entries sorted by name. When the records are full, a
// name that sorts after all of them is dropped and one that sorts before
// pushes out the last: the first devfreqDeviceCapacity names are kept,
// whatever order the kernel lists them in.
void take_device(const char* name, void* context) {
    DEVFREQ_SNAPSHOT& snapshot = *static_cast<DEVFREQ_SNAPSHOT*>(context);
    const std::size_t length = std::strlen(name);
    if (length >= sizeof snapshot.device[0].name) {
        ++snapshot.longNames;
        return;
    }
    int at = snapshot.deviceNum;
    while (at > 0 && std::strcmp(snapshot.device[at - 1].name, name) > 0) {
        --at;
    }
    if (at == devfreqDeviceCapacity) {
        ++snapshot.skipped;
        return;
    }
    if (snapshot.deviceNum == devfreqDeviceCapacity) {
        ++snapshot.skipped;
    } else {
        ++snapshot.deviceNum;
    }
    for (int k = snapshot.deviceNum - 1; k > at; --k) {
        std::memcpy(snapshot.device[k].name, snapshot.device[k - 1].name, sizeof snapshot.device[k].name);
    }
    std::memcpy(snapshot.device[at].name, name, length + 1);
}

std::int64_t read_hertz(const char* device, DEVFREQ_FILE file) {
    PathBuffer path{};
    std::int64_t value = -1;
    if (devfreq_file_path(path, device, file)) {
        const FILE_TEXT text = read_file_text(path, sysfsReadCap);
        if (!text.opened || text.readError != 0 || !parse_counter(text.data, text.size, value) || value < 0) {
            value = -1;
        }
    }
    return value;
}

void read_device(DEVFREQ_DEVICE& device) {
    PathBuffer path{};
    device.governor[0] = '\0';
    // The kernel answers EINVAL for a device without a governor.
    if (devfreq_file_path(path, device.name, DEVFREQ_FILE::governor)) {
        const FILE_TEXT text = read_file_text(path, sysfsReadCap);
        if (text.opened && text.readError == 0) {
            parse_name(text.data, text.size, device.governor, sizeof device.governor);
        }
    }
    device.minFreq = read_hertz(device.name, DEVFREQ_FILE::minFreq);
    device.maxFreq = read_hertz(device.name, DEVFREQ_FILE::maxFreq);
    device.stat = TRANS_STAT::unreadable;
    if (devfreq_file_path(path, device.name, DEVFREQ_FILE::transStat)) {
        const FILE_TEXT text = read_file_text(path, sysfsReadCap);
        device.stat = classify_trans_stat_read(text.opened, text.readError);
        if (device.stat == TRANS_STAT::unread) {
            // A whole page read means the kernel may have cut the table at
            // the page; the parse sees the missing total and says so.
            device.stat = parse_trans_stat(text.data, text.size, device.table);
        }
    }
}

}  // namespace

void devfreq_reset() {
    devfreqSlot = {};
    devfreqWanted = false;
}

void devfreq_read(const CPU_INFO_ARRAY& /*snapshot*/, int slot) {
    if (slot < 0 || slot >= snapshotSlots) {
        return;
    }
    DEVFREQ_SNAPSHOT& snapshot = devfreqSlot[static_cast<std::size_t>(slot)];
    snapshot.read = true;
    snapshot.deviceNum = 0;
    snapshot.skipped = 0;
    snapshot.longNames = 0;
    PathBuffer path{};
    snapshot.classPresent = devfreq_class_path(path) && list_folder(path, &take_device, &snapshot);
    for (int k = 0; k < snapshot.deviceNum; ++k) {
        read_device(snapshot.device[k]);
    }
}

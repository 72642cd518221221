#include "sections/energy/energy_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/kernel_files.h"
#include "parsers/parsers.h"
#include "sections/energy/energy_parsers.h"

ENERGY_LIST energyList{};
std::array<ENERGY_SLOT, 2> energySlot{};

void reset_energy_records() {
    energyList = ENERGY_LIST{};
    energySlot = {};
}

namespace {

// Entries taken from one class folder before they are sorted; a machine
// with more than this of one class keeps the first ones by name.
constexpr int classEntryCapacity = 2 * energyDeviceCapacity;

struct NAMES {
    int num;
    bool capped;
    std::array<std::array<char, energyNameCapacity>, classEntryCapacity> name;
};

void take_name(const char* name, void* context) {
    auto& names = *static_cast<NAMES*>(context);
    if (std::strlen(name) >= energyNameCapacity) {
        return;  // no kernel device name is that long; one that is cannot be told apart when cut
    }
    if (names.num == classEntryCapacity) {
        names.capped = true;
        return;
    }
    std::strcpy(names.name[names.num++].data(), name);
}

// The sensors one device folder holds, before they are sorted.
struct CANDIDATES {
    int num;
    bool capped;
    std::array<ENERGY_SENSOR, energySensorCapacity> sensor;
};

struct DEVICE_LISTING {
    ENERGY_CLASS deviceClass;
    CANDIDATES* candidates;
};

void take_sensor_file(const char* name, void* context) {
    auto& listing = *static_cast<DEVICE_LISTING*>(context);
    ENERGY_SENSOR sensor{};
    const bool wanted = listing.deviceClass == ENERGY_CLASS::hwmon ? hwmon_sensor_file(name, sensor.kind, sensor.index)
                                                                   : supply_sensor_file(name, sensor.kind);
    if (!wanted) {
        return;
    }
    CANDIDATES& candidates = *listing.candidates;
    if (candidates.num == energySensorCapacity) {
        candidates.capped = true;
        return;
    }
    candidates.sensor[candidates.num++] = sensor;
}

// A name or label file's first line, printable bytes only (a byte outside
// ' '..'~' becomes '?'), spaces kept. "" when it cannot be read.
void read_label(const PathBuffer& path, bool built, char (&out)[energyNameCapacity]) {
    out[0] = '\0';
    if (!built) {
        return;
    }
    const FILE_TEXT text = read_file_text(path, sysfsReadCap);
    if (!text.opened) {
        return;
    }
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size && text.data[i] != '\n' && used + 1 < sizeof out; ++i) {
        const char c = text.data[i];
        out[used++] = c >= ' ' && c <= '~' ? c : '?';
    }
    out[used] = '\0';
}

// The file that holds a sensor's value: "energy1_input", "power1_average",
// "charge_counter".
void value_file(const ENERGY_SENSOR& sensor, char (&out)[energyNameCapacity]) {
    if (sensor.kind == ENERGY_KIND::hwmonPowerAverage) {
        std::snprintf(out, sizeof out, "power%d_average", static_cast<int>(sensor.index));
    } else if (sensor.kind <= ENERGY_KIND::hwmonVoltage) {
        energy_sensor_name(sensor.kind, sensor.index, out, sizeof out);
        const std::size_t length = std::strlen(out);
        std::snprintf(out + length, sizeof out - length, "_input");
    } else {
        std::snprintf(out, sizeof out, "%s", supply_file_name(sensor.kind));
    }
}

bool sensor_before(const ENERGY_SENSOR& a, const ENERGY_SENSOR& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
}

// Adds the device and its candidates to the list; nothing when it has none
// or the list is full.
void add_device(ENERGY_CLASS deviceClass, const char* folder, CANDIDATES& candidates) {
    if (candidates.num == 0) {
        return;
    }
    if (energyList.deviceNum == energyDeviceCapacity) {
        energyList.devicesCapped = true;
        return;
    }
    const int device = energyList.deviceNum++;
    ENERGY_DEVICE& record = energyList.device[device];
    if (deviceClass == ENERGY_CLASS::rails &&
        !energy_file_path(energyList.railPath[device], deviceClass, folder, "energy_value")) {
        energyList.railPath[device][0] = '\0';
    }
    record.deviceClass = deviceClass;
    std::snprintf(record.folder, sizeof record.folder, "%s", folder);
    PathBuffer path{};
    read_label(path,
               energy_file_path(path, deviceClass, folder, deviceClass == ENERGY_CLASS::powerSupply ? "type" : "name"),
               record.name);
    std::sort(candidates.sensor.begin(), candidates.sensor.begin() + candidates.num, sensor_before);
    for (int k = 0; k < candidates.num; ++k) {
        if (energyList.sensorNum == energySensorCapacity) {
            energyList.sensorsCapped = true;
            break;
        }
        const int index = energyList.sensorNum++;
        ENERGY_SENSOR& sensor = energyList.sensor[index];
        sensor = candidates.sensor[k];
        sensor.device = device;
        if (deviceClass != ENERGY_CLASS::rails) {
            char file[energyNameCapacity];
            value_file(sensor, file);
            if (!energy_file_path(energyList.sensorPath[index], deviceClass, folder, file)) {
                energyList.sensorPath[index][0] = '\0';
            }
        }
        if (deviceClass == ENERGY_CLASS::hwmon) {
            char label[energyNameCapacity];
            if (hwmon_label_file(sensor.kind, sensor.index, label, sizeof label)) {
                read_label(path, energy_file_path(path, deviceClass, folder, label), sensor.label);
            }
        }
    }
    energyList.sensorsCapped = energyList.sensorsCapped || candidates.capped;
}

// A supply with only a status (a charger's "online" folder has none of the
// numbers) says nothing about energy and is left out.
bool has_numbers(const CANDIDATES& candidates) {
    return std::any_of(candidates.sensor.begin(), candidates.sensor.begin() + candidates.num,
                       [](const ENERGY_SENSOR& s) { return s.kind != ENERGY_KIND::supplyStatus; });
}

void find_rails(const char* folder, CANDIDATES& candidates) {
    PathBuffer path{};
    if (!energy_file_path(path, ENERGY_CLASS::rails, folder, "energy_value")) {
        return;
    }
    const FILE_TEXT text = read_file_text(path, sysfsReadCap);
    static RAIL_TEXT rails{};
    if (!text.opened || !parse_energy_value(text.data, text.size, rails)) {
        return;
    }
    for (int k = 0; k < rails.lineNum; ++k) {
        ENERGY_SENSOR sensor{};
        sensor.kind = ENERGY_KIND::rail;
        sensor.index = rails.line[k].channel;
        std::memcpy(sensor.label, rails.line[k].name, sizeof sensor.label);
        candidates.sensor[candidates.num++] = sensor;
    }
    candidates.capped = rails.capped;
}

void find_class(ENERGY_CLASS deviceClass) {
    static NAMES names{};
    static CANDIDATES candidates{};
    names.num = 0;
    names.capped = false;
    PathBuffer path{};
    if (!energy_class_path(path, deviceClass) || !list_folder(path, take_name, &names)) {
        return;
    }
    std::sort(names.name.begin(), names.name.begin() + names.num,
              [](const auto& a, const auto& b) { return natural_compare(a.data(), b.data()) < 0; });
    for (int i = 0; i < names.num; ++i) {
        const char* folder = names.name[i].data();
        candidates.num = 0;
        candidates.capped = false;
        if (deviceClass == ENERGY_CLASS::rails) {
            find_rails(folder, candidates);
        } else {
            DEVICE_LISTING listing{deviceClass, &candidates};
            if (!energy_file_path(path, deviceClass, folder, "") || !list_folder(path, take_sensor_file, &listing)) {
                continue;
            }
            if (deviceClass == ENERGY_CLASS::powerSupply && !has_numbers(candidates)) {
                continue;
            }
        }
        add_device(deviceClass, folder, candidates);
    }
    energyList.devicesCapped = energyList.devicesCapped || names.capped;
}

void read_value(const PathBuffer& path, const ENERGY_SENSOR& sensor, ENERGY_VALUE& value) {
    value.state = ENERGY_READ::missing;
    value.value = 0;
    value.status[0] = '\0';
    if (path[0] == '\0') {
        return;
    }
    const FILE_TEXT text = read_file_text(path, sysfsReadCap);
    if (!text.opened) {
        value.state = text.exists ? ENERGY_READ::failed : ENERGY_READ::missing;
        return;
    }
    const bool got = sensor.kind == ENERGY_KIND::supplyStatus ? parse_supply_status(text.data, text.size, value.status)
                                                              : parse_counter(text.data, text.size, value.value);
    value.state = got && text.readError == 0 ? ENERGY_READ::read : ENERGY_READ::failed;
}

// One read of a rail device's energy_value for all its channels: a channel
// is matched by its number and its rail's name, so a monitor set up again
// with other rails during the window shows as the old rails gone.
void read_rails(int device, ENERGY_SLOT& slot) {
    const PathBuffer& path = energyList.railPath[device];
    static RAIL_TEXT rails{};
    rails.lineNum = 0;
    rails.haveTime = false;
    ENERGY_READ state = ENERGY_READ::missing;
    if (path[0] != '\0') {
        const FILE_TEXT text = read_file_text(path, sysfsReadCap);
        if (text.opened) {
            state = text.readError == 0 && parse_energy_value(text.data, text.size, rails) ? ENERGY_READ::read
                                                                                           : ENERGY_READ::failed;
        } else if (text.exists) {
            state = ENERGY_READ::failed;
        }
    }
    slot.railTime[device] = rails.haveTime ? rails.time : -1;
    for (int s = 0; s < energyList.sensorNum; ++s) {
        const ENERGY_SENSOR& sensor = energyList.sensor[s];
        if (sensor.device != device) {
            continue;
        }
        ENERGY_VALUE& value = slot.value[s];
        value = ENERGY_VALUE{};
        value.state = state == ENERGY_READ::read ? ENERGY_READ::missing : state;
        for (int k = 0; state == ENERGY_READ::read && k < rails.lineNum; ++k) {
            if (rails.line[k].channel == sensor.index && std::strcmp(rails.line[k].name, sensor.label) == 0) {
                value.state = ENERGY_READ::read;
                value.value = rails.line[k].energy;
                break;
            }
        }
    }
}

}  // namespace

void read_energy(int slot) {
    if (slot < 0 || slot > 1) {
        return;
    }
    if (!energyList.found) {
        energyList.found = true;
        find_class(ENERGY_CLASS::hwmon);
        find_class(ENERGY_CLASS::powerSupply);
        find_class(ENERGY_CLASS::rails);
    }
    ENERGY_SLOT& into = energySlot[slot];
    into.taken = true;
    for (int d = 0; d < energyList.deviceNum; ++d) {
        if (energyList.device[d].deviceClass == ENERGY_CLASS::rails) {
            read_rails(d, into);
        }
    }
    for (int s = 0; s < energyList.sensorNum; ++s) {
        const ENERGY_SENSOR& sensor = energyList.sensor[s];
        if (energyList.device[sensor.device].deviceClass != ENERGY_CLASS::rails) {
            read_value(energyList.sensorPath[s], sensor, into.value[s]);
        }
    }
}

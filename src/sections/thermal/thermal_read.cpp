#include "sections/thermal/thermal_read.h"

#include <cerrno>

#include "model/kernel_files.h"
#include "parsers/parsers.h"
#include "sections/thermal/thermal_parsers.h"

namespace {

// Inserts value into the ascending list[0..count), at most capacity long:
// when full, the largest number gives way to a smaller one. listed counts
// every value offered.
void insert_sorted(std::int32_t* list, std::int32_t& count, int capacity, std::int32_t value, std::int32_t& listed) {
    ++listed;
    int at = count;
    while (at > 0 && list[at - 1] > value) {
        --at;
    }
    if (at < count && list[at] == value) {
        return;  // a name listed twice: never on sysfs
    }
    if (count == capacity) {
        if (at == capacity) {
            return;
        }
    } else {
        ++count;
    }
    for (int move = count - 1; move > at; --move) {
        list[move] = list[move - 1];
    }
    list[at] = value;
}

struct CLASS_LIST {
    std::int32_t zoneNum;
    std::int32_t zonesListed;
    std::int32_t zone[thermalZoneCapacity];
    std::int32_t deviceNum;
    std::int32_t devicesListed;
    std::int32_t device[coolingDeviceCapacity];
};

void visit_class(const char* name, unsigned char /*type*/, void* context) {
    auto& list = *static_cast<CLASS_LIST*>(context);
    std::int32_t number = 0;
    if (parse_numbered(name, "thermal_zone", number)) {
        insert_sorted(list.zone, list.zoneNum, thermalZoneCapacity, number, list.zonesListed);
    } else if (parse_numbered(name, "cooling_device", number)) {
        insert_sorted(list.device, list.deviceNum, coolingDeviceCapacity, number, list.devicesListed);
    }
}

struct ZONE_LIST {
    std::int32_t tripsListed;  // highest trip number + 1
    std::int32_t bindingNum;
    std::int32_t bindingsListed;
    std::int32_t binding[bindingCapacity];
};

void visit_zone(const char* name, unsigned char /*type*/, void* context) {
    auto& list = *static_cast<ZONE_LIST*>(context);
    std::int32_t number = 0;
    TRIP_NAME file{};
    bool tripPoint = false;
    if (parse_trip_file(name, number, file)) {
        if (number >= list.tripsListed) {
            list.tripsListed = number + 1;
        }
    } else if (parse_binding_entry(name, number, tripPoint) && !tripPoint) {
        insert_sorted(list.binding, list.bindingNum, bindingCapacity, number, list.bindingsListed);
    }
}

bool read_name_at(const SYS_FOLDER& folder, const char* name, char* out, std::size_t capacity) {
    out[0] = '\0';
    const FILE_TEXT text = read_file_text_at(folder, name, sysfsReadCap);
    return text.opened && parse_name(text.data, text.size, out, capacity);
}

// A number file; -1 in value's place when it does not read.
bool read_number_at(const SYS_FOLDER& folder, const char* name, std::int64_t& value) {
    const FILE_TEXT text = read_file_text_at(folder, name, sysfsReadCap);
    return text.opened && text.readError == 0 && parse_counter(text.data, text.size, value);
}

void read_trip(const SYS_FOLDER& folder, int k, THERMAL_TRIP& trip) {
    PathBuffer name{};
    trip = THERMAL_TRIP{};
    if (trip_file_name(name, k, TRIP_FILE::type)) {
        read_name_at(folder, name.data(), trip.type, sizeof trip.type);
    }
    trip.tempRead = trip_file_name(name, k, TRIP_FILE::temp) && read_number_at(folder, name.data(), trip.temp);
    trip.hystRead = trip_file_name(name, k, TRIP_FILE::hyst) && read_number_at(folder, name.data(), trip.hyst);
}

void read_zone(const SYS_FOLDER& folder, THERMAL_ZONE& zone) {
    read_name_at(folder, "type", zone.type, sizeof zone.type);
    read_name_at(folder, "mode", zone.mode, sizeof zone.mode);
    // A zone whose sensor is off or not ready answers the read of temp with
    // the driver's error: EINVAL, EAGAIN, or ENODATA (what newer kernels
    // turn EAGAIN into).
    const FILE_TEXT temp = read_file_text_at(folder, "temp", sysfsReadCap);
    zone.tempError = 0;
    zone.tempRead = false;
    if (!temp.opened) {
        zone.tempError = ENOENT;
    } else if (temp.readError != 0) {
        zone.tempError = temp.readError;
    } else {
        zone.tempRead = parse_counter(temp.data, temp.size, zone.temp);
    }

    ZONE_LIST list{};
    list_folder(folder, visit_zone, &list);
    zone.tripsListed = list.tripsListed;
    zone.tripNum = list.tripsListed < tripCapacity ? list.tripsListed : tripCapacity;
    for (int k = 0; k < zone.tripNum; ++k) {
        read_trip(folder, k, zone.trip[k]);
    }
    zone.bindingNum = list.bindingNum;
    zone.bindingsListed = list.bindingsListed;
    PathBuffer name{};
    for (int b = 0; b < list.bindingNum; ++b) {
        THERMAL_BINDING& binding = zone.binding[b];
        binding.index = list.binding[b];
        binding.device = -1;
        binding.tripPoint = -1;
        char link[pathCapacity];
        if (cdev_link_name(name, binding.index, false) && read_link_text(folder, name.data(), link, sizeof link) &&
            !parse_cooling_link(link, binding.device)) {
            binding.device = -1;
        }
        std::int64_t trip = -1;
        if (cdev_link_name(name, binding.index, true) && read_number_at(folder, name.data(), trip) && trip >= 0 &&
            trip <= INT32_MAX) {
            binding.tripPoint = static_cast<std::int32_t>(trip);
        }
    }
}

void read_cooling_device(const SYS_FOLDER& folder, COOLING_DEVICE& device) {
    read_name_at(folder, "type", device.type, sizeof device.type);
    device.curState = -1;
    device.maxState = -1;
    device.totalTrans = -1;
    device.stateNum = 0;
    if (!read_number_at(folder, "cur_state", device.curState)) {
        device.curState = -1;
    }
    if (!read_number_at(folder, "max_state", device.maxState)) {
        device.maxState = -1;
    }
    // stats/ comes with CONFIG_THERMAL_STATISTICS. trans_table is left
    // alone: it is not needed, and past a page the kernel refuses it with
    // EFBIG.
    SYS_FOLDER stats{-1, {}};
    device.stats = open_sys_subfolder(folder, "stats", stats);
    if (device.stats) {
        if (!read_number_at(stats, "total_trans", device.totalTrans)) {
            device.totalTrans = -1;
        }
        const FILE_TEXT text = read_file_text_at(stats, "time_in_state_ms", sysfsReadCap);
        if (text.opened) {
            device.stateNum =
                parse_cooling_time_in_state(text.data, text.size, device.timeMs.data(), coolingStateCapacity);
        }
    }
    close_sys_folder(stats);
}

}  // namespace

void read_thermal_snapshot(THERMAL_SNAPSHOT& snapshot) {
    snapshot.read = true;
    snapshot.present = false;
    snapshot.listFailed = false;
    snapshot.zoneNum = 0;
    snapshot.zonesListed = 0;
    snapshot.deviceNum = 0;
    snapshot.devicesListed = 0;
    THERMAL_WALK walk{};
    open_thermal_walk(walk);
    if (!walk.open) {
        close_thermal_walk(walk);
        return;
    }
    snapshot.present = true;
    static CLASS_LIST list;
    list = CLASS_LIST{};
    snapshot.listFailed = !list_folder(walk.classFolder, visit_class, &list);
    snapshot.zoneNum = list.zoneNum;
    snapshot.zonesListed = list.zonesListed;
    snapshot.deviceNum = list.deviceNum;
    snapshot.devicesListed = list.devicesListed;
    PathBuffer name{};
    for (int z = 0; z < list.zoneNum; ++z) {
        THERMAL_ZONE& zone = snapshot.zone[z];
        zone = THERMAL_ZONE{};
        zone.number = list.zone[z];
        SYS_FOLDER folder{-1, {}};
        zone.opened = thermal_entry_name(name, THERMAL_ENTRY::zone, zone.number) &&
                      open_thermal_device(walk, name.data(), folder);
        if (zone.opened) {
            read_zone(folder, zone);
        }
        close_sys_folder(folder);
    }
    for (int d = 0; d < list.deviceNum; ++d) {
        COOLING_DEVICE& device = snapshot.device[d];
        device.number = list.device[d];
        device.type[0] = '\0';
        device.curState = -1;
        device.maxState = -1;
        device.totalTrans = -1;
        device.stats = false;
        device.stateNum = 0;
        SYS_FOLDER folder{-1, {}};
        device.opened = thermal_entry_name(name, THERMAL_ENTRY::coolingDevice, device.number) &&
                        open_thermal_device(walk, name.data(), folder);
        if (device.opened) {
            read_cooling_device(folder, device);
        }
        close_sys_folder(folder);
    }
    close_thermal_walk(walk);
}

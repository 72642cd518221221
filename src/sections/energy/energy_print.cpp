#include "sections/energy/energy_print.h"

#include <cinttypes>
#include <cstring>

#include "model/counter_math.h"
#include "model/records.h"
#include "sections/energy/energy_parsers.h"

namespace {

const char* unit_of(ENERGY_KIND kind) {
    switch (kind) {
    case ENERGY_KIND::hwmonEnergy:
        return "uJ";
    case ENERGY_KIND::hwmonPower:
    case ENERGY_KIND::hwmonPowerAverage:
    case ENERGY_KIND::supplyPower:
        return "uW";
    case ENERGY_KIND::hwmonCurrent:
        return "mA";
    case ENERGY_KIND::hwmonVoltage:
        return "mV";
    case ENERGY_KIND::supplyCharge:
        return "uAh";
    case ENERGY_KIND::supplyEnergy:
        return "uWh";
    case ENERGY_KIND::supplyCurrentNow:
    case ENERGY_KIND::supplyCurrentAvg:
        return "uA";
    case ENERGY_KIND::supplyVoltage:
        return "uV";
    case ENERGY_KIND::supplyStatus:
        return "-";
    case ENERGY_KIND::rail:
        return "uWs";
    }
    return "-";
}

bool is_counter(ENERGY_KIND kind) { return kind == ENERGY_KIND::hwmonEnergy || kind == ENERGY_KIND::rail; }
bool is_average(ENERGY_KIND kind) {
    return kind == ENERGY_KIND::hwmonPowerAverage || kind == ENERGY_KIND::supplyCurrentAvg;
}

void print_source(std::FILE* out, const ENERGY_DEVICE& device) {
    std::fputs(device.folder, out);
    if (device.name[0] != '\0') {
        std::fprintf(out, " %s", device.name);
    }
}

// "<folder> <name>\t<sensor>[ (<label>)]", the name the warnings use too.
void print_sensor_name(std::FILE* out, const ENERGY_SENSOR& sensor) {
    char name[energyNameCapacity];
    energy_sensor_name(sensor.kind, sensor.index, name, sizeof name);
    std::fputs(name, out);
    if (sensor.label[0] != '\0') {
        std::fprintf(out, " (%s)", sensor.label);
    }
}

void print_value(std::FILE* out, const ENERGY_VALUE& value, bool status) {
    if (value.state != ENERGY_READ::read) {
        std::fputs("\t-", out);
    } else if (status) {
        std::fprintf(out, "\t%s", value.status);
    } else {
        std::fprintf(out, "\t%" PRId64, value.value);
    }
}

bool both_read(const ENERGY_VALUE& a, const ENERGY_VALUE& b) {
    return a.state == ENERGY_READ::read && b.state == ENERGY_READ::read;
}

void warn(std::FILE* out, const ENERGY_SENSOR& sensor, const char* what) {
    std::fputs("Warning: energy: ", out);
    print_source(out, energyList.device[sensor.device]);
    std::fputc(' ', out);
    print_sensor_name(out, sensor);
    std::fprintf(out, " %s\n", what);
}

// The warning of a sensor not read at one end, or nullptr: it was read at
// both. A sensor read at the start and missing at the end vanished.
const char* read_problem(const ENERGY_VALUE& a, const ENERGY_VALUE& b) {
    if (a.state == ENERGY_READ::read && b.state == ENERGY_READ::missing) {
        return "vanished during the window; no figure";
    }
    if (a.state != ENERGY_READ::read) {
        return "could not be read at the start of the window; no figure";
    }
    if (b.state != ENERGY_READ::read) {
        return "could not be read at the end of the window; no figure";
    }
    return nullptr;
}

// What one power supply showed over the window, gathered from its sensors.
struct SUPPLY_VIEW {
    const ENERGY_VALUE* status[2];
    const ENERGY_VALUE* voltage[2];
    const ENERGY_VALUE* current[2];  // current_now, else current_avg
    const ENERGY_VALUE* charge[2];
    bool statusChanged;
};

const ENERGY_VALUE* pick(const ENERGY_SLOT& slot, int sensor) { return sensor < 0 ? nullptr : &slot.value[sensor]; }

SUPPLY_VIEW view_supply(int device, const ENERGY_SLOT& start, const ENERGY_SLOT& end) {
    int status = -1;
    int voltage = -1;
    int currentNow = -1;
    int currentAvg = -1;
    int charge = -1;
    for (int s = 0; s < energyList.sensorNum; ++s) {
        if (energyList.sensor[s].device != device) {
            continue;
        }
        switch (energyList.sensor[s].kind) {
        case ENERGY_KIND::supplyStatus:
            status = s;
            break;
        case ENERGY_KIND::supplyVoltage:
            voltage = s;
            break;
        case ENERGY_KIND::supplyCurrentNow:
            currentNow = s;
            break;
        case ENERGY_KIND::supplyCurrentAvg:
            currentAvg = s;
            break;
        case ENERGY_KIND::supplyCharge:
            charge = s;
            break;
        default:
            break;
        }
    }
    const int current = currentNow >= 0 ? currentNow : currentAvg;
    SUPPLY_VIEW view{{pick(start, status), pick(end, status)},
                     {pick(start, voltage), pick(end, voltage)},
                     {pick(start, current), pick(end, current)},
                     {pick(start, charge), pick(end, charge)},
                     false};
    view.statusChanged = status >= 0 && both_read(*view.status[0], *view.status[1]) &&
                         std::strcmp(view.status[0]->status, view.status[1]->status) != 0;
    return view;
}

// The device's current sign, from the status both ends agree on, else from
// the direction the charge counter moved.
void print_sign(std::FILE* out, const ENERGY_DEVICE& device, const SUPPLY_VIEW& view) {
    std::int64_t current = 0;
    if (view.current[1] != nullptr && view.current[1]->state == ENERGY_READ::read) {
        current = view.current[1]->value;
    } else if (view.current[0] != nullptr && view.current[0]->state == ENERGY_READ::read) {
        current = view.current[0]->value;
    }
    int discharging = 0;  // 1: discharging, -1: charging, 0: not known
    const char* from = "";
    if (view.status[0] != nullptr && both_read(*view.status[0], *view.status[1]) && !view.statusChanged) {
        if (std::strcmp(view.status[1]->status, "Discharging") == 0) {
            discharging = 1;
        } else if (std::strcmp(view.status[1]->status, "Charging") == 0) {
            discharging = -1;
        }
        from = "from status";
    }
    if (discharging == 0 && view.charge[0] != nullptr && both_read(*view.charge[0], *view.charge[1]) &&
        view.charge[0]->value != view.charge[1]->value) {
        discharging = view.charge[1]->value < view.charge[0]->value ? 1 : -1;
        from = "from charge_counter";
    }
    print_source(out, device);
    std::fputs("\tsign\tdrawn is positive; device current: ", out);
    if (discharging == 0 || current == 0) {
        std::fputs("unknown, neither status nor charge_counter shows the direction\n", out);
    } else if ((discharging > 0) == (current < 0)) {
        std::fprintf(out, "negative while discharging, the kernel's sign (%s)\n", from);
    } else {
        std::fprintf(out, "inverted, positive while discharging (%s)\n", from);
    }
}

// The window figure of one sensor; returns the warnings.
int print_figure(std::FILE* out, const ENERGY_SENSOR& sensor, const ENERGY_VALUE& a, const ENERGY_VALUE& b,
                 double seconds, const SUPPLY_VIEW* supply, bool deviceGone) {
    const ENERGY_KIND kind = sensor.kind;
    const bool needsBoth = is_counter(kind) || kind == ENERGY_KIND::supplyCharge || kind == ENERGY_KIND::supplyEnergy;
    if (!needsBoth) {
        if (kind != ENERGY_KIND::supplyStatus) {
            std::fputs(is_average(kind) ? "\taverage" : "\tinstant", out);
        }
        std::fputc('\n', out);
        if (!deviceGone && a.state == ENERGY_READ::read && b.state == ENERGY_READ::missing) {
            warn(out, sensor, "vanished during the window");
            return 1;
        }
        return 0;
    }
    const char* problem = read_problem(a, b);
    if (problem == nullptr && is_counter(kind) && b.value < a.value) {
        problem = "went back during the window; no figure";
    }
    if (problem != nullptr || (supply != nullptr && supply->statusChanged)) {
        // A changed status is warned of once, on the supply's status line.
        std::fputs("\t-\n", out);
        if (deviceGone || problem == nullptr) {
            return 0;
        }
        warn(out, sensor, problem);
        return 1;
    }
    const std::int64_t delta = wrap_sub(b.value, a.value);
    if (is_counter(kind)) {
        // Microjoules and microwatt-seconds alike.
        const double joules = static_cast<double>(delta) / 1e6;
        std::fprintf(out, "\t%.3f J", joules);
        if (seconds > 0) {
            std::fprintf(out, "\t%.3f W", joules / seconds);
        }
    } else if (kind == ENERGY_KIND::supplyEnergy) {
        // A microwatt-hour is 3.6 mJ; energy_now falls as the battery gives.
        std::fprintf(out, "\t%.3f J drawn", -static_cast<double>(delta) * 3.6e-3);
    } else {
        const double drawn = -static_cast<double>(delta);  // uAh
        std::fprintf(out, "\t%.3f mAh drawn", drawn / 1000);
        if (supply->voltage[0] != nullptr && both_read(*supply->voltage[0], *supply->voltage[1])) {
            const double volts =
                (static_cast<double>(supply->voltage[0]->value) + static_cast<double>(supply->voltage[1]->value)) / 2e6;
            // uAh x 3.6 mC/uAh x V.
            std::fprintf(out, "\t%.3f J at %.3f V", drawn * 3.6e-3 * volts, volts);
        }
    }
    std::fputc('\n', out);
    return 0;
}

// Every sensor of the device read at the start and gone at the end: the
// device itself went away, said once.
bool device_gone(int device, const ENERGY_SLOT& start, const ENERGY_SLOT& end) {
    bool any = false;
    for (int s = 0; s < energyList.sensorNum; ++s) {
        if (energyList.sensor[s].device != device) {
            continue;
        }
        if (start.value[s].state == ENERGY_READ::read && end.value[s].state != ENERGY_READ::missing) {
            return false;
        }
        any = any || start.value[s].state == ENERGY_READ::read;
    }
    return any;
}

int print_device(std::FILE* out, int device, const ENERGY_SLOT& start, const ENERGY_SLOT& end, double seconds) {
    const ENERGY_DEVICE& record = energyList.device[device];
    const bool supply = record.deviceClass == ENERGY_CLASS::powerSupply;
    const SUPPLY_VIEW view = view_supply(device, start, end);
    const bool gone = device_gone(device, start, end);
    int warnings = 0;
    bool hasCurrent = false;
    for (int s = 0; s < energyList.sensorNum; ++s) {
        const ENERGY_SENSOR& sensor = energyList.sensor[s];
        if (sensor.device != device) {
            continue;
        }
        hasCurrent =
            hasCurrent || sensor.kind == ENERGY_KIND::supplyCurrentNow || sensor.kind == ENERGY_KIND::supplyCurrentAvg;
        print_source(out, record);
        std::fputc('\t', out);
        print_sensor_name(out, sensor);
        std::fprintf(out, "\t%s", unit_of(sensor.kind));
        const bool status = sensor.kind == ENERGY_KIND::supplyStatus;
        print_value(out, start.value[s], status);
        print_value(out, end.value[s], status);
        warnings += print_figure(out, sensor, start.value[s], end.value[s], seconds, supply ? &view : nullptr, gone);
    }
    if (supply && view.statusChanged) {
        std::fputs("Warning: energy: ", out);
        print_source(out, record);
        std::fprintf(out, " status changed during the window (%s to %s); no figures for its charge or energy\n",
                     view.status[0]->status, view.status[1]->status);
        ++warnings;
    }
    if (supply && hasCurrent) {
        print_sign(out, record, view);
    }
    if (gone) {
        std::fputs("Warning: energy: ", out);
        print_source(out, record);
        std::fputs(" vanished during the window; no figures\n", out);
        ++warnings;
    }
    return warnings;
}

}  // namespace

int print_energy_section(std::FILE* out, const ENERGY_SLOT& start, const ENERGY_SLOT& end, std::int64_t window) {
    const std::int64_t shown = window < 0 ? 0 : window;
    if (energyList.deviceNum == 0) {
        std::fputs("energy: none, no hwmon power sensor, power supply or power rail monitor found\n\n", out);
        return 0;
    }
    std::fprintf(out, "energy: window %" PRId64 ".%03" PRId64 "s\n", shown / 1000000000, shown % 1000000000 / 1000000);
    std::fputs(energyColumns, out);
    const double seconds = static_cast<double>(shown) / 1e9;
    int warnings = 0;
    for (int d = 0; d < energyList.deviceNum; ++d) {
        warnings += print_device(out, d, start, end, seconds);
    }
    if (energyList.devicesCapped) {
        std::fprintf(out, "energy: only the first %d devices are read\n", energyDeviceCapacity);
    }
    if (energyList.sensorsCapped) {
        std::fprintf(out, "energy: only the first %d sensors are read\n", energySensorCapacity);
    }
    std::fputc('\n', out);
    if (warnings > 0) {
        countersWarned = true;
    }
    return warnings;
}

#include "model/kernel_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

PathBuffer kernelRoot{};  // "" in the shipped binary

std::array<char, procStatReadCap> fileText{};

// The descriptors kept open for the files read at every snapshot, by their
// numbers; one numbered past keptCapacity is not kept. A KEPT_FILE holds its
// descriptor only while its generation is keptGeneration, which
// close_kept_files moves on; zero, a record's start, is never current.
constexpr int keptCapacity = 1 << 16;
std::array<std::uint64_t, keptCapacity / 64> keptSet{};
int keptCount = 0;
// How many may be kept: the soft open-file limit less the descriptors that
// the rest of the run may need (standard streams, -o's file and folder, the
// identification, a command's spawn). -1: not worked out yet.
constexpr int reservedDescriptors = 64;
int keptBudget = -1;
bool keepFiles = true;
std::uint32_t keptGeneration = 1;

FILE_OBSERVER fileObserver = nullptr;
void* fileObserverContext = nullptr;

void observe(const PathBuffer& path) {
    if (fileObserver != nullptr) {
        fileObserver(path.data(), fileObserverContext);
    }
}

constexpr const char* cpuDir = "/sys/devices/system/cpu/cpu";
constexpr const char* policyDir = "/sys/devices/system/cpu/cpufreq/policy";

// Appends text to the command at *used, failing when it does not fit.
bool append(CommandBuffer& command, std::size_t& used, const char* text) {
    const std::size_t length = std::strlen(text);
    if (used + length >= command.size()) {
        return false;
    }
    std::memcpy(command.data() + used, text, length + 1);
    used += length;
    return true;
}

// Appends root + rest as one shell word: inside single quotes nothing is
// special except the quote itself, which becomes '\''.
bool append_quoted(CommandBuffer& command, std::size_t& used, const char* rest) {
    if (!append(command, used, "'")) {
        return false;
    }
    for (const char* part : {static_cast<const char*>(kernelRoot.data()), rest}) {
        for (const char* c = part; *c != '\0'; ++c) {
            const char one[2] = {*c, '\0'};
            if (!append(command, used, *c == '\'' ? "'\\''" : one)) {
                return false;
            }
        }
    }
    return append(command, used, "'");
}

}  // namespace

KERNEL_PATH::KERNEL_PATH(PathBuffer& path) : path_(path) { text(kernelRoot.data()); }

bool set_kernel_root(const char* root) {
    if (root == nullptr || std::strlen(root) >= kernelRoot.size()) {
        return false;
    }
    std::strcpy(kernelRoot.data(), root);
    // Descriptors of the files under the old root are not the new root's.
    close_kept_files();
    return true;
}

void set_file_observer(FILE_OBSERVER observer, void* context) {
    fileObserver = observer;
    fileObserverContext = context;
}

bool policy_dir_path(PathBuffer& path, int policy) { return KERNEL_PATH(path).text(policyDir).number(policy).done(); }

bool time_in_state_path(PathBuffer& path, int policy) {
    return KERNEL_PATH(path).text(policyDir).number(policy).text("/stats/time_in_state").done();
}

bool cpu_dir_path(PathBuffer& path, int cpu) { return KERNEL_PATH(path).text(cpuDir).number(cpu).done(); }

bool cpu_online_path(PathBuffer& path, int cpu) {
    return KERNEL_PATH(path).text(cpuDir).number(cpu).text("/online").done();
}

bool idle_state_path(PathBuffer& path, int cpu, int state, IDLE_FILE file) {
    const char* name = "/name";
    switch (file) {
    case IDLE_FILE::name:
        break;
    case IDLE_FILE::time:
        name = "/time";
        break;
    case IDLE_FILE::usage:
        name = "/usage";
        break;
    case IDLE_FILE::above:
        name = "/above";
        break;
    case IDLE_FILE::below:
        name = "/below";
        break;
    case IDLE_FILE::rejected:
        name = "/rejected";
        break;
    }
    return KERNEL_PATH(path).text(cpuDir).number(cpu).text("/cpuidle/state").number(state).text(name).done();
}

bool idle_driver_path(PathBuffer& path) {
    return KERNEL_PATH(path).text("/sys/devices/system/cpu/cpuidle/current_driver").done();
}

bool idle_governor_path(PathBuffer& path, bool readOnly) {
    return KERNEL_PATH(path)
        .text(readOnly ? "/sys/devices/system/cpu/cpuidle/current_governor_ro"
                       : "/sys/devices/system/cpu/cpuidle/current_governor")
        .done();
}

bool policy_limit_path(PathBuffer& path, int policy, LIMIT_FILE file) {
    const char* name = "/scaling_min_freq";
    switch (file) {
    case LIMIT_FILE::scalingMin:
        break;
    case LIMIT_FILE::scalingMax:
        name = "/scaling_max_freq";
        break;
    case LIMIT_FILE::cpuinfoMin:
        name = "/cpuinfo_min_freq";
        break;
    case LIMIT_FILE::cpuinfoMax:
        name = "/cpuinfo_max_freq";
        break;
    case LIMIT_FILE::totalTrans:
        name = "/stats/total_trans";
        break;
    case LIMIT_FILE::governor:
        name = "/scaling_governor";
        break;
    }
    return KERNEL_PATH(path).text(policyDir).number(policy).text(name).done();
}

bool cppc_file_path(PathBuffer& path, int cpu, CPPC_FILE file) {
    const char* name = "/acpi_cppc/feedback_ctrs";
    switch (file) {
    case CPPC_FILE::feedbackCtrs:
        break;
    case CPPC_FILE::referencePerf:
        name = "/acpi_cppc/reference_perf";
        break;
    case CPPC_FILE::wraparoundTime:
        name = "/acpi_cppc/wraparound_time";
        break;
    case CPPC_FILE::highestPerf:
        name = "/acpi_cppc/highest_perf";
        break;
    case CPPC_FILE::nominalPerf:
        name = "/acpi_cppc/nominal_perf";
        break;
    case CPPC_FILE::lowestPerf:
        name = "/acpi_cppc/lowest_perf";
        break;
    case CPPC_FILE::nominalFreq:
        name = "/acpi_cppc/nominal_freq";
        break;
    case CPPC_FILE::lowestFreq:
        name = "/acpi_cppc/lowest_freq";
        break;
    }
    return KERNEL_PATH(path).text(cpuDir).number(cpu).text(name).done();
}

bool policy_freq_path(PathBuffer& path, int policy, POLICY_FREQ_FILE file) {
    const char* name = file == POLICY_FREQ_FILE::avgFreq ? "/cpuinfo_avg_freq" : "/scaling_cur_freq";
    return KERNEL_PATH(path).text(policyDir).number(policy).text(name).done();
}

namespace {

const char* energy_class_folder(ENERGY_CLASS folder) {
    switch (folder) {
    case ENERGY_CLASS::hwmon:
        return "/sys/class/hwmon";
    case ENERGY_CLASS::powerSupply:
        return "/sys/class/power_supply";
    case ENERGY_CLASS::rails:
        break;
    }
    return "/sys/bus/iio/devices";
}

// One name of a listing: no '/', so it never reaches another folder.
bool single_name(const char* name) { return name[0] != '\0' && std::strchr(name, '/') == nullptr; }

}  // namespace

bool energy_class_path(PathBuffer& path, ENERGY_CLASS folder) {
    return KERNEL_PATH(path).text(energy_class_folder(folder)).done();
}

bool energy_file_path(PathBuffer& path, ENERGY_CLASS folder, const char* device, const char* file) {
    if (!single_name(device) || (file[0] != '\0' && !single_name(file))) {
        path[0] = '\0';
        return false;
    }
    KERNEL_PATH writer(path);
    writer.text(energy_class_folder(folder)).text("/").text(device);
    if (file[0] != '\0') {
        writer.text("/").text(file);
    }
    return writer.done();
}

bool proc_stat_path(PathBuffer& path) { return KERNEL_PATH(path).text("/proc/stat").done(); }
constexpr const char* devfreqClass = "/sys/class/devfreq";

bool devfreq_class_path(PathBuffer& path) { return KERNEL_PATH(path).text(devfreqClass).done(); }

bool devfreq_file_path(PathBuffer& path, const char* device, DEVFREQ_FILE file) {
    const char* name = "/governor";
    switch (file) {
    case DEVFREQ_FILE::governor:
        break;
    case DEVFREQ_FILE::minFreq:
        name = "/min_freq";
        break;
    case DEVFREQ_FILE::maxFreq:
        name = "/max_freq";
        break;
    case DEVFREQ_FILE::transStat:
        name = "/trans_stat";
        break;
    }
    if (device[0] == '\0' || std::strchr(device, '/') != nullptr) {
        path[0] = '\0';
        return false;
    }
    return KERNEL_PATH(path).text(devfreqClass).text("/").text(device).text(name).done();
}

bool list_folder(const PathBuffer& path, FOLDER_ENTRY take, void* context) {
    if (path[0] == '\0') {
        return false;
    }
    observe(path);
    const int fd = open(path.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    // struct linux_dirent64: inode (8 bytes), offset (8), record length (2),
    // type (1), then the NUL-terminated name, records padded to 8 bytes.
    alignas(8) std::array<char, 8192> entries{};
    bool listed = true;
    for (;;) {
        const ssize_t got = getdents64(fd, entries.data(), entries.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            listed = got == 0;
            break;
        }
        std::size_t at = 0;
        while (at + 19 < static_cast<std::size_t>(got)) {
            unsigned short length = 0;
            std::memcpy(&length, entries.data() + at + 16, sizeof length);
            if (length < 20 || at + length > static_cast<std::size_t>(got)) {
                break;
            }
            const char* name = entries.data() + at + 19;
            const std::size_t room = length - 19;
            if (std::memchr(name, '\0', room) != nullptr && std::strcmp(name, ".") != 0 &&
                std::strcmp(name, "..") != 0) {
                take(name, context);
            }
            at += length;
        }
    }
    close(fd);
    return listed;
}

int open_root_folder() {
    return kernelRoot[0] == '\0' ? liveRoot : open(kernelRoot.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool identification_command(CommandBuffer& command) {
    std::size_t used = 0;
    command[0] = '\0';
    bool fits = false;
    if (kernelRoot[0] == '\0') {
        fits = append(command, used, "cat /proc/cpuinfo | grep Hardware");
    } else {
        fits = append(command, used, "cat ") && append_quoted(command, used, "/proc/cpuinfo") &&
               append(command, used, " | grep Hardware");
    }
    if (!fits) {
        command[0] = '\0';
    }
    return fits;
}

bool path_exists(const PathBuffer& path) {
    if (path[0] == '\0') {
        return false;
    }
    observe(path);
    return access(path.data(), F_OK) == 0;
}

namespace {

// Reads up to cap bytes into the text buffer: with read from a new
// descriptor's start, or with pread from offset 0 on a kept one.
void read_text(int fd, std::size_t cap, bool kept, FILE_TEXT& text) {
    cap = std::min(cap, fileText.size());
    while (text.size < cap) {
        char* const into = fileText.data() + text.size;
        const std::size_t room = cap - text.size;
        const ssize_t got = kept ? pread(fd, into, room, static_cast<off_t>(text.size)) : read(fd, into, room);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            text.readError = errno;  // EISDIR, or EBUSY from an inactive policy: the text ends here
            break;
        }
        if (got == 0) {
            break;
        }
        text.size += static_cast<std::size_t>(got);
        // A read that leaves room in the buffer has met the end: a sysfs
        // attribute is produced whole by its show() into one page and handed
        // out from offset 0 up to what the buffer takes; a seq_file such as
        // /proc/stat goes on filling the buffer until its records run out; a
        // regular file (a fixture tree) reads short only at its end. So the
        // second read, which could only return 0, is left out. A full buffer
        // may have more behind it and is read on.
        if (static_cast<std::size_t>(got) < room) {
            break;
        }
    }
}

int open_kernel_file(const PathBuffer& path) {
    // O_NONBLOCK: a FIFO planted where a kernel file should be must not hang
    // the run waiting for a writer; on regular, sysfs and proc files it has
    // no effect.
    return open(path.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// A path that would not open: ENOENT and ENOTDIR already say it is not
// there; any other refusal leaves the question to an existence test.
bool exists_after_failed_open(const PathBuffer& path, int error) {
    return error != ENOENT && error != ENOTDIR && path_exists(path);
}

int kept_budget() {
    if (keptBudget < 0) {
        keptBudget = 0;
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? rlim_t{keptCapacity} : limit.rlim_cur;
            if (soft > rlim_t{reservedDescriptors}) {
                keptBudget = static_cast<int>(std::min(soft - reservedDescriptors, rlim_t{keptCapacity}));
            }
        }
    }
    return keptBudget;
}

bool is_kept(int fd) {
    return fd >= 0 && fd < keptCapacity && (keptSet[static_cast<std::size_t>(fd) / 64] >> (fd % 64) & 1) != 0;
}

void set_kept(int fd, bool kept) {
    const std::uint64_t bit = std::uint64_t{1} << (fd % 64);
    std::uint64_t& word = keptSet[static_cast<std::size_t>(fd) / 64];
    word = kept ? word | bit : word & ~bit;
}

}  // namespace

FILE_TEXT read_file_text(const PathBuffer& path, std::size_t cap) {
    FILE_TEXT text{false, false, fileText.data(), 0, 0};
    if (path[0] == '\0') {
        return text;
    }
    observe(path);
    const int fd = open_kernel_file(path);
    if (fd < 0) {
        text.exists = exists_after_failed_open(path, errno);
        return text;
    }
    text.opened = true;
    text.exists = true;
    read_text(fd, cap, false, text);
    close(fd);
    return text;
}

bool read_kept_descriptor(KEPT_FILE& file, std::size_t cap, FILE_TEXT& text) {
    if (file.generation != keptGeneration || !is_kept(file.fd)) {
        return false;
    }
    text = FILE_TEXT{true, true, fileText.data(), 0, 0};
    read_text(file.fd, cap, true, text);
    if (text.readError == 0 || text.readError == EBUSY) {
        return true;
    }
    // The attribute went away or was replaced (ENODEV after a driver reload
    // or a policy's removal): its path is opened again, at this snapshot.
    close(file.fd);
    set_kept(file.fd, false);
    --keptCount;
    file = KEPT_FILE{};
    return false;
}

FILE_TEXT read_and_keep(KEPT_FILE& file, const PathBuffer& path, std::size_t cap) {
    FILE_TEXT text{false, false, fileText.data(), 0, 0};
    file = KEPT_FILE{};
    if (path[0] == '\0') {
        return text;
    }
    observe(path);
    int fd = open_kernel_file(path);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && keptCount > 0) {
        // The kept descriptors took the room that this open needed: the run
        // goes on reading every file with open, read and close.
        close_kept_files();
        keptBudget = 0;
        fd = open_kernel_file(path);
    }
    if (fd < 0) {
        text.exists = exists_after_failed_open(path, errno);
        return text;
    }
    text.opened = true;
    text.exists = true;
    read_text(fd, cap, false, text);
    // Only a descriptor that read as a kernel file reads is kept: one that
    // failed otherwise (a directory's EISDIR) is opened afresh each time, as
    // it always was.
    const bool readable = text.readError == 0 || text.readError == EBUSY;
    if (keepFiles && readable && fd < keptCapacity && keptCount < kept_budget()) {
        set_kept(fd, true);
        ++keptCount;
        file = KEPT_FILE{fd, keptGeneration};
    } else {
        close(fd);
    }
    return text;
}

void close_kept_files() {
    for (std::size_t w = 0; w < keptSet.size(); ++w) {
        for (std::uint64_t word = keptSet[w]; word != 0; word &= word - 1) {
            close(static_cast<int>(w * 64) + std::countr_zero(word));
        }
    }
    keptSet = {};
    keptCount = 0;
    keptBudget = -1;
    ++keptGeneration;
}

void raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);  // refused: the files past the limit are read with open and close
    }
    keptBudget = -1;
}

void set_keep_descriptors(bool keep) {
    if (!keep) {
        close_kept_files();
    }
    keepFiles = keep;
}

// ---- The thermal class ------------------------------------------------------

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// folder.path + "/" + name into out ("" when it does not fit).
void join_path(const SYS_FOLDER& folder, const char* name, PathBuffer& out) {
    const std::size_t head = std::strlen(folder.path.data());
    const std::size_t tail = std::strlen(name);
    if (head + 1 + tail >= out.size()) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out.data(), folder.path.data(), head);
    out[head] = '/';
    std::memcpy(out.data() + head + 1, name, tail + 1);
}

void observe_in(const SYS_FOLDER& folder, const char* name) {
    if (fileObserver != nullptr) {
        PathBuffer path{};
        join_path(folder, name, path);
        observe(path);
    }
}

bool sys_subfolder(int parentFd, const SYS_FOLDER& parent, const char* name, SYS_FOLDER& sub) {
    sub.fd = -1;
    join_path(parent, name, sub.path);
    if (sub.path[0] == '\0' || parentFd < 0) {
        return false;
    }
    sub.fd = openat(parentFd, name, folderFlags);
    return sub.fd >= 0;
}

}  // namespace

bool resolve_below_sys(const char* at, const char* link, PathBuffer& rest) {
    if (link[0] == '/') {
        return false;
    }
    std::size_t used = std::strlen(at);
    if (used >= rest.size()) {
        return false;
    }
    std::memcpy(rest.data(), at, used + 1);
    const char* name = link;
    while (*name != '\0') {
        const char* stop = std::strchr(name, '/');
        const std::size_t length = stop == nullptr ? std::strlen(name) : static_cast<std::size_t>(stop - name);
        if (length == 2 && name[0] == '.' && name[1] == '.') {
            if (used == 0) {
                return false;
            }
            while (used > 0 && rest[used - 1] != '/') {
                --used;
            }
            if (used > 0) {
                --used;  // the '/' before the name taken off
            }
            rest[used] = '\0';
        } else if (length > 0 && !(length == 1 && name[0] == '.')) {
            const std::size_t slash = used > 0 ? 1 : 0;
            if (used + slash + length >= rest.size()) {
                return false;
            }
            if (slash != 0) {
                rest[used] = '/';
            }
            std::memcpy(rest.data() + used + slash, name, length);
            used += slash + length;
            rest[used] = '\0';
        }
        name += length;
        if (*name == '/') {
            ++name;
        }
    }
    return used > 0;
}

namespace {

// Opens rest's folder (a path below /sys) one name at a time from /sys,
// none of them followed when it is a link.
bool open_below_sys(int sysFd, const char* rest, SYS_FOLDER& folder) {
    folder.fd = -1;
    PathBuffer sysPath{};
    if (!KERNEL_PATH(sysPath).text("/sys").done()) {
        return false;
    }
    SYS_FOLDER at{sysFd, sysPath};
    int current = sysFd;
    const char* name = rest;
    PathBuffer piece{};
    while (*name != '\0') {
        const char* stop = std::strchr(name, '/');
        const std::size_t length = stop == nullptr ? std::strlen(name) : static_cast<std::size_t>(stop - name);
        if (length >= piece.size()) {
            break;
        }
        std::memcpy(piece.data(), name, length);
        piece[length] = '\0';
        SYS_FOLDER next{};
        const bool opened = sys_subfolder(current, at, piece.data(), next);
        if (current != sysFd) {
            close(current);
        }
        if (!opened) {
            return false;
        }
        current = next.fd;
        at = next;
        name += length;
        if (*name == '/') {
            ++name;
        }
    }
    if (current == sysFd) {
        return false;
    }
    folder = at;
    return true;
}

}  // namespace

void close_sys_folder(SYS_FOLDER& folder) {
    if (folder.fd >= 0) {
        close(folder.fd);
    }
    folder.fd = -1;
}

void open_thermal_walk(THERMAL_WALK& walk) {
    walk.open = false;
    walk.sysFd = -1;
    walk.classFolder.fd = -1;
    walk.parent.fd = -1;
    walk.parentRest[0] = '\0';
    PathBuffer sysPath{};
    if (!KERNEL_PATH(sysPath).text("/sys").done() ||
        !KERNEL_PATH(walk.classFolder.path).text("/sys/class/thermal").done()) {
        return;
    }
    observe(walk.classFolder.path);
    walk.sysFd = open(sysPath.data(), folderFlags);
    if (walk.sysFd < 0) {
        return;
    }
    const SYS_FOLDER sys{walk.sysFd, sysPath};
    SYS_FOLDER classes{};
    if (!sys_subfolder(walk.sysFd, sys, "class", classes)) {
        return;
    }
    const bool opened = sys_subfolder(classes.fd, classes, "thermal", walk.classFolder);
    close_sys_folder(classes);
    walk.open = opened;
}

void close_thermal_walk(THERMAL_WALK& walk) {
    close_sys_folder(walk.parent);
    close_sys_folder(walk.classFolder);
    if (walk.sysFd >= 0) {
        close(walk.sysFd);
    }
    walk.sysFd = -1;
    walk.open = false;
    walk.parentRest[0] = '\0';
}

bool list_folder(const SYS_FOLDER& folder, FOLDER_VISIT visit, void* context) {
    if (folder.fd < 0) {
        return false;
    }
    observe(folder.path);
    // getdents64 records: u64 inode, s64 offset, u16 length, u8 type, name.
    alignas(8) static std::array<char, std::size_t{32} * 1024> records{};
    if (lseek(folder.fd, 0, SEEK_SET) < 0) {
        return false;
    }
    for (;;) {
        const long got = syscall(SYS_getdents64, folder.fd, records.data(), records.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        long at = 0;
        while (at + 19 < got) {
            const char* record = records.data() + at;
            std::uint16_t length = 0;
            std::memcpy(&length, record + 16, sizeof length);
            if (length < 20 || at + length > got) {
                return false;
            }
            const auto type = static_cast<unsigned char>(record[18]);
            const char* name = record + 19;
            // The name is NUL-terminated within the record.
            if (std::memchr(name, '\0', length - 19U) != nullptr && std::strcmp(name, ".") != 0 &&
                std::strcmp(name, "..") != 0) {
                visit(name, type, context);
            }
            at += length;
        }
    }
}

bool read_link_text(const SYS_FOLDER& folder, const char* name, char* out, std::size_t capacity) {
    if (folder.fd < 0 || capacity < 2) {
        return false;
    }
    observe_in(folder, name);
    const ssize_t got = readlinkat(folder.fd, name, out, capacity - 1);
    if (got < 0 || static_cast<std::size_t>(got) >= capacity - 1) {
        out[0] = '\0';
        return false;
    }
    out[got] = '\0';
    return true;
}

bool open_thermal_device(THERMAL_WALK& walk, const char* name, SYS_FOLDER& device) {
    device.fd = -1;
    if (!walk.open) {
        return false;
    }
    std::array<char, pathCapacity> link{};
    if (!read_link_text(walk.classFolder, name, link.data(), link.size())) {
        // Not a link: a folder of its own (a hand-made tree), opened as one.
        return errno == EINVAL && sys_subfolder(walk.classFolder.fd, walk.classFolder, name, device);
    }
    PathBuffer rest{};
    if (!resolve_below_sys("class/thermal", link.data(), rest)) {
        return false;
    }
    char* last = std::strrchr(rest.data(), '/');
    if (last == nullptr) {
        return false;  // /sys itself holds no devices
    }
    *last = '\0';
    const char* leaf = last + 1;
    if (walk.parent.fd < 0 || std::strcmp(walk.parentRest.data(), rest.data()) != 0) {
        close_sys_folder(walk.parent);
        walk.parentRest[0] = '\0';
        if (!open_below_sys(walk.sysFd, rest.data(), walk.parent)) {
            return false;
        }
        std::strcpy(walk.parentRest.data(), rest.data());
    }
    return sys_subfolder(walk.parent.fd, walk.parent, leaf, device);
}

bool open_sys_subfolder(const SYS_FOLDER& folder, const char* name, SYS_FOLDER& sub) {
    observe_in(folder, name);
    return sys_subfolder(folder.fd, folder, name, sub);
}

namespace {

// head + number + tail into name, by hand as KERNEL_PATH does (a zone's
// trip and binding names are built a dozen times per zone and snapshot).
bool numbered_name(PathBuffer& name, const char* head, int number, const char* tail) {
    std::array<char, 16> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size() - 1, number);
    *end = '\0';
    const std::size_t lengths[] = {std::strlen(head), static_cast<std::size_t>(end - digits.data()), std::strlen(tail)};
    if (lengths[0] + lengths[1] + lengths[2] >= name.size()) {
        name[0] = '\0';
        return false;
    }
    char* at = name.data();
    std::memcpy(at, head, lengths[0]);
    at += lengths[0];
    std::memcpy(at, digits.data(), lengths[1]);
    at += lengths[1];
    std::memcpy(at, tail, lengths[2] + 1);
    return true;
}

}  // namespace

bool trip_file_name(PathBuffer& name, int trip, TRIP_FILE file) {
    const char* tail = file == TRIP_FILE::temp ? "_temp" : file == TRIP_FILE::type ? "_type" : "_hyst";
    return numbered_name(name, "trip_point_", trip, tail);
}

bool thermal_entry_name(PathBuffer& name, THERMAL_ENTRY kind, int number) {
    return numbered_name(name, kind == THERMAL_ENTRY::zone ? "thermal_zone" : "cooling_device", number, "");
}

bool cdev_link_name(PathBuffer& name, int index, bool tripPoint) {
    return numbered_name(name, "cdev", index, tripPoint ? "_trip_point" : "");
}

FILE_TEXT read_file_text_at(const SYS_FOLDER& folder, const char* name, std::size_t cap) {
    FILE_TEXT text{false, false, fileText.data(), 0, 0};
    if (folder.fd < 0) {
        return text;
    }
    observe_in(folder, name);
    const int fd = openat(folder.fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        text.exists = errno != ENOENT && errno != ENOTDIR;
        return text;
    }
    text.opened = true;
    text.exists = true;
    read_text(fd, cap, false, text);
    close(fd);
    return text;
}

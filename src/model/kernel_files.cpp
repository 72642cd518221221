#include "model/kernel_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

PathBuffer kernelRoot{};  // "" in the shipped binary

std::array<char, procStatReadCap> fileText{};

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

FILE_TEXT read_file_text(const PathBuffer& path, std::size_t cap) {
    FILE_TEXT text{false, false, fileText.data(), 0, 0};
    if (path[0] == '\0') {
        return text;
    }
    observe(path);
    // O_NONBLOCK: a FIFO planted where a kernel file should be must not hang
    // the run waiting for a writer; on regular, sysfs and proc files it has
    // no effect.
    const int fd = open(path.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // ENOENT and ENOTDIR already say the path is not there; any other
        // refusal leaves the question to an existence test.
        text.exists = errno != ENOENT && errno != ENOTDIR && path_exists(path);
        return text;
    }
    text.opened = true;
    text.exists = true;
    cap = std::min(cap, fileText.size());
    while (text.size < cap) {
        const ssize_t got = read(fd, fileText.data() + text.size, cap - text.size);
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
        if (static_cast<std::size_t>(got) < cap - (text.size - static_cast<std::size_t>(got))) {
            break;
        }
    }
    close(fd);
    return text;
}

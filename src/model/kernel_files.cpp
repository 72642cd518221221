#include "model/kernel_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

template <typename... Args>
bool format_path(PathBuffer& path, const char* format, Args... args) {
    // snprintf returns the length the full path needs; a path that does not
    // fit is reported, never silently cut into the name of another file.
    const int length = std::snprintf(path.data(), path.size(), format, kernelRoot.data(), args...);
    if (length < 0 || static_cast<std::size_t>(length) >= path.size()) {
        path[0] = '\0';
        return false;
    }
    return true;
}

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

bool policy_dir_path(PathBuffer& path, int policy) {
    return format_path(path, "%s/sys/devices/system/cpu/cpufreq/policy%d", policy);
}

bool time_in_state_path(PathBuffer& path, int policy) {
    return format_path(path, "%s/sys/devices/system/cpu/cpufreq/policy%d/stats/time_in_state", policy);
}

bool cpu_dir_path(PathBuffer& path, int cpu) { return format_path(path, "%s/sys/devices/system/cpu/cpu%d", cpu); }

bool cpu_online_path(PathBuffer& path, int cpu) {
    return format_path(path, "%s/sys/devices/system/cpu/cpu%d/online", cpu);
}

bool proc_stat_path(PathBuffer& path) { return format_path(path, "%s/proc/stat"); }

bool device_id_path(PathBuffer& path) { return format_path(path, "%s/mnt/data/deviceId.txt"); }

bool identification_command(CommandBuffer& command) {
    std::size_t used = 0;
    command[0] = '\0';
    bool fits = false;
    if (kernelRoot[0] == '\0') {
        fits = append(command, used, "cat /proc/cpuinfo | grep Hardware > /mnt/data/deviceId.txt");
    } else {
        fits = append(command, used, "cat ") && append_quoted(command, used, "/proc/cpuinfo") &&
               append(command, used, " | grep Hardware > ") && append_quoted(command, used, "/mnt/data/deviceId.txt");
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
    FILE_TEXT text{false, false, fileText.data(), 0};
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
        if (got <= 0) {
            break;  // end of file, or an error such as EISDIR: the text ends here
        }
        text.size += static_cast<std::size_t>(got);
    }
    close(fd);
    return text;
}

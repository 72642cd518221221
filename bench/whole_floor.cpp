// whole_floor SECONDS FIRST_BYTES REPORT_BYTES
//
// The floor of a whole `tolvarin -t SECONDS` run: the same system calls in
// the same order, and no parsing or formatting. That is the identification
// step (the folders to /mnt/data walked one at a time, the identification
// file opened and locked, the same shell command through posix_spawn with
// the file as its output, the line read back with pread, the close), discovery (get_nprocs_conf and one
// access() per possible policy directory), both snapshots (each cluster's
// time_in_state, each CPU's online file, testing existence only where that
// open fails, then /proc/stat, with the tool's open flags and read caps),
// one write of FIRST_BYTES (what the tool prints up to its "testing" line,
// flushed before the window), the window's sleep and one write of
// REPORT_BYTES (the report and anything after the window). Whatever a whole
// run spends beyond this floor is the tool's own work. With --kept it is the
// floor of the kept descriptors: the soft open-file limit raised to the hard
// one, the first snapshot's files opened and read but not closed, and the
// second snapshot one pread of each.
//
// It reads the live kernel paths, so it is run where the tool is: in the
// private mount namespace of bench/run-whole.sh, with a machine tree bound
// over them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bare_read.h"

extern char** environ;

namespace {

// The tool's caps: a sysfs attribute is read up to 64 KiB, /proc/stat up to
// 1 MiB, the identification file up to 99 bytes.
constexpr std::size_t sysfsCap = std::size_t{64} * 1024;
constexpr std::size_t procStatCap = std::size_t{1024} * 1024;
constexpr std::size_t deviceIdCap = 99;

std::array<char, procStatCap> text{};

// --kept: the files every snapshot reads keep their descriptors from the
// first snapshot on, as the tool's do, and the second snapshot reads them
// with pread. The descriptors in the order the first snapshot read the
// files (-1 where none was kept), and the next one a later snapshot reads.
bool keepFiles = false;
std::vector<int> kept;
std::size_t nextKept = 0;
bool laterSnapshot = false;

bool read_file(const char* path, std::size_t cap, int& openErrno) {
    if (keepFiles) {
        int* const slot = laterSnapshot && nextKept < kept.size() ? &kept[nextKept++] : nullptr;
        if (slot != nullptr && *slot >= 0) {
            (void)bare_pread(*slot, text.data(), cap);
            return true;
        }
        int fd = -1;
        const long size = bare_read_keep(path, text.data(), cap, fd);
        if (slot != nullptr) {
            *slot = fd;
        } else {
            kept.push_back(fd);
        }
        if (size < 0) {
            openErrno = errno;
            return false;
        }
        return true;
    }
    if (bare_read(path, text.data(), cap) < 0) {
        openErrno = errno;
        return false;
    }
    return true;
}

// "prefix" followed by n and "suffix", without the formatted-output family.
const char* path_of(char* buffer, const char* prefix, int n, const char* suffix) {
    char digits[16];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    char* at = buffer;
    for (const char* c = prefix; *c != '\0'; ++c) {
        *at++ = *c;
    }
    while (length > 0) {
        *at++ = digits[--length];
    }
    for (const char* c = suffix; *c != '\0'; ++c) {
        *at++ = *c;
    }
    *at = '\0';
    return buffer;
}

void write_all(const std::vector<char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            std::exit(1);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void snapshot(int cpus, const std::vector<int>& policies) {
    char path[256];
    int openErrno = 0;
    for (const int policy : policies) {
        if (!read_file(path_of(path, "/sys/devices/system/cpu/cpufreq/policy", policy, "/stats/time_in_state"),
                       sysfsCap, openErrno)) {
            return;  // the tool's snapshot ends here too
        }
    }
    for (int cpu = 0; cpu < cpus; ++cpu) {
        if (!read_file(path_of(path, "/sys/devices/system/cpu/cpu", cpu, "/online"), sysfsCap, openErrno)) {
            if (openErrno != ENOENT && openErrno != ENOTDIR && access(path, F_OK) == 0) {
                return;  // there but not readable: the tool's snapshot ends here
            }
            (void)access(path_of(path, "/sys/devices/system/cpu/cpu", cpu, ""), F_OK);
        }
    }
    (void)read_file("/proc/stat", procStatCap, openErrno);
}

// The identification as the tool makes it: /mnt/data walked to one folder
// at a time from the root, the file opened there for writing (created when
// absent) and locked, the shell command run through posix_spawn with the
// file as its standard output, the file's line read back with pread and the
// file closed.
void identify() {
    constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY;
    const int root = open("/", folderFlags);
    const int mnt = open("/mnt", folderFlags);
    close(root);
    const int data = openat(mnt, "data", folderFlags);
    close(mnt);
    const int fd =
        openat(data, "deviceId.txt", O_RDWR | O_CREAT | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    close(data);
    if (fd < 0) {
        return;
    }
    flock(fd, LOCK_EX);
    [[maybe_unused]] const int truncated = ftruncate(fd, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    char shell[] = "sh";
    char dashC[] = "-c";
    char command[] = "cat /proc/cpuinfo | grep Hardware";
    char* const arguments[] = {shell, dashC, command, nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, "/bin/sh", &actions, nullptr, arguments, environ) == 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::size_t got = 0;
    while (got < deviceIdCap) {
        const ssize_t n = pread(fd, text.data() + got, deviceIdCap - got, static_cast<off_t>(got));
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    flock(fd, LOCK_UN);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--kept") == 0) {
        keepFiles = true;
        --argc;
        ++argv;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s [--kept] SECONDS FIRST_BYTES REPORT_BYTES\n", argv[0]);
        return 2;
    }
    const auto seconds = static_cast<unsigned int>(std::atoi(argv[1]));
    // Allocated before the first system call, as the tool's output is its
    // stdout buffer and static block.
    const std::vector<char> first(static_cast<std::size_t>(std::atol(argv[2])), 'x');
    const std::vector<char> report(static_cast<std::size_t>(std::atol(argv[3])), 'x');

    identify();

    int cpus = get_nprocs_conf();
    cpus = cpus > 1024 ? 1024 : cpus;
    std::vector<int> policies;
    policies.reserve(static_cast<std::size_t>(cpus > 0 ? cpus : 0));
    kept.reserve(2 * static_cast<std::size_t>(cpus > 0 ? cpus : 0) + 1);
    char path[256];
    for (int cpu = 0; cpu < cpus; ++cpu) {
        if (access(path_of(path, "/sys/devices/system/cpu/cpufreq/policy", cpu, ""), F_OK) == 0) {
            policies.push_back(cpu);
        }
    }

    if (keepFiles) {
        // As the tool, before its first snapshot: room for every descriptor.
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    snapshot(cpus, policies);
    write_all(first);
    unsigned int left = seconds;
    while (left > 0) {
        left = sleep(left);
    }
    laterSnapshot = true;
    snapshot(cpus, policies);
    write_all(report);
    return 0;
}

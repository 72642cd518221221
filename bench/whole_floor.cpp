// whole_floor SECONDS FIRST_BYTES REPORT_BYTES
//
// The floor of a whole `tolvarin -t SECONDS` run: the same system calls in
// the same order, and no parsing or formatting. That is the identification
// step (the same shell command through system(), then the open, reads and
// close of the identification file), discovery (get_nprocs_conf and one
// access() per possible policy directory), both snapshots (each cluster's
// time_in_state, each CPU's online file, testing existence only where that
// open fails, then /proc/stat, with the tool's open flags and read caps),
// one write of FIRST_BYTES (what the tool prints up to its "testing" line,
// flushed before the window), the window's sleep and one write of
// REPORT_BYTES (the report and anything after the window). Whatever a whole
// run spends beyond this floor is the tool's own work.
//
// It reads the live kernel paths, so it is run where the tool is: in the
// private mount namespace of bench/run-whole.sh, with a machine tree bound
// over them.
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bare_read.h"

namespace {

// The tool's caps: a sysfs attribute is read up to 64 KiB, /proc/stat up to
// 1 MiB, the identification file up to 99 bytes.
constexpr std::size_t sysfsCap = std::size_t{64} * 1024;
constexpr std::size_t procStatCap = std::size_t{1024} * 1024;
constexpr std::size_t deviceIdCap = 99;

std::array<char, procStatCap> text{};

bool read_file(const char* path, std::size_t cap, int& openErrno) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SECONDS FIRST_BYTES REPORT_BYTES\n", argv[0]);
        return 2;
    }
    const auto seconds = static_cast<unsigned int>(std::atoi(argv[1]));
    // Allocated before the first system call, as the tool's output is its
    // stdout buffer and static block.
    const std::vector<char> first(static_cast<std::size_t>(std::atol(argv[2])), 'x');
    const std::vector<char> report(static_cast<std::size_t>(std::atol(argv[3])), 'x');

    [[maybe_unused]] const int ignored = std::system("cat /proc/cpuinfo | grep Hardware > /mnt/data/deviceId.txt");
    int openErrno = 0;
    (void)read_file("/mnt/data/deviceId.txt", deviceIdCap, openErrno);

    int cpus = get_nprocs_conf();
    cpus = cpus > 1024 ? 1024 : cpus;
    std::vector<int> policies;
    policies.reserve(static_cast<std::size_t>(cpus > 0 ? cpus : 0));
    char path[256];
    for (int cpu = 0; cpu < cpus; ++cpu) {
        if (access(path_of(path, "/sys/devices/system/cpu/cpufreq/policy", cpu, ""), F_OK) == 0) {
            policies.push_back(cpu);
        }
    }

    snapshot(cpus, policies);
    write_all(first);
    unsigned int left = seconds;
    while (left > 0) {
        left = sleep(left);
    }
    snapshot(cpus, policies);
    write_all(report);
    return 0;
}

// Nothing of the tool's own is allocated from the first snapshot to the end of
// the report: every record is a fixed program-wide array and every file is
// read into one static buffer. This test counts the heap calls made in that
// stretch of a run on fixture trees and expects none.
//
// The C library's stream buffers are the one allowed exception: a FILE gets
// its buffer at its first write. The streams are warmed up before counting
// starts, so any allocation seen is the program's.
//
// Counting: in a plain build the test replaces malloc, calloc, realloc, free
// and the aligned allocators (forwarding to glibc's __libc_* entry points,
// which is how glibc lets a program replace its allocator) and the global
// operator new and delete. Under AddressSanitizer the sanitizer owns malloc,
// so the count comes from its allocation hook instead.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/records.h"
#include "platform/chip_table.h"
#include "platform/discovery.h"
#include "report/analysis.h"
#include "report/report.h"
#include "report/window_checks.h"
#include "run/command_window.h"
#include "run/series.h"
#include "run/window.h"
#include "sampling/snapshot.h"
#include "sections/delivered/delivered.h"
#include "sections/devfreq/devfreq.h"
#include "sections/energy/energy_print.h"
#include "sections/energy/energy_read.h"
#include "sections/idle/idle.h"
#include "sections/limits/limits.h"
#include "sections/sections.h"
#include "sections/thermal/thermal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVARIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVARIN_ASAN 1
#endif

namespace {

// Single-threaded test; relaxed atomics only keep the counters well defined
// should the framework allocate from another thread.
std::atomic<bool> counting{false};
std::atomic<long> heapCalls{0};  // malloc and relatives
std::atomic<long> newCalls{0};   // operator new (under the sanitizer it shows in heapCalls)

void count_heap() {
    if (counting.load(std::memory_order_relaxed)) {
        heapCalls.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

#ifdef TOLVARIN_ASAN

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void on_malloc(const volatile void*, std::size_t) { count_heap(); }
void on_free(const volatile void*) {}
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}  // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) {
    count_heap();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    count_heap();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    count_heap();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    count_heap();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count_heap();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    count_heap();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *out = pointer;
    return 0;
}
void free(void* pointer) { __libc_free(pointer); }
}  // extern "C"

namespace {
const bool hooksInstalled = true;

void count_new() {
    if (counting.load(std::memory_order_relaxed)) {
        newCalls.fetch_add(1, std::memory_order_relaxed);
    }
}

void* allocate(std::size_t size) {
    count_new();
    if (void* pointer = __libc_malloc(size == 0 ? 1 : size)) {
        return pointer;
    }
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    count_new();
    if (void* pointer = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size)) {
        return pointer;
    }
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    count_new();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    count_new();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void operator delete(void* pointer) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { __libc_free(pointer); }

#endif

namespace {

struct COUNT {
    long heap;
    long news;
};

// Counts the heap calls made by fn.
template <typename Fn>
COUNT counted(Fn fn) {
    heapCalls = 0;
    newCalls = 0;
    counting = true;
    fn();
    counting = false;
    return {heapCalls.load(), newCalls.load()};
}

struct MACHINE {
    const char* name;
    int cpus;
    int cpusPerPolicy;
    std::vector<int> offline;  // CPUs whose online file holds 0
    bool missingTimeInState;   // the last policy has no stats: the snapshot fails in phase 1
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const MACHINE& machine, std::ostream* out) { *out << machine.name; }

std::string stat_line(const std::string& name, long base, int state) {
    std::string line = name;
    for (int column = 0; column < 10; ++column) {
        line += ' ';
        line += std::to_string(base + column + state * 10 * (column + 1));
    }
    line += '\n';
    return line;
}

bool is_offline(const MACHINE& machine, int cpu) {
    for (const int off : machine.offline) {
        if (off == cpu) {
            return true;
        }
    }
    return false;
}

// The machine's kernel files before (state 0) or after (state 1) the window.
void write_machine(const FixtureTree& tree, const MACHINE& machine, int state) {
    std::string stat = stat_line("cpu ", 1000L * machine.cpus, state);
    for (int cpu = 0; cpu < machine.cpus; ++cpu) {
        if (state == 0 && cpu != 0) {  // cpu0 has no online file, as on most machines
            tree.online(cpu, is_offline(machine, cpu) ? "0\n" : "1\n");
        }
        if (state == 0 && cpu == 0) {
            tree.make_dir("sys/devices/system/cpu/cpu0");
        }
        if (!is_offline(machine, cpu)) {  // the kernel lists online CPUs only
            stat += stat_line("cpu" + std::to_string(cpu), 1000L + cpu, state);
        }
    }
    stat += "intr 12345 0 0 7 0\nctxt 99999\nbtime 1700000000\nprocesses 4242\n";
    tree.write("proc/stat", stat);
    for (int first = 0; first < machine.cpus; first += machine.cpusPerPolicy) {
        const bool last = first + machine.cpusPerPolicy >= machine.cpus;
        if (machine.missingTimeInState && last) {
            tree.make_dir("sys/devices/system/cpu/cpufreq/policy" + std::to_string(first));
            continue;
        }
        std::string steps;
        for (int k = 0; k < 12; ++k) {
            steps += std::to_string(300000 + 100000 * k) + " " + std::to_string(5000 + 31 * k + state * (k + 3)) + "\n";
        }
        tree.policy(first, steps);
    }
}

class NoAllocation : public testing::TestWithParam<MACHINE> {};

TEST_P(NoAllocation, FromTheFirstSnapshotToTheEndOfTheReport) {
    ASSERT_TRUE(hooksInstalled) << "the sanitizer's allocation hook could not be installed";
    const MACHINE& machine = GetParam();
    reset_run_state();
    FixtureTree tree;
    write_machine(tree, machine, 0);
    set_cpu_count(machine.cpus);
    get_cpu_class();

    // The report goes to a real file, so the test sees that it was written.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // Warm-up of the streams: each gets its buffer at its first write.
    std::fputc('\n', out);
    std::fflush(out);
    std::printf("%s", "");
    std::fflush(stdout);

    COUNT first{};
    COUNT rest{};
    const std::string printed = captured_stdout([&] {
        first = counted([] { get_cpu_info(cpu_info_start); });
        write_machine(tree, machine, 1);  // the window passes; the test's own writes are not counted
        rest = counted([&] {
            get_cpu_info(cpu_info_end);
            check_window_counters(cpu_info_start, snapshotRead, cpu_info_end, snapshotRead);
            get_cpu_result(cpu_info_start.data(), cpu_info_end.data(), cpu_result_info.data());
            get_cpu_print_info(cpu_result_info.data(), cpu_result_print.data());
            result_fprintf(out, cpu_result_info.data(), cpu_result_print.data());
            std::fflush(out);
        });
    });
    const long reportBytes = std::ftell(out);
    std::fclose(out);

    EXPECT_EQ(first.heap, 0) << "heap calls in the first snapshot";
    EXPECT_EQ(first.news, 0) << "operator new calls in the first snapshot";
    EXPECT_EQ(rest.heap, 0) << "heap calls from the second snapshot to the end of the report";
    EXPECT_EQ(rest.news, 0) << "operator new calls from the second snapshot to the end of the report";

    // The stages did their work, so the zero above is not that of an empty run.
    EXPECT_GT(reportBytes, 100);
    if (machine.missingTimeInState) {
        EXPECT_NE(printed.find("Error: Cannot get cpu time_in_state information"), std::string::npos) << printed;
    } else {
        EXPECT_EQ(printed, "");
        EXPECT_EQ(cpu_info_end[machine.cpus - 1].freqNum, 12);
        EXPECT_EQ(cpu_result_print[machine.cpus - 1].ifOnline, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, NoAllocation,
                         testing::Values(MACHINE{"phone_4x4_cpu5_offline", 8, 4, {5}, false},
                                         MACHINE{"server_1024_policy_per_4", 1024, 4, {}, false},
                                         MACHINE{"time_in_state_missing", 8, 4, {}, true}),
                         [](const testing::TestParamInfo<MACHINE>& info) { return std::string(info.param.name); });

// The modes count from just before their first snapshot to the end of their
// last report: everything they do between is measuring path.
class NoAllocationInModes : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hooksInstalled) << "the sanitizer's allocation hook could not be installed";
        reset_run_state();
        write_machine(tree_, phone, 0);
        set_cpu_count(phone.cpus);
        get_cpu_class();
        std::printf("%s", "");
        std::fflush(stdout);
    }

    const MACHINE phone{"phone_4x4_cpu5_offline", 8, 4, {5}, false};
    FixtureTree tree_;
};

TEST_F(NoAllocationInModes, CommandWindow) {
    // As argv holds it: the -e option's slot before the command.
    char option[] = "-e";
    char name[] = "true";
    char* argv[] = {option, name, nullptr};
    RUN_END end{};
    COUNT count{};
    const std::string printed = captured_stdout([&] { count = counted([&] { end = measure_command(argv + 1); }); });
    EXPECT_EQ(count.heap, 0) << "heap calls from the first snapshot to the end of the report";
    EXPECT_EQ(count.news, 0) << "operator new calls from the first snapshot to the end of the report";
    EXPECT_TRUE(end.written);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(printed.rfind("testing command: true\nmeasured ", 0), 0U) << printed;
    EXPECT_NE(printed.find("power_total:"), std::string::npos) << printed;
}

TEST_F(NoAllocationInModes, SeriesOfThreeWindows) {
    testTime = 1;  // as printed; the windows themselves are 20 ms
    RUN_END end{};
    COUNT count{};
    const std::string printed = captured_stdout([&] {
        count = counted([&] { end = measure_series(3, timespec{0, 20000000}); });
    });
    EXPECT_EQ(count.heap, 0) << "heap calls from the first snapshot to the end of the last report";
    EXPECT_EQ(count.news, 0) << "operator new calls from the first snapshot to the end of the last report";
    EXPECT_TRUE(end.written);
    std::size_t blocks = 0;
    for (std::size_t at = printed.find("testing 1s\n"); at != std::string::npos;
         at = printed.find("testing 1s\n", at + 1)) {
        ++blocks;
    }
    EXPECT_EQ(blocks, 3U) << printed;
    EXPECT_NE(printed.rfind("power_total:"), std::string::npos) << printed;
}

// --idle and --limits read more files and print two more sections, still
// into the fixed records and the stream's own buffer.
void write_idle_and_limits(const FixtureTree& tree, const MACHINE& machine, int state) {
    tree.write("sys/devices/system/cpu/cpuidle/current_driver", "psci_idle\n");
    tree.write("sys/devices/system/cpu/cpuidle/current_governor_ro", "menu\n");
    for (int cpu = 0; cpu < machine.cpus; ++cpu) {
        const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpuidle/";
        const char* const names[] = {"WFI", "cpu-sleep-0", "cluster-sleep-0"};
        for (int k = 0; k < 3; ++k) {
            const std::string stateDir = dir + "state" + std::to_string(k) + "/";
            tree.write(stateDir + "name", std::string(names[k]) + "\n");
            for (const char* counter : {"time", "usage", "above", "below", "rejected"}) {
                tree.write(stateDir + counter, std::to_string(1000 * (k + 1) + 77 * state) + "\n");
            }
        }
    }
    for (int first = 0; first < machine.cpus; first += machine.cpusPerPolicy) {
        const std::string dir = "sys/devices/system/cpu/cpufreq/policy" + std::to_string(first) + "/";
        tree.write(dir + "scaling_min_freq", "300000\n");
        tree.write(dir + "scaling_max_freq", state == 0 ? "1400000\n" : "900000\n");
        tree.write(dir + "cpuinfo_min_freq", "300000\n");
        tree.write(dir + "cpuinfo_max_freq", "1400000\n");
        tree.write(dir + "scaling_governor", "schedutil\n");
        tree.write(dir + "stats/total_trans", std::to_string(500 + 40 * state) + "\n");
    }
}

// --devfreq lists a folder (getdents64 into a fixed buffer, where opendir
// would allocate) and parses each device's table into its records.
std::string column(long value) {
    const std::string digits = std::to_string(value);
    return std::string(digits.size() < 10 ? 10 - digits.size() : 0, ' ') + digits;  // "%10u"
}

void write_devfreq(const FixtureTree& tree, int state) {
    for (const char* name : {"13000000.mali", "1100000.dmc"}) {
        const std::string dir = std::string("sys/class/devfreq/") + name + "/";
        tree.write(dir + "governor", "simple_ondemand\n");
        tree.write(dir + "min_freq", "200000000\n");
        tree.write(dir + "max_freq", "1017000000\n");
        tree.write(dir + "trans_stat",
                   "     From  :   To\n"
                   "           : 200000000 5470000001017000000   time(ms)\n"
                   "* 200000000:         0         4         0" +
                       column(5000 + 600 * state) +
                       "\n"
                       "  547000000:         3         0         1      2000\n"
                       " 1017000000:         0         1         0" +
                       column(100 + 400 * state) + "\nTotal transition : " + std::to_string(9 + 7 * state) + "\n");
    }
}

TEST_F(NoAllocationInModes, WindowWithIdleAndLimits) {
    write_idle_and_limits(tree_, phone, 0);
    write_devfreq(tree_, 0);
    idleWanted = true;
    limitsWanted = true;
    devfreqWanted = true;
    COUNT first{};
    COUNT rest{};
    const std::string printed = captured_stdout([&] {
        first = counted([] { get_cpu_info(cpu_info_start); });
        write_machine(tree_, phone, 1);
        write_idle_and_limits(tree_, phone, 1);
        write_devfreq(tree_, 1);
        rest = counted([] {
            get_cpu_info(cpu_info_end);
            print_window(cpu_info_start, snapshotReadStart, cpu_info_end, snapshotReadEnd);
            std::fflush(stdout);
        });
    });
    EXPECT_EQ(first.heap + first.news, 0) << "allocations in the first snapshot";
    EXPECT_EQ(rest.heap + rest.news, 0) << "allocations from the second snapshot to the end of the sections";
    EXPECT_NE(printed.find("idle states: window "), std::string::npos) << printed;
    EXPECT_NE(printed.find("policy4\tunreachable\tpart of the window\t1000000 1100000 1200000 1300000 1400000 kHz"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("13000000.mali\ttransitions\t"), std::string::npos) << printed;
}

// --delivered reads each CPU's CPPC registers and each policy's two
// frequencies, and prints its section, still into the fixed records.
void write_delivered(const FixtureTree& tree, const MACHINE& machine, int state) {
    for (int cpu = 0; cpu < machine.cpus; ++cpu) {
        const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/acpi_cppc/";
        tree.write(dir + "feedback_ctrs", "ref:" + std::to_string(5000000000 + 20000000 * state) +
                                              " del:" + std::to_string(4000000000 + 18000000 * state) + "\n");
        for (const char* name : {"reference_perf", "nominal_perf"}) {
            tree.write(dir + name, "1000\n");
        }
        tree.write(dir + "highest_perf", "1075\n");
        tree.write(dir + "lowest_perf", "250\n");
        tree.write(dir + "nominal_freq", "2800\n");
        tree.write(dir + "lowest_freq", "1000\n");
        tree.write(dir + "wraparound_time", "18446744073709551615\n");
    }
    for (int first = 0; first < machine.cpus; first += machine.cpusPerPolicy) {
        const std::string dir = "sys/devices/system/cpu/cpufreq/policy" + std::to_string(first) + "/";
        tree.write(dir + "cpuinfo_avg_freq", std::to_string(800000 + 1000 * state) + "\n");
        tree.write(dir + "scaling_cur_freq", "900000\n");
    }
}

TEST_F(NoAllocationInModes, WindowWithDelivered) {
    write_delivered(tree_, phone, 0);
    deliveredWanted = true;
    COUNT first{};
    COUNT rest{};
    const std::string printed = captured_stdout([&] {
        first = counted([] { get_cpu_info(cpu_info_start); });
        write_machine(tree_, phone, 1);
        write_delivered(tree_, phone, 1);
        rest = counted([] {
            get_cpu_info(cpu_info_end);
            print_window(cpu_info_start, snapshotReadStart, cpu_info_end, snapshotReadEnd);
            std::fflush(stdout);
        });
    });
    EXPECT_EQ(first.heap + first.news, 0) << "allocations in the first snapshot";
    EXPECT_EQ(rest.heap + rest.news, 0) << "allocations from the second snapshot to the end of the section";
    // perf 1000 x 18000000 / 20000000 = 900: 2800000 - 100 x 2400 kHz.
    EXPECT_NE(printed.find("\ncpu0\t2560000\t900.00\t"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\tcpuinfo_avg_freq\t800000\t801000\t"), std::string::npos) << printed;
}

// --thermal lists the class and its zones' folders, reads links and
// resolves them, still into the fixed records and the stream's buffer.
void write_thermal(const FixtureTree& tree, int state) {
    for (int z = 0; z < 3; ++z) {
        const std::string dir = "sys/devices/virtual/thermal/thermal_zone" + std::to_string(z) + "/";
        tree.write(dir + "type", "cpu-" + std::to_string(z) + "-usr\n");
        tree.write(dir + "temp", std::to_string(40000 + 9000 * state + z) + "\n");
        tree.write(dir + "mode", "enabled\n");
        tree.write(dir + "trip_point_0_type", "passive\n");
        tree.write(dir + "trip_point_0_temp", "45000\n");
        tree.write(dir + "trip_point_0_hyst", "2000\n");
        tree.write(dir + "cdev0_trip_point", "0\n");
    }
    tree.write("sys/devices/virtual/thermal/cooling_device0/type", "cpufreq-cpu4\n");
    tree.write("sys/devices/virtual/thermal/cooling_device0/cur_state", state == 0 ? "0\n" : "2\n");
    tree.write("sys/devices/virtual/thermal/cooling_device0/max_state", "4\n");
    tree.write("sys/devices/virtual/thermal/cooling_device0/stats/total_trans", std::to_string(10 + state) + "\n");
    tree.write("sys/devices/virtual/thermal/cooling_device0/stats/time_in_state_ms",
               "state0\t" + std::to_string(1000 + 10 * state) + "\nstate1\t0\nstate2\t" + std::to_string(10 * state) +
                   "\nstate3\t0\nstate4\t0\n");
}

void link_thermal(const FixtureTree& tree) {
    const std::string root = tree.root() + "/";
    tree.make_dir("sys/class/thermal");
    for (const std::string name : {"thermal_zone0", "thermal_zone1", "thermal_zone2", "cooling_device0"}) {
        ASSERT_EQ(
            symlink(("../../devices/virtual/thermal/" + name).c_str(), (root + "sys/class/thermal/" + name).c_str()),
            0);
    }
    for (int z = 0; z < 3; ++z) {
        ASSERT_EQ(symlink("../cooling_device0",
                          (root + "sys/devices/virtual/thermal/thermal_zone" + std::to_string(z) + "/cdev0").c_str()),
                  0);
    }
}

TEST_F(NoAllocationInModes, WindowWithThermalAndLimits) {
    write_idle_and_limits(tree_, phone, 0);
    write_thermal(tree_, 0);
    link_thermal(tree_);
    thermalWanted = true;
    limitsWanted = true;
    COUNT first{};
    COUNT rest{};
    const std::string printed = captured_stdout([&] {
        first = counted([] { get_cpu_info(cpu_info_start); });
        write_machine(tree_, phone, 1);
        write_idle_and_limits(tree_, phone, 1);
        write_thermal(tree_, 1);
        rest = counted([] {
            get_cpu_info(cpu_info_end);
            print_window(cpu_info_start, snapshotReadStart, cpu_info_end, snapshotReadEnd);
            std::fflush(stdout);
        });
    });
    EXPECT_EQ(first.heap + first.news, 0) << "allocations in the first snapshot";
    EXPECT_EQ(rest.heap + rest.news, 0) << "allocations from the second snapshot to the end of the sections";
    EXPECT_NE(printed.find("thermal_zone2\ttrip0\tbelow\tabove\tpassive 45.000 hyst 2.000\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("policy4\tcap cause\tcooling_device0 cpufreq-cpu4 state2 "), std::string::npos) << printed;
}

TEST_F(NoAllocationInModes, SeriesWithIdleAndLimits) {
    write_idle_and_limits(tree_, phone, 0);
    write_devfreq(tree_, 0);
    idleWanted = true;
    limitsWanted = true;
    devfreqWanted = true;
    testTime = 1;
    COUNT count{};
    const std::string printed = captured_stdout([&] {
        count = counted([&] { measure_series(2, timespec{0, 20000000}); });
    });
    EXPECT_EQ(count.heap + count.news, 0) << "allocations from the first snapshot to the end of the last block";
    std::size_t sections = 0;
    for (std::size_t at = printed.find("frequency limits: "); at != std::string::npos;
         at = printed.find("frequency limits: ", at + 1)) {
        ++sections;
    }
    EXPECT_EQ(sections, 2U) << printed;
}

// --energy lists its sensors at the first snapshot (folder listings through
// a fixed buffer, not opendir) and reads them at both: none of it on the heap.
void write_energy_sensors(const FixtureTree& tree, int state) {
    tree.write("sys/class/hwmon/hwmon0/name", "sq52206\n");
    tree.write("sys/class/hwmon/hwmon0/energy1_input", std::to_string(1000000 + 1250000 * state) + "\n");
    tree.write("sys/class/hwmon/hwmon0/power1_input", "1250000\n");
    tree.write("sys/class/hwmon/hwmon0/in1_input", "5010\n");
    tree.write("sys/class/hwmon/hwmon0/in1_label", "vbus\n");
    tree.write("sys/class/power_supply/battery/type", "Battery\n");
    tree.write("sys/class/power_supply/battery/status", "Discharging\n");
    tree.write("sys/class/power_supply/battery/charge_counter", std::to_string(2500000 - 350 * state) + "\n");
    tree.write("sys/class/power_supply/battery/current_now", "-1262000\n");
    tree.write("sys/class/power_supply/battery/voltage_now", "3890000\n");
    tree.write("sys/bus/iio/devices/iio:device0/name", "s2mpg10-odpm\n");
    tree.write("sys/bus/iio/devices/iio:device0/energy_value", "t=" + std::to_string(105233 + 1000 * state) +
                                                                   "\nCH0(T=105233)[S4M_VDD_CPUCL0], " +
                                                                   std::to_string(8142077 + 512000 * state) + "\n");
}

TEST_F(NoAllocationInModes, EnergySection) {
    write_energy_sensors(tree_, 0);
    reset_energy_records();
    COUNT first{};
    COUNT rest{};
    const std::string printed = captured_stdout([&] {
        first = counted([] { read_energy(0); });
        write_energy_sensors(tree_, 1);
        rest = counted([] {
            read_energy(1);
            print_energy_section(stdout, energySlot[0], energySlot[1], 1000000000);
            std::fflush(stdout);
        });
    });
    EXPECT_EQ(first.heap + first.news, 0) << "allocations in the first snapshot's listing and reading";
    EXPECT_EQ(rest.heap + rest.news, 0) << "allocations from the second snapshot's reading to the end of the section";
    EXPECT_NE(printed.find("hwmon0 sq52206\tenergy1\tuJ\t1000000\t2250000\t1.250 J\t1.250 W\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("CH0 (S4M_VDD_CPUCL0)\tuWs\t8142077\t8654077\t0.512 J"), std::string::npos) << printed;
}

// On a recognised chip whose table covers fewer steps than the clusters
// have, the window ends with a line per cluster on standard error, formatted
// without the heap.
TEST_F(NoAllocationInModes, UnpricedStepsOnStandardError) {
    powerRatio = &powerRatioBrisal3;  // 5 and 6 coefficients for the phone's 12 steps
    std::fputs("", stderr);
    COUNT first{};
    COUNT rest{};
    std::string errors;
    const std::string printed = captured_stdout([&] {
        first = counted([] { get_cpu_info(cpu_info_start); });
        write_machine(tree_, phone, 1);
        testing::internal::CaptureStderr();
        rest = counted([] {
            get_cpu_info(cpu_info_end);
            print_window(cpu_info_start, snapshotReadStart, cpu_info_end, snapshotReadEnd);
            std::fflush(stdout);
        });
        errors = testing::internal::GetCapturedStderr();
    });
    EXPECT_EQ(first.heap + first.news, 0) << "allocations in the first snapshot";
    EXPECT_EQ(rest.heap + rest.news, 0) << "allocations from the second snapshot to the end of the stderr lines";
    EXPECT_NE(printed.find("power_total:"), std::string::npos) << printed;
    EXPECT_EQ(errors.rfind("tolvarin: policy0: steps 800000 900000 1000000 1100000 1200000 1300000 1400000 kHz have "
                           "no power coefficient; they hold ",
                           0),
              0U)
        << errors;
    EXPECT_NE(errors.find("\ntolvarin: policy4: steps 900000 1000000 1100000 1200000 1300000 1400000 kHz have "),
              std::string::npos)
        << errors;
}

// The counting itself works: an allocation made while counting is seen. A
// volatile pointer keeps the compiler from eliding the pair.
TEST(AllocationCounter, SeesHeapAndNew) {
    void* (*volatile allocateRaw)(std::size_t) = std::malloc;
    const COUNT heap = counted([&] { std::free(allocateRaw(32)); });
    EXPECT_EQ(heap.heap, 1);

    int* volatile number = nullptr;
    const COUNT news = counted([&] { number = new int(7); });
    delete number;
#ifdef TOLVARIN_ASAN
    EXPECT_EQ(news.heap, 1);  // the sanitizer's operator new reaches its malloc hook
#else
    EXPECT_EQ(news.news, 1);
#endif
}

}  // namespace

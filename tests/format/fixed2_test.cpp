// The report formats its figures in integer arithmetic, not through printf;
// these tests hold it to printf's "%0.2f" byte for byte. format_fixed2 is compared
// with the C library's snprintf over many millions of doubles: random bit
// patterns, random magnitudes, exact ties at the third decimal and the
// doubles next to decimal ties, negative zero and small negatives,
// subnormals, huge values, integers around 2^53, and the report's own
// products. Then every figure of the fixture machines' reports: the whole
// report, as result_fprintf writes it, against the same report written with
// fprintf.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/kernel_files.h"
#include "model/records.h"
#include "platform/chip_table.h"
#include "platform/discovery.h"
#include "report/analysis.h"
#include "report/report.h"
#include "sampling/snapshot.h"
#include "sections/sections.h"

#ifndef TOLVARIN_FIXTURES_DIR
#error "TOLVARIN_FIXTURES_DIR must name the fixture directory"
#endif
// The number of random doubles per test, in millions (fewer under an
// emulator or the sanitizers).
#ifndef FIXED2_MILLIONS
#define FIXED2_MILLIONS 4
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t samples = std::size_t{FIXED2_MILLIONS} * 1000 * 1000;

// Counts the values on which the two formatters part and keeps the first few.
class DIFFERENTIAL {
public:
    void check(double value) {
        std::array<char, fixed2Capacity> ours{};
        std::array<char, fixed2Capacity + 16> theirs{};
        const char* end = format_fixed2(ours.data(), ours.data() + ours.size(), value);
        const auto length = static_cast<std::size_t>(end - ours.data());
        const int printed = std::snprintf(theirs.data(), theirs.size(), "%0.2f", value);
        ++checked_;
        if (printed < 0 || length != static_cast<std::size_t>(printed) ||
            std::memcmp(ours.data(), theirs.data(), length) != 0) {
            if (++mismatched_ <= 5) {
                char bits[32];
                std::uint64_t raw = 0;
                std::memcpy(&raw, &value, sizeof raw);
                std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(raw));
                ADD_FAILURE() << "bits " << bits << ": printf \"" << theirs.data() << "\", format_fixed2 \""
                              << std::string(ours.data(), length) << "\"";
            }
        }
    }

    ~DIFFERENTIAL() {
        EXPECT_EQ(mismatched_, 0U) << "of " << checked_ << " values";
        EXPECT_GT(checked_, 0U);
    }

    DIFFERENTIAL() = default;
    DIFFERENTIAL(const DIFFERENTIAL&) = delete;
    DIFFERENTIAL& operator=(const DIFFERENTIAL&) = delete;

private:
    std::size_t checked_ = 0;
    std::size_t mismatched_ = 0;
};

double from_bits(std::uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(Fixed2, RandomBitPatterns) {
    // Every exponent equally likely: from subnormals to 1e308, both signs,
    // NaNs with any payload and the infinities included.
    DIFFERENTIAL diff;
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i < samples / 4; ++i) {
        diff.check(from_bits(random()));
    }
}

TEST(Fixed2, RandomMagnitudes) {
    // Values as a report holds them: up to 1e12, both signs, with as many
    // random bits below the point as a double keeps.
    DIFFERENTIAL diff;
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> decade(-4, 12);
    for (std::size_t i = 0; i < samples; ++i) {
        diff.check(mantissa(random) * std::pow(10.0, decade(random)));
    }
}

TEST(Fixed2, TiesAtTheThirdDecimal) {
    DIFFERENTIAL diff;
    // Exact ties: n/8 with n odd ends in .125, .375, .625 or .875, each
    // exactly half-way between two hundredths; printf rounds the exact
    // binary value, so these go to the even hundredth.
    for (std::int64_t n = 1; n < static_cast<std::int64_t>(samples / 4); n += 2) {
        diff.check(static_cast<double>(n) / 8);
        diff.check(-static_cast<double>(n) / 8);
    }
    // The doubles nearest to a decimal tie k + 0.005, which are just above or
    // just below it, and their neighbours on both sides.
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(samples / 8); ++k) {
        const double tie = (static_cast<double>(k) + 0.5) / 100;
        diff.check(tie);
        diff.check(std::nextafter(tie, 0.0));
        diff.check(std::nextafter(tie, 1e300));
        diff.check(-tie);
    }
}

TEST(Fixed2, SpecialValues) {
    DIFFERENTIAL diff;
    volatile double zero = 0.0;
    for (const double value : {0.0,
                               -0.0,
                               -0.001,
                               -0.004,
                               -0.005,
                               -0.0050000001,
                               -0.004999999,
                               0.005,
                               0.015,
                               0.025,
                               99.995,
                               99.985,
                               100.0,
                               -100.0,
                               1e15,
                               1e16,
                               1e17,
                               1e21,
                               1e22,
                               1e23,
                               1e300,
                               DBL_MAX,
                               -DBL_MAX,
                               DBL_MIN,
                               -DBL_MIN,
                               DBL_TRUE_MIN,
                               -DBL_TRUE_MIN,
                               DBL_EPSILON,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               zero / zero,
                               -(zero / zero),
                               1 / zero,
                               -1 / zero}) {
        diff.check(value);
    }
    // Subnormals: random mantissas under the smallest exponent.
    std::mt19937_64 random(3);
    for (int i = 0; i < 100000; ++i) {
        diff.check(from_bits(random() & ((std::uint64_t{1} << 63) | ((std::uint64_t{1} << 52) - 1))));
    }
    // Integers around 2^53, where doubles stop holding every integer, and
    // powers of two and ten with their neighbours.
    for (std::int64_t n = -100000; n <= 100000; ++n) {
        diff.check(static_cast<double>((std::int64_t{1} << 53) + n));
        diff.check(static_cast<double>(n));
    }
    for (int e = -1074; e <= 1023; ++e) {
        const double power = std::ldexp(1.0, e);
        diff.check(power);
        diff.check(std::nextafter(power, 0.0));
        diff.check(-std::nextafter(power, 1e308));
    }
    for (int e = -30; e <= 308; ++e) {
        const double power = std::pow(10.0, e);
        diff.check(power);
        diff.check(std::nextafter(power, 0.0));
        diff.check(std::nextafter(power, 1e308));
    }
}

TEST(Fixed2, TheReportsOwnArithmetic) {
    // Percentages as the analysis forms them (ticks x 100 / total), busy
    // shares (residency share x busy share / 100), and kHz sums over a
    // cluster of up to 1024 CPUs.
    DIFFERENTIAL diff;
    std::mt19937_64 random(4);
    std::uniform_int_distribution<std::int64_t> ticks(0, 1000000);
    std::uniform_int_distribution<std::int32_t> khz(100000, 4000000);
    for (std::size_t i = 0; i < samples / 4; ++i) {
        const std::int64_t total = ticks(random) + 1;
        const std::int64_t idle = ticks(random) % (total + 1);
        const double idlePercent = static_cast<double>(idle * 100) / static_cast<double>(total);
        const double busy = 100 - idlePercent;
        const double residency = static_cast<double>(ticks(random) * 100) / static_cast<double>(total + ticks(random));
        diff.check(idlePercent);
        diff.check(busy);
        diff.check(residency * busy / 100);
        diff.check(static_cast<double>(khz(random)) * busy * residency / 10000 * static_cast<double>(i % 1024 + 1));
    }
}

// ---- Whole reports of the fixture machines ---------------------------------

// The report as fprintf writes it, line for line the layout result_fprintf
// follows.
std::string printf_report() {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    double sumTotal = 0;
    double powerTotal = 0;
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int first = cpuClass[c];
        const int next = cpuClass[c + 1];
        const CPU_INFO& head = cpu_result_info[first];
        std::fprintf(out, "\ncpuN    ");
        for (int m = 0; m < head.freqNum; ++m) {
            std::fprintf(out, "%d\t", head.freq[m]);
        }
        std::fprintf(out, "online\tidle\n");
        double sum = 0;
        double power = 0;
        for (int k = first; k < next; ++k) {
            const RESULT_PRINTF& print = cpu_result_print[k];
            if (print.ifOnline == 0) {
                std::fprintf(out, "cpu%d   unplugged\n", k);
                continue;
            }
            std::fprintf(out, "cpu%d", k);
            for (int m = 0; m < head.freqNum; ++m) {
                std::fprintf(out, "\t%0.2f%%", print.freqPercent[m] * print.onlinePercent / 100);
                const double weight = print.onlinePercent * print.freqPercent[m];
                sum += (static_cast<double>(cpu_result_info[k].freq[m]) * weight) / 10000;
                power += (weight * power_coefficient(*powerRatio, c, m)) / 10000;
            }
            std::fprintf(out, "\t%0.2f%%\t%0.2f%%\n", print.onlinePercent, print.idlePercent);
        }
        std::fprintf(out, "Freq");
        for (int m = 0; m < head.freqNum; ++m) {
            std::fprintf(out, "\t%0.2f%%", cpu_result_print[first].freqPercent[m]);
        }
        std::fprintf(out, "\nsum:\t%0.2fkHZ\npower:\t%0.2f\n\n", sum, power);
        sumTotal += sum;
        powerTotal += power;
    }
    std::fprintf(out, "\nsum_total:\t%0.2fKHZ\npower_total:\t%0.2f\n\n", sumTotal, powerTotal);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The configured CPUs of a fixture tree: the kernel's "possible" range
// ("0-7"), or else the number of cpuN directories.
int configured_cpus(const fs::path& cpuDir) {
    std::ifstream possible(cpuDir / "possible");
    int low = 0;
    int high = 0;
    char dash = 0;
    if (possible >> low >> dash >> high && dash == '-') {
        return high + 1;
    }
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cpuDir, ec)) {
        const std::string name = entry.path().filename().string();
        count += name.size() > 3 && name.compare(0, 3, "cpu") == 0 && std::isdigit(static_cast<unsigned char>(name[3]));
    }
    return count;
}

TEST(Fixed2, EveryFixtureReportMatchesPrintf) {
    int machines = 0;
    for (const auto& entry : fs::directory_iterator(TOLVARIN_FIXTURES_DIR)) {
        const fs::path fixture = entry.path();
        const std::string name = fixture.filename().string();
        // A fixture that only reruns another machine adds no figures; the
        // 100 MB one adds only its read cap.
        if (fs::exists(fixture / "machine") || name == "hostile-100mb" ||
            (!fs::exists(fixture / "start") && !fs::exists(fixture / "build.sh"))) {
            continue;
        }
        SCOPED_TRACE(name);
        FixtureTree tree;
        fs::path start = fixture / "start";
        fs::path end = fixture / "end";
        if (fs::exists(fixture / "build.sh")) {
            const std::string built = tree.root() + "/built";
            const std::string command = "bash '" + (fixture / "build.sh").string() + "' '" + built + "' >/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0);
            start = fs::path(built) / "start";
            end = fs::path(built) / "end";
        }
        const fs::path root = tree.root() + "/root";
        ASSERT_TRUE(set_kernel_root(root.c_str()));
        fs::copy(start, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        reset_run_state();
        captured_stdout([&] {
            set_cpu_count(configured_cpus(root / "sys/devices/system/cpu"));
            get_cpu_class();
            get_cpu_info(cpu_info_start);
            if (fs::exists(end)) {
                fs::copy(end, root,
                         fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                             fs::copy_options::copy_symlinks);
            }
            get_cpu_info(cpu_info_end);
            get_cpu_result(cpu_info_start.data(), cpu_info_end.data(), cpu_result_info.data());
            get_cpu_print_info(cpu_result_info.data(), cpu_result_print.data());
        });
        // The power figures under every table, the all-zero one included.
        for (const POWER_RATIO* table : {&powerRatioOther, chipTable[0].powerTable, chipTable[1].powerTable}) {
            powerRatio = table;
            EXPECT_EQ(report_text(), printf_report());
        }
        ++machines;
    }
    EXPECT_GE(machines, 20);
}

}  // namespace

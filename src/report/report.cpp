#include "report/report.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// The report is formatted into one static block and handed to the stream a
// block at a time: a report of 1024 CPUs holds some 20,000 figures, and a
// formatted-output call per figure would cost more than the snapshots' reads.
constexpr std::size_t blockCapacity = std::size_t{64} * 1024;
// Room kept free before each piece is added: the longest piece is one
// figure, and every literal of the report is far shorter.
constexpr std::size_t pieceRoom = 512;
static_assert(pieceRoom > fixed2Capacity);

std::array<char, blockCapacity> block{};

class REPORT_TEXT {
public:
    explicit REPORT_TEXT(std::FILE* out) : out_(out) {}
    REPORT_TEXT(const REPORT_TEXT&) = delete;
    REPORT_TEXT& operator=(const REPORT_TEXT&) = delete;
    ~REPORT_TEXT() { flush(); }

    void text(std::string_view literal) {
        make_room();
        std::memcpy(block.data() + used_, literal.data(), literal.size());
        used_ += literal.size();
    }

    // As "%d".
    void integer(int value) {
        make_room();
        used_ = end_of(std::to_chars(block.data() + used_, block.data() + block.size(), value).ptr);
    }

    void fixed2(double value) {
        make_room();
        used_ = end_of(format_fixed2(block.data() + used_, block.data() + block.size(), value));
    }

    // A table cell: "\t%0.2f%%".
    void cell(double value) {
        make_room();
        block[used_] = '\t';
        char* const end = format_fixed2(block.data() + used_ + 1, block.data() + block.size(), value);
        *end = '%';
        used_ = end_of(end + 1);
    }

    // A write error stays in the stream's error flag, where the caller's
    // final check of the stream finds it.
    void flush() {
        if (used_ > 0) {
            std::fwrite(block.data(), 1, used_, out_);
            used_ = 0;
        }
    }

private:
    void make_room() {
        if (block.size() - used_ < pieceRoom) {
            flush();
        }
    }

    std::size_t end_of(const char* end) const { return static_cast<std::size_t>(end - block.data()); }

    std::FILE* out_;
    std::size_t used_ = 0;
};

}  // namespace

char* format_fixed2(char* first, char* last, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto exponent = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int shift = exponent == 0 ? 1074 : 1075 - exponent;
    if (shift < 3) {
        // From 2^50 on, and for NaN and the infinities, the C library itself.
        // No report of a real machine holds such a figure, and its text, the
        // NaN's sign included ("-nan" on x86-64, "nan" on AArch64), is then
        // printf's by definition.
        const int length = std::snprintf(first, static_cast<std::size_t>(last - first), "%0.2f", value);
        return length > 0 && length < last - first ? first + length : first;
    }
    // printf rounds the exact binary value to hundredths, to nearest with
    // ties to even, and prints the sign of anything negative, even when it
    // rounds to zero ("-0.00"). Below 2^50 that rounding is done here in
    // integers: the double is m x 2^-s with m below 2^53 and s at least 3, so
    // m x 100 fits 64 bits, and its hundredths are (m x 100) / 2^s rounded by
    // the bits shifted out.
    const std::uint64_t scaled = mantissa * 100;
    std::uint64_t hundredths = 0;
    if (shift < 64) {
        hundredths = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (hundredths & 1) != 0)) {
            ++hundredths;
        }
    }
    // With shift 64 or more, scaled (below 2^60) is under half of 2^shift,
    // so the value rounds to 0.
    char* at = first;
    if ((bits >> 63) != 0) {
        *at++ = '-';
    }
    const auto cents = static_cast<unsigned>(hundredths % 100);
    if (hundredths < 10000) {
        // Below 100, as most percentages are: one or two integer digits.
        const auto units = static_cast<unsigned>(hundredths / 100);
        if (units >= 10) {
            *at++ = static_cast<char>('0' + units / 10);
        }
        *at++ = static_cast<char>('0' + units % 10);
    } else {
        at = std::to_chars(at, last, hundredths / 100).ptr;
    }
    at[0] = '.';
    at[1] = static_cast<char>('0' + cents / 10);
    at[2] = static_cast<char>('0' + cents % 10);
    return at + 3;
}

void result_printf(const CPU_INFO* cpuInfoResult, const RESULT_PRINTF* cpuPrint) {
    result_fprintf(stdout, cpuInfoResult, cpuPrint);
}

void result_fprintf(std::FILE* out, const CPU_INFO* cpuInfoResult, const RESULT_PRINTF* cpuPrint) {
    REPORT_TEXT report(out);
    double sumTotal = 0;
    double powerTotal = 0;
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int first = cpuClass[c];
        const int next = cpuClass[c + 1];
        const CPU_INFO& head = cpuInfoResult[first];
        const int steps = head.freqNum;

        report.text("\ncpuN    ");
        for (int m = 0; m < steps; ++m) {
            report.integer(head.freq[m]);
            report.text("\t");
        }
        report.text("online\tidle\n");

        double sum = 0;
        double power = 0;
        for (int k = first; k < next; ++k) {
            const RESULT_PRINTF& print = cpuPrint[k];
            report.text("cpu");
            report.integer(k);
            if (print.ifOnline == 0) {
                report.text("   unplugged\n");
                continue;
            }
            for (int m = 0; m < steps; ++m) {
                // Busy share at this step: residency share times busy share.
                report.cell(print.freqPercent[m] * print.onlinePercent / 100);
                // Both percentages carry a factor 100, hence the 10000.
                const double weight = print.onlinePercent * print.freqPercent[m];
                sum += (static_cast<double>(cpuInfoResult[k].freq[m]) * weight) / 10000;
                power += (weight * power_coefficient(*powerRatio, c, m)) / 10000;
            }
            report.cell(print.onlinePercent);
            report.cell(print.idlePercent);
            report.text("\n");
        }

        // The cluster's plain residency, as seen by its first CPU.
        report.text("Freq");
        for (int m = 0; m < steps; ++m) {
            report.cell(cpuPrint[first].freqPercent[m]);
        }
        report.text("\nsum:\t");
        report.fixed2(sum);
        report.text("kHZ\npower:\t");
        report.fixed2(power);
        report.text("\n\n");
        sumTotal += sum;
        powerTotal += power;
    }
    report.text("\nsum_total:\t");
    report.fixed2(sumTotal);
    report.text("KHZ\npower_total:\t");
    report.fixed2(powerTotal);
    report.text("\n\n");
}

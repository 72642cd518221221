#include "report/unpriced_steps.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/chip_table.h"
#include "report/report.h"

namespace {

// Room for the longest line: the words, a policy number and up to
// stepCapacity frequencies of at most 11 characters each, and the share.
constexpr std::size_t lineCapacity = 256 + stepCapacity * 12 + fixed2Capacity;
std::array<char, lineCapacity> line{};

class LINE {
public:
    void text(std::string_view literal) {
        std::memcpy(line.data() + used_, literal.data(), literal.size());
        used_ += literal.size();
    }
    void integer(long long value) {
        used_ = static_cast<std::size_t>(std::to_chars(line.data() + used_, line.data() + line.size(), value).ptr -
                                         line.data());
    }
    void fixed2(double value) {
        used_ = static_cast<std::size_t>(format_fixed2(line.data() + used_, line.data() + line.size(), value) -
                                         line.data());
    }
    void write(std::FILE* out) const { std::fwrite(line.data(), 1, used_, out); }

private:
    std::size_t used_ = 0;
};

// The chip row whose table is in force, or nullptr for any other table.
const CHIP_ROW* active_chip() {
    for (const CHIP_ROW& chip : chipTable) {
        if (chip.powerTable == powerRatio) {
            return &chip;
        }
    }
    return nullptr;
}

}  // namespace

int print_unpriced_steps(std::FILE* report, std::FILE* err, const CPU_INFO* cpuInfoResult,
                         const RESULT_PRINTF* cpuPrint) {
    const CHIP_ROW* const chip = active_chip();
    if (chip == nullptr) {
        return 0;
    }
    int lines = 0;
    int earlier = 0;
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int first = cpuClass[c];
        const int next = cpuClass[c + 1];
        const int steps = cpuInfoResult[first].freqNum;
        // The table's rows cover the first ratioRows clusters, each its
        // first steps[c] steps (chip_table.h); the rest read 0.
        const int priced = c < ratioRows ? chip->steps[static_cast<std::size_t>(c)] : 0;
        if (steps <= priced) {
            continue;
        }
        // The weights of the power figure (report.cpp), finite ones only.
        double unpriced = 0;
        double busy = 0;
        for (int k = first; k < next; ++k) {
            const RESULT_PRINTF& print = cpuPrint[k];
            if (print.ifOnline == 0) {
                continue;
            }
            for (int m = 0; m < steps; ++m) {
                const double weight = print.onlinePercent * print.freqPercent[m];
                if (!std::isfinite(weight)) {
                    continue;
                }
                busy += weight;
                if (m >= priced) {
                    unpriced += weight;
                }
            }
        }
        if (lines == 0) {
            std::fflush(report);
            earlier = errno;
        }
        const bool one = steps - priced == 1;
        LINE text;
        text.text("tolvarin: policy");
        text.integer(first);
        text.text(one ? ": step" : ": steps");
        for (int m = priced; m < steps; ++m) {
            text.text(" ");
            text.integer(cpuInfoResult[first].freq[m]);
        }
        text.text(one ? " kHz has no power coefficient; it holds " : " kHz have no power coefficient; they hold ");
        text.fixed2(busy > 0 ? unpriced * 100 / busy : 0.0);
        text.text("% of the cluster's busy time, priced as 0\n");
        text.write(err);
        ++lines;
    }
    if (lines > 0) {
        errno = earlier;
    }
    return lines;
}

#include "parsers/parsers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Step {
    std::int32_t freq;
    std::int64_t time;
};

struct TimeInStateCase {
    const char* name;
    std::string text;
    std::vector<Step> steps;
};

// Line i holds frequency 300000 + i x 1000 and time i, so every step is distinct and a lost or
// shifted one shows.
std::string many_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(300000 + i * 1000) + " " + std::to_string(i) + "\n";
    }
    return text;
}

class TimeInState : public testing::TestWithParam<TimeInStateCase> {};

TEST_P(TimeInState, ReadsStepsAsScanfWould) {
    const TimeInStateCase& c = GetParam();
    CPU_INFO record{};
    const int count = parse_time_in_state(c.text.data(), c.text.size(), record);
    // This has to stop the test on a mismatch, because the loop indexes c.steps up to count.
    ASSERT_EQ(count, static_cast<int>(c.steps.size()));
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(record.freq[k], c.steps[k].freq) << "step " << k;
        EXPECT_EQ(record.loading[k], c.steps[k].time) << "step " << k;
    }
}

constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();

// Steps are pairs of numbers, and the first pair that does not read ends the list, so good lines
// after it are ignored. In "300000x 5" the frequency reads but x is no time, which leaves no step.
// 4294967297 is 2^32 + 1, whose low 32 bits are 1. 99999999999999999999 first saturates to 2^63 -
// 1, whose low 32 bits are all ones, hence the frequency -1. The time 010 is 10 and not octal 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeInState,
    testing::Values(TimeInStateCase{"kernel_layout",
                                    "300000 0\n729600 1234\n1017600 98765\n",
                                    {{300000, 0}, {729600, 1234}, {1017600, 98765}}},
                    TimeInStateCase{"empty", "", {}},
                    TimeInStateCase{"no_final_line_end", "300000 5\n600000 7", {{300000, 5}, {600000, 7}}},
                    TimeInStateCase{"odd_white_space", "  300000\t5\r\n\n600000 7 \n", {{300000, 5}, {600000, 7}}},
                    // A step whose frequency reads but whose time does not, does not count.
                    TimeInStateCase{"frequency_without_time", "300000 5\n600000", {{300000, 5}}},
                    TimeInStateCase{"text_ends_the_list", "300000 5\nN/A\n600000 7\n", {{300000, 5}}},
                    TimeInStateCase{"text_in_place_of_time", "300000 5\n600000 x\n900000 7\n", {{300000, 5}}},
                    TimeInStateCase{"binary_junk", std::string("\x01\x02\xff 300000 5", 10), {}},
                    TimeInStateCase{"digits_then_text_split", "300000x 5", {}},
                    TimeInStateCase{"negative_and_signs", "-5 -10\n+7 +8\n", {{-5, -10}, {7, 8}}},
                    TimeInStateCase{"lone_sign", "300000 5\n- 7\n", {{300000, 5}}},
                    // Out of range: the 64-bit value saturates, and a frequency keeps the
                    // low 32 bits of its 64-bit conversion.
                    TimeInStateCase{"saturating",
                                    "4294967297 99999999999999999999\n99999999999999999999 -99999999999999999999\n",
                                    {{1, i64max}, {-1, i64min}}},
                    TimeInStateCase{"one_inside_each_end",
                                    "300000 9223372036854775806\n600000 -9223372036854775807\n",
                                    {{300000, i64max - 1}, {600000, i64min + 1}}},
                    TimeInStateCase{"leading_zeros_are_decimal", "0300000 010\n", {{300000, 10}}}),
    [](const testing::TestParamInfo<TimeInStateCase>& info) { return std::string(info.param.name); });

// Sixty lines are offered, more than a record can hold; the parser must stop at the capacity
// instead of writing past the arrays.
TEST(TimeInStateCap, StopsAtFiftySteps) {
    const std::string text = many_lines(60);
    CPU_INFO record{};
    ASSERT_EQ(parse_time_in_state(text.data(), text.size(), record), stepCapacity);
    EXPECT_EQ(record.freq[49], 349000);
    EXPECT_EQ(record.loading[49], 49);
}

// The parser only reads the number and does not judge it: 2 and -1 pass as they are. 4294967296 is
// 2^32, whose low 32 bits are 0, so it reads as 0.
TEST(Online, ReadsOneInteger) {
    const struct {
        std::string text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"1\n", true, 1}, {"0\n", true, 0}, {"2", true, 2},     {" -1\n", true, -1},
        {"", false, 0},   {"\n", false, 0}, {"on\n", false, 0}, {"4294967296\n", true, 0},
    };
    for (const auto& c : cases) {
        // 77 is no expected result, so a parser that reported success without storing a value
        // would be noticed.
        std::int32_t value = 77;
        EXPECT_EQ(parse_online(c.text.data(), c.text.size(), value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

// Scans every line of a /proc/stat text as the snapshot does: the totals,
// then the lines of the given online CPUs until one fails.
std::vector<PROC_STAT> scan_all(const std::string& text, std::vector<PROC_STAT> rows, const std::vector<int>& cpus) {
    // One cursor serves all calls, each scan starting where the last one stopped. rows needs one
    // entry more than cpus: row 0 takes the totals and row i the CPU at cpus[i - 1].
    TEXT_CURSOR cursor{text.data(), text.data() + text.size()};
    EXPECT_EQ(scan_stat_line(cursor, rows[0], statTotalsLine), STAT_LINE::read);
    for (std::size_t i = 1; i <= cpus.size(); ++i) {
        if (scan_stat_line(cursor, rows[i], cpus[i - 1]) == STAT_LINE::failed) {
            // Drops the failed row and those after it, so the size returned to the test tells how
            // many lines were read.
            rows.resize(i);
            break;
        }
    }
    return rows;
}

// The numbers of a line are all different, so a shifted column shows: idle is the fourth and
// guest_nice the tenth. The intr line is not reached, as only CPU 0 is asked for.
TEST(StatLine, ReadsTenColumns) {
    const std::string text =
        "cpu  10 20 30 40 50 60 70 80 90 100\n"
        "cpu0 1 2 3 4 5 6 7 8 9 10\n"
        "intr 12345 0 0 1\n";
    const auto rows = scan_all(text, std::vector<PROC_STAT>(2), {0});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[1].cpuName, "cpu0");
    EXPECT_EQ(rows[1].user, 1);
    EXPECT_EQ(rows[1].idle, 4);
    EXPECT_EQ(rows[1].guest_nice, 10);
    EXPECT_EQ(rows[0].guest_nice, 100);
}

// If a long name were cut short, its remaining digits would be read as the user counter and push
// each value one column on. The 11 and 20 at both ends of cpu100's row rule that out.
TEST(StatLine, NamesPastCpu99AreReadWhole) {
    const std::string text =
        "cpu  1 1 1 1 1 1 1 1 1 1\n"
        "cpu99 1 2 3 4 5 6 7 8 9 10\n"
        "cpu100 11 12 13 14 15 16 17 18 19 20\n"
        "cpu1023 21 22 23 24 25 26 27 28 29 30\n";
    const auto rows = scan_all(text, std::vector<PROC_STAT>(4), {99, 100, 1023});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].user, 11);
    EXPECT_EQ(rows[2].guest_nice, 20);
    EXPECT_STREQ(rows[3].cpuName, "cpu1023");
    EXPECT_EQ(rows[3].idle, 24);
}

TEST(StatLine, ShortLinesStayAlignedAndKeepUnreadCounters) {
    // A kernel without the steal and guest columns: each scan stops in front
    // of the next name, and the three counters keep what the row held.
    const std::string text =
        "cpu  1 2 3 4 5 6 7\n"
        "cpu0 10 20 30 40 50 60 70\n"
        "cpu1 11 21 31 41 51 61 71\n"
        "intr 5\n";
    std::vector<PROC_STAT> rows(3);
    // Nonzero marks make a counter that was left alone differ from one that was set to 0.
    rows[2].steal = 5;
    rows[2].guest = 6;
    rows[2].guest_nice = 7;
    rows = scan_all(text, rows, {0, 1});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].softirq, 70);
    EXPECT_STREQ(rows[2].cpuName, "cpu1");
    EXPECT_EQ(rows[2].idle, 41);
    EXPECT_EQ(rows[2].softirq, 71);
    EXPECT_EQ(rows[2].steal, 5);
    EXPECT_EQ(rows[2].guest_nice, 7);
}

// The scan has to move past 99 98 97 to the end of the line; otherwise the next call would meet a
// number where it expects the name cpu1.
TEST(StatLine, ColumnsPastTheTenthArePassedOver) {
    const std::string text =
        "cpu  1 2 3 4 5 6 7 8 9 10 11 12\n"
        "cpu0 1 2 3 4 5 6 7 8 9 10 99 98 97\n"
        "cpu1 11 12 13 14 15 16 17 18 19 20 21\n";
    const auto rows = scan_all(text, std::vector<PROC_STAT>(3), {0, 1});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_STREQ(rows[2].cpuName, "cpu1");
    EXPECT_EQ(rows[2].user, 11);
    EXPECT_EQ(rows[2].guest_nice, 20);
}

// The name must match the expected CPU exactly, in the form the kernel prints. A common beginning
// is not enough, so cpu10 fails for 1 and cpu1 fails for 10. 4294967299 is 2^32 + 3 and would pass
// for 3 if the number were cut to 32 bits. Once the name matches, the line counts as read however
// few counters follow.
TEST(StatLine, OnlyTheExpectedCpusLineCounts) {
    const struct {
        std::string next;
        int cpu;
        STAT_LINE result;
    } cases[] = {
        {"cpu7 1 2 3 4 5 6 7 8 9 10\n", 7, STAT_LINE::read},
        {"cpu3", 3, STAT_LINE::read},  // a name alone is a line read
        {"cpu1023 1\n", 1023, STAT_LINE::read},
        {"cpu0 1\n", 0, STAT_LINE::read},
        // A line of another CPU: the online files and /proc/stat disagree.
        {"cpu7 1 2 3 4 5 6 7 8 9 10\n", 6, STAT_LINE::failed},
        {"cpu6 1\n", 7, STAT_LINE::failed},
        {"cpu10 1\n", 1, STAT_LINE::failed},
        {"cpu1 1\n", 10, STAT_LINE::failed},
        {"cpu07 1\n", 7, STAT_LINE::failed},          // not as the kernel prints 7
        {"cpu4294967299 1\n", 3, STAT_LINE::failed},  // no wrap into 32 bits
        {"cpu99999999999999999999 1\n", 3, STAT_LINE::failed},
        {"cpu3x 1\n", 3, STAT_LINE::failed},
        {"cpu 1 2 3 4 5 6 7 8 9 10\n", 0, STAT_LINE::failed},
        {"intr 1 2 3\n", 0, STAT_LINE::failed},
        {"cpux 1 2 3\n", 0, STAT_LINE::failed},
        {"", 0, STAT_LINE::failed},
        {" \n\n", 0, STAT_LINE::failed},
    };
    for (const auto& c : cases) {
        TEXT_CURSOR cursor{c.next.data(), c.next.data() + c.next.size()};
        PROC_STAT row{};
        EXPECT_EQ(scan_stat_line(cursor, row, c.cpu), c.result) << '"' << c.next << "\" as cpu" << c.cpu;
    }
}

TEST(StatLine, NumbersAreAtMostTwentyCharacters) {
    // Twenty-one digits: the first twenty form one counter (saturated), the
    // last digit the next one.
    const std::string text = "cpu0 123456789012345678901 -5 3\n";
    TEXT_CURSOR cursor{text.data(), text.data() + text.size()};
    PROC_STAT row{};
    ASSERT_EQ(scan_stat_line(cursor, row, 0), STAT_LINE::read);
    // 12345678901234567890 is above 2^63 - 1 = 9223372036854775807, so user saturates. The
    // left-over digit 1 becomes nice and moves -5 and 3 one column further.
    EXPECT_EQ(row.user, i64max);
    EXPECT_EQ(row.nice, 1);
    EXPECT_EQ(row.system, -5);
    EXPECT_EQ(row.idle, 3);
}

// cpuidle and cpufreq counters and limits: "%llu\n" as the kernel writes
// them; a file without a number leaves the value alone.
TEST(SysfsCounter, ReadsOneNumberOrNothing) {
    struct CASE {
        std::string text;
        bool read;
        std::int64_t value;
    };
    const CASE cases[] = {
        {"123456789\n", true, 123456789},
        {"0\n", true, 0},
        {"  42", true, 42},                        // no line end, leading blanks
        {"18446744073709551615\n", true, i64max},  // u64 max saturates
        {"1766400 extra\n", true, 1766400},        // the first number only
        {"", false, -7},
        {"\n", false, -7},
        {"<unsupported>\n", false, -7},
    };
    for (const auto& c : cases) {
        // The rows that read nothing expect this same -7, so the value can be compared in each
        // case and a failed parse that still wrote something is caught.
        std::int64_t value = -7;
        EXPECT_EQ(parse_counter(c.text.data(), c.text.size(), value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

// Names go into fixed 16-byte fields and into tab-separated columns.
TEST(SysfsName, FirstLineCutAndMadePrintable) {
    struct CASE {
        std::string text;
        bool read;
        std::string name;
    };
    const CASE cases[] = {
        {"WFI\n", true, "WFI"},
        {"cluster-sleep-0\n", true, "cluster-sleep-0"},
        {"psci_idle", true, "psci_idle"},  // no line end
        {"schedutil\nsecond line\n", true, "schedutil"},
        {"a-name-longer-than-sixteen\n", true, "a-name-longer-t"},  // 15 bytes and the NUL
        {"two\twords here\n", true, "two?words?here"},
        {std::string("n\0\x7f\xff", 4), true, "n???"},
        {"\n", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        char name[16];  // the kernel keeps these names in 16 bytes with the NUL
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(parse_name(c.text.data(), c.text.size(), name, sizeof name), c.read) << '"' << c.text << '"';
        EXPECT_EQ(std::string(name), c.name) << '"' << c.text << '"';
    }
}

}  // namespace

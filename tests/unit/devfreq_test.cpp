// The devfreq section: trans_stat's text as the kernel prints it, the read
// of the class folder, and the section's lines worked by hand.
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "model/kernel_files.h"
#include "sections/devfreq/devfreq.h"
#include "sections/devfreq/trans_stat.h"

namespace {

struct Row {
    std::uint64_t hz;
    std::uint64_t time;
};

// A table in the kernel's own layout: the header, the frequencies "%10lu",
// the label, rows with '*' at the current frequency, "%10lu:", the
// transition counts "%10u" (here: one from each frequency to the next) and
// the time "%10llu", and the total.
std::string kernel_table(const std::vector<Row>& rows, int current, std::uint64_t total,
                         const char* label = "time(ms)") {
    std::string text = "     From  :   To\n           :";
    char cell[32];
    for (const Row& row : rows) {
        std::snprintf(cell, sizeof cell, "%10" PRIu64, row.hz);
        text += cell;
    }
    text += std::string("   ") + label + "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += static_cast<int>(i) == current ? "*" : " ";
        std::snprintf(cell, sizeof cell, "%10" PRIu64 ":", rows[i].hz);
        text += cell;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            std::snprintf(cell, sizeof cell, "%10u", j == (i + 1) % rows.size() ? 3u : 0u);
            text += cell;
        }
        std::snprintf(cell, sizeof cell, "%10" PRIu64 "\n", rows[i].time);
        text += cell;
    }
    std::snprintf(cell, sizeof cell, "Total transition : %" PRIu64 "\n", total);
    return text + cell;
}

const std::vector<Row> gpu = {{257000000, 41250}, {342000000, 8000}, {414000000, 1200},
                              {515000000, 900},   {596000000, 650},  {710000000, 300}};

struct ParseCase {
    const char* name;
    std::string text;
    TRANS_STAT stat;
    int freqNum;  // when a table
};

class TransStat : public testing::TestWithParam<ParseCase> {};

TEST_P(TransStat, ReadsTheKernelsLayout) {
    const ParseCase& c = GetParam();
    TRANS_TABLE table{};
    EXPECT_EQ(parse_trans_stat(c.text.data(), c.text.size(), table), c.stat);
    if (c.stat == TRANS_STAT::table) {
        EXPECT_EQ(table.freqNum, c.freqNum);
    }
}

std::string cut(const std::string& text, std::size_t keep) { return text.substr(0, keep); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const std::string gpuTable = kernel_table(gpu, 0, 58);

std::vector<Row> many(int count) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back({100000000u + 1000000u * static_cast<unsigned>(i), 10});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransStat,
    testing::Values(
        ParseCase{"gpu_six_steps", gpuTable, TRANS_STAT::table, 6},
        ParseCase{"no_current_frequency", kernel_table(gpu, -1, 58), TRANS_STAT::table, 6},
        // From 1 GHz a clock in Hz fills its ten columns and touches the
        // one before it; so does a time of ten digits (11.6 days in ms).
        ParseCase{"ddr_clocks_of_ten_digits",
                  kernel_table({{547000000, 10}, {1017000000, 20}, {1555000000, 30}, {2092000000, 40}}, 3, 9),
                  TRANS_STAT::table, 4},
        ParseCase{"times_of_ten_and_eleven_digits",
                  kernel_table({{200000000, 1234567890}, {300000000, 98765432101}}, 0, 4), TRANS_STAT::table, 2},
        ParseCase{"one_step", kernel_table({{19200000, 12}}, 0, 0), TRANS_STAT::table, 1},
        ParseCase{"jiffies_label", kernel_table(gpu, 2, 58, "time(jiffies)"), TRANS_STAT::table, 6},
        ParseCase{"sixty_four_steps", kernel_table(many(64), 3, 9), TRANS_STAT::table, 64},
        ParseCase{"sixty_five_steps", kernel_table(many(65), 3, 9), TRANS_STAT::tooMany, 0},
        ParseCase{"not_supported", "Not Supported.\n", TRANS_STAT::notSupported, 0},
        ParseCase{"empty", "", TRANS_STAT::empty, 0},
        // From 6.2 a header that does not fit the page is returned cut.
        ParseCase{"header_cut_in_the_frequencies", cut(gpuTable, 40), TRANS_STAT::truncated, 0},
        ParseCase{"header_cut_in_the_label", cut(gpuTable, gpuTable.find("time(") + 6), TRANS_STAT::truncated, 0},
        ParseCase{"header_cut_after_the_label", cut(gpuTable, gpuTable.find("time(ms)") + 8), TRANS_STAT::truncated, 0},
        // The newest kernels cut the table at the page and return it.
        ParseCase{"cut_in_a_row", cut(gpuTable, gpuTable.find("414000000:") + 20), TRANS_STAT::truncated, 0},
        ParseCase{"cut_before_the_total", cut(gpuTable, gpuTable.find("Total")), TRANS_STAT::truncated, 0},
        ParseCase{"cut_in_the_total", cut(gpuTable, gpuTable.size() - 2), TRANS_STAT::truncated, 0},
        ParseCase{"cut_before_the_totals_line_end", cut(gpuTable, gpuTable.size() - 1), TRANS_STAT::truncated, 0},
        ParseCase{"row_of_another_frequency", replaced(gpuTable, " 342000000:", " 342000001:"), TRANS_STAT::malformed,
                  0},
        ParseCase{"two_current_rows", replaced(gpuTable, " 342000000:", "*342000000:"), TRANS_STAT::malformed, 0},
        ParseCase{"row_short_of_a_count", replaced(gpuTable, "      8000\n", "\n"), TRANS_STAT::malformed, 0},
        ParseCase{"text_in_a_count", replaced(gpuTable, "         0      8000\n", "         x      8000\n"),
                  TRANS_STAT::malformed, 0},
        ParseCase{"text_in_a_row", replaced(gpuTable, "      8000\n", "      80x0\n"), TRANS_STAT::malformed, 0},
        ParseCase{"no_header", gpuTable.substr(gpuTable.find('\n') + 1), TRANS_STAT::malformed, 0},
        ParseCase{"no_frequencies", "     From  :   To\n           :   time(ms)\nTotal transition : 0\n",
                  TRANS_STAT::malformed, 0},
        ParseCase{"text_after_the_total", gpuTable + "junk\n", TRANS_STAT::malformed, 0},
        ParseCase{"binary_junk", std::string("\x01\xff\x00 From", 8), TRANS_STAT::malformed, 0}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(TransStat, KeepsFrequenciesTimesTheCurrentRowAndTheTotal) {
    TRANS_TABLE table{};
    const std::string text = kernel_table(gpu, 4, 58);
    ASSERT_EQ(parse_trans_stat(text.data(), text.size(), table), TRANS_STAT::table);
    ASSERT_EQ(table.freqNum, 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(table.freq[k], static_cast<std::int64_t>(gpu[k].hz));
        EXPECT_EQ(table.time[k], static_cast<std::int64_t>(gpu[k].time));
    }
    EXPECT_EQ(table.current, 4);
    EXPECT_EQ(table.totalTrans, 58);
    EXPECT_TRUE(table.milliseconds);
    EXPECT_STREQ(table.unit, "ms");

    const std::string jiffies = kernel_table(gpu, 4, 58, "time(jiffies)");
    ASSERT_EQ(parse_trans_stat(jiffies.data(), jiffies.size(), table), TRANS_STAT::table);
    EXPECT_FALSE(table.milliseconds);
    EXPECT_STREQ(table.unit, "jiffies");
}

TEST(TransStat, ColumnsThatTouch) {
    TRANS_TABLE table{};
    const std::string text = kernel_table({{1017000000, 1234567890}, {2092000000, 98765432101}, {3196000000, 7}}, 1, 4);
    ASSERT_NE(text.find(":10170000002092000000"), std::string::npos) << text;  // the kernel's own shape
    ASSERT_EQ(parse_trans_stat(text.data(), text.size(), table), TRANS_STAT::table);
    EXPECT_EQ(table.freq[0], 1017000000);
    EXPECT_EQ(table.freq[1], 2092000000);
    EXPECT_EQ(table.freq[2], 3196000000);
    EXPECT_EQ(table.time[0], 1234567890);
    EXPECT_EQ(table.time[1], 98765432101);
    EXPECT_EQ(table.time[2], 7);
}

TEST(TransStat, ReadFailures) {
    EXPECT_EQ(classify_trans_stat_read(true, EFBIG), TRANS_STAT::tooLarge);
    EXPECT_EQ(classify_trans_stat_read(true, EINVAL), TRANS_STAT::unreadable);
    EXPECT_EQ(classify_trans_stat_read(false, 0), TRANS_STAT::unreadable);
    EXPECT_EQ(classify_trans_stat_read(true, 0), TRANS_STAT::unread);
}

// ---- The read of the class folder -------------------------------------

class DevfreqTree : public testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        devfreq_reset();
        ASSERT_TRUE(set_kernel_root(tree.root().c_str()));
    }
    void TearDown() override {
        set_kernel_root("");
        devfreq_reset();
    }
    void device(const std::string& name, const std::string& transStat) const {
        const std::string dir = "sys/class/devfreq/" + name + "/";
        tree.write(dir + "governor", "simple_ondemand\n");
        tree.write(dir + "min_freq", "200000000\n");
        tree.write(dir + "max_freq", "800000000\n");
        tree.write(dir + "trans_stat", transStat);
    }
    FixtureTree tree;
    FileAccess files{tree,
                     {"sys/class/devfreq", "sys/class/devfreq/*/governor", "sys/class/devfreq/*/min_freq",
                      "sys/class/devfreq/*/max_freq", "sys/class/devfreq/*/trans_stat"}};
};

TEST_F(DevfreqTree, ReadsEveryDeviceSortedByName) {
    device("soc:qcom,gpubw", kernel_table(gpu, 1, 7));
    device("3d00000.gpu", "Not Supported.\n");
    device("1d84000.ufshc", kernel_table({{37500000, 5}, {300000000, 9}}, 0, 2));
    devfreq_read(cpu_info_end, 1);
    const DEVFREQ_SNAPSHOT& s = devfreqSlot[1];
    EXPECT_FALSE(devfreqSlot[0].read);  // the other slot is untouched
    EXPECT_TRUE(s.classPresent);
    ASSERT_EQ(s.deviceNum, 3);
    EXPECT_STREQ(s.device[0].name, "1d84000.ufshc");
    EXPECT_STREQ(s.device[1].name, "3d00000.gpu");
    EXPECT_STREQ(s.device[2].name, "soc:qcom,gpubw");
    EXPECT_EQ(s.device[1].stat, TRANS_STAT::notSupported);
    EXPECT_EQ(s.device[2].stat, TRANS_STAT::table);
    EXPECT_EQ(s.device[2].table.current, 1);
    EXPECT_STREQ(s.device[2].governor, "simple_ondemand");
    EXPECT_EQ(s.device[2].minFreq, 200000000);
    EXPECT_EQ(s.device[2].maxFreq, 800000000);
}

TEST_F(DevfreqTree, MissingFilesReadAsNotThere) {
    tree.make_dir("sys/class/devfreq/ddr");
    devfreq_read(cpu_info_start, 0);
    const DEVFREQ_DEVICE& ddr = devfreqSlot[0].device[0];
    EXPECT_STREQ(ddr.governor, "");
    EXPECT_EQ(ddr.minFreq, -1);
    EXPECT_EQ(ddr.maxFreq, -1);
    EXPECT_EQ(ddr.stat, TRANS_STAT::unreadable);
}

TEST_F(DevfreqTree, NoClassFolder) {
    devfreq_read(cpu_info_start, 0);
    EXPECT_TRUE(devfreqSlot[0].read);
    EXPECT_FALSE(devfreqSlot[0].classPresent);
    EXPECT_EQ(devfreqSlot[0].deviceNum, 0);
}

// Past the capacity the first names in byte order are kept, whatever order
// the folder lists them in; names that do not fit are counted apart.
TEST_F(DevfreqTree, KeepsTheFirstNamesAndCountsTheRest) {
    for (int k = devfreqDeviceCapacity + 2; k >= 0; --k) {
        char name[16];
        std::snprintf(name, sizeof name, "dev%02d", k);
        tree.make_dir(std::string("sys/class/devfreq/") + name);
    }
    tree.make_dir("sys/class/devfreq/" + std::string(devfreqNameCapacity, 'n'));
    devfreq_read(cpu_info_start, 0);
    const DEVFREQ_SNAPSHOT& s = devfreqSlot[0];
    ASSERT_EQ(s.deviceNum, devfreqDeviceCapacity);
    EXPECT_EQ(s.skipped, 3);
    EXPECT_EQ(s.longNames, 1);
    EXPECT_STREQ(s.device[0].name, "dev00");
    EXPECT_STREQ(s.device[devfreqDeviceCapacity - 1].name, "dev31");
}

// ---- The section's lines ------------------------------------------------

DEVFREQ_DEVICE table_device(const char* name, const std::vector<Row>& rows, std::uint64_t total,
                            const char* label = "time(ms)") {
    DEVFREQ_DEVICE device{};
    std::snprintf(device.name, sizeof device.name, "%s", name);
    std::snprintf(device.governor, sizeof device.governor, "%s", "msm-adreno-tz");
    device.minFreq = static_cast<std::int64_t>(rows.front().hz);
    device.maxFreq = static_cast<std::int64_t>(rows.back().hz);
    const std::string text = kernel_table(rows, 0, total, label);
    device.stat = parse_trans_stat(text.data(), text.size(), device.table);
    return device;
}

DEVFREQ_SNAPSHOT snapshot_of(const std::vector<DEVFREQ_DEVICE>& devices) {
    DEVFREQ_SNAPSHOT snapshot{};
    snapshot.read = true;
    snapshot.classPresent = true;
    for (const DEVFREQ_DEVICE& device : devices) {
        snapshot.device[snapshot.deviceNum++] = device;
    }
    return snapshot;
}

std::string section(const DEVFREQ_SNAPSHOT& a, const DEVFREQ_SNAPSHOT& b, std::int64_t window, int& warnings) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    warnings = print_devfreq_section(out, a, b, window);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

constexpr std::int64_t oneSecond = 1000000000;

// Over one second the GPU spent 500 ms at 257 MHz, 250 ms at 414 MHz and
// 250 ms at 800 MHz: 50%, 25% and 25%, and on average
// (257e6 * 500 + 414e6 * 250 + 800e6 * 250) / 1000 = 432000000 Hz; 12
// transitions are 12.00/s.
TEST(DevfreqSection, SharesOfTheWindowAndTheAverage) {
    reset_run_state();
    const DEVFREQ_DEVICE before =
        table_device("3d00000.gpu", {{257000000, 1000}, {414000000, 2000}, {800000000, 0}}, 30);
    const DEVFREQ_DEVICE after =
        table_device("3d00000.gpu", {{257000000, 1500}, {414000000, 2250}, {800000000, 250}}, 42);
    int warnings = -1;
    EXPECT_EQ(section(snapshot_of({before}), snapshot_of({after}), oneSecond, warnings),
              "devfreq devices: window 1.000s\n"
              "device\titem\tstart\tend\t(Hz)\n"
              "3d00000.gpu\tgovernor\tmsm-adreno-tz\tmsm-adreno-tz\n"
              "3d00000.gpu\tmin_freq\t257000000\t257000000\n"
              "3d00000.gpu\tmax_freq\t800000000\t800000000\n"
              "3d00000.gpu\tcap\tnone\n"
              "3d00000.gpu\taccounted\t100.00% of the window\n"
              "3d00000.gpu\t257000000 Hz\t50.00%\n"
              "3d00000.gpu\t414000000 Hz\t25.00%\n"
              "3d00000.gpu\t800000000 Hz\t25.00%\n"
              "3d00000.gpu\ttransitions\t12.00/s\n"
              "3d00000.gpu\taverage\t432000000 Hz\n"
              "\n");
    EXPECT_EQ(warnings, 0);
    EXPECT_FALSE(countersWarned);
}

// A table in jiffies is shared out against its own total: 30 + 10 ticks
// of 40 are 75% and 25%, whatever HZ is.
TEST(DevfreqSection, TimeInAnotherUnitIsSharedAgainstTheTablesTotal) {
    reset_run_state();
    const DEVFREQ_DEVICE before = table_device("ddr", {{200000000, 100}, {400000000, 100}}, 5, "time(jiffies)");
    const DEVFREQ_DEVICE after = table_device("ddr", {{200000000, 130}, {400000000, 110}}, 7, "time(jiffies)");
    int warnings = -1;
    const std::string text = section(snapshot_of({before}), snapshot_of({after}), 2 * oneSecond, warnings);
    EXPECT_NE(text.find("ddr\taccounted\ttime(jiffies), shares of the table's total\n"
                        "ddr\t200000000 Hz\t75.00%\n"
                        "ddr\t400000000 Hz\t25.00%\n"
                        "ddr\ttransitions\t1.00/s\n"
                        "ddr\taverage\t250000000 Hz\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(warnings, 0);
}

// Up to 5.4 the milliseconds are a 32-bit value: one that wrapped within
// the window is a change, not a reset.
TEST(DevfreqSection, ThirtyTwoBitMillisecondsThatWrapped) {
    reset_run_state();
    const DEVFREQ_DEVICE before = table_device("gpu", {{100000000, 4294967000u}, {200000000, 0}}, 5);
    const DEVFREQ_DEVICE after = table_device("gpu", {{100000000, 204}, {200000000, 500}}, 6);
    int warnings = -1;
    const std::string text = section(snapshot_of({before}), snapshot_of({after}), oneSecond, warnings);
    EXPECT_NE(text.find("gpu\t100000000 Hz\t50.00%\ngpu\t200000000 Hz\t50.00%\n"), std::string::npos) << text;
    EXPECT_EQ(warnings, 0);
}

TEST(DevfreqSection, CapsAsUnderLimits) {
    reset_run_state();
    DEVFREQ_DEVICE before = table_device("gpu", {{100000000, 0}, {200000000, 0}, {300000000, 0}}, 0);
    DEVFREQ_DEVICE after = before;
    after.maxFreq = 200000000;
    int warnings = -1;
    std::string text = section(snapshot_of({before}), snapshot_of({after}), oneSecond, warnings);
    EXPECT_NE(text.find("gpu\tcap\tmax_freq changed from 300000000 to 200000000 Hz\n"), std::string::npos) << text;
    before.maxFreq = 200000000;
    text = section(snapshot_of({before}), snapshot_of({after}), oneSecond, warnings);
    EXPECT_NE(text.find("gpu\tcap\tmax_freq 200000000 Hz below the table's highest 300000000 Hz\n"), std::string::npos)
        << text;
}

struct BadCase {
    const char* name;
    TRANS_STAT startStat;
    TRANS_STAT endStat;
    const char* line;
    int warnings;
};

class DevfreqBad : public testing::TestWithParam<BadCase> {};

TEST_P(DevfreqBad, GivesItsReasonOrWarning) {
    reset_run_state();
    const BadCase& c = GetParam();
    DEVFREQ_DEVICE before = table_device("gpu", gpu, 10);
    DEVFREQ_DEVICE after = before;
    before.stat = c.startStat;
    after.stat = c.endStat;
    int warnings = -1;
    const std::string text = section(snapshot_of({before}), snapshot_of({after}), oneSecond, warnings);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find(" Hz\t"), std::string::npos) << "no residency line: " << text;
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(countersWarned, c.warnings > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevfreqBad,
    testing::Values(BadCase{"not_supported", TRANS_STAT::notSupported, TRANS_STAT::notSupported,
                            "gpu\ttrans_stat\tnot supported, the driver gives no frequency table\n", 0},
                    BadCase{"too_large", TRANS_STAT::tooLarge, TRANS_STAT::tooLarge,
                            "gpu\ttrans_stat\tlarger than a page, the kernel refuses to show it\n", 0},
                    BadCase{"cut_at_the_end", TRANS_STAT::table, TRANS_STAT::truncated,
                            "gpu\ttrans_stat\tcut at the end of a page\n", 0},
                    BadCase{"empty_at_the_start", TRANS_STAT::empty, TRANS_STAT::table,
                            "gpu\ttrans_stat\tempty, the kernel could not update its statistics\n", 0},
                    BadCase{"unreadable", TRANS_STAT::unreadable, TRANS_STAT::unreadable,
                            "gpu\ttrans_stat\tunreadable\n", 0}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(DevfreqSection, WarningsForResetChangedVanishedAndNew) {
    reset_run_state();
    const DEVFREQ_DEVICE before = table_device("gpu", gpu, 10);
    DEVFREQ_DEVICE reset = before;
    reset.table.time[0] = 5;  // "echo 0 > trans_stat" during the window
    reset.table.totalTrans = 1;
    DEVFREQ_DEVICE changed = table_device("llcc", {{150000000, 1}, {300000000, 1}}, 1);
    const DEVFREQ_DEVICE llccBefore = table_device("llcc", {{150000000, 1}, {300000000, 1}, {466000000, 1}}, 1);
    const DEVFREQ_DEVICE gone = table_device("a-gone", gpu, 1);
    const DEVFREQ_DEVICE added = table_device("z-new", gpu, 1);
    int warnings = -1;
    const std::string text =
        section(snapshot_of({gone, before, llccBefore}), snapshot_of({before, changed, added}), oneSecond, warnings);
    (void)reset;
    EXPECT_NE(text.find("Warning: devfreq a-gone went away during the window\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Warning: devfreq llcc frequency table changed during the window\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Warning: devfreq z-new appeared during the window\n"), std::string::npos) << text;
    EXPECT_EQ(warnings, 3);
    EXPECT_TRUE(countersWarned);

    reset_run_state();
    const std::string resetText = section(snapshot_of({before}), snapshot_of({reset}), oneSecond, warnings);
    EXPECT_NE(resetText.find("Warning: devfreq gpu statistics went back during the window (reset)\n"),
              std::string::npos)
        << resetText;
    EXPECT_EQ(warnings, 1);
}

TEST(DevfreqSection, NoDevices) {
    reset_run_state();
    int warnings = -1;
    EXPECT_EQ(section(DEVFREQ_SNAPSHOT{}, DEVFREQ_SNAPSHOT{}, oneSecond, warnings), "devfreq devices: none\n\n");
    EXPECT_EQ(warnings, 0);
}

}  // namespace

namespace {

// A folder entry may hold tabs, spaces and line ends: the section writes
// them as '?', so a name never splits its columns or lines.
TEST(DevfreqSection, NamesNeverSplitTheColumns) {
    reset_run_state();
    const DEVFREQ_DEVICE odd = table_device("a b\tc\nd\x7f", gpu, 1);
    int warnings = -1;
    const std::string text = section(snapshot_of({odd}), snapshot_of({odd}), oneSecond, warnings);
    EXPECT_NE(text.find("a?b?c?d?\tgovernor\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("a b"), std::string::npos) << text;
    const std::string gone = section(snapshot_of({odd}), snapshot_of({}), oneSecond, warnings);
    EXPECT_NE(gone.find("Warning: devfreq a?b?c?d? went away during the window\n"), std::string::npos) << gone;
}

}  // namespace

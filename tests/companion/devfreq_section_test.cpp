// The --devfreq section after the report: read into the parsed form, given
// back byte for byte, its warnings counted as the tool's status 1 counts
// them, its lines refused where the tool cannot have printed them, and its
// figures in the JSON, the metrics, the CSV and --diff.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "companion/sections/devfreq/devfreq.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

using test_files::goodRun;  // one CPU, cpu0, 12 lines

constexpr std::size_t first = 13;  // the section's first line after goodRun

// Every form of line the section can hold: a measured device with a cap of
// each kind and a "-" value, a table in another unit, a window that was not
// positive, each reason, each warning, and the counts of devices not read.
const std::string devfreqSection =
    "devfreq devices: window 1.000s\n"
    "device\titem\tstart\tend\t(Hz)\n"
    "1100000.dmc\tgovernor\tsimple_ondemand\t-\n"
    "1100000.dmc\tmin_freq\t200000000\t-\n"
    "1100000.dmc\tmax_freq\t2092000000\t1555000000\n"
    "1100000.dmc\tcap\tmax_freq changed from 2092000000 to 1555000000 Hz\n"
    "1100000.dmc\tcap\tmax_freq 1555000000 Hz below the table's highest 2092000000 Hz\n"
    "1100000.dmc\taccounted\t100.00% of the window\n"
    "1100000.dmc\t200000000 Hz\t75.00%\n"
    "1100000.dmc\t2092000000 Hz\t25.00%\n"
    "1100000.dmc\ttransitions\t20.00/s\n"
    "1100000.dmc\taverage\t673000000 Hz\n"
    "2.ddr\tgovernor\tg\tg\n"
    "2.ddr\tmin_freq\t1\t1\n"
    "2.ddr\tmax_freq\t2\t2\n"
    "2.ddr\tcap\tnone\n"
    "2.ddr\taccounted\ttime(jiffies), shares of the table's total\n"
    "2.ddr\t1 Hz\t50.00%\n"
    "2.ddr\t2 Hz\t50.00%\n"
    "2.ddr\ttransitions\t-\n"
    "2.ddr\taverage\t2 Hz\n"
    "3.gpu\tgovernor\tg\tg\n"
    "3.gpu\tmin_freq\t1\t1\n"
    "3.gpu\tmax_freq\t2\t2\n"
    "3.gpu\tcap\tmin_freq changed from 1 to 2 Hz\n"
    "3.gpu\taccounted\t-\n"
    "3.gpu\t1 Hz\t-\n"
    "3.gpu\ttransitions\t-\n"
    "3.gpu\taverage\t-\n"
    "4.l3\tgovernor\tg\tg\n"
    "4.l3\tmin_freq\t-\t-\n"
    "4.l3\tmax_freq\t-\t-\n"
    "4.l3\tcap\tnone\n"
    "4.l3\ttrans_stat\tnot supported, the driver gives no frequency table\n"
    "5.gpu\tgovernor\tg\tg\n"
    "5.gpu\tmin_freq\t1\t1\n"
    "5.gpu\tmax_freq\t2\t2\n"
    "5.gpu\tcap\tnone\n"
    "Warning: devfreq 5.gpu statistics went back during the window (reset)\n"
    "6.bus\tgovernor\tg\tg\n"
    "6.bus\tmin_freq\t1\t1\n"
    "6.bus\tmax_freq\t2\t2\n"
    "6.bus\tcap\tnone\n"
    "Warning: devfreq 6.bus frequency table changed during the window\n"
    "Warning: devfreq 7.npu went away during the window\n"
    "Warning: devfreq 8.vpu appeared during the window\n"
    "devfreq: only the first 32 devices are read, 3 more are not\n"
    "devfreq: 1 devices with names of 96 bytes or more are not read\n"
    "\n";

TEST(DevfreqSection, RendersBackTheSameBytes) {
    for (const std::string& text : {
             goodRun + devfreqSection, goodRun + std::string("devfreq devices: none\n\n"),
             goodRun + devfreqSection + goodRun + devfreqSection,  // the blocks of a series
         }) {
        const PARSED parsed = parse_saved_output(text);
        ASSERT_FALSE(parsed.error) << "line " << parsed.error->line << ": " << parsed.error->message;
        EXPECT_EQ(render_text(parsed.runs), text);
    }
}

TEST(DevfreqSection, KeepsWhatEachLineMeans) {
    const PARSED parsed = parse_saved_output(goodRun + devfreqSection);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    const DEVFREQ_SECTION* section = devfreq_of(*parsed.runs.front().report);
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->devices.size(), 8U);
    const DEVFREQ_DEVICE_BLOCK& dmc = section->devices[0];
    EXPECT_EQ(dmc.state, DEVFREQ_STATE::measured);
    EXPECT_EQ(dmc.governorEnd, "-");
    EXPECT_FALSE(dmc.minEndHz);
    EXPECT_EQ(dmc.maxEndHz, 1555000000);
    ASSERT_EQ(dmc.caps.size(), 2U);
    EXPECT_TRUE(dmc.caps[0].changed);
    EXPECT_FALSE(dmc.caps[1].changed);
    EXPECT_EQ(dmc.caps[1].toHz, 2092000000);
    ASSERT_EQ(dmc.steps.size(), 2U);
    EXPECT_EQ(dmc.steps[1].hz, 2092000000);
    EXPECT_DOUBLE_EQ(dmc.steps[1].share->value, 25);
    EXPECT_DOUBLE_EQ(dmc.averageHz->value, 673000000);
    EXPECT_EQ(section->devices[1].timeUnit, "jiffies");
    EXPECT_FALSE(section->devices[1].accounted);
    EXPECT_EQ(section->devices[3].reason, "not supported, the driver gives no frequency table");
    EXPECT_EQ(section->devices[4].state, DEVFREQ_STATE::reset);
    EXPECT_EQ(section->devices[5].state, DEVFREQ_STATE::tableChanged);
    EXPECT_EQ(section->devices[6].state, DEVFREQ_STATE::wentAway);
    EXPECT_EQ(section->devices[6].name, "7.npu");
    EXPECT_EQ(section->devices[7].state, DEVFREQ_STATE::appeared);
    EXPECT_EQ(section->skipped, 3);
    EXPECT_EQ(section->longNames, 1);
    // Four warnings: the run is one the tool ended with status 1.
    EXPECT_FALSE(parsed.runs.front().trusted());
    // The residency a trace draws clock tracks from: the measured devices.
    const std::vector<DEVFREQ_RESIDENCY> tracks = devfreq_residency(*parsed.runs.front().report);
    ASSERT_EQ(tracks.size(), 3U);
    EXPECT_EQ(tracks[0].name, "1100000.dmc");
    ASSERT_EQ(tracks[0].hzAndRatio.size(), 2U);
    EXPECT_DOUBLE_EQ(tracks[0].hzAndRatio[0].second, 0.75);
    EXPECT_EQ(tracks[2].hzAndRatio.size(), 0U);  // its share was "-"
}

TEST(DevfreqSection, ABadLineIsNamed) {
    struct CASE {
        const char* name;
        std::string sections;
        std::size_t line;
        const char* says;
    };
    const std::string head = "devfreq devices: window 1.000s\ndevice\titem\tstart\tend\t(Hz)\n";
    const std::string limits = "d\tgovernor\tg\tg\nd\tmin_freq\t1\t1\nd\tmax_freq\t2\t2\n";
    for (const CASE& c : {
             CASE{"heading without window", "devfreq devices: 1.000s\n", first, "devfreq heading"},
             CASE{"no column line", "devfreq devices: window 1.000s\n\n", first + 1, "column line"},
             CASE{"none with more", "devfreq devices: none\nd\tcap\tnone\n", first + 1, "empty line"},
             CASE{"no cap line", head + limits + "d\ttrans_stat\tunreadable\n", first + 5, "a cap of d"},
             CASE{"a reason of no kernel", head + limits + "d\tcap\tnone\nd\ttrans_stat\tbroken\n", first + 6,
                  "one of the tool's reasons"},
             CASE{"a share not printed so", head + limits + "d\tcap\tnone\nd\taccounted\t-\nd\t1 Hz\t5%\n", first + 7,
                  "d\\tF Hz"},
             CASE{"no frequency", head + limits + "d\tcap\tnone\nd\taccounted\t-\nd\ttransitions\t-\n", first + 7,
                  "a frequency of the table"},
             CASE{"an average with decimals",
                  head + limits + "d\tcap\tnone\nd\taccounted\t-\nd\t1 Hz\t-\nd\ttransitions\t-\nd\taverage\t1.5 Hz\n",
                  first + 9, "average"},
             CASE{"a name with a space", head + "d e\tgovernor\tg\tg\n", first + 2, "a device's block"},
             CASE{"devices out of order",
                  head + "Warning: devfreq b went away during the window\n"
                         "Warning: devfreq a went away during the window\n\n",
                  first + 3, "byte order"},
             CASE{"a device after the counts",
                  head + "devfreq: only the first 32 devices are read, 1 more are not\n"
                         "Warning: devfreq a went away during the window\n",
                  first + 3, "empty line"},
             CASE{"no empty line at the end", head + "Warning: devfreq a went away during the window\n", first + 3,
                  "a device's block or the empty line"},
         }) {
        SCOPED_TRACE(c.name);
        const PARSED parsed = parse_saved_output(goodRun + c.sections);
        ASSERT_TRUE(parsed.error);
        EXPECT_EQ(parsed.error->line, c.line) << parsed.error->message;
        EXPECT_NE(parsed.error->message.find(c.says), std::string::npos) << parsed.error->message;
    }
}

// Frequencies in hertz under a device label, shares as exact ratios.
TEST(DevfreqSection, MetricsAndJsonInHertzAndRatios) {
    const PARSED parsed = parse_saved_output(goodRun + devfreqSection);
    ASSERT_FALSE(parsed.error);
    const std::string prom = render_prom(parsed.runs.front());
    for (const char* line : {
             "tolvarin_devfreq_residency_ratio{device=\"1100000.dmc\",hz=\"2092000000\"",
             "tolvarin_devfreq_average_hertz{device=\"1100000.dmc\"",
             "tolvarin_devfreq_state_info{device=\"7.npu\",state=\"went_away\"",
             "tolvarin_devfreq_max_hertz{device=\"1100000.dmc\"",
         }) {
        EXPECT_NE(prom.find(line), std::string::npos) << line;
    }
    EXPECT_NE(prom.find("hz=\"2092000000\"} 0.25\n"), std::string::npos) << prom;
    const std::string json = render_json(parsed.runs);
    EXPECT_NE(json.find(R"({"hz": 200000000, "ratio": 0.75})"), std::string::npos);
    EXPECT_NE(json.find(R"("time_unit": "jiffies", "accounted_ratio": null)"), std::string::npos);
    EXPECT_NE(json.find(R"("kind": "devfreq_device_went_away")"), std::string::npos);
}

// The CSV keeps its fixed columns and appends the section's only when a run
// has it.
TEST(DevfreqSection, CsvColumnsOnlyWhenARunHasTheSection) {
    const PARSED plain = parse_saved_output(goodRun);
    const PARSED with = parse_saved_output(goodRun + devfreqSection);
    ASSERT_FALSE(plain.error);
    ASSERT_FALSE(with.error);
    const std::string plainCsv = render_csv(plain.runs);
    const std::string withCsv = render_csv(with.runs);
    EXPECT_EQ(plainCsv.find("devfreq_window_s"), std::string::npos);
    const std::string header = withCsv.substr(0, withCsv.find('\n'));
    EXPECT_EQ(header.rfind(plainCsv.substr(0, plainCsv.find('\n')) + ",devfreq_window_s,device,", 0), 0U) << header;
    EXPECT_NE(withCsv.find(",devfreq_step,"), std::string::npos);
    EXPECT_NE(withCsv.find(",2092000000,0.25\n"), std::string::npos);
}

TEST(DevfreqSection, DiffNamesWhatChanged) {
    const std::string before =
        "devfreq devices: window 1.000s\ndevice\titem\tstart\tend\t(Hz)\n"
        "g\tgovernor\ta\ta\ng\tmin_freq\t1\t1\ng\tmax_freq\t4\t4\ng\tcap\tnone\n"
        "g\taccounted\t100.00% of the window\ng\t1 Hz\t50.00%\ng\t4 Hz\t50.00%\n"
        "g\ttransitions\t2.00/s\ng\taverage\t3 Hz\n"
        "Warning: devfreq old went away during the window\n\n";
    const std::string after =
        "devfreq devices: window 1.000s\ndevice\titem\tstart\tend\t(Hz)\n"
        "g\tgovernor\ta\tb\ng\tmin_freq\t1\t1\ng\tmax_freq\t4\t2\ng\tcap\tmax_freq changed from 4 to 2 Hz\n"
        "g\taccounted\t100.00% of the window\ng\t1 Hz\t80.00%\ng\t4 Hz\t20.00%\n"
        "g\ttransitions\t2.00/s\ng\taverage\t2 Hz\n\n";
    const PARSED a = parse_saved_output(goodRun + before);
    const PARSED b = parse_saved_output(goodRun + after);
    ASSERT_FALSE(a.error) << a.error->message;
    ASSERT_FALSE(b.error) << b.error->message;
    std::string body;
    devfreq_of(*a.runs.front().report)->diff(*devfreq_of(*b.runs.front().report), body);
    for (const char* line : {"g max_freq 4 -> 2 Hz\n", "g governor a -> b\n", "g 1 Hz 50.00% -> 80.00%",
                             "g average 3 Hz -> 2 Hz", "old only in OLD\n"}) {
        EXPECT_NE(body.find(line), std::string::npos) << line << "\n" << body;
    }
    EXPECT_EQ(body.find("transitions"), std::string::npos) << body;
}

}  // namespace
}  // namespace tolvarin_report

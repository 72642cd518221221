// The section of --delivered after the report: read into the parsed form,
// given back byte for byte, its warnings making the run untrusted, and
// carried into JSON, CSV, Prometheus and --diff.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/comparison/comparison.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "companion/sections/delivered/delivered.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

using test_files::goodRun;  // one CPU, cpu0, 12 lines

// Every line the section can hold.
const std::string section =
    "delivered frequency: window 1.000s\n"
    "cpu\tdelivered\tperf\timplied\tgap\tscale\t(CPPC feedback counters, kHz while busy)\n"
    "cpu0\t2560000\t900.00\t2600000\t-40000 (-1.54%)\tlinear\n"
    "cpu1\tunplugged\n"
    "cpu2\tno counters\n"
    "Warning: cpu3 went offline during the window, it has no delivered frequency\n"
    "Warning: cpu4 came online during the window, it has no delivered frequency\n"
    "Warning: cpu5 acpi_cppc/feedback_ctrs could not be read at the end of the window\n"
    "Warning: cpu6 CPPC feedback counters went back during the window\n"
    "Warning: cpu7 CPPC reference counter did not advance during the window\n"
    "Warning: cpu8 CPPC feedback counters may have wrapped: the window is not shorter than wraparound_time (1s)\n"
    "Warning: cpu9 acpi_cppc/reference_perf could not be read\n"
    "cpu10\t-\t950.00\t-\t-\tnone\n"
    "cpu11\t2520000\t900.00\t-\t-\tnominal\n"
    "policy0\taverage\t2560000\t900.00\t2600000\t-40000 (-1.54%)\t1 of 4 CPUs\n"
    "policy4\taverage\t-\t-\t-\t-\t0 of 8 CPUs\n"
    "policy\treading\tstart\tend\timplied\tgap\t(kHz at each end of the window)\n"
    "policy0\tcpuinfo_avg_freq\t812000\t795000\t910574\t-115574 (-12.69%)\trecent samples, not the window's\n"
    "policy0\tscaling_cur_freq\t729600\t-\t-\t-\tinstantaneous\n"
    "Warning: policy0 scaling_cur_freq could not be read at the end of the window\n"
    "policy4\tcpuinfo_avg_freq\tidle\tidle\t1063414\t-\trecent samples, not the window's\n"
    "policy4\tscaling_cur_freq\t1363200\t1363200\t-\t-\tinstantaneous\n"
    "\n";

const std::string none =
    "delivered frequency: none, the kernel shows no CPPC feedback counters and no cpufreq policy\n\n";

const std::string noCounters =
    "delivered frequency: window 2.000s\n"
    "cpu\tnone, the firmware describes no CPPC feedback counters\n"
    "policy\treading\tstart\tend\timplied\tgap\t(kHz at each end of the window)\n"
    "policy0\tscaling_cur_freq\t729600\t729600\t-\t-\tinstantaneous\n"
    "\n";

TEST(Delivered, RendersBackTheSameBytes) {
    for (const std::string& text :
         {goodRun + section, goodRun + none, goodRun + noCounters, goodRun + noCounters + goodRun + section}) {
        const PARSED parsed = parse_saved_output(text);
        ASSERT_FALSE(parsed.error) << text << "line " << parsed.error->line << ": " << parsed.error->message;
        EXPECT_EQ(render_text(parsed.runs), text);
    }
}

TEST(Delivered, KeepsWhatEachLineMeans) {
    const PARSED parsed = parse_saved_output(goodRun + section);
    ASSERT_FALSE(parsed.error);
    const DELIVERED_SECTION* d = delivered_of(*parsed.runs.at(0).report);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->window.text, "1.000");
    ASSERT_EQ(d->cpus.size(), 12U);
    EXPECT_EQ(d->cpus[0].khz, 2560000);
    EXPECT_EQ(d->cpus[0].impliedKhz, 2600000);
    ASSERT_TRUE(d->cpus[0].gap);
    EXPECT_DOUBLE_EQ(d->cpus[0].gap->khz.value, -40000);
    EXPECT_DOUBLE_EQ(d->cpus[0].gap->percent.value, -1.54);
    EXPECT_EQ(d->cpus[1].kind, DELIVERED_CPU_KIND::unplugged);
    EXPECT_EQ(d->cpus[2].kind, DELIVERED_CPU_KIND::noCounters);
    EXPECT_EQ(d->cpus[8].kind, DELIVERED_CPU_KIND::warned);
    EXPECT_EQ(d->cpus[8].cpu, 8);
    EXPECT_FALSE(d->cpus[10].khz);
    EXPECT_EQ(d->cpus[10].scale, "none");
    ASSERT_EQ(d->averages.size(), 2U);
    EXPECT_EQ(d->averages[1].figures, 0);
    EXPECT_EQ(d->averages[1].cpus, 8);
    ASSERT_EQ(d->readings.size(), 4U);
    EXPECT_TRUE(d->readings[2].start.idle);
    EXPECT_EQ(d->readings[1].warnings.size(), 1U);
    EXPECT_FALSE(parsed.runs.at(0).trusted());
}

TEST(Delivered, ABadLineIsNamed) {
    struct CASE {
        std::string text;
        std::size_t line;
    };
    const std::size_t first = 13;
    for (const CASE& c : {
             CASE{"delivered frequency: window 1.00s\n\n", first},
             CASE{"delivered frequency: window 1.000s\ncpu\tdelivered\n\n", first + 1},
             CASE{"delivered frequency: window 1.000s\n"
                  "cpu\tdelivered\tperf\timplied\tgap\tscale\t(CPPC feedback counters, kHz while busy)\n"
                  "cpu0\t2560000\t900.00\t2600000\t-40000 (-1.54)\tlinear\n\n",
                  first + 2},
             CASE{"delivered frequency: window 1.000s\n"
                  "cpu\tdelivered\tperf\timplied\tgap\tscale\t(CPPC feedback counters, kHz while busy)\n"
                  "cpu0\t2560000\t900.00\t2600000\t+0 (+0.00%)\tcubic\n\n",
                  first + 2},
             CASE{"delivered frequency: window 1.000s\n"
                  "cpu\tnone, the firmware describes no CPPC feedback counters\n"
                  "policy\treading\tstart\tend\timplied\tgap\t(kHz at each end of the window)\n"
                  "policy0\tscaling_cur_freq\tsoon\t-\t-\t-\tinstantaneous\n\n",
                  first + 3},
             CASE{"delivered frequency: window 1.000s\n"
                  "cpu\tnone, the firmware describes no CPPC feedback counters\n",
                  first + 2},
         }) {
        const PARSED parsed = parse_saved_output(goodRun + c.text);
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_EQ(parsed.error->line, c.line) << c.text << parsed.error->message;
    }
}

TEST(Delivered, JsonCarriesEveryFigure) {
    const PARSED parsed = parse_saved_output(goodRun + section);
    ASSERT_FALSE(parsed.error);
    const std::string json = render_json(parsed.runs);
    for (const char* found : {
             R"("delivered": {"sources": true, "window_seconds": 1.000, "counters": true, "cpus": [)",
             R"({"cpu": 0, "kind": "figure", "delivered_khz": 2560000, "perf": 900.00, "implied_khz": 2600000, )"
             R"("gap_khz": -40000, "gap_percent": -1.54, "scale": "linear", "warning": null})",
             R"({"cpu": 10, "kind": "figure", "delivered_khz": null, "perf": 950.00, "implied_khz": null, )",
             R"("kind": "delivered_counters_may_wrap", "cpu": 8, )",
             R"({"policy": 4, "delivered_khz": null, "perf": null, "implied_khz": null, "gap_khz": null, )"
             R"("gap_percent": null, "cpus_with_figure": 0, "cpus": 8})",
             R"({"policy": 4, "reading": "cpuinfo_avg_freq", "start": {"khz": null, "idle": true}, )",
             R"("kind": "delivered_reading_unreadable", "cpu": null, "policy": 0, )",
         }) {
        EXPECT_NE(json.find(found), std::string::npos) << found << "\n" << json;
    }
    const PARSED plain = parse_saved_output(goodRun);
    EXPECT_EQ(render_json(plain.runs).find("\"delivered\""), std::string::npos);
}

TEST(Delivered, PrometheusNamesBesideTheNodeExporters) {
    const PARSED parsed = parse_saved_output(goodRun + section);
    ASSERT_FALSE(parsed.error);
    const std::string prom = render_prom(parsed.runs.at(0));
    for (const char* found : {
             "tolvarin_cpu_delivered_frequency_hertz{cpu=\"0\"",
             "} 2560000000\n",
             "tolvarin_cpu_residency_frequency_hertz{cpu=\"0\"",
             "tolvarin_cpu_delivered_performance{cpu=\"10\"",
             "tolvarin_cpu_average_frequency_hertz{cpu=\"0\",end=\"end\"",
             "tolvarin_cpu_scaling_frequency_hertz{cpu=\"4\",end=\"start\"",
         }) {
        EXPECT_NE(prom.find(found), std::string::npos) << found << "\n" << prom;
    }
    EXPECT_EQ(prom.find("tolvarin_cpu_delivered_frequency_hertz{cpu=\"10\""), std::string::npos);
}

TEST(Delivered, CsvAppendsItsColumnsOnlyWhenARunHasIt) {
    const PARSED plain = parse_saved_output(goodRun);
    const PARSED with = parse_saved_output(goodRun + section);
    ASSERT_FALSE(with.error);
    const std::string a = render_csv(plain.runs);
    const std::string b = render_csv(with.runs);
    const std::string headerA = a.substr(0, a.find('\n'));
    const std::string headerB = b.substr(0, b.find('\n'));
    EXPECT_EQ(headerA.find("delivered_"), std::string::npos);
    EXPECT_EQ(headerB.substr(0, headerA.size()), headerA);
    EXPECT_NE(headerB.find(",delivered_window_s,delivered_row,delivered_cpu"), std::string::npos) << headerB;
    EXPECT_NE(b.find("delivered_cpu"), std::string::npos);
    EXPECT_NE(b.find(",2560000,900.00,2600000,-40000,-1.54,linear,"), std::string::npos) << b;
}

// The chart sets each CPU's delivered frequency against the residency's,
// the gap in its tooltip, and names the CPUs without a figure.
TEST(Delivered, ChartShowsTheGap) {
    const PARSED parsed = parse_saved_output(goodRun + section);
    ASSERT_FALSE(parsed.error);
    const std::string svg = render_svg(parsed.runs.at(0));
    for (const char* found : {
             "<g id=\"delivered\"",
             "<title>cpu0: 2.56 GHz, residency implies 2.60 GHz, gap -40000 kHz (-1.54%)</title>",
             "<title>cpu11: 2.52 GHz</title>",
             "No figure: cpu1 unplugged, cpu2 no counters, cpu3 warned",
             "implied by the cluster",
         }) {
        EXPECT_NE(svg.find(found), std::string::npos) << found;
    }
    const PARSED none = parse_saved_output(goodRun + noCounters);
    EXPECT_NE(render_svg(none.runs.at(0)).find("no CPU with a figure"), std::string::npos);
}

}  // namespace
}  // namespace tolvarin_report

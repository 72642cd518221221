// --prom: the Prometheus text exposition format. Every fixture's export is
// checked by promtool, the format's own checker, and by the rules it does
// not check (one HELP and TYPE per name before its samples, the samples of
// a name together, no series twice, no NaN); one export is compared line by
// line with its golden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "companion/outputs/outputs.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

using test_files::read_bytes;
using test_files::under_ci;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The rules of the format that promtool passes over; empty when all hold,
// else the first broken one.
std::string exposition_problem(const std::string& text) {
    if (!text.empty() && text.back() != '\n') {
        return "no line end at the end";
    }
    std::map<std::string, int> help;
    std::map<std::string, int> type;
    std::set<std::string> closed;  // names whose samples are behind us
    std::set<std::string> series;
    std::string current;
    const auto enter = [&](const std::string& name) {
        if (name != current) {
            if (!current.empty()) {
                closed.insert(current);
            }
            current = name;
        }
        return closed.count(name) == 0;
    };
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
            const std::string rest = line.substr(7);
            const std::string name = rest.substr(0, rest.find(' '));
            std::map<std::string, int>& seen = line[2] == 'H' ? help : type;
            if (++seen[name] != 1 || !enter(name)) {
                return "a second " + line.substr(2, 4) + " for " + name;
            }
            continue;
        }
        const std::size_t end = line.find_first_of("{ ");
        const std::string name = line.substr(0, end);
        if (name.rfind("tolvarin_", 0) != 0 ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos) {
            return "not a tolvarin metric name: " + line;
        }
        if (help.count(name) == 0 || type.count(name) == 0) {
            return "a sample before its HELP and TYPE: " + line;
        }
        if (!enter(name)) {
            return "the samples of " + name + " are not together";
        }
        const std::size_t space = line.rfind(' ');
        if (!series.insert(line.substr(0, space)).second) {
            return "a series twice: " + line;
        }
        const std::string value = line.substr(space + 1);
        char* stop = nullptr;
        const double number = std::strtod(value.c_str(), &stop);
        if (value.empty() || *stop != '\0' || !std::isfinite(number) ||
            value.find_first_not_of("-0123456789.") != std::string::npos) {
            return "not a finite decimal value: " + line;
        }
    }
    return {};
}

bool have_promtool() { return std::system("command -v promtool >/dev/null 2>&1") == 0; }

std::vector<SAVED_RUN> parse(const std::string& text) {
    PARSED parsed = parse_saved_output(text);
    EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    return std::move(parsed.runs);
}

class Prom : public test_files::TEMP_DIR {
protected:
    Prom() : TEMP_DIR("tolvarin-report-prom-") {}
};

// Each fixture's golden that the companion reads and whose last run holds a
// report: its export passes promtool check metrics and the rules above.
TEST_F(Prom, EveryFixtureExportPassesPromtool) {
    if (!have_promtool()) {
        const char* why = "promtool is not installed (apt-get install prometheus)";
        if (under_ci()) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }
    std::vector<fs::path> goldens;
    for (const fs::directory_entry& entry : fs::directory_iterator(TOLVARIN_FIXTURES_DIR)) {
        goldens.push_back(entry.path() / "expected" / "stdout");
    }
    std::sort(goldens.begin(), goldens.end());
    int checked = 0;
    for (const fs::path& golden : goldens) {
        if (!fs::is_regular_file(golden)) {
            continue;
        }
        // The goldens' placeholders of a measured window written back as a
        // length, as the tool prints it.
        const PARSED parsed = parse_saved_output(test_files::read_golden(golden));
        // What the companion cannot read is the round-trip test's to report.
        if (parsed.error || parsed.runs.empty() || !parsed.runs.back().report) {
            continue;
        }
        SCOPED_TRACE(golden.string());
        const std::string text = render_prom(parsed.runs.back());
        EXPECT_EQ(exposition_problem(text), "");
        const std::string path = file("export.prom", text);
        const std::string command = "promtool check metrics < '" + path + "' > '" + path + ".out' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_bytes(path + ".out");
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

// The export of a run with three warnings, line by line against its golden.
TEST(PromGolden, CoreControlExportLineByLine) {
    const std::vector<SAVED_RUN> runs =
        parse(read_bytes(fs::path(TOLVARIN_COMPANION_SAVED_DIR) / "core-control-4x4.txt"));
    ASSERT_EQ(runs.size(), 1U);
    const std::vector<std::string> got = lines_of(render_prom(runs.front()));
    const std::vector<std::string> want =
        lines_of(read_bytes(fs::path(TOLVARIN_COMPANION_EXPORTS_DIR) / "core-control-4x4.prom"));
    ASSERT_FALSE(want.empty());
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        ASSERT_EQ(i < got.size() ? got[i] : "(no line)", i < want.size() ? want[i] : "(no line)") << "line " << i + 1;
    }
}

// Whether `text` holds `line` as one whole line.
bool has_line(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One CPU, one step: shares become ratios, kHz hertz, by the printed digits.
TEST(PromFigures, PercentagesAndKilohertzScaledExactly) {
    const std::string run =
        "testing 7s\n\ncpuN    300000\t1766400\tonline\tidle\ncpu4\t5.00%\t-0.50%\t12.34%\t87.66%\n"
        "cpu5   unplugged\nFreq\t50.00%\t100.00%\nsum:\t1262903.39kHZ\npower:\t-3.00\n\n"
        "\nsum_total:\t0.01KHZ\npower_total:\t1234567.89\n\n";
    const std::string text = render_prom(parse(run).front());
    EXPECT_EQ(exposition_problem(text), "");
    for (const char* line : {
             "tolvarin_run_window_seconds 7",
             "tolvarin_run_trusted 1",
             "tolvarin_run_busy_time_measured 1",
             R"(tolvarin_cluster_residency_ratio{cluster="4",step_hertz="300000000"} 0.5)",
             R"(tolvarin_cluster_residency_ratio{cluster="4",step_hertz="1766400000"} 1)",
             R"(tolvarin_cluster_frequency_sum_hertz{cluster="4"} 1262903390)",
             R"(tolvarin_cpu_online{cluster="4",cpu="4"} 1)",
             R"(tolvarin_cpu_online{cluster="4",cpu="5"} 0)",
             R"(tolvarin_cpu_busy_ratio{cluster="4",cpu="4"} 0.1234)",
             R"(tolvarin_cpu_idle_ratio{cluster="4",cpu="4"} 0.8766)",
             R"(tolvarin_cpu_step_busy_ratio{cluster="4",cpu="4",step_hertz="300000000"} 0.05)",
             R"(tolvarin_cpu_step_busy_ratio{cluster="4",cpu="4",step_hertz="1766400000"} -0.005)",
             "tolvarin_frequency_sum_hertz 10",
             // No chip was recognised: the tool's power figures rest on nothing.
             "tolvarin_run_power_available 0",
         }) {
        EXPECT_TRUE(has_line(text, line)) << line << "\nin\n" << text;
    }
    for (const char* absent : {"tolvarin_cluster_power", "tolvarin_power ", "_joules"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
}

// Figures that are not finite are left out; a window without busy time
// says so, and the figures that were measured are still there.
TEST(PromFigures, NonFiniteLeftOutAndNoBusyTimeSaid) {
    const std::string idle = read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / "idle-window" / "expected" / "stdout");
    const std::string text = render_prom(parse(idle).front());
    EXPECT_EQ(exposition_problem(text), "");
    EXPECT_TRUE(has_line(text, R"(tolvarin_run_busy_time_measured{chip="vr5521"} 0)"));
    EXPECT_TRUE(
        has_line(text, R"(tolvarin_cluster_residency_ratio{cluster="0",step_hertz="300000000",chip="vr5521"} 0)"));
    EXPECT_TRUE(has_line(text, R"(tolvarin_cpu_online{cluster="4",cpu="6",chip="vr5521"} 0)"));
    for (const char* absent : {"nan", "NaN", "inf", "Inf", "tolvarin_cpu_busy_ratio", "tolvarin_cluster_power",
                               "tolvarin_frequency_sum_hertz"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
}

// A machine without cpufreq prints a report of no cluster: no busy time.
TEST(PromFigures, NoClusterNoBusyTime) {
    const std::string text =
        render_prom(parse(read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / "no-cpufreq" / "expected" / "stdout")).back());
    EXPECT_EQ(exposition_problem(text), "");
    const std::size_t at = text.find("\ntolvarin_run_busy_time_measured");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find(' ', at) + 1, 2), "0\n") << text;
    EXPECT_TRUE(has_line(text, R"(tolvarin_run_warning{kind="no_cpufreq_policy"} 1)") ||
                text.find("kind=\"no_cpufreq_policy\"") != std::string::npos)
        << text;
}

// The warnings by kind, each with what it names and how often it was printed.
TEST(PromFigures, WarningsByKindCounted) {
    const std::string run =
        "Error: There isn't deviceId.txt\nWarning: only the first 8 CPUs are measured\n"
        "Warning: Cannot get cpu's idletime information\ntesting 1s\n"
        "Warning: Cannot get cpu's idletime information\nWarning: cpu0 went offline during the window\n"
        "Warning: policy0 residency went back during the window\n" +
        test_files::goodRun.substr(std::string("testing 1s\n").size());
    const std::vector<SAVED_RUN> runs = parse(run);
    ASSERT_EQ(runs.size(), 1U);
    const std::string text = render_prom(runs.front());
    EXPECT_EQ(exposition_problem(text), "");
    for (const char* line : {
             "tolvarin_run_trusted 0",
             R"(tolvarin_run_warning{kind="no_device_id"} 1)",
             "tolvarin_run_power_available 0",
             R"(tolvarin_run_warning{kind="cpu_cap",cpus="8"} 1)",
             R"(tolvarin_run_warning{kind="no_idle_info"} 2)",
             R"(tolvarin_run_warning{kind="cpu_went_offline",cpu="0"} 1)",
             R"(tolvarin_run_warning{kind="policy_residency_went_back",cluster="0"} 1)",
         }) {
        EXPECT_TRUE(has_line(text, line)) << line << "\nin\n" << text;
    }
}

// A model's unit names and scales the power figures; energy is given for
// watts only. The model's path is a label value, escaped.
TEST(PromFigures, PowerByTheModelsUnit) {
    struct CASE {
        const char* unit;
        const char* cluster;  // the cluster's power sample
        const char* total;
        bool joules;
        const char* quantity;  // a unit of current makes the figures currents
    };
    const CASE cases[] = {
        {"mW", "tolvarin_cluster_power_watts", "tolvarin_power_watts", true, "power"},
        {"mA", "tolvarin_cluster_power_amperes", "tolvarin_power_amperes", false, "current"},
        {"abstract scale", "tolvarin_cluster_power", "tolvarin_power", false, "power"},
        {"coefficient", "tolvarin_cluster_power", "tolvarin_power", false, "power"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.unit);
        SAVED_RUN run = parse(
                            "testing 60s\n\ncpuN    300000\tonline\tidle\ncpu0\t5.00%\t10.00%\t90.00%\n"
                            "Freq\t50.00%\nsum:\t15000.00kHZ\npower:\t1234.56\n\n"
                            "\nsum_total:\t15000.00KHZ\npower_total:\t1234.56\n\n")
                            .front();
        run.report->powerEstimate = POWER_ESTIMATE{"models/a\"b\\c\nd", "csv table", c.unit, false, {{"cpu0", 0}}};
        const std::string text = render_prom(run);
        EXPECT_EQ(exposition_problem(text), "");
        const std::string model = R"(model="models/a\"b\\c\nd")";
        const bool scaled = std::string(c.cluster).find("_power_") != std::string::npos;
        const std::string value = scaled ? "1.23456" : "1234.56";
        EXPECT_TRUE(has_line(text, std::string(c.cluster) + "{cluster=\"0\"," + model + "} " + value)) << text;
        EXPECT_TRUE(has_line(text, std::string(c.total) + "{" + model + "} " + value)) << text;
        EXPECT_TRUE(has_line(text, "tolvarin_power_model_info{kind=\"csv table\",unit=\"" + std::string(c.unit) +
                                       "\",quantity=\"" + c.quantity + "\"," + model + "} 1"))
            << text;
        EXPECT_EQ(has_line(text, "tolvarin_cluster_energy_joules{cluster=\"0\"," + model + "} 74.0736"), c.joules);
        EXPECT_EQ(has_line(text, "tolvarin_energy_joules{" + model + "} 74.0736"), c.joules);
    }
}

// The window's length is what the report says it lasted: N of testing Ns,
// what -e measured, where a series' window was cut short. Energy uses it;
// the window's own lines are no warning, a cut-short window is one.
TEST(PromFigures, WindowLengthOfEveryKind) {
    struct CASE {
        const char* head;
        const char* seconds;
        const char* joules;   // 1234.56 mW = 1.23456 W times the window
        const char* warning;  // the only tolvarin_run_warning, or none
    };
    const CASE cases[] = {
        {"testing 60s\n", "60", "74.0736", nullptr},
        {"testing command: sh w.sh\nmeasured 2.503s\n", "2.503", "3.09010368", nullptr},
        {"testing 5s\ncut short after 1.250s\n", "1.25", "1.5432", R"(tolvarin_run_warning{kind="cut_short"} 1)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.head);
        const std::vector<SAVED_RUN> runs = parse(std::string(c.head) +
                                                  "\ncpuN    300000\tonline\tidle\ncpu0\t5.00%\t10.00%\t90.00%\n"
                                                  "Freq\t50.00%\nsum:\t15000.00kHZ\npower:\t1234.56\n\n"
                                                  "\nsum_total:\t15000.00KHZ\npower_total:\t1234.56\n\n");
        ASSERT_EQ(runs.size(), 1U);
        SAVED_RUN run = runs.front();
        run.report->powerEstimate = POWER_ESTIMATE{"m.csv", "csv table", "mW", false, {{"cpu0", 0}}};
        const std::string text = render_prom(run);
        EXPECT_EQ(exposition_problem(text), "");
        EXPECT_TRUE(has_line(text, std::string("tolvarin_run_window_seconds ") + c.seconds)) << text;
        EXPECT_TRUE(has_line(text, std::string("tolvarin_energy_joules{model=\"m.csv\"} ") + c.joules)) << text;
        EXPECT_TRUE(has_line(text, "tolvarin_run_trusted 1")) << text;
        std::size_t warnings = 0;
        for (const std::string& line : lines_of(text)) {
            warnings += line.rfind("tolvarin_run_warning{", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(warnings, c.warning != nullptr ? 1U : 0U) << text;
        if (c.warning != nullptr) {
            EXPECT_TRUE(has_line(text, c.warning)) << text;
        }
    }
}

// A log of several runs exports its last, with the log's power model; a
// picked run is exported instead.
TEST(PromLog, LastRunOrThePickedOne) {
    const std::string first = read_bytes(fs::path(TOLVARIN_COMPANION_SAVED_DIR) / "core-control-4x4.txt");
    const std::string last = read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / "phone-4x4" / "expected" / "stdout");
    LOG_FILE log;
    log.name = "series.txt";
    log.text = first + last;
    std::string out;
    std::string error;
    ASSERT_TRUE(prom_of_log(log, out, error)) << error;
    EXPECT_EQ(out, render_prom(parse(last).front()));
    log.run = 1;
    ASSERT_TRUE(prom_of_log(log, out, error)) << error;
    EXPECT_EQ(out, render_prom(parse(first).front()));
    log.run = 3;
    EXPECT_FALSE(prom_of_log(log, out, error));
    EXPECT_EQ(error, "series.txt: holds 2 runs; there is no run 3");

    std::string modelError;
    const std::optional<POWER_TABLE> table =
        load_power_model(std::string(TOLVARIN_MODELS_DIR) + "/phone-4x4/energy_model-units", modelError);
    ASSERT_TRUE(table) << modelError;
    const POWER power{&*table, false};
    log.run = 0;
    log.power = &power;
    ASSERT_TRUE(prom_of_log(log, out, error)) << error;
    EXPECT_NE(out.find("tolvarin_cluster_power_watts{cluster=\"4\",chip=\"vr5521\",model="), std::string::npos) << out;
    EXPECT_NE(out.find("tolvarin_energy_joules{chip=\"vr5521\",model="), std::string::npos) << out;
    EXPECT_EQ(exposition_problem(out), "");
}

// The modes on the command line: to standard output, or through -o whole
// into the file (the textfile collector must never read half an export).
TEST_F(Prom, ModesToStandardOutputOrAFile) {
    const std::string first = read_bytes(fs::path(TOLVARIN_COMPANION_SAVED_DIR) / "core-control-4x4.txt");
    const std::string last = read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / "phone-4x4" / "expected" / "stdout");
    const std::string log = file("series.txt", first + last);
    const std::vector<SAVED_RUN> runs = parse(first + last);

    const CLI_RESULT out = run_cli({"--prom", log});
    EXPECT_EQ(out.status, exitOk) << out.err;
    EXPECT_EQ(out.out, render_prom(runs.back()));
    const std::string target = (dir_ / "tolvarin.prom").string();
    file("tolvarin.prom", "old\n");
    const CLI_RESULT written = run_cli({log, "--prom", "-o", target});
    EXPECT_EQ(written.status, exitOk) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(read_bytes(target), render_prom(runs.back()));

    const CLI_RESULT trace = run_cli({"--trace", "--output=" + target, log});
    EXPECT_EQ(trace.status, exitOk) << trace.err;
    std::string traced;
    std::string traceError;
    ASSERT_TRUE(render_trace(runs, traced, traceError)) << traceError;
    EXPECT_EQ(read_bytes(target), traced);
    // Bad input leaves the last export as it was.
    const CLI_RESULT bad = run_cli({"--prom", "-o", target, file("bad.txt", "hello\n")});
    EXPECT_EQ(bad.status, exitError);
    EXPECT_EQ(read_bytes(target), traced);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3);  // no temporary file left
    const CLI_RESULT twoModes = run_cli({"--prom", "--trace", log});
    EXPECT_EQ(twoModes.status, exitError);
    EXPECT_EQ(twoModes.err.rfind("tolvarin-report: give one mode only, not --prom and --trace\n", 0), 0U)
        << twoModes.err;
}

}  // namespace
}  // namespace tolvarin_report

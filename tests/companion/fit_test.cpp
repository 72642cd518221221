// --fit on series generated from a known model: the coefficients come back
// within 5 % (the base term too) despite 0.5 % noise and the figures printed
// to two decimals and the mJ, the fitted model read back with
// --power-model prices the windows within 2 % of what was measured, and
// series that cannot determine the unknowns are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "companion/fit/fit.h"
#include "companion/power/power.h"
#include "companion/reading/reading.h"

namespace tolvarin_report {
namespace {

// A 2+2 machine: policy0 (cpu0, cpu1) with three steps, policy2 (cpu2,
// cpu3) with two. The model: mW of one busy CPU per step, and a base.
constexpr std::array<int, 3> littleKhz = {300000, 600000, 900000};
constexpr std::array<int, 2> bigKhz = {800000, 1600000};
constexpr std::array<double, 5> truePower = {20, 45, 90, 120, 300};  // little steps, then big
constexpr double trueBase = 200;

std::string percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", value);
    return text;
}

std::string fixed3(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

struct SERIES_SHAPE {
    int windows = 60;
    bool sameMixEveryWindow = false;  // every window busy in the same proportions
    bool neverTopStep = false;        // no window reaches the big cluster's top step
    double noise = 0.005;             // relative, uniform
};

// The log of a series: per window the report with each CPU's busy shares
// per step (percent of the window, as the tool prints them) and an energy
// section whose power monitor measured the model's energy plus noise.
std::string generated_series(const SERIES_SHAPE& shape) {
    std::mt19937 random(20270104);
    std::uniform_real_distribution<double> share(0, 30);
    std::uniform_real_distribution<double> noise(-shape.noise, shape.noise);
    std::string log;
    long long counter = 1000000;
    for (int w = 0; w < shape.windows; ++w) {
        std::string text = "testing 1s\n\n";
        double mw = trueBase;
        std::size_t k = 0;
        for (int cluster = 0; cluster < 2; ++cluster) {
            const std::size_t steps = cluster == 0 ? littleKhz.size() : bigKhz.size();
            text += "cpuN    ";
            for (std::size_t m = 0; m < steps; ++m) {
                text += std::to_string(cluster == 0 ? littleKhz[m] : bigKhz[m]) + "\t";
            }
            text += "online\tidle\n";
            for (int cpu = cluster * 2; cpu < cluster * 2 + 2; ++cpu) {
                text += "cpu" + std::to_string(cpu);
                double busy = 0;
                for (std::size_t m = 0; m < steps; ++m) {
                    double s = shape.sameMixEveryWindow ? 10.0 + 5.0 * static_cast<double>(m) : share(random);
                    if (shape.neverTopStep && cluster == 1 && m + 1 == steps) {
                        s = 0;
                    }
                    // As printed: two decimals, which the fit sees.
                    s = std::round(s * 100) / 100;
                    busy += s;
                    mw += s / 100 * truePower[k + m];
                    text += "\t" + percent(s);
                }
                text += "\t" + percent(busy) + "\t" + percent(100 - busy) + "\n";
            }
            text += "Freq";
            for (std::size_t m = 0; m < steps; ++m) {
                text += "\t" + percent(100.0 / static_cast<double>(steps));
            }
            text += "\nsum:\t0.00kHZ\npower:\t0.00\n\n\n";
            k += steps;
        }
        text.resize(text.size() - 1);  // the last cluster's second empty line is the report's own
        text += "\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n";
        const double joules = std::round(mw * (1 + noise(random)) + 0.0) / 1000;  // 1 s, to the mJ
        const long long start = counter;
        counter += static_cast<long long>(std::llround(joules * 1e6));
        text +=
            "energy: window 1.000s\nsource\tsensor\tunit\tstart\tend\twindow\n"
            "hwmon10 sq52206\tenergy1\tuJ\t" +
            std::to_string(start) + "\t" + std::to_string(counter) + "\t" + fixed3(joules) + " J\t" + fixed3(joules) +
            " W\n\n";
        log += text;
    }
    return log;
}

std::vector<SAVED_RUN> runs_of(const std::string& log) {
    const PARSED parsed = parse_saved_output(log);
    EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    return parsed.runs;
}

// The coefficients of a CSV table the fit wrote, in its row order.
std::vector<double> csv_values(const std::string& table) {
    std::vector<double> values;
    std::size_t at = table.find("\nunit,");
    at = table.find('\n', at + 1) + 1;
    while (at < table.size()) {
        const std::size_t end = table.find('\n', at);
        const std::string row = table.substr(at, end - at);
        values.push_back(std::stod(row.substr(row.rfind(',') + 1)));
        at = end + 1;
    }
    return values;
}

double base_of(const std::string& report) {
    const std::size_t at = report.find("fit: base ");
    return std::stod(report.substr(at + 10));
}

TEST(Fit, RecoversTheCoefficientsOfAGeneratedSeries) {
    const std::vector<SAVED_RUN> runs = runs_of(generated_series({}));
    ASSERT_EQ(runs.size(), 60u);
    FIT_OPTIONS options;
    options.csv = true;
    FIT_RESULT result;
    std::string error;
    ASSERT_TRUE(fit_power_model(runs, options, result, error)) << error;
    EXPECT_EQ(result.model.rfind("first_cpu,khz,power\nunit,mW\n0,300000,", 0), 0u) << result.model;
    const std::vector<double> fitted = csv_values(result.model);
    ASSERT_EQ(fitted.size(), truePower.size()) << result.model;
    for (std::size_t k = 0; k < truePower.size(); ++k) {
        EXPECT_NEAR(fitted[k], truePower[k], 0.05 * truePower[k]) << k << "\n" << result.report;
    }
    EXPECT_NEAR(base_of(result.report), trueBase, 0.05 * trueBase) << result.report;
    EXPECT_NE(result.report.find("fit: condition "), std::string::npos) << result.report;
    EXPECT_NE(result.report.find("fit: run 60 measured "), std::string::npos) << result.report;
    EXPECT_NE(result.report.find("sensor hwmon10 sq52206 energy1, unit mW"), std::string::npos) << result.report;
}

// The profile, read back as --power-model reads it, prices each window as
// measured less the base term, within 2 %.
TEST(Fit, TheProfileReadBackPricesTheSeries) {
    std::vector<SAVED_RUN> runs = runs_of(generated_series({}));
    FIT_OPTIONS options;
    options.voltage = "4";
    FIT_RESULT result;
    std::string error;
    ASSERT_TRUE(fit_power_model(runs, options, result, error)) << error;
    EXPECT_NE(result.model.find("<array name=\"cpu.scaling_step_power.policy0\">"), std::string::npos);
    EXPECT_NE(result.model.find("<array name=\"cpu.scaling_step_power.policy2\">"), std::string::npos);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tolvarin-fit-" + std::to_string(getpid()) + ".xml");
    std::ofstream(file) << result.model;
    const std::optional<POWER_TABLE> table = load_power_model(file.string(), error);
    std::filesystem::remove(file);
    ASSERT_TRUE(table) << error << "\n" << result.model;
    const double baseMa = base_of(result.report);
    PRICING pricing;
    pricing.voltage = "4";
    for (SAVED_RUN& run : runs) {
        // What the monitor measured, in mW over the 1 s window.
        const std::string text = render_text({run});
        const std::size_t at = text.rfind("\t", text.rfind(" J\t")) + 1;
        const double measuredMw = std::stod(text.substr(at)) * 1000;
        ASSERT_TRUE(apply_power_model(run, *table, pricing, "series", error)) << error;
        const double pricedMw = run.report->powerTotal.value;  // mA of the profile times 4 V
        EXPECT_NEAR(pricedMw + baseMa * 4, measuredMw, 0.02 * measuredMw);
    }
}

TEST(Fit, SeriesThatCannotDetermineTheModelAreRefused) {
    struct CASE {
        const char* what;
        SERIES_SHAPE shape;
        const char* says;
    };
    for (const CASE& c : {
             CASE{"fewer windows than unknowns",
                  {5, false, false, 0.005},
                  "the log has 5 informative windows for 6 unknowns (a base term and 5 visited steps)"},
             CASE{"every window in the same mix",
                  {60, true, false, 0.005},
                  "the windows do not tell the unknowns apart"},
         }) {
        FIT_OPTIONS options;
        options.csv = true;
        FIT_RESULT result;
        std::string error;
        EXPECT_FALSE(fit_power_model(runs_of(generated_series(c.shape)), options, result, error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Fit, AStepNoWindowVisitedStaysUnfitted) {
    FIT_OPTIONS options;
    options.csv = true;
    FIT_RESULT result;
    std::string error;
    SERIES_SHAPE shape;
    shape.neverTopStep = true;
    ASSERT_TRUE(fit_power_model(runs_of(generated_series(shape)), options, result, error)) << error;
    EXPECT_NE(result.report.find("fit: policy2 1600000 kHz unfitted: no window was busy at this step; written as 0"),
              std::string::npos)
        << result.report;
    EXPECT_NE(result.model.find("2,1600000,0.000\n"), std::string::npos) << result.model;
}

TEST(Fit, AnEnergySensorNeedsAVoltageForAProfile) {
    FIT_RESULT result;
    std::string error;
    EXPECT_FALSE(fit_power_model(runs_of(generated_series({})), FIT_OPTIONS{}, result, error));
    EXPECT_NE(error.find("give --voltage V"), std::string::npos) << error;
    FIT_OPTIONS other;
    other.sensor = "battery Battery charge_counter";
    EXPECT_FALSE(fit_power_model(runs_of(generated_series({})), other, result, error));
    EXPECT_NE(error.find("no window has the sensor \"battery Battery charge_counter\""), std::string::npos) << error;
}

}  // namespace
}  // namespace tolvarin_report

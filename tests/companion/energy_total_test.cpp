// --prom --energy-total STATE: the energy counters that only grow, run after
// run, kept in a state file; a new boot or a changed model starts a new
// series; a report is added once, an untrusted window not at all; the sums
// are exact to the printed digits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;
using test_files::read_bytes;

class EnergyTotal : public test_files::TEMP_DIR {
public:
    EnergyTotal() : TEMP_DIR("tolvarin-energy-total-") {}

protected:
    // The 4+4 phone's report with a window of `seconds`, and a warning when
    // `untrusted`.
    std::string report(const std::string& name, const std::string& seconds, bool untrusted = false) {
        std::string text =
            test_files::read_golden(fs::path(TOLVARIN_FIXTURES_DIR) / "phone-4x4" / "expected" / "stdout");
        const std::size_t at = text.find("testing 1s\n");
        EXPECT_NE(at, std::string::npos);
        text.replace(
            at, 11,
            "testing " + seconds + "s\n" + (untrusted ? "Warning: cpu5 ticks went back during the window\n" : ""));
        return file(name, text);
    }
    std::string profile() const { return (fs::path(TOLVARIN_MODELS_DIR) / "phone-4x4" / "power_profile.xml").string(); }
    std::string state() const { return (dir_ / "energy-total").string(); }

    // The export's samples of the counters, by "name{labels}".
    std::map<std::string, std::string> counters(const std::vector<std::string>& args, std::string* err = nullptr) {
        std::vector<std::string> line = {"--prom", "--power-model", profile(), "--energy-total", state()};
        line.insert(line.end(), args.begin(), args.end());
        const CLI_RESULT result = run_cli(line);
        EXPECT_EQ(result.status, exitOk) << result.err;
        if (err != nullptr) {
            *err = result.err;
        }
        std::map<std::string, std::string> out;
        std::size_t at = 0;
        bool counter = false;
        while (at < result.out.size()) {
            const std::size_t end = result.out.find('\n', at);
            const std::string l = result.out.substr(at, end - at);
            at = end + 1;
            if (l.rfind("# TYPE ", 0) == 0) {
                counter = l.size() > 8 && l.substr(l.size() - 8) == " counter";
            } else if (counter && l[0] != '#') {
                out[l.substr(0, l.rfind(' '))] = l.substr(l.rfind(' ') + 1);
            }
        }
        return out;
    }
};

// The series label of the counters.
std::string series_of(const std::map<std::string, std::string>& samples) {
    for (const auto& [key, value] : samples) {
        const std::size_t at = key.find("series=\"");
        if (at != std::string::npos) {
            return key.substr(at + 8, key.find('"', at + 8) - at - 8);
        }
    }
    return "";
}

std::string total(const std::map<std::string, std::string>& samples, const std::string& name) {
    for (const auto& [key, value] : samples) {
        if (key.rfind(name + "{", 0) == 0) {
            return value;
        }
    }
    return "";
}

TEST_F(EnergyTotal, GrowsRunByRunOnceEachAndExactly) {
    // The report's power_total at 3.8 V, 140.70 mW, over 60 s, then over
    // 61 s; per cluster its own figure.
    const std::string first = report("first.txt", "60");
    const std::string second = report("second.txt", "61");
    const auto one = counters({"--voltage", "3.8", first});
    const std::string series = series_of(one);
    ASSERT_EQ(series.size(), 17U) << series;
    EXPECT_EQ(total(one, "tolvarin_energy_joules_total"), "8.442");  // 0.1407 W x 60 s
    EXPECT_EQ(total(one, "tolvarin_energy_windows_total"), "1");
    EXPECT_EQ(total(one, "tolvarin_energy_seconds_total"), "60");
    EXPECT_EQ(
        one.count("tolvarin_cluster_energy_joules_total{cluster=\"0\",chip=\"vr5521\",model=\"power_profile.xml\","
                  "series=\"" +
                  series + "\"}"),
        1U);
    EXPECT_EQ(one.at("tolvarin_cluster_energy_joules_total{cluster=\"4\",chip=\"vr5521\",model=\"power_profile.xml\","
                     "series=\"" +
                     series + "\"}"),
              "5.271");  // 87.85 mW x 60 s
    const auto two = counters({"--voltage", "3.8", second});
    EXPECT_EQ(series_of(two), series);
    EXPECT_EQ(total(two, "tolvarin_energy_joules_total"), "17.0247");  // + 0.1407 W x 61 s
    EXPECT_EQ(total(two, "tolvarin_energy_seconds_total"), "121");
    // The same report again adds nothing; an untrusted window neither.
    std::string err;
    const auto again = counters({"--voltage", "3.8", second}, &err);
    EXPECT_EQ(total(again, "tolvarin_energy_joules_total"), "17.0247");
    EXPECT_NE(err.find("added before"), std::string::npos) << err;
    const auto doubtful = counters({"--voltage", "3.8", report("bad.txt", "62", true)}, &err);
    EXPECT_EQ(total(doubtful, "tolvarin_energy_joules_total"), "17.0247");
    EXPECT_EQ(total(doubtful, "tolvarin_energy_windows_total"), "2");
    EXPECT_NE(err.find("not trusted"), std::string::npos) << err;
}

// What starts a new series: another boot, another model (here the same
// profile at another voltage, so other prices), a state that is not one.
TEST_F(EnergyTotal, ANewBootOrModelStartsANewSeries) {
    const std::string first = report("first.txt", "60");
    const std::string second = report("second.txt", "61");
    const auto one = counters({"--voltage", "3.8", first});
    const std::string series = series_of(one);

    // The state of another boot: its boot id and series differ.
    std::string kept = read_bytes(state());
    const std::size_t boot = kept.find("\nboot ");
    ASSERT_NE(boot, std::string::npos) << kept;
    kept.replace(boot + 6, series.find('-'), "00000000");
    std::string other = kept;
    const std::size_t line = other.find("\nseries ");
    other.replace(line + 8, 8, "00000000");
    file("energy-total", other);
    const auto rebooted = counters({"--voltage", "3.8", second});
    EXPECT_EQ(series_of(rebooted), series) << "this boot's series, from 0";
    EXPECT_EQ(total(rebooted, "tolvarin_energy_joules_total"), "8.5827");  // 0.1407 W x 61 s only
    EXPECT_EQ(total(rebooted, "tolvarin_energy_windows_total"), "1");

    const auto otherVolts = counters({"--voltage", "4", first});
    EXPECT_NE(series_of(otherVolts), series);
    EXPECT_EQ(series_of(otherVolts).substr(0, 8), series.substr(0, 8)) << "the same boot";
    EXPECT_EQ(total(otherVolts, "tolvarin_energy_windows_total"), "1");

    file("energy-total", "not a state\n");
    std::string err;
    const auto fresh = counters({"--voltage", "4", second}, &err);
    EXPECT_EQ(total(fresh, "tolvarin_energy_windows_total"), "1");
    EXPECT_NE(err.find("not an energy total"), std::string::npos) << err;
}

// A profile's currents without a voltage give charge in coulombs; the
// option needs a model; without it --prom's bytes are what they were.
TEST_F(EnergyTotal, CurrentsGiveChargeAndTheOptionChangesNothingElse) {
    const std::string first = report("first.txt", "60");
    const auto charge = counters({first});
    EXPECT_EQ(total(charge, "tolvarin_charge_coulombs_total"), "2.2218");  // 37.03 mA x 60 s
    EXPECT_EQ(total(charge, "tolvarin_energy_joules_total"), "");

    const CLI_RESULT plain = run_cli({"--prom", "--power-model", profile(), first});
    fs::remove(state());
    const CLI_RESULT counted = run_cli({"--prom", "--power-model", profile(), "--energy-total", state(), first});
    ASSERT_EQ(counted.status, exitOk) << counted.err;
    EXPECT_EQ(counted.out.substr(0, plain.out.size()), plain.out);
    EXPECT_EQ(counted.out.compare(plain.out.size(), 7, "# HELP "), 0) << counted.out.substr(plain.out.size());

    const CLI_RESULT alone = run_cli({"--prom", "--energy-total", state(), first});
    EXPECT_EQ(alone.status, exitError);
    EXPECT_NE(alone.err.find("--energy-total needs --power-model"), std::string::npos) << alone.err;
    // The state is neither an input nor the output.
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"--prom", "--power-model", profile(), "--energy-total", first, first},
          std::vector<std::string>{"--prom", "--power-model", profile(), "--energy-total", state(), "-o", state(),
                                   first}}) {
        const CLI_RESULT refused = run_cli(line);
        EXPECT_EQ(refused.status, exitError);
        EXPECT_NE(refused.err.find("nothing is written"), std::string::npos) << refused.err;
    }
    const CLI_RESULT json = run_cli({"--json", "--power-model", profile(), "--energy-total", state(), first});
    EXPECT_EQ(json.status, exitError);
    EXPECT_NE(json.err.find("--energy-total goes with --prom"), std::string::npos) << json.err;
}

}  // namespace
}  // namespace tolvarin_report

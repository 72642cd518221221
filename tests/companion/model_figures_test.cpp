// Power models against the report they price, through the command line: a
// per-policy profile must give exactly one value per step of the policy,
// and --voltage turns a profile's currents into power by multiplying the
// whole of each figure, the policy's or cluster's own current included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

const fs::path models = TOLVARIN_MODELS_DIR;
const fs::path board = models / "board-2x2";

class ModelFigures : public test_files::TEMP_DIR {
public:
    ModelFigures() : TEMP_DIR("tolvarin-model-figures-") {}
};

// The figures after each "power:" and "power_total:" of a --text output
// ("current:" and "current_total:" for a model's currents).
std::vector<double> power_figures(const std::string& text) {
    std::vector<double> figures;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (const std::string head : {"power:\t", "power_total:\t", "current:\t", "current_total:\t"}) {
            if (line.rfind(head, 0) == 0) {
                figures.push_back(std::strtod(line.c_str() + head.size(), nullptr));
            }
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return figures;
}

// board-2x2's policy0 has three steps: its array of values must hold three,
// neither fewer nor more (a longer one is not a profile of this policy, and
// taking its first values would price the steps by a guess).
TEST_F(ModelFigures, APerPolicyArrayHoldsOneValuePerStep) {
    const std::string profile = test_files::read_bytes(board / "power_profile-policy.xml");
    const std::string three =
        "        <value>10</value> <!-- 500 MHz -->\n"
        "        <value>25</value> <!-- 1000 MHz -->\n"
        "        <value>50</value> <!-- 1500 MHz -->\n";
    const std::size_t at = profile.find(three);
    ASSERT_NE(at, std::string::npos);
    struct CASE {
        const char* values;
        const char* count;
    };
    for (const CASE& c : {CASE{"<value>10</value><value>25</value><value>50</value><value>80</value>\n", "4 values"},
                          CASE{"<value>10</value><value>25</value><value>50</value><value>80</value>"
                               "<value>99</value><value>120</value>\n",
                               "6 values"},
                          CASE{"<value>10</value><value>25</value>\n", "2 values"}}) {
        SCOPED_TRACE(c.count);
        std::string changed = profile;
        changed.replace(at, three.size(), c.values);
        const std::string model = file("profile.xml", changed);
        for (const char* mode : {"--text", "--json", "--prom"}) {
            const CLI_RESULT result = run_cli({mode, "--power-model", model, (board / "report.txt").string()});
            EXPECT_EQ(result.status, exitError) << mode << "\n" << result.out;
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("cpu.scaling_step_power.policy0 of the power profile " + model + " holds " +
                                      c.count + ", but the cluster has 3 steps"),
                      std::string::npos)
                << result.err;
        }
    }
}

// Power at --voltage V is V times the current, figure by figure: the
// steps' currents and the policy's or cluster's own current alike (mA
// times V is mW). Printed with two decimals, V times a printed current may
// differ from the printed power by rounding only.
TEST_F(ModelFigures, VoltageMultipliesTheWholeCurrent) {
    struct CASE {
        fs::path model;
        fs::path report;
    };
    const fs::path phone341 = models / "phone-3x4x1";
    for (const CASE& c : {CASE{board / "power_profile-policy.xml", board / "report.txt"},
                          CASE{board / "power_profile-cluster.xml", board / "report.txt"},
                          CASE{phone341 / "power_profile.xml", phone341 / "report.txt"}}) {
        SCOPED_TRACE(c.model.string());
        const CLI_RESULT current = run_cli({"--text", "--power-model", c.model.string(), c.report.string()});
        ASSERT_EQ(current.status, exitOk) << current.err;
        ASSERT_NE(current.out.find("policy or cluster power added per cluster: yes"), std::string::npos)
            << "a model with its own power per policy or cluster: " << current.out.substr(0, 300);
        const std::vector<double> milliamperes = power_figures(current.out);
        ASSERT_GE(milliamperes.size(), 3U);
        for (const double volts : {2.0, 3.8}) {
            char text[16];
            std::snprintf(text, sizeof text, "%g", volts);
            SCOPED_TRACE(text);
            const CLI_RESULT power =
                run_cli({"--text", "--power-model", c.model.string(), "--voltage", text, c.report.string()});
            ASSERT_EQ(power.status, exitOk) << power.err;
            const std::vector<double> milliwatts = power_figures(power.out);
            ASSERT_EQ(milliwatts.size(), milliamperes.size());
            for (std::size_t k = 0; k < milliwatts.size(); ++k) {
                EXPECT_NEAR(milliwatts[k], volts * milliamperes[k], volts * 0.005 + 0.005)
                    << "figure " << k << ": " << milliamperes[k] << " mA at " << text << " V";
            }
        }
    }
}

}  // namespace
}  // namespace tolvarin_report

// Figures that are not numbers in the outputs that need numbers: a chart of
// runs that measured no busy time at all still has finite coordinates, and
// an export of a hand-edited report, every figure of it "nan" or "inf",
// leaves those figures out instead of writing a sample that is no number.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

std::string golden(const std::string& fixture) {
    return test_files::read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / "stdout");
}

// Every figure the tool prints with two decimals ("12.34", "-0.50"), but
// not the window's "1.000", in place of `value`.
std::string every_figure_as(const std::string& text, const std::string& value) {
    std::string out;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i + (text[i] == '-' ? 1 : 0);
        const bool starts = i == 0 || (!digit(text[i - 1]) && text[i - 1] != '.');
        std::size_t k = j;
        while (k < text.size() && digit(text[k])) {
            ++k;
        }
        if (starts && k > j && k + 2 < text.size() && text[k] == '.' && digit(text[k + 1]) && digit(text[k + 2]) &&
            (k + 3 == text.size() || !digit(text[k + 3]))) {
            out += value;
            i = k + 3;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

class NonFinite : public test_files::TEMP_DIR {
public:
    NonFinite() : TEMP_DIR("tolvarin-non-finite-") {}
};

// The coordinates and sizes of an SVG document that are no number: an
// attribute of geometry whose value holds "nan" or "inf" in any case.
std::vector<std::string> bad_coordinates(const std::string& svg) {
    static const char* const names[] = {"x", "y",     "x1",     "x2",     "y1", "y2",        "cx",     "cy",
                                        "r", "width", "height", "points", "d",  "transform", "viewBox"};
    const auto lower = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    std::vector<std::string> bad;
    for (const char* name : names) {
        const std::string opening = std::string(" ") + name + "=\"";
        for (std::size_t at = svg.find(opening); at != std::string::npos; at = svg.find(opening, at + 1)) {
            const std::size_t start = at + opening.size();
            const std::size_t end = svg.find('"', start);
            const std::string value = lower(svg.substr(start, end - start));
            if (value.find("nan") != std::string::npos || value.find("inf") != std::string::npos) {
                bad.push_back(svg.substr(at + 1, end + 1 - (at + 1)));
            }
        }
    }
    return bad;
}

// A sample line of the exposition: a name of [a-z_], labels in braces or
// none, a space and a decimal number (a sign, digits, a point and digits).
bool is_sample(const std::string& line) {
    std::size_t at = 0;
    while (at < line.size() && ((line[at] >= 'a' && line[at] <= 'z') || line[at] == '_')) {
        ++at;
    }
    if (at == 0) {
        return false;
    }
    if (at < line.size() && line[at] == '{') {
        const std::size_t close = line.find('}', at);
        if (close == std::string::npos) {
            return false;
        }
        at = close + 1;
    }
    if (at >= line.size() || line[at] != ' ') {
        return false;
    }
    ++at;
    if (at < line.size() && line[at] == '-') {
        ++at;
    }
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
            ++at;
        }
        return at > from;
    };
    if (!digits()) {
        return false;
    }
    if (at < line.size() && line[at] == '.') {
        ++at;
        if (!digits()) {
            return false;
        }
    }
    return at == line.size();
}

// idle-window's run measured no busy time at all (every busy figure is
// -nan, every residency 0.00%): its chart, with and without a power model
// (whose estimate is then no number either), and the timeline of several
// such runs, and of such runs beside an ordinary one, all keep to finite
// coordinates; so does a run whose every figure is 0.00%.
TEST_F(NonFinite, AChartOfNoBusyTimeHasFiniteCoordinates) {
    const std::string idle = golden("idle-window");
    const std::string zero = every_figure_as(golden("phone-4x4"), "0.00");
    const std::string model = (fs::path(TOLVARIN_MODELS_DIR) / "phone-4x4" / "power_profile.xml").string();
    struct CASE {
        const char* what;
        std::string log;
        std::vector<std::string> extra;
    };
    const std::vector<CASE> cases = {
        {"no busy time", idle, {}},
        {"no busy time, a power model", idle, {"--power-model", model}},
        {"a timeline of no busy time", idle + idle + idle, {}},
        {"a timeline of no busy time, a power model", idle + idle, {"--power-model", model}},
        {"a timeline of no busy time after a run", golden("phone-4x4") + idle, {}},
        {"every figure 0.00", zero, {}},
        {"every figure 0.00, a power model", zero, {"--power-model", model}},
        {"a timeline of every figure 0.00", zero + zero, {"--power-model", model}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--svg", file("log.txt", c.log)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CLI_RESULT chart = run_cli(args);
        ASSERT_EQ(chart.status, exitOk) << chart.err;
        ASSERT_NE(chart.out.find("<svg"), std::string::npos);
        EXPECT_EQ(bad_coordinates(chart.out), std::vector<std::string>{});
    }
}

// A hand-edited report whose every figure is "nan", "-nan", "inf" or
// "-inf", with the --idle and --limits sections and with a power model:
// the export keeps the samples that are numbers and leaves the others out.
TEST_F(NonFinite, AnExportWritesNumbersOnly) {
    const std::string model = (fs::path(TOLVARIN_MODELS_DIR) / "phone-4x4" / "power_profile.xml").string();
    for (const char* fixture : {"phone-4x4", "idle-phone-4x4", "limits-caps", "exec-idle-limits"}) {
        for (const char* value : {"nan", "-nan", "inf", "-inf"}) {
            for (const bool withModel : {false, true}) {
                SCOPED_TRACE(std::string(fixture) + " " + value + (withModel ? " with a model" : ""));
                std::string report = every_figure_as(golden(fixture), value);
                // A -e golden holds "measured S.mmms" for the length.
                for (std::size_t at = report.find("S.mmms"); at != std::string::npos; at = report.find("S.mmms")) {
                    report.replace(at, 6, "1.250s");
                }
                std::vector<std::string> args = {"--prom", file("edited.txt", report)};
                if (withModel) {
                    args.insert(args.end(), {"--power-model", model});
                }
                const CLI_RESULT prom = run_cli(args);
                ASSERT_EQ(prom.status, exitOk) << prom.err;
                std::size_t samples = 0;
                for (std::size_t at = 0; at < prom.out.size();) {
                    const std::size_t end = prom.out.find('\n', at);
                    const std::string line = prom.out.substr(at, end - at);
                    at = end == std::string::npos ? prom.out.size() : end + 1;
                    if (line.empty() || line[0] == '#') {
                        continue;
                    }
                    ++samples;
                    EXPECT_TRUE(is_sample(line)) << line;
                }
                EXPECT_GT(samples, 0U);
            }
        }
    }
}

}  // namespace
}  // namespace tolvarin_report

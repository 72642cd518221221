// Every golden stdout of the end-to-end fixtures goes through the parser and
// back, and through each output form. The fixtures are found when the test
// runs, so a new fixture is covered without touching this file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "format_checks.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

using test_files::png_size;
using test_files::read_bytes;
using test_files::under_ci;

std::vector<fs::path> golden_outputs() {
    std::vector<fs::path> found;
    const fs::path root = TOLVARIN_FIXTURES_DIR;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        const fs::path stdoutFile = entry.path() / "expected" / "stdout";
        // A machine whose standard output went to /dev/full, a closed
        // descriptor, a full disk or a broken pipe keeps only what got
        // through: no saved report (see WriteErrorOutputsAreRefused). A run
        // with -o FILE prints its report there, not on standard output.
        if (fs::is_regular_file(stdoutFile) && !fs::exists(entry.path() / "stdout-to") &&
            fs::file_size(stdoutFile) != 0 && !test_files::report_in_a_file(entry.path())) {
            found.push_back(stdoutFile);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool have_rsvg_convert() { return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0; }

TEST(Fixtures, EveryGoldenRoundTripsAndConverts) {
    const std::vector<fs::path> goldens = golden_outputs();
    if (goldens.empty()) {
        if (under_ci()) {
            FAIL() << "no tests/fixtures/*/expected/stdout under " << TOLVARIN_FIXTURES_DIR;
        }
        GTEST_SKIP() << "no tests/fixtures/*/expected/stdout under " << TOLVARIN_FIXTURES_DIR;
    }
    for (const fs::path& golden : goldens) {
        SCOPED_TRACE(golden.string());
        const std::string bytes = test_files::read_golden(golden);
        const PARSED parsed = parse_saved_output(bytes);
        ASSERT_FALSE(parsed.error) << "line " << parsed.error->line << ": " << parsed.error->message;
        EXPECT_EQ(render_text(parsed.runs), bytes);
        EXPECT_TRUE(format_checks::json_document(render_json(parsed.runs)));
        EXPECT_TRUE(format_checks::csv_rows_match_header(render_csv(parsed.runs)));
        for (const SAVED_RUN& run : parsed.runs) {
            if (run.report) {
                EXPECT_TRUE(format_checks::xml_document(render_svg(run)));
            }
        }
    }
}

// What reached standard output before a write error is not a whole run: it
// is refused with a line and a reason, never taken for a report.
TEST(Fixtures, WriteErrorOutputsAreRefused) {
    int seen = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(TOLVARIN_FIXTURES_DIR, error)) {
        if (!fs::exists(entry.path() / "stdout-to")) {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        const PARSED parsed = parse_saved_output(read_bytes(entry.path() / "expected" / "stdout"));
        EXPECT_TRUE(parsed.error);
        EXPECT_TRUE(parsed.runs.empty());
        ++seen;
    }
    if (under_ci()) {
        EXPECT_GT(seen, 0) << "no write-error machines under " << TOLVARIN_FIXTURES_DIR;
    }
}

TEST(Fixtures, ChartsRenderToPng) {
    if (!have_rsvg_convert()) {
        if (under_ci()) {
            FAIL() << "rsvg-convert is missing (Debian package librsvg2-bin)";
        }
        GTEST_SKIP() << "rsvg-convert is missing (Debian package librsvg2-bin)";
    }
    const std::vector<fs::path> goldens = golden_outputs();
    if (goldens.empty() && under_ci()) {
        FAIL() << "no tests/fixtures/*/expected/stdout under " << TOLVARIN_FIXTURES_DIR;
    }
    const fs::path dir = fs::temp_directory_path() / ("tolvarin-report-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int charted = 0;
    for (const fs::path& golden : goldens) {
        SCOPED_TRACE(golden.string());
        const PARSED parsed = parse_saved_output(test_files::read_golden(golden));
        ASSERT_FALSE(parsed.error);
        if (!parsed.runs.front().report) {
            continue;  // a run that ended at the command line has nothing to chart
        }
        const std::string svg = render_svg(parsed.runs.front());
        const fs::path svgFile = dir / "chart.svg";
        const fs::path pngFile = dir / "chart.png";
        std::ofstream(svgFile, std::ios::binary) << svg;
        const std::string command = "rsvg-convert -o '" + pngFile.string() + "' '" + svgFile.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        unsigned width = 0;
        unsigned height = 0;
        ASSERT_TRUE(png_size(read_bytes(pngFile), width, height));
        const auto attribute = [&](const std::string& name) {
            const std::size_t at = svg.find(" " + name + "=\"") + name.size() + 3;
            return svg.substr(at, svg.find('"', at) - at);
        };
        EXPECT_EQ(std::to_string(width), attribute("width"));
        EXPECT_EQ(std::to_string(height), attribute("height"));
        ++charted;
    }
    fs::remove_all(dir);
    if (!goldens.empty()) {
        EXPECT_GT(charted, 0);
    }
}

}  // namespace
}  // namespace tolvarin_report

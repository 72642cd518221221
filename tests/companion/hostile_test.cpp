// Saved outputs that a broken device or an attacker can hand the companion:
// every output stays well-formed, and the input is named for what it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "companion/cli/cli.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "format_checks.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

// One cluster of `steps` steps with two online CPUs, each figure `figure`.
std::string run_with_steps(std::size_t steps, const std::string& figure = "1.25") {
    std::string header = "testing 1s\n\ncpuN    ";
    std::string row;
    std::string freq = "Freq";
    for (std::size_t m = 0; m < steps; ++m) {
        header += std::to_string(300000 + 9600 * m) + "\t";
        row += "\t" + figure + "%";
        freq += "\t" + figure + "%";
    }
    return header + "online\tidle\ncpu0" + row + "\t50.00%\t50.00%\ncpu1" + row + "\t" + figure + "%\t" + figure +
           "%\n" + freq + "\nsum:\t" + figure + "kHZ\npower:\t" + figure + "\n\n\nsum_total:\t" + figure +
           "KHZ\npower_total:\t" + figure + "\n\n";
}

SAVED_RUN parse_one(const std::string& text) {
    PARSED parsed = parse_saved_output(text);
    EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    EXPECT_EQ(parsed.runs.size(), 1u);
    return parsed.runs.empty() ? SAVED_RUN{} : std::move(parsed.runs.front());
}

// The first attribute value that holds "nan" or "inf", or empty.
std::string non_finite_attribute(const std::string& svg) {
    for (std::size_t at = svg.find("=\""); at != std::string::npos; at = svg.find("=\"", at + 1)) {
        const std::size_t end = svg.find('"', at + 2);
        const std::string value = svg.substr(at + 2, end - at - 2);
        if (value.find("nan") != std::string::npos || value.find("inf") != std::string::npos) {
            return value;
        }
    }
    return {};
}

// A chart line can be longer than any fixed buffer: a CPU's line joins one
// point per step, and a figure's text is as long as the tool printed it.
TEST(Hostile, ChartsOfManyStepsAndHugeFiguresAreWellFormed) {
    const std::string huge = std::string("1") + std::string(308, '0') + ".00";  // about 1e308
    for (const std::string& text : {run_with_steps(80), run_with_steps(300), run_with_steps(3, huge),
                                    run_with_steps(3, "-" + huge), run_with_steps(2000)}) {
        const SAVED_RUN run = parse_one(text);
        ASSERT_TRUE(run.report);
        const std::string svg = render_svg(run);
        EXPECT_TRUE(format_checks::xml_document(svg)) << svg.substr(0, 2000);
        // Every coordinate is a finite number.
        EXPECT_EQ(non_finite_attribute(svg), "") << svg.substr(0, 2000);
        // The labels keep the figure as printed, however long.
        if (text.find(huge) != std::string::npos) {
            EXPECT_NE(svg.find(huge + "</text>"), std::string::npos);
        }
    }
}

TEST(Hostile, JsonOfANameThatIsNotUtf8IsValidUtf8) {
    const std::string usage =
        "lost -t parameter\n--------------------------------\n./t\xff\xc3(\xed\xa0\x80\xe2\x82\xac Usage is :\n"
        "tolvarin -t 60\n";
    const SAVED_RUN run = parse_one(usage);
    const std::string json = render_json({run});
    EXPECT_TRUE(format_checks::json_document(json)) << json;
    // Each byte that is no part of a UTF-8 sequence is one U+FFFD; the euro
    // sign, which is UTF-8, is kept.
    EXPECT_NE(json.find("./t\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xe2\x82\xac Usage is :"),
              std::string::npos)
        << json;
    // --text still gives back the bytes as they were.
    EXPECT_EQ(render_text({run}), usage);
}

// UTF-8 carries U+FFFE and U+FFFF, which XML 1.0 does not allow in a
// document: in the chart each becomes U+FFFD, and the characters around
// them, up to U+FFFD itself, stay as they are.
TEST(Hostile, ChartOfCodePointsThatXmlForbidsHoldsReplacementCharacters) {
    const std::string reason = "a\xef\xbf\xbe b\xef\xbf\xbf c\xef\xbf\xbc\xef\xbf\xbd\xf0\x90\x80\x80";
    const SAVED_RUN run = parse_one("tolvarin: identification skipped: " + reason + "\n" + test_files::goodRun);
    const std::string svg = render_svg(run);
    EXPECT_TRUE(format_checks::xml_document(svg)) << svg;
    EXPECT_NE(svg.find("a\xef\xbf\xbd b\xef\xbf\xbd c\xef\xbf\xbc\xef\xbf\xbd\xf0\x90\x80\x80"), std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("\xef\xbf\xbe"), std::string::npos);
    EXPECT_EQ(svg.find("\xef\xbf\xbf"), std::string::npos);
}

// 160,000 messages in one run: each message costs the same however many came
// before it (the cost itself is measured by the companion benchmark).
TEST(Hostile, OneRunWithManyMessages) {
    std::string text;
    constexpr std::size_t messages = 160000;
    for (std::size_t i = 0; i < messages; ++i) {
        text += "Warning: Cannot get cpu's idletime information\n";
    }
    text += "testing 1s\n\nsum_total:\t0.00KHZ\npower_total:\t0.00\n\n";
    const SAVED_RUN run = parse_one(text);
    EXPECT_EQ(run.messages.size(), messages + 1);
    EXPECT_EQ(run.messages.back().line, messages + 1);
    EXPECT_EQ(render_text({run}), text);
}

TEST(Hostile, ADirectoryIsNamedAsOne) {
    const fs::path dir = fs::temp_directory_path() / ("tolvarin-report-dir-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const char* mode : {"--json", "--csv", "--text"}) {
        const CLI_RESULT result = run_cli({mode, dir.string()});
        EXPECT_EQ(result.status, exitError);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "tolvarin-report: " + dir.string() + ": Is a directory\n") << mode;
    }
    EXPECT_EQ(run_cli({"--diff", dir.string(), dir.string()}).err,
              "tolvarin-report: " + dir.string() + ": Is a directory\n");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tolvarin_report

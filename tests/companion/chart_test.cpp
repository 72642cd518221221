// The chart's structure where a reader depends on it: frequencies in MHz or
// GHz and in ascending order, every step labelled at any step count, one
// value axis for all clusters, titles that wrap, and the overview of a
// large machine. The timeline's power strip with a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "format_checks.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

std::string golden(const std::string& fixture) {
    return test_files::read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / "stdout");
}

SAVED_RUN parse_one(const std::string& text) {
    PARSED parsed = parse_saved_output(text);
    EXPECT_FALSE(parsed.error) << (parsed.error ? parsed.error->message : "");
    return parsed.runs.empty() ? SAVED_RUN{} : parsed.runs.front();
}

// The text of a group of the chart: from `<g id="ID"` to its end.
std::string group(const std::string& svg, const std::string& id) {
    const std::size_t at = svg.find("<g id=\"" + id + "\"");
    return at == std::string::npos ? std::string() : svg.substr(at, svg.find("</g>", at) - at);
}

// The contents of every <text> of `cls`, in order. (No <regex>: g++ 12
// warns inside it when built with the sanitizers.)
std::vector<std::string> texts(const std::string& svg, const std::string& cls) {
    std::vector<std::string> out;
    const std::string attribute = "class=\"" + cls + "\"";
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const std::size_t close = svg.find('>', at);
        if (close == std::string::npos) {
            break;
        }
        if (svg.substr(at, close - at).find(attribute) == std::string::npos) {
            continue;
        }
        const std::size_t end = svg.find('<', close + 1);
        if (end == std::string::npos || svg.compare(end, 7, "</text>") != 0) {
            continue;
        }
        out.push_back(svg.substr(close + 1, end - close - 1));
    }
    return out;
}

// The kHz of every step tooltip "<title>N MHz (K kHz)" in `svg`, in order.
std::vector<long> tooltip_khz(const std::string& svg) {
    std::vector<long> out;
    for (std::size_t at = svg.find("<title>"); at != std::string::npos; at = svg.find("<title>", at + 1)) {
        std::size_t p = at + 7;
        const std::size_t digits = p;
        while (p < svg.size() && (std::isdigit(static_cast<unsigned char>(svg[p])) != 0 || svg[p] == '.')) {
            ++p;
        }
        if (p == digits || svg.compare(p, 6, " MHz (") != 0) {
            continue;
        }
        p += 6;
        const std::size_t number = p;
        while (p < svg.size() && std::isdigit(static_cast<unsigned char>(svg[p])) != 0) {
            ++p;
        }
        if (p == number || svg.compare(p, 5, " kHz)") != 0) {
            continue;
        }
        out.push_back(std::stol(svg.substr(number, p - number)));
    }
    return out;
}

// A report of one cluster of four CPUs with `steps` steps from 300 MHz in
// `stride` kHz strides, listed low to high or high to low.
std::string cluster_report(std::size_t steps, bool descending, std::int64_t stride = 5000) {
    std::vector<std::size_t> order(steps);
    for (std::size_t m = 0; m < steps; ++m) {
        order[m] = descending ? steps - 1 - m : m;
    }
    std::string text = "||  Testing vr5521  ||\ntesting 1s\n\ncpuN    ";
    for (std::size_t i = 0; i < steps; ++i) {
        text += (i == 0 ? "" : "\t") + std::to_string(300000 + stride * static_cast<std::int64_t>(order[i]));
    }
    text += "\tonline\tidle\n";
    for (int cpu = 0; cpu < 4; ++cpu) {
        text += "cpu" + std::to_string(cpu);
        for (std::size_t i = 0; i < steps; ++i) {
            text += "\t" + std::to_string((order[i] * 7 + cpu) % 3) + ".00%";
        }
        text += "\t40.00%\t60.00%\n";
    }
    text += "Freq";
    for (std::size_t i = 0; i < steps; ++i) {
        text += "\t" + std::to_string(order[i] % 5 + 2) + ".00%";
    }
    text += "\nsum:\t123456.78kHZ\npower:\t1.00\n\n\nsum_total:\t123456.78KHZ\npower_total:\t1.00\n\n";
    return text;
}

TEST(Chart, FrequenciesInMhzOrGhzWithThePowerUnitInEachHeading) {
    const std::string svg = render_svg(parse_one(golden("phone-4x4")));
    const std::string little = group(svg, "cluster0");
    const std::vector<std::string> ticks = texts(little, "tick");
    for (const char* step : {"0.30", "0.58", "0.73", "1.02", "1.25", "1.40", "1.61", "1.77"}) {
        EXPECT_NE(std::find(ticks.begin(), ticks.end(), step), ticks.end()) << step;
    }
    EXPECT_NE(little.find(">frequency step (GHz)</text>"), std::string::npos);
    // kHz stays in the tooltips only, never in a drawn label.
    EXPECT_EQ(std::count_if(ticks.begin(), ticks.end(),
                            [](const std::string& t) { return t.find("1017600") != std::string::npos; }),
              0);
    const std::vector<std::string> heads = texts(svg, "head");
    ASSERT_GE(heads.size(), 3u);
    for (const std::string& head : heads) {
        EXPECT_NE(head.find("(built-in coefficients"), std::string::npos) << head;
    }

    // A cluster below 1 GHz is charted in MHz.
    const std::string slow = render_svg(parse_one(cluster_report(6, false, 76800)));
    EXPECT_NE(slow.find(">frequency step (MHz)</text>"), std::string::npos);
    EXPECT_NE(slow.find(">684</text>"), std::string::npos);  // 684000 kHz
}

TEST(Chart, StepsAscendWhateverTheKernelsOrderAndEveryOneIsLabelled) {
    for (const std::size_t steps : {std::size_t{5}, std::size_t{31}, std::size_t{120}}) {
        SCOPED_TRACE(steps);
        const std::string up = render_svg(parse_one(cluster_report(steps, false)));
        const std::string down = render_svg(parse_one(cluster_report(steps, true)));
        // The kernel's order changes nothing drawn.
        EXPECT_EQ(up, down);
        const std::string panel = group(up, "cluster0");
        // Every step has a tooltip with its kHz, in ascending order.
        const std::vector<long> tipped = tooltip_khz(panel);
        ASSERT_EQ(tipped.size(), steps);
        EXPECT_TRUE(std::is_sorted(tipped.begin(), tipped.end()));
        // Every step's label is drawn, or the thinning is said.
        const std::vector<std::string> ticks = texts(panel, "tick");
        std::size_t labelled = 0;
        for (std::size_t m = 0; m < steps; ++m) {
            char label[16];
            std::snprintf(label, sizeof label, "%.0f", (300000 + 5000.0 * static_cast<double>(m)) / 1000);
            labelled += std::find(ticks.begin(), ticks.end(), label) != ticks.end() ? 1 : 0;
        }
        if (labelled != steps) {
            EXPECT_NE(panel.find("labels on every "), std::string::npos);
            EXPECT_GE(labelled, steps / 4);
        }
        if (steps <= 31) {
            EXPECT_EQ(labelled, steps);
        }
        EXPECT_TRUE(format_checks::xml_document(up));
    }
}

TEST(Chart, OneValueAxisForEveryCluster) {
    for (const char* fixture : {"phone-4x4", "phone-3-4-1", "server-128"}) {
        SCOPED_TRACE(fixture);
        const std::string svg = render_svg(parse_one(golden(fixture)));
        std::set<std::string> tops;
        for (std::size_t c = 0;; ++c) {
            const std::string panel = group(svg, "cluster" + std::to_string(c));
            if (panel.empty()) {
                break;
            }
            const std::vector<std::string> ticks = texts(panel, "tick");
            ASSERT_FALSE(ticks.empty());
            tops.insert(ticks[5]);  // the grid's sixth line: the axis's top
        }
        EXPECT_EQ(tops.size(), 1u);
    }
}

TEST(Chart, LargeMachinesOpenWithAnOverviewAndKeepAReasonableShape) {
    const SAVED_RUN server = parse_one(golden("server-128"));
    const std::string svg = render_svg(server);
    const std::string overview = group(svg, "overview");
    ASSERT_FALSE(overview.empty());
    EXPECT_LT(svg.find("<g id=\"overview\""), svg.find("<g id=\"cluster0\""));
    // One cell per CPU and step: 128 CPUs of 5 steps each.
    std::size_t cells = 0;
    for (std::size_t at = overview.find(" GHz: busy "); at != std::string::npos;
         at = overview.find(" GHz: busy ", at + 1)) {
        ++cells;
    }
    std::size_t expected = 0;
    for (const CLUSTER& cluster : server.report->clusters) {
        for (const CPU_ROW& row : cluster.cpus) {
            expected += row.online ? row.busyAtStep.size() : 0;
        }
    }
    EXPECT_EQ(cells, expected);
    EXPECT_GT(expected, 600u);
    const auto number = [&](const char* name) {
        const std::size_t at = svg.find(std::string(" ") + name + "=\"") + std::string(name).size() + 3;
        return std::stod(svg.substr(at, svg.find('"', at) - at));
    };
    EXPECT_LE(number("height"), 2 * number("width"));
    EXPECT_LE(number("width"), 8000);
    // A small machine has no overview.
    EXPECT_EQ(render_svg(parse_one(golden("phone-4x4"))).find("id=\"overview\""), std::string::npos);
}

TEST(Chart, TitlesWrapWithinTheChart) {
    std::size_t wrapped = 0;
    for (const fs::directory_entry& fixture : fs::directory_iterator(TOLVARIN_FIXTURES_DIR)) {
        const PARSED parsed = parse_saved_output(golden(fixture.path().filename().string()));
        if (parsed.error || parsed.runs.empty() || !parsed.runs.front().report) {
            continue;
        }
        SCOPED_TRACE(fixture.path().string());
        const std::string svg = render_svg(parsed.runs.front());
        const std::size_t at = svg.find(" width=\"") + 8;
        const double width = std::stod(svg.substr(at, svg.find('"', at) - at));
        const std::vector<std::string> lines = texts(svg, "title");
        ASSERT_FALSE(lines.empty());
        std::string joined;
        for (const std::string& line : lines) {
            // The face's bold lowercase at 22 pixels is about 14 pixels a
            // character: 68 of them fill a 1000-pixel chart's margins.
            EXPECT_LE(static_cast<double>(line.size()) * 14, width - 40) << line;
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_NE(svg.find("<title>" + joined + "</title>"), std::string::npos) << joined;
        wrapped += lines.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(wrapped, 0u);
}

// The idle panels and the caps of the --idle and --limits sections: there
// exactly when the run printed the sections, each CPU's bar the whole
// window, the caps on the frequency axis and the steps out of reach shaded.
std::string golden_run(const std::string& fixture) {
    return test_files::read_golden(fs::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / "stdout");
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Per CPU of an idle panel, its segments' shares as their tooltips give
// them ("cpu0 WFI: 8.00% of the window") and their drawn widths.
struct IDLE_BAR {
    double percent = 0;
    double width = 0;
    std::size_t segments = 0;
};

std::map<std::string, IDLE_BAR> idle_bars(const std::string& panel) {
    std::map<std::string, IDLE_BAR> bars;
    const std::string mark = "class=\"idleseg\"><title>";
    for (std::size_t at = panel.find(mark); at != std::string::npos; at = panel.find(mark, at + 1)) {
        const std::size_t rect = panel.rfind("<rect ", at);
        const std::size_t w = panel.find("width=\"", rect) + 7;
        const std::size_t name = at + mark.size();
        const std::size_t share = panel.find(": ", name) + 2;
        IDLE_BAR& bar = bars[panel.substr(name, panel.find(' ', name) - name)];
        bar.percent += std::stod(panel.substr(share, panel.find('%', share) - share));
        bar.width += std::stod(panel.substr(w, panel.find('"', w) - w));
        ++bar.segments;
    }
    return bars;
}

TEST(ChartSections, IdlePanelsAndCapsStandExactlyWhereTheRunPrintedTheSections) {
    struct CASE {
        const char* fixture;
        std::size_t idlePanels;
        std::size_t caps;
        std::size_t shaded;  // steps out of reach
    };
    for (const CASE& c :
         {CASE{"phone-4x4", 0, 0, 0}, CASE{"idle-phone-4x4", 2, 0, 0}, CASE{"limits-caps", 0, 2, 5},
          CASE{"exec-idle-limits", 2, 0, 0}, CASE{"idle-wfi-old-kernel", 2, 0, 0}, CASE{"series-3-windows", 0, 0, 0}}) {
        SCOPED_TRACE(c.fixture);
        const std::string svg = render_svg(parse_one(golden_run(c.fixture)));
        EXPECT_TRUE(format_checks::xml_document(svg));
        EXPECT_EQ(occurrences(svg, "<g id=\"idle"), c.idlePanels);
        EXPECT_EQ(occurrences(svg, "class=\"cap\""), c.caps);
        EXPECT_EQ(occurrences(svg, "class=\"unreachable\""), c.shaded);
        EXPECT_EQ(svg.find("frequency cap (--limits)") != std::string::npos, c.caps != 0);
    }
    const std::string caps = render_svg(parse_one(golden_run("limits-caps")));
    EXPECT_NE(group(caps, "cluster0").find(">scaling_max_freq 1.40 GHz below cpuinfo_max_freq 1.77 GHz</text>"),
              std::string::npos);
    EXPECT_NE(group(caps, "cluster1").find(">scaling_max_freq 2.40 \u2192 1.79 GHz</text>"), std::string::npos);
    EXPECT_NE(group(caps, "cluster0")
                  .find("1.77 GHz (1766400 kHz): residency 2.97%, cpu0 1.25%, cpu1 1.10%, "
                        "cpu2 0.86%, cpu3 0.91%, out of reach for the whole window"),
              std::string::npos);
}

TEST(ChartSections, EachCpusIdleBarIsTheWholeWindow) {
    const std::string svg = render_svg(parse_one(golden_run("idle-phone-4x4")));
    for (const char* panel : {"idle0", "idle1"}) {
        const std::map<std::string, IDLE_BAR> bars = idle_bars(group(svg, panel));
        ASSERT_EQ(bars.size(), 4U) << panel;
        for (const auto& [cpu, bar] : bars) {
            SCOPED_TRACE(cpu);
            EXPECT_EQ(bar.segments, 5U);  // busy, three states, unaccounted
            EXPECT_NEAR(bar.percent, 100, 0.005);
            EXPECT_NEAR(bar.width, bars.begin()->second.width, 0.5);
        }
    }
    // cpu0: busy 42.00%, WFI 8.00%, cpu-sleep-0 30.00%, cluster-sleep-0 19.50%, 0.50% left.
    const std::string little = group(svg, "idle0");
    for (const char* tip :
         {"cpu0 busy: 42.00%", "cpu0 WFI: 8.00%", "cpu0 cluster-sleep-0: 19.50%", "cpu0 unaccounted: 0.50%"}) {
        EXPECT_NE(little.find(std::string("<title>") + tip + " of the window</title>"), std::string::npos) << tip;
    }
    const std::vector<std::string> legend = texts(little, "legend");
    EXPECT_EQ(legend, (std::vector<std::string>{"busy (the report's busy share)", "WFI", "cpu-sleep-0",
                                                "cluster-sleep-0", "unaccounted: left to 100%"}));
}

TEST(ChartSections, CpusWithoutStatesSaySoAndSharesBeyondTheWindowAreNotDrawn) {
    const std::string report = cluster_report(3, false);
    const std::string idle =
        "idle states: window 1.000s, driver psci_idle, governor menu\n"
        "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow\n"
        "cpu0\tunplugged\n"
        "cpu1\tno states\n"
        "cpu2\tWFI\t-4999.90%\t-199990.00/s\t-\t-\n"
        "Warning: cpu2 state0 idle counters went back during the window\n"
        "cpu2\tsum\t-4999.90%\tstat idle\t60.00%\n"
        "cpu3\tWFI\t90.00%\t1.00/s\t-\t-\n"
        "cpu3\tsum\t90.00%\tstat idle\t60.00%\n\n";
    const std::string svg = render_svg(parse_one(report + idle));
    const std::string panel = group(svg, "idle0");
    EXPECT_NE(panel.find(">unplugged: offline at both ends</text>"), std::string::npos);
    EXPECT_NE(panel.find(">no idle states</text>"), std::string::npos);
    EXPECT_NE(panel.find("WFI -4999.90%, its counters went back, not drawn"), std::string::npos);
    // cpu3: busy 40% and WFI 90% come to 130%, drawn in proportion.
    EXPECT_NE(panel.find("come to 130.00% of the window, drawn in proportion"), std::string::npos);
    const std::map<std::string, IDLE_BAR> bars = idle_bars(panel);
    ASSERT_EQ(bars.size(), 2U);
    EXPECT_NEAR(bars.at("cpu2").percent, 100, 0.005);  // 40% busy, the rest unaccounted
    EXPECT_NEAR(bars.at("cpu2").width, bars.at("cpu3").width, 0.5);

    const std::string none = render_svg(parse_one(report + "idle states: none, the kernel has no cpuidle driver\n\n"));
    EXPECT_EQ(none.find("<g id=\"idle"), std::string::npos);
    EXPECT_NE(none.find("Idle states: none, the kernel has no cpuidle driver."), std::string::npos);
}

// The timeline takes each window's length as the tool measured it, and
// names a window of -e by its command under its number and in its tooltips.
TEST(Chart, TimelineNamesCommandsAndTakesMeasuredLengths) {
    const std::string exec = golden_run("exec-exit-0");   // measured 0.250s
    const std::string cut = golden_run("series-sigint");  // 1 s, then cut short after 0.250s
    std::string renamed = exec;
    renamed.replace(renamed.find("sh /mnt/window.sh"), 17, "make check");
    struct CASE {
        std::string log;
        const char* title;
        std::vector<std::string> tips;  // column tooltips from their run's line on: "RUN (line N), what"
        std::vector<std::string> labels;
    };
    const std::string plain = golden("phone-4x4");
    const std::string execAndCut = plain + exec + cut;
    for (const CASE& c :
         {CASE{plain + plain, "tolvarin: vr5521, 2 runs of 1 s", {"run 2|: busy"}, {}},
          CASE{exec + renamed,
               "tolvarin: vr5521, 2 runs of 0.250 s",
               {"run 1|, -e sh /mnt/window.sh over 0.250 s: busy", "run 2|, -e make check over 0.250 s: busy"},
               {"sh /mnt/window.sh", "make check"}},
          CASE{execAndCut,
               "tolvarin: vr5521, 4 runs, windows of 0.250 to 1 s",
               {"run 2|, -e sh /mnt/window.sh over 0.250 s: busy",
                "run 4|, cut short after 0.250 s: its report has other clusters"},
               {"sh /mnt/window.sh"}}}) {
        SCOPED_TRACE(c.title);
        const std::string svg = render_timeline([&] {
            std::vector<RUN_POINT> points;
            const PARSED parsed = parse_saved_output(c.log);
            for (std::size_t i = 0; i < parsed.runs.size(); ++i) {
                points.push_back(run_point(parsed.runs[i], i + 1));
            }
            return points;
        }());
        EXPECT_TRUE(format_checks::xml_document(svg));
        EXPECT_NE(svg.find(std::string("<title>") + c.title + "</title>"), std::string::npos);
        for (const std::string& tip : c.tips) {
            const std::size_t bar = tip.find('|');
            const std::size_t at = svg.find("<title>" + tip.substr(0, bar) + " (line ");
            ASSERT_NE(at, std::string::npos) << tip;
            EXPECT_EQ(svg.compare(svg.find(')', at) + 1, tip.size() - bar - 1, tip.substr(bar + 1)), 0) << tip;
        }
        EXPECT_EQ(occurrences(group(svg, "cluster0"), "class=\"value muted\""), c.labels.size());
        for (const std::string& label : c.labels) {
            std::string drawn = ">";
            drawn.append(label).append("<title>").append(label).append("</title></text>");
            EXPECT_NE(group(svg, "cluster0").find(drawn), std::string::npos) << label;
        }
    }
}

class ChartTimeline : public test_files::TEMP_DIR {
protected:
    ChartTimeline() : TEMP_DIR("tolvarin-report-chart-") {}
};

TEST_F(ChartTimeline, APowerModelAddsAPowerStripNamingIt) {
    std::string log;
    for (int i = 0; i < 5; ++i) {
        log += golden("phone-4x4");
    }
    const std::string saved = file("log.txt", log);
    // A copy under a short name: the line naming the model wraps, and where
    // it wraps must not depend on where the sources are checked out.
    const std::string model =
        file("model.xml", test_files::read_bytes(fs::path(TOLVARIN_MODELS_DIR) / "phone-4x4" / "power_profile.xml"));
    const std::string svg = run_cli({"--svg=-", "--power-model", model, saved}).out;
    EXPECT_TRUE(format_checks::xml_document(svg));
    // A power profile's values are currents, and so is the strip.
    EXPECT_NE(svg.find(">current re-estimated from the power profile " + model + "; unit: mA"), std::string::npos);
    EXPECT_NE(group(svg, "cluster1").find(">re-estimated current (mA)</text>"), std::string::npos);
    EXPECT_NE(svg.find("<title>run 5: "), std::string::npos);
    EXPECT_NE(svg.find(">average busy frequency (GHz)</text>"), std::string::npos);

    const std::string plain = run_cli({"--svg=-", saved}).out;
    EXPECT_EQ(plain.find("re-estimated power"), std::string::npos);
    EXPECT_EQ(plain.find("re-estimated current"), std::string::npos);

    // A model under a long path: the line naming it wraps within the chart,
    // every character kept.
    const std::string longModel =
        file(std::string(150, 'm') + ".xml",
             test_files::read_bytes(fs::path(TOLVARIN_MODELS_DIR) / "phone-4x4" / "power_profile.xml"));
    const std::string wide = run_cli({"--svg=-", "--power-model", longModel, saved}).out;
    const std::size_t at = wide.find(" width=\"") + 8;
    const double width = std::stod(wide.substr(at, wide.find('"', at) - at));
    // The lines run on from the one that names the model; the path, cut
    // between characters, is compared without the spaces.
    const auto unspaced = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    std::string joined;
    for (const std::string& line : texts(wide, "legend")) {
        // About 6.5 pixels a character at 12 pixels.
        EXPECT_LE(static_cast<double>(line.size()) * 6, width - 40) << line;
        if (line.rfind("current re-estimated", 0) == 0 || !joined.empty()) {
            joined += unspaced(line);
        }
    }
    EXPECT_EQ(joined.rfind(unspaced("current re-estimated from the power profile " + longModel + "; unit: mA"), 0), 0U)
        << joined;
}

}  // namespace
}  // namespace tolvarin_report

// The chart's structure where a reader depends on it: frequencies in MHz or
// GHz and in ascending order, every step labelled at any step count, one
// value axis for all clusters, titles that wrap, and the overview of a
// large machine. The timeline's power strip with a model. What a picture
// of the chart tells without tooltips: a run of -e's command, figures that
// are not numbers, the CPU cap, labels clear of the markers, the idle
// panels' flags, and a series' timeline over time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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
        // The kernel's order changes nothing drawn. It changes which steps
        // the chip's table prices (its coefficients go by the kernel's
        // order), and so the share of the busy time that the heading's
        // partial-power note gives (past the table's 5 steps of cluster 0).
        const auto without_partial = [](std::string svg) {
            const std::size_t at = svg.find("power partial: ");
            if (at != std::string::npos) {
                svg.erase(at, svg.find("</text>", at) - at);
            }
            return svg;
        };
        EXPECT_EQ(without_partial(up), without_partial(down));
        EXPECT_EQ(up.find("power partial: ") != std::string::npos, steps > 5);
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
// names a window of -e by its command under its number and in its tooltips
// (cut to what its column holds: a 0.250 s window among 1 s ones is a
// narrow column on the time axis).
TEST(Chart, TimelineNamesCommandsAndTakesMeasuredLengths) {
    const std::string exec = golden_run("exec-exit-0");   // measured 0.250s
    const std::string cut = golden_run("series-sigint");  // 1 s, then cut short after 0.250s
    std::string renamed = exec;
    renamed.replace(renamed.find("sh /mnt/window.sh"), 17, "make check");
    struct CASE {
        std::string log;
        const char* title;
        std::vector<std::string> tips;    // column tooltips from their run's line on: "RUN (line N), what"
        std::vector<std::string> labels;  // as drawn; each has the whole command as its tooltip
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
               {"sh\u2026"}}}) {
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
            const std::string whole = label.find("sh") == 0 ? "sh /mnt/window.sh" : label;
            std::string drawn = ">";
            drawn.append(label).append("<title>").append(whole).append("</title></text>");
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

// What a picture of the chart shows. A PNG has no tooltips, so whatever a
// reader needs to know stands in drawn text.

// The content of every <text> of `svg`, its tooltip left out.
std::vector<std::string> drawn_texts(const std::string& svg) {
    std::vector<std::string> out;
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const std::size_t open = svg.find('>', at) + 1;
        std::string text = svg.substr(open, svg.find("</text>", open) - open);
        if (const std::size_t tip = text.find("<title>"); tip != std::string::npos) {
            text.erase(tip);
        }
        for (std::size_t tag = text.find('<'); tag != std::string::npos; tag = text.find('<')) {
            text.erase(tag, text.find('>', tag) - tag + 1);  // <tspan ...> and </tspan>
        }
        out.push_back(text);
    }
    return out;
}

bool drawn(const std::string& svg, const std::string& text) {
    const std::vector<std::string> all = drawn_texts(svg);
    return std::find(all.begin(), all.end(), text) != all.end();
}

TEST(ChartPicture, ARunOfExecIsTitledWithItsCommandAndTheWindowItMeasured) {
    struct CASE {
        const char* fixture;
        const char* title;
    };
    for (const CASE& c : {CASE{"exec-exit-0", "tolvarin: vr5521, -e sh /mnt/window.sh, measured 0.250 s"},
                          CASE{"exec-exit-3", "tolvarin: vr5521, -e sh /mnt/window.sh 3 -t 5, measured 0.250 s"},
                          CASE{"exec-idle-limits", "tolvarin: vr5521, -e sh /mnt/window.sh, measured 0.250 s"},
                          CASE{"exec-sigint", "tolvarin: vr5521, -e sleep 30, measured 0.250 s"},
                          CASE{"phone-4x4", "tolvarin: vr5521, 1 s window"}}) {
        SCOPED_TRACE(c.fixture);
        const std::string svg = render_svg(parse_one(golden_run(c.fixture)));
        std::string joined;
        for (const std::string& line : texts(svg, "title")) {
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, c.title);
        EXPECT_NE(svg.find(std::string("<title>") + c.title + "</title>"), std::string::npos);
    }
}

TEST(ChartPicture, AFigureThatIsNotANumberIsSaidSo) {
    // Every fixture's chart, and a log of each with phone-4x4 as a timeline:
    // glibc prints such shares as "-nan", which no drawn text or tooltip
    // repeats.
    std::size_t withNan = 0;
    for (const fs::directory_entry& fixture : fs::directory_iterator(TOLVARIN_FIXTURES_DIR)) {
        const std::string text = golden_run(fixture.path().filename().string());
        const PARSED parsed = parse_saved_output(text);
        if (parsed.error || parsed.runs.empty() || !parsed.runs.front().report) {
            continue;
        }
        SCOPED_TRACE(fixture.path().string());
        withNan += text.find("nan") != std::string::npos ? 1 : 0;
        std::vector<RUN_POINT> points;
        const PARSED log = parse_saved_output(text + golden("phone-4x4"));
        for (std::size_t i = 0; i < log.runs.size(); ++i) {
            points.push_back(run_point(log.runs[i], i + 1));
        }
        for (const std::string& svg : {render_svg(parsed.runs.front()), render_timeline(points)}) {
            for (const char* raw : {"-nan", "nan%", ">nan<", " nan", "nan "}) {
                EXPECT_EQ(svg.find(raw), std::string::npos) << raw;
            }
        }
    }
    EXPECT_GE(withNan, 3U);
    // A window without busy time: every busy figure is not a number.
    const std::string idle = render_svg(parse_one(golden_run("idle-window")));
    std::string heading;  // cluster 0's, whose lines wrap
    for (const std::string& line : texts(group(idle, "cluster0"), "head")) {
        heading += (heading.empty() ? "" : " ") + line;
    }
    EXPECT_NE(heading.find("sum not a number \u00b7 power not a number (built-in coefficients)"), std::string::npos)
        << heading;
    EXPECT_TRUE(drawn(idle, "cpu0 busy \u2013 idle \u2013"));
    EXPECT_NE(idle.find("<title>0.30 GHz (300000 kHz): residency 0.00%, cpu0 not a number, cpu1 not a number"),
              std::string::npos);
}

TEST(ChartPicture, TheCpuCapOfALargeMachineIsNoted) {
    const SAVED_RUN run = parse_one(golden_run("cap-1100"));
    ASSERT_TRUE(run.trusted());
    const std::string svg = render_svg(run);
    const std::vector<std::string> notes = texts(svg, "warn");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), "discovery: Warning: only the first 1024 CPUs are measured");
    EXPECT_EQ(svg.find("not trusted"), std::string::npos);
    // A machine within the limit has no such note.
    EXPECT_EQ(render_svg(parse_one(golden_run("server-128"))).find("only the first"), std::string::npos);
}

// The box a label or a marker of a panel covers, from its SVG attributes.
struct BOX {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool meets(const BOX& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

double attribute(const std::string& element, const std::string& name) {
    const std::size_t at = element.find(" " + name + "=\"");
    return at == std::string::npos ? NAN : std::stod(element.substr(at + name.size() + 3));
}

// The residency labels of a panel, by where the face's glyphs reach:
// digits 6.4 pixels wide at 10 pixels and 7.5 above the baseline, with a
// pixel below it for antialiasing (digits and the point have no
// descender); a turned label runs up from its point, or down with
// text-anchor="end".
std::vector<BOX> value_labels(const std::string& panel) {
    std::vector<BOX> out;
    for (std::size_t at = panel.find("<text "); at != std::string::npos; at = panel.find("<text ", at + 1)) {
        const std::string element = panel.substr(at, panel.find("</text>", at) - at);
        if (element.find("class=\"value\"") == std::string::npos || element.find("style=") != std::string::npos) {
            continue;  // not a residency label (a cap's label is coloured)
        }
        const double x = attribute(element, "x");
        const double y = attribute(element, "y");
        const double length = 6.4 * static_cast<double>(element.size() - element.find('>') - 1);
        if (element.find("rotate(-90") == std::string::npos) {
            out.push_back({x - length / 2, y - 7.5, x + length / 2, y + 1});
        } else if (element.find("text-anchor=\"end\"") == std::string::npos) {
            out.push_back({x - 7.5, y - length, x + 1, y});
        } else {
            out.push_back({x - 7.5, y, x + 1, y + length});
        }
    }
    return out;
}

// The CPUs' markers of a panel: the circles, squares, triangles and
// diamonds with a white rim.
std::vector<BOX> markers(const std::string& panel) {
    std::vector<BOX> out;
    for (const char* shape : {"<circle ", "<rect ", "<path "}) {
        for (std::size_t at = panel.find(shape); at != std::string::npos; at = panel.find(shape, at + 1)) {
            const std::string element = panel.substr(at, panel.find("/>", at) - at);
            if (element.find("stroke=\"#fff\"") == std::string::npos) {
                continue;
            }
            if (shape[1] == 'c') {
                const double r = attribute(element, "r");
                out.push_back({attribute(element, "cx") - r, attribute(element, "cy") - r, attribute(element, "cx") + r,
                               attribute(element, "cy") + r});
            } else if (shape[1] == 'r') {
                const double x = attribute(element, "x");
                const double y = attribute(element, "y");
                out.push_back({x, y, x + attribute(element, "width"), y + attribute(element, "height")});
            } else {
                BOX box{INFINITY, INFINITY, -INFINITY, -INFINITY};
                std::string d = element.substr(element.find(" d=\"") + 4);
                d.erase(d.find('"'));
                std::vector<double> numbers;
                for (char& c : d) {
                    c = std::isalpha(static_cast<unsigned char>(c)) != 0 ? ' ' : c;
                }
                std::istringstream in(d);
                for (double v = 0; in >> v;) {
                    numbers.push_back(v);
                }
                for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
                    box = {std::min(box.left, numbers[i]), std::min(box.top, numbers[i + 1]),
                           std::max(box.right, numbers[i]), std::max(box.bottom, numbers[i + 1])};
                }
                out.push_back(box);
            }
        }
    }
    return out;
}

// A cluster of `cpus` CPUs over `steps` steps where every third step has
// no residency, so its CPUs' markers stand on the zero line under its
// "0.00".
std::string zero_steps_report(std::size_t steps, int cpus) {
    std::string text = "||  Testing vr5521  ||\ntesting 1s\n\ncpuN    ";
    for (std::size_t m = 0; m < steps; ++m) {
        text += (m == 0 ? "" : "\t") + std::to_string(300000 + 50000 * static_cast<std::int64_t>(m));
    }
    text += "\tonline\tidle\n";
    for (int cpu = 0; cpu < cpus; ++cpu) {
        text += "cpu" + std::to_string(cpu);
        for (std::size_t m = 0; m < steps; ++m) {
            text += m % 3 == 0 ? "\t0.00%" : "\t0.50%";
        }
        text += "\t40.00%\t60.00%\n";
    }
    text += "Freq";
    for (std::size_t m = 0; m < steps; ++m) {
        text += m % 3 == 0 ? "\t0.00%" : "\t3.00%";
    }
    return text + "\nsum:\t123456.78kHZ\npower:\t1.00\n\n\nsum_total:\t123456.78KHZ\npower_total:\t1.00\n\n";
}

TEST(ChartPicture, ResidencyLabelsClearTheMarkers) {
    struct CASE {
        std::string name;
        std::string report;
        const char* panel;
    };
    std::vector<CASE> cases;
    for (const std::size_t steps : {8, 22, 31, 32}) {
        const std::string name = std::to_string(steps) + " steps, ";
        cases.push_back({name + "4 CPUs", zero_steps_report(steps, 4), "cluster0"});
        // 17 CPUs: the small panels after an overview.
        cases.push_back({name + "17 CPUs", zero_steps_report(steps, 17), "cluster0"});
    }
    for (const char* fixture : {"phone-4x4", "idle-phone-4x4", "per-core-ktl908"}) {
        cases.push_back({fixture, golden_run(fixture), "cluster0"});
        cases.push_back({fixture, golden_run(fixture), "cluster1"});
    }
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name + " " + c.panel);
        const std::string panel = group(render_svg(parse_one(c.report)), c.panel);
        const std::vector<BOX> labels = value_labels(panel);
        const std::vector<BOX> shapes = markers(panel);
        ASSERT_FALSE(labels.empty());
        ASSERT_FALSE(shapes.empty());
        for (const BOX& label : labels) {
            for (const BOX& shape : shapes) {
                EXPECT_FALSE(label.meets(shape))
                    << "label " << label.left << "," << label.top << " to " << label.right << "," << label.bottom
                    << "; marker " << shape.left << "," << shape.top << " to " << shape.right << "," << shape.bottom;
            }
        }
    }
}

TEST(ChartPicture, ThinnedLabelsSayWhereTheOtherFiguresAre) {
    for (const std::string& report : {golden_run("per-core-ktl908"), cluster_report(120, false)}) {
        const std::string svg = render_svg(parse_one(report));
        const std::vector<std::string> notes = texts(group(svg, "cluster0"), "tick muted");
        ASSERT_EQ(notes.size(), 1U);
        EXPECT_EQ(notes[0].rfind("labels on every ", 0), 0U) << notes[0];
        EXPECT_NE(notes[0].find("; --csv or --json gives every step's figures"), std::string::npos) << notes[0];
        for (const std::string& text : drawn_texts(svg)) {
            EXPECT_EQ(text.find("hover"), std::string::npos) << text;
        }
    }
}

// The idle panel draws each CPU's bar as the window. A CPU whose busy share
// and idle states come to more than the window by more than a point is
// flagged, with the reason written under the panel; less is how the kernel
// counts idle time (at a state's exit) beside /proc/stat's ticks.
TEST(ChartPicture, IdleOvershootsPastAPointAreFlaggedInWords) {
    struct CASE {
        const char* wfi;  // of a CPU 40% busy
        bool flagged;
    };
    const std::vector<CASE> cases{{"60.00", false}, {"60.04", false}, {"60.54", false},
                                  {"61.00", false}, {"61.20", true},  {"63.37", true}};
    std::string idle =
        "idle states: window 1.000s, driver psci_idle, governor menu\n"
        "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow\n";
    std::string report = "||  Testing vr5521  ||\ntesting 1s\n\ncpuN    300000\t600000\tonline\tidle\n";
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string cpu = "cpu" + std::to_string(k);
        report += cpu + "\t20.00%\t20.00%\t40.00%\t60.00%\n";
        idle += cpu + "\tWFI\t" + cases[k].wfi + "%\t100.00/s\t-\t-\n";
        idle += cpu + "\tsum\t" + cases[k].wfi + "%\tstat idle\t60.00%\n";
    }
    report +=
        "Freq\t50.00%\t50.00%\nsum:\t450000.00kHZ\npower:\t1.00\n\n\nsum_total:\t450000.00KHZ\npower_total:\t1.00\n\n";
    const std::string svg = render_svg(parse_one(report + idle + "\n"));
    const std::string panel = group(svg, "idle0");
    ASSERT_FALSE(panel.empty());
    const std::map<std::string, IDLE_BAR> bars = idle_bars(panel);
    ASSERT_EQ(bars.size(), cases.size());
    std::vector<std::string> expected;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string cpu = "cpu" + std::to_string(k);
        SCOPED_TRACE(cpu);
        EXPECT_NEAR(bars.at(cpu).width, bars.at("cpu0").width, 0.5);  // every bar the window
        if (cases[k].flagged) {
            char sum[16];
            std::snprintf(sum, sizeof sum, "%.2f", 40 + std::stod(cases[k].wfi));
            expected.push_back("\u26a0 " + cpu + ": busy and idle states come to " + sum +
                               "% of the window, drawn in proportion");
        }
    }
    EXPECT_EQ(texts(panel, "warn"), expected);
    EXPECT_EQ(texts(panel, "value warn").size(), expected.size());  // the signs on the rows
    // The fixtures' CPUs trail /proc/stat's idle share or match it: none is flagged.
    for (const char* fixture : {"idle-phone-4x4", "exec-idle-limits"}) {
        EXPECT_EQ(render_svg(parse_one(golden_run(fixture))).find("\u26a0"), std::string::npos) << fixture;
    }
}

TEST(ChartPicture, IdleStatesNotDrawnAreSaidUnderThePanel) {
    const std::string idle =
        "idle states: window 1.000s, driver psci_idle, governor menu\n"
        "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow\n"
        "cpu0\tWFI\t-4999.90%\t-199990.00/s\t-\t-\n"
        "Warning: cpu0 state0 idle counters went back during the window\n"
        "cpu0\tsum\t-4999.90%\tstat idle\t60.00%\n"
        "cpu1\tWFI\t60.00%\t1.00/s\t-\t-\n"
        "cpu1\tsum\t60.00%\tstat idle\t60.00%\n"
        "cpu2\tWFI\t60.00%\t1.00/s\t-\t-\n"
        "cpu2\tsum\t60.00%\tstat idle\t60.00%\n"
        "cpu3\tWFI\t60.00%\t1.00/s\t-\t-\n"
        "cpu3\tsum\t60.00%\tstat idle\t60.00%\n\n";
    const std::string panel = group(render_svg(parse_one(cluster_report(3, false) + idle)), "idle0");
    EXPECT_EQ(texts(panel, "warn"),
              std::vector<std::string>{"\u26a0 cpu0: WFI -4999.90%, its counters went back, not drawn"});
}

// A log's timeline: the sections it does not draw are named, and where every
// run has its window's length the axis is in seconds, each window as wide as
// it lasted.
std::string timeline_of(const std::string& log) {
    std::vector<RUN_POINT> points;
    const PARSED parsed = parse_saved_output(log);
    EXPECT_FALSE(parsed.error);
    for (std::size_t i = 0; i < parsed.runs.size(); ++i) {
        points.push_back(run_point(parsed.runs[i], i + 1));
    }
    return render_timeline(points);
}

// The time axis's labels (each after its tick mark) and where they stand.
std::vector<std::pair<std::string, double>> seconds_axis(const std::string& panel) {
    std::vector<std::pair<std::string, double>> out;
    const std::string tick = "class=\"axisline\"/>\n<text x=\"";
    for (std::size_t at = panel.find(tick); at != std::string::npos; at = panel.find(tick, at + 1)) {
        const std::size_t text = at + tick.size() - 9;
        const std::size_t open = panel.find('>', text) + 1;
        if (panel.substr(text, open - text).find("class=\"tick\"") != std::string::npos) {
            out.emplace_back(panel.substr(open, panel.find('<', open) - open), attribute(panel.substr(text), "x"));
        }
    }
    return out;
}

TEST(ChartPicture, TimelinesNameTheSectionsTheyLeaveOut) {
    struct CASE {
        std::string log;
        const char* note;  // nullptr: none
    };
    const std::string idleLimits = golden_run("series-idle-limits");  // two runs with both sections
    std::string idleOnly = golden_run("idle-phone-4x4");
    idleOnly.erase(idleOnly.find("frequency limits: "));
    for (const CASE& c :
         {CASE{idleLimits,
               "the idle states (--idle) and frequency limits (--limits) of 2 runs are not drawn in a timeline; "
               "--run N charts run N with them"},
          CASE{idleOnly + golden("phone-4x4"),
               "the idle states (--idle) of 1 run are not drawn in a timeline; --run N charts run N with them"},
          CASE{golden("phone-4x4") + golden_run("limits-caps"),
               "the frequency limits (--limits) of 1 run are not drawn in a timeline; --run N charts run N with them"},
          // Printed by unlike numbers of runs: each is said with its own.
          CASE{idleLimits + idleOnly,
               "the idle states (--idle) of 3 runs and the frequency limits (--limits) of 2 runs are not drawn in a "
               "timeline; --run N charts run N with them"},
          CASE{golden("phone-4x4") + golden("phone-4x4"), nullptr}}) {
        const std::string svg = timeline_of(c.log);
        const std::vector<std::string> legend = texts(svg, "legend");
        const bool noted = std::any_of(legend.begin(), legend.end(), [](const std::string& t) {
            return t.find("not drawn in a timeline") != std::string::npos;
        });
        EXPECT_EQ(noted, c.note != nullptr);
        if (c.note != nullptr) {
            EXPECT_TRUE(drawn(svg, c.note)) << c.note;
        }
    }
}

TEST(ChartPicture, ASeriesIsDrawnOverTimeWhenEveryWindowHasItsLength) {
    // Two windows of 1 s, then one of -e that measured 0.250 s, then a 1 s
    // window and a series' window cut short after 0.250 s.
    const std::string log =
        golden("phone-4x4") + golden("phone-4x4") + golden_run("exec-exit-0") + golden_run("series-sigint");
    const std::string panel = group(timeline_of(log), "cluster0");
    const std::vector<std::pair<std::string, double>> axis = seconds_axis(panel);
    std::vector<std::string> labels;
    for (const auto& [label, x] : axis) {
        labels.push_back(label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "1", "2", "2.250", "3.250", "3.500"}));
    ASSERT_EQ(axis.size(), 6U);
    const double second = axis[1].second - axis[0].second;
    EXPECT_NEAR(axis[2].second - axis[1].second, second, 0.2);
    EXPECT_NEAR(axis[3].second - axis[2].second, second / 4, 0.2);  // the 0.250 s of -e
    EXPECT_NEAR(axis[5].second - axis[4].second, second / 4, 0.2);  // cut short
    EXPECT_TRUE(drawn(panel, "seconds, the windows laid end to end (under each, its run)"));
    for (const char* run : {"1", "2", "3", "4", "5 \u26a0"}) {
        EXPECT_TRUE(drawn(panel, run)) << run;  // under each window, its run
    }

    // A run without a window (it ended at the command line): one column per
    // run, counted.
    const std::string counted = group(timeline_of(golden("phone-4x4") + golden("cmdline-help")), "cluster0");
    EXPECT_TRUE(seconds_axis(counted).empty());
    EXPECT_TRUE(drawn(counted, "run, in log order"));
}

}  // namespace
}  // namespace tolvarin_report

// --trace-cpu-tracks: the windows as the kernel's cpu_frequency and cpu_idle
// events in ftrace text. Every line is held against the line format that
// trace processors document for such text ("TASK-PID (TGID) [CPU] FLAGS
// TIMESTAMP: EVENT: ARGS", the TGID and the up to four flag characters
// optional), and each CPU's tracks are read back as a viewer reads them:
// a state lasts until the CPU's next event. The time each CPU spends at
// each step within a window must be the share of the window the report
// measured, and likewise for the idle states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "companion/sections/devfreq/devfreq.h"
#include "companion/sections/idle/idle.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

// One line as the format reads it.
struct SYSTRACE_LINE {
    std::string task;
    std::uint64_t pid = 0;
    std::uint64_t cpu = 0;
    std::int64_t tsUs = 0;  // the timestamp, to the microsecond
    std::string event;
    std::string args;
};

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool space(char c) { return c == ' ' || c == '\t'; }

// The format, tried at each "-" as a search for it would: "-PID", spaces,
// an optional "(TGID)" (digits or dashes, spaces allowed inside), at most
// one space, "[CPU]", spaces, up to four of [a-zA-Z0-9.], at least one
// space, "SECONDS.FRACTION:", at least one space, the event name (no
// space), ":", and the arguments. The task is what comes before the "-".
std::optional<SYSTRACE_LINE> read_line(const std::string& line) {
    const auto flag = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.'; };
    // From the timestamp on: "SECONDS.FRACTION:", spaces, "EVENT:", args.
    const auto rest = [&](std::size_t i, SYSTRACE_LINE& out) {
        const std::size_t seconds = i;
        while (i < line.size() && digit(line[i])) {
            ++i;
        }
        if (i == seconds || i >= line.size() || line[i] != '.') {
            return false;
        }
        const std::size_t fraction = ++i;
        while (i < line.size() && digit(line[i])) {
            ++i;
        }
        if (i == fraction || i >= line.size() || line[i] != ':') {
            return false;
        }
        std::string micro = line.substr(fraction, i - fraction);
        micro.resize(6, '0');
        out.tsUs = std::stoll(line.substr(seconds, fraction - 1 - seconds)) * 1000000 + std::stoll(micro.substr(0, 6));
        const std::size_t spaces = ++i;
        while (i < line.size() && space(line[i])) {
            ++i;
        }
        const std::size_t event = i;
        while (i < line.size() && !space(line[i]) && line[i] != ':') {
            ++i;
        }
        if (i == spaces || i == event || i >= line.size() || line[i] != ':') {
            return false;
        }
        out.event = line.substr(event, i - event);
        out.args = line.substr(i + 1);
        out.args.erase(0, out.args.find_first_not_of(' '));
        return true;
    };
    for (std::size_t dash = line.find('-'); dash != std::string::npos; dash = line.find('-', dash + 1)) {
        std::size_t i = dash + 1;
        const std::size_t pid = i;
        while (i < line.size() && digit(line[i])) {
            ++i;
        }
        if (i == pid || i >= line.size() || !space(line[i])) {
            continue;
        }
        SYSTRACE_LINE out;
        out.pid = std::stoull(line.substr(pid, i - pid));
        while (i < line.size() && space(line[i])) {
            ++i;
        }
        if (i < line.size() && line[i] == '(') {
            ++i;
            while (i < line.size() && space(line[i])) {
                ++i;
            }
            while (i < line.size() && (digit(line[i]) || line[i] == '-')) {
                ++i;
            }
            if (i >= line.size() || line[i] != ')') {
                continue;
            }
            ++i;
            if (i < line.size() && space(line[i])) {
                ++i;
            }
        }
        if (i >= line.size() || line[i] != '[') {
            continue;
        }
        const std::size_t cpu = ++i;
        while (i < line.size() && digit(line[i])) {
            ++i;
        }
        if (i == cpu || i >= line.size() || line[i] != ']') {
            continue;
        }
        out.cpu = std::stoull(line.substr(cpu, i - cpu));
        const std::size_t after = ++i;
        while (i < line.size() && space(line[i])) {
            ++i;
        }
        // No flags (at least one space after the bracket), or one to four
        // flag characters and at least one space.
        bool matched = i > after && rest(i, out);
        for (std::size_t flags = 1; !matched && flags <= 4 && i + flags < line.size() && flag(line[i + flags - 1]);
             ++flags) {
            std::size_t at = i + flags;
            const std::size_t spaces = at;
            while (at < line.size() && space(line[at])) {
                ++at;
            }
            matched = at > spaces && rest(at, out);
        }
        if (!matched) {
            continue;
        }
        out.task = line.substr(0, dash);
        out.task.erase(0, out.task.find_first_not_of(' '));
        return out;
    }
    return std::nullopt;
}

// "state=N cpu_id=M": the two numbers.
std::optional<std::pair<std::int64_t, std::int64_t>> state_and_cpu(const std::string& args) {
    std::istringstream in(args);
    std::string state;
    std::string cpu;
    std::string more;
    in >> state >> cpu;
    if (in >> more || state.rfind("state=", 0) != 0 || cpu.rfind("cpu_id=", 0) != 0 || state.size() == 6 ||
        cpu.size() == 7 || state.find_first_not_of("0123456789", 6) != std::string::npos ||
        cpu.find_first_not_of("0123456789", 7) != std::string::npos) {
        return std::nullopt;
    }
    return std::pair{std::stoll(state.substr(6)), std::stoll(cpu.substr(7))};
}

TEST(CpuTracks, TheLineFormatReadsRealLinesAndRefusesOthers) {
    struct CASE {
        const char* line;
        bool valid;
    };
    for (const CASE& c : {
             CASE{"          <idle>-0     [000] d..2  1234.567890: cpu_idle: state=1 cpu_id=0", true},
             CASE{"  kworker/u16:1-77    (   77) [004] ....   316.196720: cpu_frequency: state=1 cpu_id=4", true},
             CASE{"     <idle>-0     [000]  0.002188: cpu_idle: state=0 cpu_id=0", true},
             CASE{"     <idle>-0     (-----) [001] d..1 16500.715638: cpu_idle: state=0 cpu_id=1", true},
             CASE{"     <idle>-0     [000] 12.5: cpu_idle: state=0 cpu_id=0", true},
             CASE{"     <idle>     [000]  0.002188: cpu_idle: state=0 cpu_id=0", false},   // no pid
             CASE{"     <idle>-0     000  0.002188: cpu_idle: state=0 cpu_id=0", false},   // no brackets
             CASE{"     <idle>-0     [000] d..2x 0.002188: cpu_idle: state=0", false},     // five flags
             CASE{"     <idle>-0     [000]  2188: cpu_idle: state=0 cpu_id=0", false},     // no fraction
             CASE{"     <idle>-0     [000]  0.002188 cpu_idle: state=0 cpu_id=0", false},  // no colon
             CASE{"# tracer: nop", false},
         }) {
        EXPECT_EQ(read_line(c.line).has_value(), c.valid) << c.line;
    }
    const std::optional<SYSTRACE_LINE> line =
        read_line("  kworker/u16:1-77    (   77) [004] ....   316.196720: cpu_frequency: state=1 cpu_id=4");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->task, "kworker/u16:1");
    EXPECT_EQ(line->pid, 77U);
    EXPECT_EQ(line->cpu, 4U);
    EXPECT_EQ(line->tsUs, 316196720);
    EXPECT_EQ(line->event, "cpu_frequency");
    EXPECT_EQ(line->args, "state=1 cpu_id=4");
}

// Per (event, CPU): per window, the time at each state, in microseconds.
using TIMES = std::map<std::pair<std::string, std::int64_t>, std::vector<std::map<std::int64_t, std::int64_t>>>;

// Reads the text back; windows of `lengthUs` laid end to end from 0.
TIMES read_tracks(const std::string& text, std::int64_t lengthUs, std::size_t windows) {
    std::map<std::pair<std::string, std::int64_t>, std::vector<std::pair<std::int64_t, std::int64_t>>> events;
    std::istringstream in(text);
    std::string raw;
    std::int64_t last = 0;
    while (std::getline(in, raw)) {
        const std::optional<SYSTRACE_LINE> line = read_line(raw);
        EXPECT_TRUE(line) << "not a line of the format: " << raw;
        if (!line) {
            continue;
        }
        EXPECT_EQ(line->task, "<idle>");
        EXPECT_GE(line->tsUs, last) << "out of time order: " << raw;
        last = line->tsUs;
        EXPECT_TRUE(line->event == "cpu_frequency" || line->event == "cpu_idle") << raw;
        const auto fields = state_and_cpu(line->args);
        EXPECT_TRUE(fields) << raw;
        if (!fields) {
            continue;
        }
        EXPECT_EQ(static_cast<std::uint64_t>(fields->second), line->cpu) << raw;
        events[{line->event, fields->second}].emplace_back(line->tsUs, fields->first);
    }
    EXPECT_EQ(last, lengthUs * static_cast<std::int64_t>(windows)) << "the trace ends where the last window does";
    TIMES times;
    for (const auto& [track, list] : events) {
        auto& perWindow = times[track];
        perWindow.resize(windows);
        for (std::size_t k = 0; k + 1 < list.size(); ++k) {
            // Split at the windows' bounds.
            for (std::int64_t from = list[k].first; from < list[k + 1].first;) {
                const std::size_t window = static_cast<std::size_t>(from / lengthUs);
                const std::int64_t to = std::min(list[k + 1].first, (from / lengthUs + 1) * lengthUs);
                perWindow.at(window)[list[k].second] += to - from;
                from = to;
            }
        }
    }
    return times;
}

PARSED parsed_of(const std::string& text) {
    PARSED parsed = parse_saved_output(text);
    EXPECT_FALSE(parsed.error) << parsed.error->message;
    return parsed;
}

std::string golden(const std::string& fixture) {
    return test_files::read_golden(fs::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / "stdout");
}

// Each window's time at each step against the report's "Freq" row, and in
// each idle state against the --idle section, to the microsecond (each
// boundary is rounded to one). The shares are taken against a common
// denominator, so they need not add up to the window: the steps then run in
// the table's order until the window is full, and what they leave over
// (beyond their rounding) is at state 0. Fixtures: a series with idle
// states, a CPU that went offline, eight CPUs with idle states, three
// clusters short by 1 %, 128 CPUs over by 1 %, per-core policies one of
// which is short by a quarter.
TEST(CpuTracks, TimeAtEachStepIsTheReportsResidency) {
    for (const char* fixture :
         {"series-idle-limits", "hotplug-unplug", "idle-phone-4x4", "tri-4-3-1", "server-128", "per-core-ktl908"}) {
        SCOPED_TRACE(fixture);
        const PARSED parsed = parsed_of(golden(fixture));
        constexpr std::int64_t second = 1000000;
        CPU_TRACKS tracks;
        for (std::size_t w = 0; w < parsed.runs.size(); ++w) {
            ASSERT_TRUE(parsed.runs[w].report);
            tracks.add(*parsed.runs[w].report, static_cast<std::int64_t>(w) * second, second);
        }
        const TIMES times = read_tracks(tracks.text(), second, parsed.runs.size());
        for (std::size_t w = 0; w < parsed.runs.size(); ++w) {
            const REPORT& report = *parsed.runs[w].report;
            for (const CLUSTER& cluster : report.clusters) {
                // What each step can have of the window after those before it.
                std::vector<double> expected;
                double left = second;
                for (const FIGURE& share : cluster.residency) {
                    expected.push_back(std::min(left, std::max(share.value, 0.0) / 100 * second));
                    left -= expected.back();
                }
                const double rounding = 0.5e-4 * second * static_cast<double>(cluster.residency.size());
                for (const CPU_ROW& row : cluster.cpus) {
                    SCOPED_TRACE("window " + std::to_string(w + 1) + " cpu" + std::to_string(row.cpu));
                    const std::map<std::int64_t, std::int64_t>& got = times.at({"cpu_frequency", row.cpu}).at(w);
                    if (!row.online) {
                        EXPECT_EQ(got, (std::map<std::int64_t, std::int64_t>{{0, second}}));
                        continue;
                    }
                    std::int64_t total = 0;
                    for (std::size_t m = 0; m < cluster.steps.size(); ++m) {
                        const auto at = got.find(cluster.steps[m].khz);
                        const std::int64_t us = at == got.end() ? 0 : at->second;
                        total += us;
                        // The last step with time also takes what rounding
                        // left over.
                        const bool last = m + 1 == cluster.steps.size() ||
                                          std::all_of(expected.begin() + static_cast<std::ptrdiff_t>(m) + 1,
                                                      expected.end(), [](double e) { return e == 0; });
                        EXPECT_NEAR(static_cast<double>(us), expected[m], last && left <= rounding ? rounding : 1)
                            << cluster.steps[m].khz << " kHz";
                    }
                    const auto none = got.find(0);
                    EXPECT_NEAR(static_cast<double>(none == got.end() ? 0 : none->second), left <= rounding ? 0 : left,
                                1)
                        << "at state 0";
                    EXPECT_EQ(total + (none == got.end() ? 0 : none->second), second) << "the whole window is laid out";
                }
            }
            const IDLE_SECTION* idle = idle_of(report);
            if (idle == nullptr) {
                continue;
            }
            for (const IDLE_CPU& cpu : idle->cpus) {
                SCOPED_TRACE("window " + std::to_string(w + 1) + " idle cpu" + std::to_string(cpu.cpu));
                if (cpu.kind != IDLE_CPU_KIND::states) {
                    continue;
                }
                const std::map<std::int64_t, std::int64_t>& got = times.at({"cpu_idle", cpu.cpu}).at(w);
                double idle = 0;
                for (std::size_t k = 0; k < cpu.states.size(); ++k) {
                    const double share = cpu.states[k].timePercent ? cpu.states[k].timePercent->value : 0;
                    idle += share;
                    const auto at = got.find(static_cast<std::int64_t>(k));
                    EXPECT_NEAR(static_cast<double>(at == got.end() ? 0 : at->second), share / 100 * second, 1)
                        << "state" << k;
                }
                const auto out = got.find(4294967295);
                EXPECT_NEAR(static_cast<double>(out == got.end() ? 0 : out->second), (100 - idle) / 100 * second, 1)
                    << "out of idle";
            }
        }
    }
}

// Shares that do not add up to the window: short by more than rounding
// leaves the rest at state 0; more than the window is cut at its end; a
// figure that is not a number takes no time.
TEST(CpuTracks, SharesThatDoNotFillTheWindow) {
    const auto run = [](const std::string& freq) {
        return "testing 2s\n\ncpuN    300000\t600000\tonline\tidle\ncpu0\t5.00%\t5.00%\t10.00%\t90.00%\n"
               "Freq\t" +
               freq + "\nsum:\t15000.00kHZ\npower:\t0.00\n\n\nsum_total:\t15000.00KHZ\npower_total:\t0.00\n\n";
    };
    struct CASE {
        const char* freq;
        std::map<std::int64_t, std::int64_t> us;  // per state, in a window of 2 s
    };
    for (const CASE& c : {
             CASE{"40.00%\t60.00%", {{300000, 800000}, {600000, 1200000}}},
             CASE{"40.00%\t59.99%", {{300000, 800000}, {600000, 1200000}}},  // within rounding
             CASE{"40.00%\t50.00%", {{300000, 800000}, {600000, 1000000}, {0, 200000}}},
             CASE{"70.00%\t50.00%", {{300000, 1400000}, {600000, 600000}}},
             CASE{"-nan%\t25.00%", {{600000, 500000}, {0, 1500000}}},
             CASE{"-3.00%\t100.00%", {{600000, 2000000}}},
             CASE{"0.00%\t0.00%", {{0, 2000000}}},
         }) {
        SCOPED_TRACE(c.freq);
        const PARSED parsed = parsed_of(run(c.freq));
        ASSERT_EQ(parsed.runs.size(), 1U);
        CPU_TRACKS tracks;
        tracks.add(*parsed.runs[0].report, 0, 2000000);
        const TIMES times = read_tracks(tracks.text(), 2000000, 1);
        EXPECT_EQ(times.at({"cpu_frequency", 0}).at(0), c.us);
    }
}

// With --devfreq, each measured device is a clock_set_rate track on CPU 0
// ("name=DEVICE state=HZ cpu_id=0"), whose time at each frequency is the
// device's share of the window; devices without figures have none.
TEST(CpuTracks, DevfreqDevicesAreClockTracksOfTheirResidency) {
    const PARSED parsed = parsed_of(golden("devfreq-phone"));
    ASSERT_EQ(parsed.runs.size(), 1U);
    const REPORT& report = *parsed.runs[0].report;
    constexpr std::int64_t second = 1000000;
    CPU_TRACKS tracks;
    tracks.add(report, 0, second);
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> clocks;  // name: (ts, Hz)
    std::istringstream in(tracks.text());
    std::string raw;
    while (std::getline(in, raw)) {
        const std::optional<SYSTRACE_LINE> line = read_line(raw);
        ASSERT_TRUE(line) << raw;
        if (line->event != "clock_set_rate") {
            continue;
        }
        EXPECT_EQ(line->cpu, 0U) << raw;
        ASSERT_EQ(line->args.rfind("name=", 0), 0U) << raw;
        const std::size_t space = line->args.find(' ');
        ASSERT_NE(space, std::string::npos) << raw;
        const auto fields = state_and_cpu(line->args.substr(space + 1));
        ASSERT_TRUE(fields) << raw;
        EXPECT_EQ(fields->second, 0) << raw;
        clocks[line->args.substr(5, space - 5)].emplace_back(line->tsUs, fields->first);
    }
    const std::vector<DEVFREQ_RESIDENCY> devices = devfreq_residency(report);
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(clocks.size(), devices.size());
    for (const DEVFREQ_RESIDENCY& device : devices) {
        SCOPED_TRACE(device.name);
        const auto& list = clocks.at(device.name);
        std::map<std::int64_t, std::int64_t> got;
        for (std::size_t k = 0; k + 1 < list.size(); ++k) {
            got[list[k].second] += list[k + 1].first - list[k].first;
        }
        EXPECT_EQ(list.back().first, second);
        double accounted = 0;
        for (const auto& [hz, ratio] : device.hzAndRatio) {
            EXPECT_NEAR(static_cast<double>(got[hz]), ratio * second, 1) << hz << " Hz";
            accounted += ratio;
        }
        if (accounted < 0.999) {
            EXPECT_NEAR(static_cast<double>(got[0]), (1 - accounted) * second, 1) << "unaccounted, at 0";
        }
    }
    // The GPU's 800 MHz step held a quarter of the window.
    const auto& gpu = clocks.at("13000000.mali");
    std::int64_t at800 = 0;
    for (std::size_t k = 0; k + 1 < gpu.size(); ++k) {
        at800 += gpu[k].second == 800000000 ? gpu[k + 1].first - gpu[k].first : 0;
    }
    EXPECT_EQ(at800, second / 4);
}

// The option adds the text to --trace's object and changes nothing else;
// it goes with --trace only.
class CpuTracksOption : public test_files::TEMP_DIR {
public:
    CpuTracksOption() : TEMP_DIR("tolvarin-cpu-tracks-") {}
};

TEST_F(CpuTracksOption, AddsSystemTraceEventsToTheTrace) {
    const std::string text = golden("series-idle-limits");
    const fs::path log = file("series.txt", text);
    const CLI_RESULT plain = run_cli({"--trace", log.string()});
    const CLI_RESULT tracked = run_cli({"--trace-cpu-tracks", "--trace", log.string()});
    ASSERT_EQ(plain.status, exitOk) << plain.err;
    ASSERT_EQ(tracked.status, exitOk) << tracked.err;
    const std::string close = "\"displayTimeUnit\": \"ms\"";
    const std::size_t end = plain.out.rfind(close) + close.size();
    ASSERT_EQ(plain.out.substr(end), "}\n");
    EXPECT_EQ(tracked.out.substr(0, end), plain.out.substr(0, end));
    const std::string key = ",\n\"systemTraceEvents\": \"";
    ASSERT_EQ(tracked.out.compare(end, key.size(), key), 0) << tracked.out.substr(end, 80);
    EXPECT_EQ(tracked.out.substr(tracked.out.size() - 3), "\"}\n");
    // The JSON string holds the lines with their line ends escaped.
    std::string lines = tracked.out.substr(end + key.size(), tracked.out.size() - 3 - end - key.size());
    for (std::size_t at = lines.find("\\u000a"); at != std::string::npos; at = lines.find("\\u000a", at + 1)) {
        lines.replace(at, 6, "\n");
    }
    EXPECT_EQ(lines.find('\\'), std::string::npos);
    CPU_TRACKS tracks;
    const PARSED parsed = parsed_of(text);
    for (std::size_t w = 0; w < parsed.runs.size(); ++w) {
        tracks.add(*parsed.runs[w].report, static_cast<std::int64_t>(w) * 1000000, 1000000);
    }
    EXPECT_EQ(lines, tracks.text());

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--trace-cpu-tracks", log.string()},
          std::vector<std::string>{"--json", "--trace-cpu-tracks", log.string()}}) {
        const CLI_RESULT refused = run_cli(args);
        EXPECT_EQ(refused.status, exitError);
        EXPECT_NE(refused.err.find(args.size() == 2 ? "no mode given" : "--trace-cpu-tracks goes with --trace"),
                  std::string::npos)
            << refused.err;
    }
}

}  // namespace
}  // namespace tolvarin_report

// The sections of --idle and --limits after the report: read into the
// parsed form, given back byte for byte, their warnings counted as the
// tool's status 1 counts them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "companion/sections/idle/idle.h"
#include "companion/sections/limits/limits.h"
#include "companion/sections/section.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

using test_files::goodRun;  // one CPU, cpu0, 12 lines

// The line of the sections' first line after goodRun.
constexpr std::size_t first = 13;

// Every line the idle section can hold: states with figures not formed,
// a state whose counters went back, each CPU line in place of the states.
const std::string idleSection =
    "idle states: window 1.250s, driver psci_idle, governor -\n"
    "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow\n"
    "cpu0\tWFI\t8.00%\t420.00/s\t-\t-\n"
    "cpu0\tcpu-sleep-0\t-4999.90%\t-199990.00/s\t12.63%\t7.37%\n"
    "Warning: cpu0 state1 idle counters went back during the window\n"
    "cpu0\tsum\t-4991.90%\tstat idle\t90.00%\n"
    "cpu1\tunplugged\n"
    "cpu2\tno states\n"
    "Warning: cpu3 went offline during the window, its idle states cover part of it\n"
    "Warning: cpu4 came online during the window, its idle states cover part of it\n"
    "Warning: cpu5 idle states changed during the window\n"
    "cpu6\tsum\t-\t-\t-\t-\n"
    "cpu6\tsum\t0.00%\tstat idle\tnan%\n"
    "\n";

// Two policies with opposite contents. Policy0 has an unreadable start value, a governor change,
// both kinds of cap, both kinds of unreachable steps and the warning; policy4 has no governor, a
// transition rate, no cap and a frequency above the 32-bit range. It is 20 lines long with the
// closing empty line, a number the log test below relies on.
const std::string limitsSection =
    "frequency limits: window 61.000s\n"
    "policy0\tscaling_min_freq\t300000\t300000\n"
    "policy0\tscaling_max_freq\t2400000\t1785600\n"
    "policy0\tcpuinfo_min_freq\t-\t300000\n"
    "policy0\tcpuinfo_max_freq\t2400000\t2400000\n"
    "policy0\tscaling_governor\tschedutil\tperformance\n"
    "policy0\ttransitions\t-\n"
    "policy0\tcap\tscaling_max_freq changed from 2400000 to 1785600 kHz\n"
    "policy0\tcap\tscaling_max_freq 1785600 kHz below cpuinfo_max_freq 2400000 kHz\n"
    "policy0\tunreachable\twhole window\t2208000 2400000 kHz\n"
    "policy0\tunreachable\tpart of the window\t2016000 kHz\n"
    "Warning: policy0 transitions went back during the window\n"
    "policy4\tscaling_min_freq\t652800\t652800\n"
    "policy4\tscaling_max_freq\t9000000000\t9000000000\n"
    "policy4\tcpuinfo_min_freq\t652800\t652800\n"
    "policy4\tcpuinfo_max_freq\t9000000000\t9000000000\n"
    "policy4\tscaling_governor\t-\t-\n"
    "policy4\ttransitions\t40.00/s\n"
    "policy4\tcap\tnone\n"
    "\n";

// Stands in place of a whole idle section: no window, no column names and no CPU lines, only the
// empty line that ends it.
const std::string noDriver = "idle states: none, the kernel has no cpuidle driver\n\n";

// Parsing and rendering must be inverse to each other for each combination of sections. Comparing
// the full text catches a lost line, a changed number format and a missing empty line alike.
TEST(Sections, RenderBackTheSameBytes) {
    // The order is fixed: idle before limits, each after its own run's report. The last entry ends
    // in an error line of the tool, which must survive the round trip as well.
    for (const std::string& text : {
             goodRun + idleSection,
             goodRun + limitsSection,
             goodRun + idleSection + limitsSection,
             goodRun + noDriver + limitsSection,
             goodRun + noDriver + goodRun + limitsSection,  // the blocks of a series
             goodRun + idleSection + "tolvarin: write error: No space left on device\n",
         }) {
        const PARSED parsed = parse_saved_output(text);
        // Fatal, since the runs of a text with an error aren't worth rendering. The message reads
        // the error only when there is one.
        ASSERT_FALSE(parsed.error) << text << "line " << parsed.error->line << ": " << parsed.error->message;
        EXPECT_EQ(render_text(parsed.runs), text);
    }
}

// Every kind of the list can be read and named, and a heading opens one
// kind only: two kinds that both took a line would read it twice, or take
// the next section's lines for their own.
TEST(Sections, EachKindOfTheListIsWholeAndOpensOnlyItsHeading) {
    std::set<std::string> names;
    for (const SECTION_KIND* kind : section_kinds()) {
        EXPECT_TRUE(names.insert(kind->name).second) << kind->name << " is in the list twice";
        EXPECT_FALSE(std::string(kind->title).empty()) << kind->name;
        EXPECT_TRUE(kind->opens != nullptr && kind->parse != nullptr) << kind->name;
        EXPECT_TRUE(kind->warningKinds.empty() || kind->warningFields != nullptr) << kind->name;
    }
    struct CASE {
        std::string heading;
        const char* kind;
    };
    for (const CASE& c : {CASE{"idle states: window 1.250s, driver psci_idle, governor menu", "idle"},
                          CASE{"idle states: none, the kernel has no cpuidle driver", "idle"},
                          CASE{"frequency limits: window 61.000s", "limits"}}) {
        std::vector<std::string> opened;
        for (const SECTION_KIND* kind : section_kinds()) {
            if (kind->opens(c.heading)) {
                opened.emplace_back(kind->name);
            }
        }
        EXPECT_EQ(opened, std::vector<std::string>{c.kind}) << c.heading;
    }
}

TEST(Sections, KeepWhatEachFigureMeans) {
    const PARSED parsed = parse_saved_output(goodRun + idleSection + limitsSection);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    const REPORT& report = *parsed.runs.front().report;
    ASSERT_TRUE(idle_of(report) && limits_of(report));

    const IDLE_SECTION& idle = *idle_of(report);
    EXPECT_TRUE(idle.driverPresent);
    EXPECT_EQ(idle.window.text, "1.250");
    EXPECT_DOUBLE_EQ(idle.window.seconds, 1.25);
    EXPECT_EQ(idle.driver, "psci_idle");
    EXPECT_EQ(idle.governor, "-");
    EXPECT_EQ(idle.line, first);
    ASSERT_EQ(idle.cpus.size(), 7u);
    const IDLE_CPU& cpu0 = idle.cpus[0];
    ASSERT_EQ(cpu0.states.size(), 2u);
    EXPECT_EQ(cpu0.states[0].name, "WFI");
    EXPECT_DOUBLE_EQ(cpu0.states[0].timePercent->value, 8);
    EXPECT_DOUBLE_EQ(cpu0.states[0].entriesPerSecond->value, 420);
    EXPECT_FALSE(cpu0.states[0].tooDeepPercent);
    EXPECT_FALSE(cpu0.states[0].countersBack);
    EXPECT_DOUBLE_EQ(cpu0.states[1].tooShallowPercent->value, 7.37);
    EXPECT_EQ(cpu0.states[1].countersBack->argument, "0 state1");
    EXPECT_DOUBLE_EQ(cpu0.sumPercent.value, -4991.9);
    EXPECT_DOUBLE_EQ(cpu0.statIdlePercent.value, 90);
    const std::vector<IDLE_CPU_KIND> kinds = {IDLE_CPU_KIND::states, IDLE_CPU_KIND::unplugged, IDLE_CPU_KIND::noStates,
                                              IDLE_CPU_KIND::warned, IDLE_CPU_KIND::warned,    IDLE_CPU_KIND::warned,
                                              IDLE_CPU_KIND::states};
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        EXPECT_EQ(idle.cpus[k].cpu, static_cast<std::int64_t>(k));
        EXPECT_EQ(idle.cpus[k].kind, kinds[k]) << k;
    }
    EXPECT_EQ(idle.cpus[4].warning->kind, MESSAGE_KIND::idleCameOnline);
    // A state may be named "sum": its line has six fields.
    EXPECT_EQ(idle.cpus[6].states.front().name, "sum");

    const LIMITS_SECTION& limits = *limits_of(report);
    EXPECT_DOUBLE_EQ(limits.window.seconds, 61);
    ASSERT_EQ(limits.policies.size(), 2u);
    const POLICY_LIMITS& p0 = limits.policies[0];
    EXPECT_EQ(p0.scalingMax.startKhz, 2400000);
    EXPECT_EQ(p0.scalingMax.endKhz, 1785600);
    EXPECT_FALSE(p0.cpuinfoMin.startKhz);
    EXPECT_EQ(p0.governorEnd, "performance");
    EXPECT_FALSE(p0.transitionsPerSecond);
    ASSERT_EQ(p0.caps.size(), 2u);
    EXPECT_TRUE(p0.caps[0].changed);
    EXPECT_EQ(p0.caps[0].limit, "scaling_max_freq");
    EXPECT_FALSE(p0.caps[1].changed);
    EXPECT_EQ(p0.caps[1].toKhz, 2400000);
    EXPECT_EQ(p0.unreachableWholeKhz, (std::vector<std::int64_t>{2208000, 2400000}));
    EXPECT_EQ(p0.unreachablePartKhz, (std::vector<std::int64_t>{2016000}));
    EXPECT_TRUE(p0.transitionsBack);
    const POLICY_LIMITS& p4 = limits.policies[1];
    EXPECT_EQ(p4.policy, 4);
    EXPECT_EQ(p4.scalingMax.endKhz, 9000000000);  // PRId64, beyond "%d"
    EXPECT_TRUE(p4.caps.empty());
    EXPECT_DOUBLE_EQ(p4.transitionsPerSecond->value, 40);
}

// Each warning of the sections gives status 1, so the run is not trusted,
// and is shown among the run's doubts in print order; sections without a
// warning leave it trusted.
TEST(Sections, TheirWarningsMakeTheRunUntrusted) {
    struct CASE {
        std::string sections;
        // The expected texts in print order, whole lines with their "Warning: " prefix.
        std::vector<std::string> doubts;
    };
    // Ends without the empty line that closes the section, so that a case can still add a warning
    // to policy0. Each case puts the closing newline itself.
    const std::string policy =
        "frequency limits: window 1.000s\n"
        "policy0\tscaling_min_freq\t1\t1\npolicy0\tscaling_max_freq\t2\t2\n"
        "policy0\tcpuinfo_min_freq\t1\t1\npolicy0\tcpuinfo_max_freq\t2\t2\n"
        "policy0\tscaling_governor\tg\tg\npolicy0\ttransitions\t-\npolicy0\tcap\tnone\n";
    const std::string idleHead =
        "idle states: window 1.000s, driver d, governor g\n"
        "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow\n";
    // The first two cases show that a missing driver, an unplugged CPU and a CPU without states
    // are findings, not doubts. The last one mixes warnings of a state, a CPU and a policy to show
    // that the order goes across the sections.
    for (const CASE& c : {
             CASE{noDriver + policy + "\n", {}},
             CASE{idleHead + "cpu0\tunplugged\ncpu1\tno states\n\n", {}},
             CASE{idleHead + "Warning: cpu0 went offline during the window, its idle states cover part of it\n\n",
                  {"Warning: cpu0 went offline during the window, its idle states cover part of it"}},
             CASE{idleHead +
                      "cpu0\tWFI\t1.00%\t1.00/s\t-\t-\n"
                      "Warning: cpu0 state0 idle counters went back during the window\n"
                      "cpu0\tsum\t1.00%\tstat idle\t1.00%\n"
                      "Warning: cpu1 idle states changed during the window\n\n" +
                      policy + "Warning: policy0 transitions went back during the window\n\n",
                  {"Warning: cpu0 state0 idle counters went back during the window",
                   "Warning: cpu1 idle states changed during the window",
                   "Warning: policy0 transitions went back during the window"}},
         }) {
        SCOPED_TRACE(c.sections);
        const PARSED parsed = parse_saved_output(goodRun + c.sections);
        ASSERT_FALSE(parsed.error) << parsed.error->message;
        const SAVED_RUN& run = parsed.runs.front();
        std::vector<std::string> doubts;
        // message_text turns each message back into its printed line, so the test compares what a
        // reader of the output would see.
        run.for_each_doubt([&](const MESSAGE& m) { doubts.push_back(message_text(m)); });
        EXPECT_EQ(doubts, c.doubts);
        // Trust follows from the doubts alone here: goodRun has none of its own, as the cases with
        // an empty list confirm.
        EXPECT_EQ(run.trusted(), c.doubts.empty());
    }
}

// Each case breaks one rule of the format and checks that the error points at the line where the
// rule fails, with a part of the message that tells which rule it was.
TEST(Sections, ABadLineIsNamed) {
    struct CASE {
        const char* name;
        std::string sections;
        // Counted from 1 over the whole input, goodRun included, and so written relative to first.
        std::size_t line;
        const char* says;
    };
    const std::string idleHead =
        "idle states: window 1.000s, driver d, governor g\n"
        "cpu\tstate\ttime\tentries\ttoo deep\ttoo shallow\n";
    const std::string policyHead = "frequency limits: window 1.000s\n";
    for (const CASE& c : {
             CASE{"heading without window", "idle states: driver d\n", first, "idle states heading"},
             CASE{"window not in milliseconds", "idle states: window 1.00s, driver d, governor g\n", first,
                  "idle states heading"},
             CASE{"columns missing", "idle states: window 1.000s, driver d, governor g\ncpu0\tunplugged\n", first + 1,
                  "column names"},
             CASE{"no empty line at the end", idleHead + "cpu0\tunplugged\n", first + 3, "truncated"},
             CASE{"cut in a line", idleHead + "cpu0\tWFI\t1.0", first + 2, "no line end"},
             CASE{"figure not printed so", idleHead + "cpu0\tWFI\t1.0%\t1.00/s\t-\t-\n", first + 2, "a state of cpu0"},
             CASE{"sum of another cpu",
                  idleHead + "cpu0\tWFI\t1.00%\t1.00/s\t-\t-\ncpu1\tsum\t1.00%\tstat idle\t1.00%\n", first + 3,
                  "a state of cpu0"},
             CASE{"counters of another state",
                  idleHead + "cpu0\tWFI\t1.00%\t1.00/s\t-\t-\n"
                             "Warning: cpu0 state1 idle counters went back during the window\n",
                  first + 3, "a state of cpu0"},
             CASE{"cpus with a gap", idleHead + "cpu0\tunplugged\ncpu2\tunplugged\n\n", first + 3,
                  "where cpu1's belong"},
             CASE{"none with more", "idle states: none, the kernel has no cpuidle driver\ncpu0\tunplugged\n", first + 1,
                  "empty line"},
             CASE{"limit missing", policyHead + "policy0\tscaling_max_freq\t1\t1\n", first + 1, "scaling_min_freq"},
             CASE{"limit with a sign", policyHead + "policy0\tscaling_min_freq\t-1\t1\n", first + 1,
                  "scaling_min_freq"},
             CASE{"no cap line",
                  policyHead + "policy0\tscaling_min_freq\t1\t1\npolicy0\tscaling_max_freq\t2\t2\n"
                               "policy0\tcpuinfo_min_freq\t1\t1\npolicy0\tcpuinfo_max_freq\t2\t2\n"
                               "policy0\tscaling_governor\tg\tg\npolicy0\ttransitions\t-\n\n",
                  first + 7, "a cap of policy0"},
             CASE{"cap of no limit",
                  policyHead + "policy0\tscaling_min_freq\t1\t1\npolicy0\tscaling_max_freq\t2\t2\n"
                               "policy0\tcpuinfo_min_freq\t1\t1\npolicy0\tcpuinfo_max_freq\t2\t2\n"
                               "policy0\tscaling_governor\tg\tg\npolicy0\ttransitions\t-\n"
                               "policy0\tcap\tboost changed from 1 to 2 kHz\n",
                  first + 7, "a cap of policy0"},
             CASE{"policies descending",
                  policyHead + "policy4\tscaling_min_freq\t1\t1\npolicy4\tscaling_max_freq\t2\t2\n"
                               "policy4\tcpuinfo_min_freq\t1\t1\npolicy4\tcpuinfo_max_freq\t2\t2\n"
                               "policy4\tscaling_governor\tg\tg\npolicy4\ttransitions\t-\npolicy4\tcap\tnone\n"
                               "policy0\tscaling_min_freq\t1\t1\n",
                  first + 8, "ascending order"},
             CASE{"limits before idle", policyHead + "\n" + noDriver, first + 2, "found \"idle states: none"},
         }) {
        SCOPED_TRACE(c.name);
        const PARSED parsed = parse_saved_output(goodRun + c.sections);
        // Fatal, as the next checks dereference the error.
        ASSERT_TRUE(parsed.error);
        EXPECT_EQ(parsed.error->line, c.line) << parsed.error->message;
        // Only a part of the message is looked for, so its wording can change around the words
        // that name the rule.
        EXPECT_NE(parsed.error->message.find(c.says), std::string::npos) << parsed.error->message;
    }
}

// A saved log keeps the sections whole; what is not the tool's after them
// is passed over as after a report.
TEST(Sections, ALogKeepsThemAndPassesOverAPromptAfter) {
    const std::string log = goodRun + idleSection + limitsSection + "$ exit\n" + goodRun + noDriver;
    const SAVED_LOG cleaned = clean_saved_log(log);
    const std::size_t prompt = first + 14 + 20;
    EXPECT_EQ(cleaned.removed, std::vector<std::size_t>{prompt});
    const PARSED parsed = parse_saved_output(cleaned.text);
    ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    ASSERT_EQ(parsed.runs.size(), 2u);
    EXPECT_TRUE(limits_of(*parsed.runs[0].report));
    EXPECT_FALSE(idle_of(*parsed.runs[1].report)->driverPresent);
}

// JSON carries every figure of both sections under keys that name their
// units, their warnings among the run's, and an -e run's command and
// measured window.
TEST(Sections, JsonCarriesThem) {
    const std::string exec = "testing command: sleep 1\nmeasured 1.250s\n" + goodRun.substr(11);
    const std::string cut = "testing 1s\ncut short after 0.400s\n" + goodRun.substr(11);
    struct CASE {
        std::string text;
        std::vector<std::string> found;
    };
    for (const CASE& c : {
             CASE{goodRun + idleSection,
                  {R"("idle": {"driver": "psci_idle", "governor": null, "window_seconds": 1.250, "cpus": [)",
                   R"({"state": 0, "name": "WFI", "time_percent": 8.00, "entries_per_second": 420.00, )"
                   R"("too_deep_percent": null, "too_shallow_percent": null, "counters_went_back": false})",
                   R"("counters_went_back": true}], "sum_percent": -4991.90, "stat_idle_percent": 90.00})",
                   R"({"cpu": 1, "kind": "unplugged", "warning": null, "states": null, "sum_percent": null, )"
                   R"("stat_idle_percent": null})",
                   R"({"cpu": 2, "kind": "no_states", "warning": null, "states": null, "sum_percent": null, )"
                   R"("stat_idle_percent": null})",
                   R"({"cpu": 4, "kind": "warned", "warning": {"kind": "idle_cpu_came_online", "cpu": 4, )"
                   R"("policy": null, "state": null, "cpus": null}, "states": null, "sum_percent": null, )"
                   R"("stat_idle_percent": null})",
                   R"({"kind": "idle_counters_went_back", "cpu": 0, "policy": null, "state": 1, "cpus": null})",
                   R"("trusted": false)"}},
             CASE{
                 goodRun + limitsSection,
                 {R"("limits": {"window_seconds": 61.000, "policies": [)",
                  R"("scaling_max_freq_khz": {"start": 2400000, "end": 1785600})",
                  R"("cpuinfo_min_freq_khz": {"start": null, "end": 300000})",
                  R"("scaling_governor": {"start": "schedutil", "end": "performance"}, "transitions_per_second": null)",
                  R"({"kind": "changed", "limit": "scaling_max_freq", "from_khz": 2400000, "to_khz": 1785600, )"
                  R"("scaling_max_freq_khz": null, "cpuinfo_max_freq_khz": null})",
                  R"({"kind": "held_below", "limit": null, "from_khz": null, "to_khz": null, )"
                  R"("scaling_max_freq_khz": 1785600, "cpuinfo_max_freq_khz": 2400000})",
                  R"({"policy": 0, "inactive": null, )",
                  R"("unreachable_whole_window_khz": [2208000, 2400000], "unreachable_part_of_window_khz": [2016000])",
                  R"("scaling_governor": {"start": null, "end": null}, "transitions_per_second": 40.00, "caps": [])",
                  R"({"kind": "policy_transitions_went_back", "cpu": null, "policy": 0, )"
                  R"("state": null, "cpus": null})"}},
             CASE{goodRun + noDriver, {R"("idle": {"driver": null, "governor": null, "window_seconds": null)"}},
             CASE{exec,
                  {R"("window_s": null,)", R"("window_seconds": 1.250,)", R"("command": "sleep 1",)",
                   R"("cut_short": false,)"}},
             CASE{cut,
                  {R"("window_s": 1,)", R"("window_seconds": 0.400,)", R"("command": null,)", R"("cut_short": true,)"}},
         }) {
        const PARSED parsed = parse_saved_output(c.text);
        ASSERT_FALSE(parsed.error) << parsed.error->message;
        const std::string json = render_json(parsed.runs);
        for (const std::string& part : c.found) {
            EXPECT_NE(json.find(part), std::string::npos) << part << "\nin\n" << json;
        }
    }
    // A run of neither has the same keys, null where they do not apply, and
    // its window's length where an -e run has it.
    const std::string plain = render_json(parse_saved_output(goodRun).runs);
    for (const char* key :
         {"\n        \"idle\": null,\n", "\n        \"limits\": null,\n", "\n      \"window_s\": 1,\n",
          "\n      \"window_seconds\": 1,\n", "\n      \"command\": null,\n", "\n      \"cut_short\": false,\n"}) {
        EXPECT_NE(plain.find(key), std::string::npos) << key << plain;
    }
}

}  // namespace
}  // namespace tolvarin_report

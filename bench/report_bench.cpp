// tolvarin-report on hostile and long inputs: one run with N messages, a log
// of N runs, a chart of N steps, and the timeline and the run-by-run
// comparison of a log of N runs. Each reports its complexity in N; all must
// come out O(N).
#include <benchmark/benchmark.h>

#include <string>

#include "companion/comparison/comparison.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"

namespace {

using tolvarin_report::parse_saved_output;

// One saved block without its "testing" line, so each user must put that line in front. It mixes
// an online row with figures, an unplugged row with none and a negative power.
const std::string report =
    "\ncpuN    300000\t576000\tonline\tidle\ncpu0\t0.00%\t9.98%\t42.00%\t58.00%\ncpu1   unplugged\n"
    "Freq\t0.00%\t23.76%\nsum:\t57484.80kHZ\npower:\t-0.50\n\n\nsum_total:\t57484.80KHZ\npower_total:\t-0.50\n\n";

void BM_OneRunManyMessages(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) {
        text += "Warning: Cannot get cpu's idletime information\n";
    }
    // All N warnings come before the single "testing" line, so the input grows with the messages
    // while the number of runs stays at one.
    text += "testing 1s\n" + report;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_saved_output(text));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Range takes both ends plus the powers of 4 between them: 10000, 16384, 65536 and 160000.
BENCHMARK(BM_OneRunManyMessages)->RangeMultiplier(4)->Range(10000, 160000)->Complexity(benchmark::oN);

std::string log_of_runs(int64_t runs) {
    std::string text;
    for (int64_t i = 0; i < runs; ++i) {
        text += "||  Testing vr5521  ||\ntesting 1s\n" + report;
    }
    return text;
}

void BM_LogToJson(benchmark::State& state) {
    const std::string text = log_of_runs(state.range(0));
    for (auto _ : state) {
        std::string out = tolvarin_report::json_open();
        std::size_t index = 0;
        // Each run is rendered inside the callback, so no list of runs is built here. The
        // post-increment numbers runs from 0 and leaves index at the run count, which json_close
        // then receives: 3 runs get 0, 1, 2 and the close gets 3.
        tolvarin_report::parse_runs(
            text, [&](tolvarin_report::SAVED_RUN&& run) { tolvarin_report::render_json_run(run, index++, out); });
        out += tolvarin_report::json_close(index);
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LogToJson)->RangeMultiplier(4)->Range(1000, 64000)->Complexity(benchmark::oN);

void BM_ChartOfManySteps(benchmark::State& state) {
    std::string header = "testing 1s\n\ncpuN    ";
    std::string row;
    std::string freq = "Freq";
    for (int64_t m = 0; m < state.range(0); ++m) {
        // Header cells end in a tab while row and freq cells start with one, so the pieces join
        // without doubled or lost separators. For N = 2 the header reads 300000, 300001, online,
        // idle, and the cpu0 row holds 1.25% twice, then 50.00% twice. All three strings must gain
        // one cell per step to stay aligned.
        header += std::to_string(300000 + m) + "\t";
        row += "\t1.25%";
        freq += "\t2.50%";
    }
    const std::string text = header + "online\tidle\ncpu0" + row + "\t50.00%\t50.00%\n" + freq +
                             "\nsum:\t1.00kHZ\npower:\t0.00\n\n\nsum_total:\t1.00KHZ\npower_total:\t0.00\n\n";
    // Parsed once outside the loop, so only the drawing is timed. The front() call needs at least
    // one parsed run, which the text's "testing" line and block are there to supply.
    const tolvarin_report::PARSED parsed = parse_saved_output(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolvarin_report::render_svg(parsed.runs.front()));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChartOfManySteps)->RangeMultiplier(4)->Range(50, 12800)->Complexity(benchmark::oN);

void BM_TimelineOfManyRuns(benchmark::State& state) {
    tolvarin_report::LOG_FILE log;
    log.name = "log";
    log.text = log_of_runs(state.range(0));
    for (auto _ : state) {
        // Fresh strings in each iteration keep one chart's text from carrying over into the next.
        std::string chart;
        std::string error;
        benchmark::DoNotOptimize(tolvarin_report::chart_of_log(log, chart, error));
        benchmark::DoNotOptimize(chart);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TimelineOfManyRuns)->RangeMultiplier(4)->Range(1000, 64000)->Complexity(benchmark::oN);

// Each pair is parsed again from its own lines: the work per pair must not
// grow with the runs before it.
void BM_RunByRunDiff(benchmark::State& state) {
    tolvarin_report::LOG_FILE log;
    log.name = "log";
    log.text = log_of_runs(state.range(0));
    for (auto _ : state) {
        std::string out;
        std::string error;
        // The same log serves as both sides, so both have N runs.
        benchmark::DoNotOptimize(tolvarin_report::diff_of_logs(log, log, out, error));
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RunByRunDiff)->RangeMultiplier(4)->Range(1000, 16000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();

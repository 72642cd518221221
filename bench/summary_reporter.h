// The reporter of the section benchmarks that print a summary table of
// medians after the usual one.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

// Keeps, per benchmark, the median of each counter and of the real time in
// seconds over its repetitions (the "median" aggregate, or the single run).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            std::map<std::string, double>& values = results_[run.run_name.function_name];
            values["time"] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters) {
                values[name] = counter.value;
            }
        }
    }

    double value(const std::string& benchmark, const std::string& name) const {
        const auto found = results_.find(benchmark);
        if (found == results_.end()) {
            return -1;
        }
        const auto it = found->second.find(name);
        return it == found->second.end() ? -1 : it->second;
    }

private:
    std::map<std::string, std::map<std::string, double>> results_;
};

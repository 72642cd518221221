#include "companion/comparison/comparison.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

// One side of a comparison: the run kept whole when the side is one run, or
// where each of its runs starts, so a pair is parsed from its stretch of
// text when its turn comes.
struct SIDE {
    const LOG_FILE* log = nullptr;
    std::size_t count = 0;  // runs taken from the log: 1 when one is picked
    std::optional<SAVED_RUN> kept;
    std::vector<std::size_t> lines;   // each run's first line
    std::vector<std::size_t> starts;  // and its first byte

    std::size_t number(std::size_t index) const { return log->run != 0 ? log->run : index + 1; }
};

bool load_side(const LOG_FILE& log, SIDE& side, std::string& error) {
    side.log = &log;
    std::size_t total = 0;
    const bool read = read_runs(log, side.kept, total, error, [&](const SAVED_RUN& run, std::size_t) {
        if (log.run == 0) {
            side.lines.push_back(first_line(run));
        }
    });
    if (!read) {
        return false;
    }
    side.count = log.run != 0 ? 1 : total;
    if (side.count == 1) {
        side.lines.clear();
        return true;
    }
    // Line numbers to byte offsets, in one pass over the text.
    side.starts.reserve(side.lines.size());
    std::size_t line = 1;
    std::size_t at = 0;
    for (const std::size_t wanted : side.lines) {
        while (line < wanted && at < log.body().size()) {
            const std::size_t end = log.body().find('\n', at);
            at = end == std::string::npos ? log.body().size() : end + 1;
            ++line;
        }
        side.starts.push_back(at);
    }
    side.kept.reset();
    return true;
}

// The side's run at `index`, parsed again from its own stretch of the log.
bool run_at(const SIDE& side, std::size_t index, SAVED_RUN& run, std::string& error) {
    if (side.count == 1) {
        run = *side.kept;
        return true;
    }
    const std::string_view text = side.log->body();
    const std::size_t begin = side.starts[index];
    const std::size_t end = index + 1 < side.starts.size() ? side.starts[index + 1] : text.size();
    PARSED parsed = parse_saved_output(text.substr(begin, end - begin));
    if (parsed.error || parsed.runs.size() != 1) {
        error = side.log->name + ": run " + std::to_string(index + 1) + " (line " +
                std::to_string(side.log->log_line(side.lines[index])) +
                ") cannot be read apart from the runs around it";
        return false;
    }
    run = std::move(parsed.runs.front());
    return prepared(*side.log, run, error);
}

std::string describe_side(const SIDE& side) {
    if (side.log->run != 0) {
        return "run " + std::to_string(side.log->run) + " of " + side.log->name;
    }
    return side.log->name + ", " + runs_text(side.count);
}

// How the runs are paired, in words, and how many pairs there are.
std::string pairing(const SIDE& before, const SIDE& after, std::size_t& pairs) {
    if (before.count == 1) {
        pairs = after.count;
        return "Run " + std::to_string(before.number(0)) + " of OLD is compared with each run of NEW.";
    }
    if (after.count == 1) {
        pairs = before.count;
        return "Each run of OLD is compared with run " + std::to_string(after.number(0)) + " of NEW.";
    }
    pairs = std::min(before.count, after.count);
    std::string text = "Run N of OLD is compared with run N of NEW";
    if (before.count == after.count) {
        return text + ".";
    }
    const SIDE& longer = before.count > after.count ? before : after;
    const std::string name = &longer == &before ? "OLD" : "NEW";
    const std::string lonely =
        longer.count == pairs + 1
            ? "run " + std::to_string(longer.count) + " of " + name + " has"
            : "runs " + std::to_string(pairs + 1) + " to " + std::to_string(longer.count) + " of " + name + " have";
    return text + " up to run " + std::to_string(pairs) + "; the counts differ, so " + lonely + " no partner.";
}

// Both sides' runs of one pair, compared: its section, and its line of the
// summary at the top.
// `label` names the pair in the summary: its place in the pairing.
void compare_pair(const SAVED_RUN& old, const SAVED_RUN& now, std::size_t oldNumber, std::size_t newNumber,
                  std::size_t label, std::string& summary, std::string& sections, std::size_t& compared,
                  std::string& firstReason) {
    std::string verdict;
    std::string section;
    if (!old.report || !now.report) {
        verdict = "not compared: run " + std::to_string(old.report ? newNumber : oldNumber) + " of " +
                  (old.report ? "NEW" : "OLD") + " ended at the command line and printed no report";
    } else {
        std::string error;
        std::string largest;
        section = render_pair_diff(old, now, error, largest);
        if (!error.empty()) {
            verdict = "not compared: " + error;
        } else {
            ++compared;
            verdict = largest.empty() ? "no shift of 1 point or more" : largest;
            if (!old.trusted() || !now.trusted()) {
                verdict += !old.trusted() && !now.trusted() ? "  (OLD and NEW not trusted)"
                           : !old.trusted()                 ? "  (OLD not trusted)"
                                                            : "  (NEW not trusted)";
            }
        }
    }
    if (section.empty() && firstReason.empty()) {
        firstReason = verdict;
    }
    appendf(summary, "  run %-6zu %s\n", label, verdict.c_str());
    if (!section.empty()) {
        appendf(sections, "\n== run %zu of OLD against run %zu of NEW ==\n", oldNumber, newNumber);
        sections += section;
    }
}

}  // namespace

bool diff_of_logs(const LOG_FILE& before, const LOG_FILE& after, std::string& out, std::string& error) {
    SIDE old;
    SIDE now;
    if (!load_side(before, old, error) || !load_side(after, now, error)) {
        return false;
    }
    if (old.count == 1 && now.count == 1) {
        if (!has_report(before, *old.kept, error) || !has_report(after, *now.kept, error)) {
            return false;
        }
        std::string text = render_diff(*old.kept, *now.kept, error);
        if (!error.empty()) {
            error = before.name + " and " + after.name + ": " + error;
            return false;
        }
        // With a power model, the line naming it heads the comparison.
        if (old.kept->report->powerEstimate) {
            out = power_model_comment(*old.kept->report->powerEstimate);
        }
        if (before.run != 0 || after.run != 0) {
            out += "Run " + std::to_string(old.number(0)) + " of " + before.name + " (OLD) against run " +
                   std::to_string(now.number(0)) + " of " + after.name + " (NEW).\n";
        }
        out += text;
        return true;
    }

    std::size_t pairs = 0;
    const std::string how = pairing(old, now, pairs);
    std::string summary;
    std::string sections;
    std::string firstReason;
    std::size_t compared = 0;
    std::string model;
    SAVED_RUN a;
    SAVED_RUN b;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::size_t oldIndex = old.count == 1 ? 0 : i;
        const std::size_t newIndex = now.count == 1 ? 0 : i;
        if (!run_at(old, oldIndex, a, error) || !run_at(now, newIndex, b, error)) {
            return false;
        }
        if (model.empty() && a.report && a.report->powerEstimate) {
            model = power_model_comment(*a.report->powerEstimate);
        }
        compare_pair(a, b, old.number(oldIndex), now.number(newIndex), i + 1, summary, sections, compared, firstReason);
    }
    if (compared == 0) {
        error = before.name + " and " + after.name + ": no pair of runs can be compared; the first: " + firstReason;
        return false;
    }
    // The head goes in front of the sections in place: a long comparison
    // is not held twice.
    sections.insert(0, model + "OLD: " + describe_side(old) + "; NEW: " + describe_side(now) + ".\n" + how + "\n" +
                           "\nLargest ranked shift of each pair (percentage points, NEW - OLD):\n" + summary);
    out = std::move(sections);
    return true;
}

}  // namespace tolvarin_report

// --text: a parsed run given back as the bytes the tool printed.
#include <string>
#include <vector>

#include "companion/reading/reading.h"
#include "companion/reading/tool_texts.h"

namespace tolvarin_report {

using namespace tool_texts;

namespace {

void append_figures(std::string& out, const std::vector<FIGURE>& figures) {
    for (const FIGURE& f : figures) {
        out += '\t';
        out += f.text;
        out += '%';
    }
}

}  // namespace

void render_run(const SAVED_RUN& run, std::string& out) {
    const auto print = [&](const MESSAGE& message) {
        out += message_text(message);
        if (message_has_line_end(message.kind)) {
            out += '\n';
        }
    };
    for (const MESSAGE& message : run.messages) {
        print(message);
    }
    if (!run.report) {
        return;
    }
    const REPORT& report = *run.report;
    // A model's currents are no power: their lines say "current:" and
    // "current_total:", as the model line above them says "current"; a
    // report read back keeps the label it had.
    std::string label = "power";
    if (report.powerEstimate) {
        label = !report.powerEstimate->lineLabel.empty()           ? report.powerEstimate->lineLabel
                : is_current_unit_text(report.powerEstimate->unit) ? "current"
                                                                   : "power";
    }
    for (const CLUSTER& cluster : report.clusters) {
        out += "\ncpuN    ";
        for (const STEP& step : cluster.steps) {
            out += std::to_string(step.khz);
            out += '\t';
        }
        out += "online\tidle\n";
        for (const CPU_ROW& row : cluster.cpus) {
            out += "cpu" + std::to_string(row.cpu);
            if (!row.online) {
                out += "   unplugged\n";
                continue;
            }
            append_figures(out, row.busyAtStep);
            out += '\t' + row.busy.text + "%\t" + row.idle.text + "%\n";
        }
        out += "Freq";
        append_figures(out, cluster.residency);
        out += "\nsum:\t" + cluster.sumKhz.text + "kHZ\n";
        out += label + ":\t" + cluster.power.text + "\n\n";
    }
    out += "\nsum_total:\t" + report.sumTotalKhz.text + "KHZ\n";
    out += label + "_total:\t" + report.powerTotal.text + "\n\n";
    render_extra_sections(report, out);
    for (const MESSAGE& message : run.trailing) {
        print(message);
    }
}

void STATE_NOTES::add(const SAVED_RUN& run, std::size_t number) {
    if (const std::optional<std::string> reason = run.power_unavailable()) {
        if (unavailable_++ == 0) {
            firstUnavailable_ = "run " + std::to_string(number) + ": " + *reason;
        }
    }
    if (run.no_busy_time() && idle_++ == 0) {
        firstIdle_ = number;
    }
}

std::string STATE_NOTES::note(const std::string& name) const {
    std::string out;
    const auto runs = [](std::size_t count) { return std::to_string(count) + (count == 1 ? " run" : " runs"); };
    if (unavailable_ != 0) {
        out += "tolvarin-report: " + name + ": power unavailable in " + runs(unavailable_) + " (" +
               (unavailable_ == 1 ? "" : "the first, ") + firstUnavailable_ + ")\n";
    }
    if (idle_ != 0) {
        out += "tolvarin-report: " + name + ": " + noBusyTimeText + " in " + runs(idle_) + " (" +
               (idle_ == 1 ? "" : "the first, ") + "run " + std::to_string(firstIdle_) + ")\n";
    }
    return out;
}

std::string render_text(const std::vector<SAVED_RUN>& runs) {
    std::string out;
    for (const SAVED_RUN& run : runs) {
        render_run(run, out);
    }
    return out;
}

}  // namespace tolvarin_report

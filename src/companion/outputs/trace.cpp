// --trace: a log's runs as a trace in the Trace Event Format's JSON object
// form, which ui.perfetto.dev and chrome://tracing open. The windows are
// laid end to end by their lengths from 0, in microseconds (what -e
// measured, where a series' window was cut short): a slice per window on a
// track of its own, a window of -e named by its command, its warnings as
// instant events in it, and per cluster a process whose counter tracks hold
// the cluster's average busy frequency, its power figure and each CPU's busy
// share, set at the start of each window. With --trace-cpu-tracks the
// object also holds the windows as the kernel's CPU frequency and idle
// events in ftrace text (cpu_tracks.cpp), under "systemTraceEvents".
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "companion/outputs/outputs.h"
#include "companion/power/power.h"

namespace tolvarin_report {

namespace {

constexpr int windowsPid = 1;
constexpr int windowsTid = 1;
// A cluster's process: this plus its policy number (its first CPU).
constexpr std::int64_t clusterPidBase = 1000;

std::string json_text(const std::string& raw) {
    std::string out = "\"";
    for (const char c : valid_utf8(raw)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            appendf(out, "\\u%04x", static_cast<unsigned>(c));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Messages printed before the window are set at its start, the others at its
// last microsecond, so each stands inside its own window's slice.
bool before_window(STAGE stage) {
    return stage == STAGE::commandLine || stage == STAGE::identification || stage == STAGE::discovery ||
           stage == STAGE::startSnapshot;
}

class TRACE {
public:
    explicit TRACE(bool cpuTracks) : cpuTracks_(cpuTracks) {
        metadata("process_name", windowsPid, 0, "tolvarin windows");
        metadata("thread_name", windowsPid, windowsTid, "windows");
        sort_index(windowsPid, 0);
    }

    // Adds the run's window after the others; nothing, or where and why the
    // window cannot be laid out: its length, or its end, does not fit the
    // trace's timestamps.
    std::optional<PARSE_ERROR> add(const SAVED_RUN& run) {
        ++number_;
        const std::int64_t start = now_;
        const std::optional<std::int64_t> seconds = run.window_seconds();
        // Laid out by the length the window had: what -e measured, or where
        // a series' window was cut short, else its N seconds.
        const std::optional<std::string> measured = run.window_length();
        const std::optional<std::int64_t> us = measured ? window_length_us(*measured) : std::nullopt;
        if (measured && !us && window_too_long(*measured)) {
            return too_long(run, *measured, "is longer than");
        }
        const std::int64_t length = us && *us > 0 ? *us : 0;
        // Windows end to end: the sum of every length so far must stay a
        // timestamp, or the trace would run backwards.
        if (length > std::numeric_limits<std::int64_t>::max() - now_) {
            return too_long(run, *measured, "ends past");
        }
        now_ += length;
        std::string command;
        bool cutShort = false;
        for (const MESSAGE& m : run.messages) {
            if (m.kind == MESSAGE_KIND::commandWindow) {
                command = m.argument;
            }
            cutShort = cutShort || m.kind == MESSAGE_KIND::cutShort;
        }
        if (!run.report) {
            // A run that ended at the command line: its messages, no window.
            for (const MESSAGE& m : run.messages) {
                if (m.kind != MESSAGE_KIND::chip) {
                    instant(message_text(m), start, stage_name(m.stage));
                }
            }
            return std::nullopt;
        }
        const bool powerAvailable = !run.power_unavailable();
        std::string args = "\"run\": " + std::to_string(number_) +
                           ", \"window_s\": " + (seconds ? std::to_string(*seconds) : std::string("null")) +
                           ", \"trusted\": " + (run.trusted() ? "true" : "false") + ", \"busy_time_measured\": " +
                           (run.report->clusters.empty() || run.no_busy_time() ? "false" : "true") +
                           ", \"power_available\": " + (powerAvailable ? "true" : "false");
        // A model's currents turned into power name their voltage.
        if (run.report->powerEstimate && run.report->powerEstimate->voltage) {
            args += ", \"voltage_v\": " + *run.report->powerEstimate->voltage;
        }
        const std::string chip = run.chip();
        if (!chip.empty()) {
            args += ", \"chip\": " + json_text(chip);
        }
        // A window of -e is named by its command.
        if (!command.empty()) {
            args += ", \"command\": " + json_text(command);
        }
        if ((!command.empty() || cutShort) && us) {
            args += std::string(cutShort ? ", \"cut_short_after_s\": " : ", \"measured_s\": ") + *measured;
        }
        const std::string name =
            "window " + std::to_string(number_) + (command.empty() ? std::string() : ": " + command);
        event("\"name\": " + json_text(name) + R"(, "cat": "window", "ph": "X")", start, windowsPid, windowsTid,
              ", \"dur\": " + std::to_string(length) + ", \"args\": {" + args + "}");
        // The window's slice carries the command and what it measured.
        for_each_warning(run, [&](const MESSAGE& m) {
            const std::int64_t at = before_window(m.stage) || length == 0 ? start : start + length - 1;
            instant(message_text(m), at, stage_name(m.stage));
        });

        const RUN_POINT point = run_point(run, number_);
        const REPORT& report = *run.report;
        if (cpuTracks_) {
            tracks_.add(report, start, length);
        }
        const std::string powerKey = report.powerEstimate ? report.powerEstimate->unit : "estimate";
        // A power profile's figures without a voltage are currents.
        const std::string powerName = report.powerEstimate ? quantity(*report.powerEstimate) : "power";
        for (std::size_t k = 0; k < report.clusters.size() && k < point.clusters.size(); ++k) {
            const CLUSTER& cluster = report.clusters[k];
            const std::int64_t pid = clusterPidBase + cluster.cpus.front().cpu;
            if (named_.insert(pid).second) {
                metadata("process_name", pid, 0,
                         "cluster " + std::to_string(cluster.cpus.front().cpu) + " (" + cpu_span(cluster, "-") + ")");
                sort_index(pid, pid);
            }
            const double khz = point.clusters[k].averageKhz;
            if (std::isfinite(khz)) {
                std::string value;
                appendf(value, "%.2f", khz);
                counter("average busy frequency", start, pid, "kHz", value);
            }
            if (powerAvailable && cluster.power.finite()) {
                counter(powerName, start, pid, powerKey, cluster.power.text);
            }
            for (const CPU_ROW& row : cluster.cpus) {
                if (row.online && row.busy.finite()) {
                    counter("cpu" + std::to_string(row.cpu) + " busy", start, pid, "%", row.busy.text);
                }
            }
        }
        return std::nullopt;
    }

    std::string text() const {
        std::string out = "{\"traceEvents\": [\n" + events_ + "\n],\n\"displayTimeUnit\": \"ms\"";
        if (cpuTracks_) {
            out += ",\n\"systemTraceEvents\": " + json_text(tracks_.text());
        }
        return out + "}\n";
    }

private:
    // The refusal of a window that does not fit: at the line of its length.
    std::optional<PARSE_ERROR> too_long(const SAVED_RUN& run, const std::string& length, const char* how) const {
        std::size_t line = 0;
        for (const MESSAGE& m : run.messages) {
            if (m.kind == MESSAGE_KIND::window || m.kind == MESSAGE_KIND::measured ||
                m.kind == MESSAGE_KIND::cutShort) {
                line = m.line;
            }
        }
        return PARSE_ERROR{line, "the window of run " + std::to_string(number_) + " (" + length + " s) " + how +
                                     " the 9223372036854.775807 s that a trace's timestamps can hold (microseconds "
                                     "from the first window's start)"};
    }

    void event(const std::string& head, std::int64_t ts, std::int64_t pid, std::int64_t tid, const std::string& tail) {
        events_ += events_.empty() ? "  {" : ",\n  {";
        events_ += head + ", \"ts\": " + std::to_string(ts) + ", \"pid\": " + std::to_string(pid) +
                   ", \"tid\": " + std::to_string(tid) + tail + "}";
    }
    void metadata(const char* what, std::int64_t pid, std::int64_t tid, const std::string& name) {
        event(std::string(R"("name": ")") + what + R"(", "ph": "M")", 0, pid, tid,
              R"(, "args": {"name": )" + json_text(name) + "}");
    }
    void sort_index(std::int64_t pid, std::int64_t index) {
        event(R"("name": "process_sort_index", "ph": "M")", 0, pid, 0,
              R"(, "args": {"sort_index": )" + std::to_string(index) + "}");
    }
    void instant(const std::string& name, std::int64_t ts, const std::string& stage) {
        std::string args = "\"run\": " + std::to_string(number_);
        if (!stage.empty()) {
            args += ", \"stage\": " + json_text(stage);
        }
        event("\"name\": " + json_text(name) + R"(, "cat": "warning", "ph": "i", "s": "t")", ts, windowsPid, windowsTid,
              ", \"args\": {" + args + "}");
    }
    // `value` is a finite number as JSON writes it.
    void counter(const std::string& name, std::int64_t ts, std::int64_t pid, const std::string& key,
                 const std::string& value) {
        event("\"name\": " + json_text(name) + R"(, "ph": "C")", ts, pid, 0,
              ", \"args\": {" + json_text(key) + ": " + value + "}");
    }

    std::string events_;
    std::int64_t now_ = 0;  // where the next window starts, in microseconds
    std::size_t number_ = 0;
    std::set<std::int64_t> named_;  // the clusters' processes named so far
    bool cpuTracks_ = false;
    CPU_TRACKS tracks_;
};

}  // namespace

std::optional<std::int64_t> window_length_us(const std::string& text) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string part = dot == std::string::npos ? std::string("000") : text.substr(dot + 1);
    const auto digits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(whole) || part.size() != 3 || !digits(part) || whole.size() > windowSecondsDigits) {
        return std::nullopt;
    }
    // At most 10^12 - 1 s, so at most 10^18 us: the product fits.
    return std::stoll(whole) * 1000000 + std::stoll(part) * 1000;
}

bool window_too_long(const std::string& text) {
    const std::size_t dot = text.find('.');
    const std::size_t whole = dot == std::string::npos ? text.size() : dot;
    return whole > windowSecondsDigits && text.find_first_not_of("0123456789") == dot &&
           (dot == std::string::npos || text.find_first_not_of("0123456789", dot + 1) == std::string::npos);
}

bool render_trace(const std::vector<SAVED_RUN>& runs, std::string& out, std::string& error, bool cpuTracks) {
    TRACE trace(cpuTracks);
    for (const SAVED_RUN& run : runs) {
        if (const std::optional<PARSE_ERROR> problem = trace.add(run)) {
            error = std::to_string(problem->line) + ": " + problem->message;
            return false;
        }
    }
    out = trace.text();
    return true;
}

bool trace_of_log(const LOG_FILE& log, std::string& out, std::string& error, bool cpuTracks) {
    TRACE trace(cpuTracks);
    std::size_t count = 0;
    bool reported = false;
    bool covered = true;
    std::optional<PARSE_ERROR> tooLong;
    const std::optional<PARSE_ERROR> problem = parse_runs(log.body(), [&](SAVED_RUN&& run) {
        ++count;
        if (!covered) {
            return;
        }
        covered = prepared(log, run, error);
        reported = reported || run.report.has_value();
        if (covered) {
            tooLong = trace.add(run);
            covered = !tooLong;
        }
    });
    if (problem) {
        error = log.where(*problem);
        return false;
    }
    if (tooLong) {
        error = log.where(*tooLong);
        return false;
    }
    if (!covered) {
        return false;
    }
    if (count == 0) {
        error = log.name + ": holds no run of tolvarin";
        return false;
    }
    if (!reported) {
        error = log.name + ": none of its " + runs_text(count) + " printed a report (each ended at the command line)";
        return false;
    }
    out = trace.text();
    return true;
}

}  // namespace tolvarin_report

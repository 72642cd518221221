#include "companion/reading/reading.h"

#include <algorithm>

#include "parsers/char_class.h"

namespace tolvarin_report {

namespace {

// Lines that other programs write to standard error, which a log saved with
// 2>&1 holds among the tool's own. The tool's own standard-error lines are
// messages of its runs; any other line of "tolvarin: " is passed over too.
bool is_complaint(std::string_view line) {
    if (line.substr(0, 4) == "sh: " || line.substr(0, 6) == "grep: ") {
        return true;
    }
    return line.substr(0, 10) == "tolvarin: " && !starts_tool_output(line);
}

// A line of the report itself: before the first run it means the log lost
// its beginning, which the parser must name, not a header to pass over.
bool is_report_line(std::string_view line) {
    for (const std::string_view start :
         {"cpuN", "Freq", "sum:", "power:", "sum_total:", "power_total:", "current:", "current_total:"}) {
        if (line.substr(0, start.size()) == start) {
            return true;
        }
    }
    return line.size() > 3 && line.substr(0, 3) == "cpu" && is_digit(line[3]);
}

}  // namespace

std::size_t SAVED_LOG::log_line(std::size_t line) const {
    std::size_t at = line;
    for (const std::size_t gone : removed) {
        if (gone > at) {
            break;
        }
        ++at;
    }
    // Past the last line kept is the end of the log.
    return std::min(at, lines);
}

std::string SAVED_LOG::note() const {
    std::string parts;
    const auto add = [&](std::size_t count, const std::string& what) {
        if (count != 0) {
            parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + what;
        }
    };
    add(leading, leading == 1 ? "line before the first run that is not tolvarin's"
                              : "lines before the first run that are not tolvarin's");
    add(afterReport, afterReport == 1 ? "line after a report that is not tolvarin's"
                                      : "lines after a report that are not tolvarin's");
    add(complaints, complaints == 1 ? "line of the shell or another program (sh:, grep:, tolvarin:)"
                                    : "lines of the shell or other programs (sh:, grep:, tolvarin:)");
    std::string note = parts.empty() ? std::string() : "passed over " + parts;
    if (crlf != 0) {
        note += (note.empty() ? "read " : "; read ") + std::to_string(crlf) + " CRLF line ends as LF";
    }
    return note;
}

SAVED_LOG clean_saved_log(std::string_view text) {
    SAVED_LOG log;
    // CRLF first: the tool's texts end in LF, and CR alone changes no line
    // number.
    std::string normal;
    if (text.find("\r\n") != std::string_view::npos) {
        normal.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++log.crlf;
                continue;
            }
            normal += text[i];
        }
        log.changed = true;
    }
    const std::string_view view = log.changed ? std::string_view(normal) : text;

    // Then whole lines: before the first run and after a report those that
    // no output of the tool starts with (a prompt, "$ exit"), anywhere the
    // complaints of other programs. A report ends with its "power_total:"
    // line and an empty line; what follows up to the next of the tool's
    // lines is after it, its standard-error lines aside. The text is copied
    // only from the first line passed over on.
    std::string out;
    bool copying = false;
    bool inRuns = false;
    // The sections of --idle and --limits follow a report's empty line,
    // each up to an empty line of its own: within them every line is kept.
    enum class PLACE { run, closing, after, section } place = PLACE::run;
    std::size_t line = 1;
    for (std::size_t at = 0; at < view.size(); ++line) {
        const std::size_t end = view.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? view.size() : end + 1;
        const std::string_view current = view.substr(at, next - at);
        const bool complaint = is_complaint(current);
        if (place == PLACE::after && starts_extra_section(current)) {
            place = PLACE::section;
        }
        if (place == PLACE::section) {
            if (current == "\n") {
                place = PLACE::after;
            }
            if (copying) {
                out.append(current);
            }
            at = next;
            continue;
        }
        if (place == PLACE::closing) {
            place = PLACE::after;
            if (current == "\n") {
                inRuns = true;
                if (copying) {
                    out.append(current);
                }
                at = next;
                continue;
            }
        }
        // Asked only where the answer counts: within a run every line is kept.
        const bool toolOutput = (!inRuns || place == PLACE::after) && starts_tool_output(view.substr(at));
        const bool leading = !complaint && !inRuns && !toolOutput && !is_report_line(current);
        const bool stray = !complaint && place == PLACE::after && !toolOutput;
        if (place == PLACE::after && toolOutput && current.substr(0, 10) != "tolvarin: ") {
            place = PLACE::run;
        }
        // "current_total:" in a saved --text output of a model's currents.
        if (current.substr(0, 13) == "power_total:\t" || current.substr(0, 15) == "current_total:\t") {
            place = PLACE::closing;
        }
        if (leading || complaint || stray) {
            if (!copying) {
                copying = true;
                out.reserve(view.size());
                out.append(view.substr(0, at));
            }
            ++(leading ? log.leading : stray ? log.afterReport : log.complaints);
            log.removed.push_back(line);
        } else {
            inRuns = true;
            if (copying) {
                out.append(current);
            }
        }
        at = next;
    }
    log.lines = line - (!view.empty() && view.back() != '\n' ? 1 : 0);
    if (copying) {
        log.text = std::move(out);
        log.changed = true;
    } else if (log.changed) {
        log.text = std::move(normal);
    }
    return log;
}

}  // namespace tolvarin_report

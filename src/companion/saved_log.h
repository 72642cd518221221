// Logs as users save them, made into what the tool printed before parsing:
// CRLF line ends (older adb shells), a prompt or a header above the first
// run, and the shell's and other tools' complaints interleaved by 2>&1. What
// is passed over is counted, for a note, and every line number of a parse
// error is mapped back to the log's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin_report {

struct SAVED_LOG {
    std::string text;  // the cleaned text, when `changed`
    bool changed = false;
    std::size_t crlf = 0;              // CRLF line ends read as LF
    std::size_t leading = 0;           // lines before the first run that are not the tool's
    std::size_t complaints = 0;        // "sh: ", "grep: " and other "tolvarin: " lines
    std::vector<std::size_t> removed;  // 1-based lines of the log passed over, ascending
    std::size_t lines = 1;             // 1 + the line ends of the log: where its end stands

    // The line of the log that stands at `line` of the cleaned text.
    std::size_t log_line(std::size_t line) const;
    // "passed over ..." for standard error, or empty when nothing was.
    std::string note() const;
};

// `text` as it is when there is nothing to pass over (`changed` false and no
// copy made), else cleaned into SAVED_LOG::text.
SAVED_LOG clean_saved_log(std::string_view text);

}  // namespace tolvarin_report

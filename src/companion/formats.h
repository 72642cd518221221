// The parsed runs in forms that scripts and eyes use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/saved_report.h"

namespace tolvarin_report {

// printf-style formatting appended to a string, so the chart and the diff
// print numbers exactly as the tool's own printf does. A C-style variadic
// function on purpose: it forwards to vsnprintf, and the format attribute
// has the compiler check every call's arguments against its format.
void appendf(std::string& out, const char* format, ...)  // NOLINT(cert-dcl50-cpp)
    __attribute__((format(printf, 2, 3)));

// "cpu4" for one CPU, else "cpu4", `dash`, "cpu7": the chart, which is
// read, takes an en dash; text for a terminal or a script takes "-".
inline std::string cpu_span(std::int64_t first, std::int64_t last, std::string_view dash) {
    std::string name = "cpu" + std::to_string(first);
    if (last != first) {
        name += dash;
        name += "cpu" + std::to_string(last);
    }
    return name;
}
// The CPUs of a cluster (whose rows number its CPUs without gaps).
inline std::string cpu_span(const CLUSTER& cluster, std::string_view dash) {
    return cpu_span(cluster.cpus.front().cpu, cluster.cpus.back().cpu, dash);
}

// "nan", "inf" or "-inf": how a value that is not finite is named wherever
// a number cannot stand.
std::string non_finite_name(double value);

// A number in JSON: the printed text for a finite value (the tool prints two
// decimals, so no digit is invented or lost), else null; the object that
// holds it names the value in its "non_finite" field.
std::string json_figure(const FIGURE& figure);
// The same for CSV cells.
std::string csv_figure(const FIGURE& figure);

// The text as valid UTF-8: each byte that does not belong to a well-formed
// UTF-8 sequence (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a code point past U+10FFFF) becomes U+FFFD, the replacement
// character; everything else is kept as it is.
std::string valid_utf8(const std::string& text);

// One JSON document per run, each followed by a line end.
std::string render_json(const std::vector<SAVED_RUN>& runs);
void render_json_run(const SAVED_RUN& run, std::string& out);

// One row per run, cluster, CPU and step, under a header.
std::string render_csv(const std::vector<SAVED_RUN>& runs);
// With `estimated` (a power model is applied), five more columns name the
// model, its kind and unit, the cluster's domain and its interpolated steps.
std::string csv_header(bool estimated = false);
// The rows of one run, numbered `index`.
void render_csv_run(const SAVED_RUN& run, std::size_t index, bool estimated, std::string& out);

// The chart of one run as an SVG document.
std::string render_svg(const SAVED_RUN& run);

// Two runs of one machine side by side, as text. Empty with a message in
// `error` when the runs do not have the same clusters, CPUs and steps.
std::string render_diff(const SAVED_RUN& before, const SAVED_RUN& after, std::string& error);

}  // namespace tolvarin_report

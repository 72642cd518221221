// What the outputs lend the sections (sections/NAME/) for their part of
// each form: JSON text, the CSV's rows, the Prometheus gauges. A section
// writes through these and knows nothing else of the outputs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/sections/section.h"

namespace tolvarin_report {

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& raw);
// An optional figure: null for "-" and for a figure that is not finite.
std::string json_optional(const std::optional<FIGURE>& figure);
// A warning as a JSON object: its kind and the CPU, idle state, policy and
// number of CPUs it names, each null when it names none, so that every
// warning has the same keys; and a section's warning so, from its fields.
std::string warning_object(const char* kind, const std::string& cpu = "null", const std::string& policy = "null",
                           const std::string& state = "null", const std::string& cpus = "null");
std::string json_warning_object(const WARNING_FIELDS& fields);

// A CSV cell holding text: quoted when it holds a comma, a quote or a line end.
std::string csv_text(const std::string& text);
// An optional figure's cell: empty for "-", a name for one not finite.
std::string csv_optional(const std::optional<FIGURE>& figure);

// The CSV's columns for an input: the fixed ones (those of the report and
// of the first version's sections), then the columns of each later section
// that some run of the input carries.
class CSV_LAYOUT {
public:
    // Today's fixed columns only.
    CSV_LAYOUT();
    // The fixed columns and those of the later sections among `present`.
    explicit CSV_LAYOUT(const std::vector<const SECTION_KIND*>& present);

    const std::vector<std::string_view>& columns() const { return columns_; }
    // The place of a column; the columns' count for one it lacks.
    std::size_t index(std::string_view column) const {
        return static_cast<std::size_t>(std::find(columns_.begin(), columns_.end(), column) - columns_.begin());
    }

private:
    std::vector<std::string_view> columns_;
};

// One row of the CSV, every cell empty until set.
class CSV_ROW {
public:
    explicit CSV_ROW(const CSV_LAYOUT& layout) : layout_(&layout), cells_(layout.columns().size()) {}

    // The cell of a column by place, and by name (std::out_of_range for a
    // column the layout lacks: a section sets only the columns it declares).
    std::string& operator[](std::size_t index) { return cells_.at(index); }
    std::string& operator[](std::string_view column) { return cells_.at(layout_->index(column)); }
    const std::vector<std::string>& cells() const { return cells_; }

private:
    const CSV_LAYOUT* layout_;
    std::vector<std::string> cells_;
};

// The rows of one run as a section adds them: each starts from the run's
// cells (row()), and add() writes it.
class CSV_ROWS {
public:
    CSV_ROWS(const CSV_ROW& base, std::string& out) : base_(base), out_(out) {}

    CSV_ROW row() const { return base_; }
    void add(const CSV_ROW& row);

private:
    const CSV_ROW& base_;
    std::string& out_;
};

// The row's cells, comma-separated, and its line end.
void append_csv_row(const CSV_ROW& row, std::string& out);

// The cluster that holds a CPU, as its CSV cell; empty when none does.
std::string cluster_cell(const REPORT& report, std::int64_t cpu);

using LABELS = std::vector<std::pair<const char*, std::string>>;

// The samples of one run, gathered by metric name: each name's HELP and
// TYPE once, then all its samples, names in the order first met.
class EXPOSITION {
public:
    void add(const char* name, const char* help, const LABELS& labels, const std::string& value);
    std::string text() const;

private:
    struct FAMILY {
        std::string name;
        std::string text;  // its HELP and TYPE lines, then its samples
        std::set<std::string> seen;
    };
    std::vector<FAMILY> families_;
};

// The gauges of one run as a section adds them: every sample gets the run's
// chip label; a name met again adds a sample under the first HELP and TYPE.
class PROM_METRICS {
public:
    PROM_METRICS(EXPOSITION& exposition, std::function<LABELS(LABELS)> withChip)
        : exposition_(exposition), withChip_(std::move(withChip)) {}

    void add(const char* name, const char* help, LABELS labels, const std::string& value);

private:
    EXPOSITION& exposition_;
    std::function<LABELS(LABELS)> withChip_;
};

// One window's CPU tracks (--trace-cpu-tracks) as a section adds to them:
// on the track of `event` of a CPU, a sequence of (state, share of the
// window in hundredths of a percent) laid out one after another from the
// window's start, each for its share; `rest` is the state of what the
// shares leave over. `rounded`: a shortfall that the shares' rounding
// explains (half a hundredth each) is the last state's.
class TRACE_TRACKS {
public:
    using SHARES = std::vector<std::pair<std::int64_t, std::int64_t>>;

    TRACE_TRACKS() = default;
    TRACE_TRACKS(const TRACE_TRACKS&) = delete;
    TRACE_TRACKS& operator=(const TRACE_TRACKS&) = delete;
    virtual ~TRACE_TRACKS() = default;

    virtual void lay_out(const char* event, std::int64_t cpu, const SHARES& shares, std::int64_t rest,
                         bool rounded) = 0;
    // A device's clock_set_rate track, named `clock`, whose states are its
    // frequencies in Hz; what the shares leave over is at 0. The kernel
    // emits these events on whichever CPU set the rate: here on CPU 0.
    virtual void lay_out_clock(const std::string& clock, const SHARES& shares) = 0;
};

// A share as the tool prints it ("40.00") in hundredths of a percent;
// nothing for a figure that is not a number, and 0 for one below zero, which
// takes no time. Very large figures are held at the whole window (10000).
std::optional<std::int64_t> share_hundredths(const FIGURE& figure);

// A decimal number as "%f" prints it times 10^shift, exactly, in its
// shortest form: the percentages as ratios (-2), kHz as hertz (3).
std::string shifted(std::string_view text, int shift);
// A frequency in kHz as hertz, exactly.
std::string hertz(std::int64_t khz);

}  // namespace tolvarin_report

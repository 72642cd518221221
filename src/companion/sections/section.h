// The optional sections the tool prints after its report (--idle, --limits,
// and whatever comes next), each a room of its own under sections/NAME/:
// how it is read from a saved report and given back byte for byte, its
// warnings, and what every output makes of it. The reader and the outputs
// know only this interface and the list in sections.cpp.
//
// Adding a section (say --thermal):
//  1. Make sections/thermal/ with a header for its records (a class derived
//     from SECTION) and its .cpp files (companion/CMakeLists.txt finds them).
//  2. Define its SECTION_KIND there: `name` ("thermal": its JSON key and the
//     word the lists are kept by), `title`, `opens` (does a line open it), `parse`
//     (its lines, read through SECTION_LINES; a failure names its line),
//     its CSV columns (appended after today's, and only when some input run
//     carries the section: leave `csvFixed` false) and, if it prints
//     warnings, `warningText` and `warningFields`.
//  3. Override what it shows: render() gives back its bytes (with the empty
//     line that ends it); json() its object under the run's "report" (the
//     key is given only when the section is there); csv_rows() its rows;
//     metrics() its Prometheus gauges; trace_tracks() its events on a
//     trace's CPU tracks; diff() its lines of --diff when both
//     runs have it; chart_panel() its panels under the clusters' on the
//     chart of a run, cluster_marks() what it lays on a cluster's panel
//     (both drawn with outputs/chart/primitives.h and panels.h).
//  4. Add one line to the list in sections.cpp, in the order the tool
//     prints the sections.
// A warning line of a new section is a MESSAGE of kind
// MESSAGE_KIND::sectionWarning whose `section` names the kind and whose
// `argument` the section words as it likes; it casts doubt on the run as the
// others do. The warnings of --idle and --limits keep kinds of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/reading/reading.h"

namespace tolvarin_report {

namespace chart {
struct CHART;         // outputs/chart/panels.h: what every panel of a chart shares
class CLUSTER_MARKS;  // outputs/chart/panels.h: marks a section lays on a cluster's panel
}  // namespace chart

class SECTION_LINES;  // sections/section_text.h: a section's lines, one by one
class CSV_ROWS;       // outputs/section_outputs.h: the run's CSV rows
class PROM_METRICS;   // outputs/section_outputs.h: the run's gauges
class TRACE_TRACKS;   // outputs/section_outputs.h: a window's CPU tracks in a trace

// What the JSON, CSV and Prometheus forms say of a warning: its kind's name
// ("idle_counters_went_back") and what it names; nothing where it names no
// CPU, policy or idle state.
struct WARNING_FIELDS {
    const char* kind = "";
    std::optional<std::string> cpu;
    std::optional<std::string> policy;
    std::optional<std::string> state;
};

// One section of one saved run, as read. Every hook but render() and json()
// does nothing unless the section overrides it.
class SECTION {
public:
    SECTION() = default;
    SECTION(const SECTION&) = default;
    SECTION& operator=(const SECTION&) = default;
    virtual ~SECTION() = default;

    virtual const SECTION_KIND& kind() const = 0;
    // The section's bytes as the tool printed them, its closing empty line
    // included.
    virtual void render(std::string& out) const = 0;
    // Its warnings, in the order they are printed.
    virtual void for_each_warning(const std::function<void(const MESSAGE&)>& each) const;
    // The JSON value under the section's key (an object), without a line
    // end after it, indented as a key of the run's "report".
    virtual std::string json() const = 0;
    // Its CSV rows; `report` is the run's report, for what the rows share
    // with it (the cluster of a CPU).
    virtual void csv_rows(const REPORT& report, CSV_ROWS& rows) const;
    virtual void metrics(PROM_METRICS& metrics) const;
    // --trace-cpu-tracks: the kernel events its figures stand for, laid out
    // on the window's CPU tracks.
    virtual void trace_tracks(TRACE_TRACKS& tracks) const;
    // --diff: the lines comparing this section (OLD) with `after` (NEW, of
    // the same kind), appended to `body`.
    virtual void diff(const SECTION& after, std::string& body) const;
    // With --power-model (the run's report carries the estimate): keys the
    // section adds to the power model's JSON object, each as ", \"key\":
    // value"; and its --diff lines beside the estimate, `after` being the
    // same kind's section of the NEW run.
    virtual std::string power_model_json(const REPORT& report) const;
    virtual void power_model_diff(const REPORT& before, const SECTION& after, const REPORT& afterReport,
                                  std::string& body) const;
    // The chart of one run: the section's panels, drawn under the clusters'
    // (`clusters`, in ascending steps) in their grid of `columns` from `y`;
    // returns the y under them (`y` when it draws none).
    virtual double chart_panel(std::string& out, const std::vector<CLUSTER>& clusters, const chart::CHART& chart,
                               std::size_t columns, double y) const;
    // Its marks on the panel of `cluster`, or null. A panel takes the marks
    // of the first section in the list that gives some.
    virtual std::unique_ptr<chart::CLUSTER_MARKS> cluster_marks(const CLUSTER& cluster) const;
};

struct SECTION_KIND {
    // "idle": the option's name, the JSON key.
    const char* name = "";
    // What it holds in a few words, after "the" ("idle states (--idle)"),
    // for the notes that name it (a timeline says it does not draw it).
    const char* title = "";
    // Whether the line (without its line end) is the section's heading.
    bool (*opens)(std::string_view line) = nullptr;
    // The section from its heading to its closing empty line; throws
    // through SECTION_LINES::fail on the first line the tool cannot have
    // printed there.
    std::shared_ptr<const SECTION> (*parse)(SECTION_LINES& lines) = nullptr;
    // JSON: the sections of the first version (idle, limits) always give
    // their key, null when the run lacks them; a later one only when there.
    bool jsonKeyAlways = false;
    // CSV: the columns its rows fill. Those of the first version stand among
    // the fixed columns (`csvFixed`); a later one's are appended after them,
    // in the list's order, only when a run of the input has the section.
    std::span<const std::string_view> csvColumns = {};
    bool csvFixed = false;
    // The text of one of its warnings (without line end), and what the
    // JSON, CSV and Prometheus forms say of it.
    std::string (*warningText)(const MESSAGE& message) = nullptr;
    WARNING_FIELDS (*warningFields)(const MESSAGE& message) = nullptr;
    // The message kinds of its own its warnings have (only the sections of
    // the first version have any); a later section's warnings are
    // MESSAGE_KIND::sectionWarning with `section` set.
    std::span<const MESSAGE_KIND> warningKinds = {};
};

// Every section the companion knows, in the order the tool prints them.
std::span<const SECTION_KIND* const> section_kinds();

// The section of that kind in the report, or null.
const SECTION* find_section(const REPORT& report, const SECTION_KIND& kind);
// The same, as the room's own class.
template <typename ROOM>
const ROOM* find_section_as(const REPORT& report, const SECTION_KIND& kind) {
    return static_cast<const ROOM*>(find_section(report, kind));
}

// The kind whose warning this is, or null for other messages.
const SECTION_KIND* warning_section(const MESSAGE& message);

}  // namespace tolvarin_report

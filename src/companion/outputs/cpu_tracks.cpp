// --trace-cpu-tracks: the windows of a trace as the kernel's own power
// events, in the text form of the ftrace buffer, one line per event:
//
//   <idle>-0     [002]      1.250000: cpu_frequency: state=1804800 cpu_id=2
//
// that is the task and its pid, the CPU in brackets, the timestamp in seconds
// with six decimals, the event's name and its fields. The flag columns of
// the kernel's own buffer (irqs-off, need-resched, ...) are left out, as
// trace-cmd's report leaves them out: nothing is known of them here, and
// some viewers read lines only without them.
// A trace viewer that reads such lines draws a frequency track and an idle
// track per CPU from them (the Trace Event Format's JSON object carries them
// as its "systemTraceEvents" text).
//
// A report gives, per window, how long each policy spent at each step
// (the cluster's "Freq" row) and, with --idle, how long each CPU spent in
// each idle state, but not when: the steps are laid out one after another
// from the window's start, in the table's order, each for its share of the
// window, so that the time a CPU's track spends at a step within the window
// is the share the report measured. The order of the steps inside a window
// is made up; the totals are measured. Where the shares add up to less than
// the window by more than their rounding to hundredths of a percent can
// explain, the rest is at state 0 ("no residency counted"; within the
// rounding, the last step runs to the window's end); where they add up to
// more, the steps are cut at the window's end. In an idle track the time
// in no idle state is the CPU's time out of idle. With --devfreq, each
// measured device's residency is a clock track laid out the same way, in Hz:
//
//   <idle>-0     [000]      1.250000: clock_set_rate: name=3d00000.gpu state=800000000 cpu_id=0
//
// with what its table does not account at 0.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "companion/outputs/outputs.h"
#include "companion/outputs/section_outputs.h"
#include "companion/sections/section.h"

namespace tolvarin_report {

namespace {

// A share as hundredths of a percent: 10000 is the whole window.
constexpr std::int64_t whole = 10000;

// `length` times `share` / 10000, rounded to the nearest microsecond, for
// any length a trace holds (up to 2^63 - 1) and a share up to the whole.
std::int64_t part_of(std::int64_t length, std::int64_t share) {
    return length / whole * share + (length % whole * share + whole / 2) / whole;
}

// The tracks of one window, from `start` for `length` microseconds.
class WINDOW_TRACKS final : public TRACE_TRACKS {
public:
    using LAST = std::map<std::tuple<std::string, std::string, std::int64_t>, std::int64_t>;

    WINDOW_TRACKS(std::vector<CPU_TRACK_LINE>& lines, LAST& last, std::int64_t start, std::int64_t length)
        : lines_(lines), last_(last), start_(start), length_(length) {}

    void lay_out(const char* event, std::int64_t cpu, const SHARES& steps, std::int64_t rest, bool rounded) override {
        lay_out_track(event, "", cpu, steps, rest, rounded);
    }

    void lay_out_clock(const std::string& clock, const SHARES& rates) override {
        lay_out_track("clock_set_rate", clock, 0, rates, 0, true);
    }

private:
    void lay_out_track(const char* event, const std::string& clock, std::int64_t cpu, const SHARES& steps,
                       std::int64_t rest, bool rounded) {
        std::int64_t done = 0;
        bool laid = false;
        for (const auto& [state, share] : steps) {
            if (share <= 0 || done >= whole) {
                continue;
            }
            lines_.push_back({start_ + part_of(length_, done), cpu, event, state, clock});
            done = std::min(done + share, whole);
            laid = true;
        }
        const bool withinRounding = rounded && laid && (whole - done) * 2 <= static_cast<std::int64_t>(steps.size());
        if (done < whole && !withinRounding) {
            lines_.push_back({start_ + part_of(length_, done), cpu, event, rest, clock});
        }
        last_[{std::string(event), clock, cpu}] = lines_.back().state;
    }

    std::vector<CPU_TRACK_LINE>& lines_;
    LAST& last_;
    std::int64_t start_;
    std::int64_t length_;
};

// A clock's name as one field of the line: "name=" takes the text up to the
// next space, so bytes that would end or break it are '?' (the tool prints
// the names of devfreq devices with them so already).
std::string clock_name(const std::string& raw) {
    std::string name;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        name += byte <= 0x20 || byte > 0x7e ? '?' : c;
    }
    return name;
}

}  // namespace

void CPU_TRACKS::add(const REPORT& report, std::int64_t start, std::int64_t length) {
    WINDOW_TRACKS tracks(lines_, last_, start, length);
    for (const CLUSTER& cluster : report.clusters) {
        // The policy's residency, which each of its CPUs shares.
        TRACE_TRACKS::SHARES steps;
        for (std::size_t m = 0; m < cluster.steps.size() && m < cluster.residency.size(); ++m) {
            if (const std::optional<std::int64_t> share = share_hundredths(cluster.residency[m])) {
                steps.emplace_back(cluster.steps[m].khz, *share);
            }
        }
        for (const CPU_ROW& row : cluster.cpus) {
            // An unplugged CPU runs at no frequency.
            tracks.lay_out("cpu_frequency", row.cpu, row.online ? steps : TRACE_TRACKS::SHARES{}, 0, true);
        }
    }
    // The sections' tracks (the idle states' cpu_idle, the devfreq devices'
    // clock_set_rate), in the printed order.
    for (const std::shared_ptr<const SECTION>& section : report.sections) {
        section->trace_tracks(tracks);
    }
    end_ = start + length;
}

std::string CPU_TRACKS::text() const {
    std::vector<CPU_TRACK_LINE> lines = lines_;
    // The track's last state once more at the end of the last window, so
    // that a viewer sees how long it lasted.
    for (const auto& [track, state] : last_) {
        lines.push_back({end_, std::get<2>(track), std::get<0>(track).c_str(), state, std::get<1>(track)});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const CPU_TRACK_LINE& a, const CPU_TRACK_LINE& b) {
        return a.ts != b.ts ? a.ts < b.ts : a.cpu < b.cpu;
    });
    std::string out;
    for (const CPU_TRACK_LINE& line : lines) {
        appendf(out, "          <idle>-0     [%03lld] %6lld.%06lld: %s: ", static_cast<long long>(line.cpu),
                static_cast<long long>(line.ts / 1000000), static_cast<long long>(line.ts % 1000000), line.event);
        if (!line.clock.empty()) {
            out += "name=" + clock_name(line.clock) + " ";
        }
        appendf(out, "state=%lld cpu_id=%lld\n", static_cast<long long>(line.state), static_cast<long long>(line.cpu));
    }
    return out;
}

}  // namespace tolvarin_report

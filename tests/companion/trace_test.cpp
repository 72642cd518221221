// --trace: a log of runs as a Trace Event Format JSON object. A checker
// written from the format's rules (a JSON object holding traceEvents; each
// event with its phase, timestamp, process, thread and name; counters with
// numeric arguments; complete events with a duration; instants with a
// scope) reads the trace of a 3-run log, whose windows must lie end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "companion/cli/cli.h"
#include "companion/outputs/outputs.h"
#include "companion/reading/reading.h"
#include "test_files.h"

namespace tolvarin_report {
namespace {

namespace fs = std::filesystem;

using test_files::read_bytes;

// A JSON value, parsed strictly: enough to read a trace back.
struct JSON {
    // A fresh value is null, and the reader sets the kind as soon as it knows it. For true and
    // false only the kind is kept, so a test can check that a field is a boolean but not which
    // one.
    enum class KIND { null, boolean, number, string, array, object } kind = KIND::null;
    double number = 0;
    std::string text;
    std::vector<JSON> items;
    // Filled for objects only. Keys are unique, because the reader refuses a repeated one, and
    // their order in the text is not kept.
    std::map<std::string, JSON> members;

    // Returns nullptr for a missing key and also for a value that is not an object, since its
    // members are empty. The pointer goes into this value's own map, so it lives no longer than
    // the value.
    const JSON* get(const std::string& key) const {
        const auto found = members.find(key);
        return found == members.end() ? nullptr : &found->second;
    }
};

// A recursive descent parser: read() handles one value and calls itself for members and items,
// while all methods advance the one cursor i_. A false from any of them travels straight up to
// document() without backing up. The cursor is never reset, so a reader serves for one document()
// call.
class JSON_READER {
public:
    // Keeps a reference to the text, which must outlive the reader. The resulting JSON holds its
    // own copies of the strings and does not need the text.
    explicit JSON_READER(const std::string& text) : t_(text) {}

    // The whole text as one value, or nothing.
    std::unique_ptr<JSON> document() {
        auto value = std::make_unique<JSON>();
        if (!read(*value)) {
            return nullptr;
        }
        // Whitespace after the value is allowed, but anything else left over fails the whole text:
        // "{} x" stops at the x, short of the end, and gives nullptr.
        space();
        // The move has to be written out, because a conditional expression does not move a local
        // by itself and a unique_ptr cannot be copied.
        return i_ == t_.size() ? std::move(value) : nullptr;
    }

private:
    void space() {
        while (i_ < t_.size() && std::string(" \n\t\r").find(t_[i_]) != std::string::npos) {
            ++i_;
        }
    }
    // Skips whitespace before looking, and does so even when the character turns out to be a
    // different one. That is harmless between tokens, where JSON allows whitespace.
    bool eat(char c) {
        space();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool string(std::string& out) {
        if (!eat('"')) {
            return false;
        }
        while (i_ < t_.size() && t_[i_] != '"') {
            char c = t_[i_++];
            // JSON forbids raw control characters inside strings, so a writer that forgets to
            // escape a newline or a 0x01 byte is caught here.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (i_ >= t_.size()) {
                    return false;
                }
                c = t_[i_++];
                if (c == 'u') {
                    if (i_ + 4 > t_.size()) {
                        return false;
                    }
                    c = static_cast<char>(std::stoi(t_.substr(i_, 4), nullptr, 16));
                    i_ += 4;
                } else if (c == 'n') {
                    c = '\n';
                } else if (c != '"' && c != '\\' && c != '/') {
                    return false;
                }
            }
            out += c;
        }
        // The loop stops at a quote or at the end of the text, so this fails exactly when the
        // string was never closed.
        return eat('"');
    }
    // Fills `v` in place and leaves the cursor just behind the value. After a false, `v` may be
    // half filled; document() then drops the whole tree.
    bool read(JSON& v) {
        space();
        if (i_ >= t_.size()) {
            return false;
        }
        const char c = t_[i_];
        if (c == '{') {
            v.kind = JSON::KIND::object;
            ++i_;
            // The empty object is settled before the loop, so that inside the loop a comma must be
            // followed by another key: {"a":1,} fails when string() finds no opening quote.
            if (eat('}')) {
                return true;
            }
            do {
                std::string key;
                JSON member;
                // The order of the conditions is the order of the text: key, colon, value. The
                // duplicate check comes last, and a repeated key fails the parse instead of
                // silently hiding one of the two values.
                if (!string(key) || !eat(':') || !read(member) || v.members.count(key) != 0) {
                    return false;
                }
                v.members.emplace(key, std::move(member));
            } while (eat(','));
            return eat('}');
        }
        if (c == '[') {
            v.kind = JSON::KIND::array;
            ++i_;
            if (eat(']')) {
                return true;
            }
            do {
                // The item is read directly into its slot. The reference from back() stays valid
                // meanwhile, because the nested read() grows only the item's own vectors and maps.
                v.items.emplace_back();
                if (!read(v.items.back())) {
                    return false;
                }
            } while (eat(','));
            return eat(']');
        }
        if (c == '"') {
            v.kind = JSON::KIND::string;
            return string(v.text);
        }
        for (const auto& [word, kind] :
             {std::pair{"true", JSON::KIND::boolean}, std::pair{"false", JSON::KIND::boolean},
              std::pair{"null", JSON::KIND::null}}) {
            // compare() shortens the range at the end of the text, so a cut-off "tru" simply does
            // not match. For "truex" the word matches, and the leftover x then fails in the
            // caller.
            if (t_.compare(i_, std::string(word).size(), word) == 0) {
                v.kind = kind;
                i_ += std::string(word).size();
                return true;
            }
        }
        // A JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?
        const std::size_t start = i_;
        if (t_[i_] == '-') {
            ++i_;
        }
        // Marks the first digit after an optional minus, so that the checks below see the digits
        // without the sign.
        const std::size_t digits = i_;
        while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_])) != 0) {
            ++i_;
        }
        // Refuses a lone "-", text that starts no value at all, and leading zeros: "01" has two
        // digits starting with 0, while the single 0 of "0.5" passes.
        if (i_ == digits || (t_[digits] == '0' && i_ - digits > 1)) {
            return false;
        }
        if (i_ < t_.size() && t_[i_] == '.') {
            // Steps over the point and remembers where the fraction starts; if no digit follows,
            // as in "1.", the two positions are equal and the number is refused.
            const std::size_t fraction = ++i_;
            while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_])) != 0) {
                ++i_;
            }
            if (i_ == fraction) {
                return false;
            }
        }
        v.kind = JSON::KIND::number;
        // An exponent is not read: of "1e6" only the 1 is taken, and the e left behind fails the
        // parse in the caller.
        v.number = std::stod(t_.substr(start, i_ - start));
        return true;
    }

    const std::string& t_;
    std::size_t i_ = 0;
};

// Taking a pointer lets the result of get() go straight in, so one call covers both a missing
// field and one of the wrong kind.
bool is(const JSON* v, JSON::KIND kind) { return v != nullptr && v->kind == kind; }

// The format's rules for the events this companion writes; empty when all
// hold, else the first broken one.
std::string trace_problem(const JSON& trace) {
    if (trace.kind != JSON::KIND::object || !is(trace.get("traceEvents"), JSON::KIND::array)) {
        return "not an object with a traceEvents array";
    }
    const JSON* unit = trace.get("displayTimeUnit");
    // The unit may be absent; only a present one with another value is a problem.
    if (unit != nullptr && (!is(unit, JSON::KIND::string) || (unit->text != "ms" && unit->text != "ns"))) {
        return "displayTimeUnit is neither \"ms\" nor \"ns\"";
    }
    const std::set<std::string> metadata = {"process_name", "thread_name", "process_sort_index", "thread_sort_index"};
    std::size_t index = 0;
    for (const JSON& e : trace.get("traceEvents")->items) {
        // The number in the message counts from 0, as the position in the traceEvents array.
        const std::string at = "event " + std::to_string(index++) + ": ";
        if (e.kind != JSON::KIND::object) {
            return at + "not an object";
        }
        for (const char* key : {"ts", "pid", "tid"}) {
            const JSON* field = e.get(key);
            // Asked of metadata events too, not just timed ones. Comparing with floor() refuses
            // fractions: 1.5 has the floor 1, so it is not whole.
            if (!is(field, JSON::KIND::number) || field->number < 0 || std::floor(field->number) != field->number) {
                return at + "no whole number " + key;
            }
        }
        if (!is(e.get("name"), JSON::KIND::string) || !is(e.get("ph"), JSON::KIND::string)) {
            return at + "no name or ph";
        }
        // get() can be dereferenced here because the check above has shown that name and ph exist
        // and are strings.
        const std::string ph = e.get("ph")->text;
        const JSON* args = e.get("args");
        if (args != nullptr && args->kind != JSON::KIND::object) {
            return at + "args is not an object";
        }
        if (ph == "C") {
            if (args == nullptr || args->members.empty()) {
                return at + "a counter without args";
            }
            for (const auto& [key, value] : args->members) {
                if (value.kind != JSON::KIND::number) {
                    return at + "a counter's " + key + " is not a number";
                }
            }
        } else if (ph == "X") {
            // Unlike ts, the duration may have a fraction; zero is accepted as well.
            if (!is(e.get("dur"), JSON::KIND::number) || e.get("dur")->number < 0) {
                return at + "a complete event without a duration";
            }
        } else if (ph == "i" || ph == "I") {
            const JSON* scope = e.get("s");
            if (scope != nullptr &&
                (!is(scope, JSON::KIND::string) || std::string("gpt").find(scope->text) == std::string::npos)) {
                return at + "an instant's scope is not g, p or t";
            }
        } else if (ph == "M") {
            // For a metadata event the name says what kind of metadata it is, so it must be one of
            // the known four, and the value itself needs args to sit in.
            if (metadata.count(e.get("name")->text) == 0 || args == nullptr) {
                return at + "unknown metadata " + e.get("name")->text;
            }
        } else {
            return at + "a phase this trace does not write: " + ph;
        }
    }
    return {};
}

// A file that cannot be opened gives an empty string here, not an error, so a wrong name shows up
// only in the checks on the parsed log.
std::string saved(const std::string& name) { return read_bytes(fs::path(TOLVARIN_COMPANION_SAVED_DIR) / name); }
std::string golden(const std::string& fixture) {
    return read_bytes(fs::path(TOLVARIN_FIXTURES_DIR) / fixture / "expected" / "stdout");
}
std::string with_window(std::string run, const std::string& seconds) {
    // Looks for the first such line only, and with its newline, so the whole line must match. The
    // 10 characters replaced are "testing 1s" without that newline: with "2" the line becomes
    // "testing 2s".
    const std::size_t at = run.find("testing 1s\n");
    EXPECT_NE(at, std::string::npos);
    return run.replace(at, 10, "testing " + seconds + "s");
}

// Three runs of 1, 2 and 3 seconds: one with three warnings, one plain, one
// whose window saw no busy time (its figures are not finite).
std::string threeRuns() {
    // The order sets the starts the tests expect: windows of 1, 2 and 3 seconds begin at 0, 1e6
    // and 3e6 microseconds.
    return saved("core-control-4x4.txt") + with_window(golden("phone-4x4"), "2") +
           with_window(golden("idle-window"), "3");
}

// The trace of runs that all fit its timestamps.
std::string traced(const std::vector<SAVED_RUN>& runs) {
    std::string out;
    std::string error;
    EXPECT_TRUE(render_trace(runs, out, error)) << error;
    return out;
}

// The pointers refer to events inside the parsed trace, which must stay alive and unchanged while
// this is in use.
struct EVENTS {
    std::vector<const JSON*> slices;
    std::vector<const JSON*> instants;
    std::map<std::string, std::vector<const JSON*>> counters;  // by "pid name"
    std::map<double, std::string> processes;                   // pid: name
};

// Groups the events by phase and keeps the order of the trace within each group. It dereferences
// ph, pid and name unchecked, so it must run only after trace_problem() has found nothing.
EVENTS sorted(const JSON& trace) {
    EVENTS events;
    for (const JSON& e : trace.get("traceEvents")->items) {
        const std::string ph = e.get("ph")->text;
        const double pid = e.get("pid")->number;
        if (ph == "X") {
            events.slices.push_back(&e);
        } else if (ph == "i") {
            events.instants.push_back(&e);
        } else if (ph == "C") {
            // The cast to int keeps decimals out of the key: 1004.0 gives "1004 power" and not
            // "1004.000000 power".
            events.counters[std::to_string(static_cast<int>(pid)) + " " + e.get("name")->text].push_back(&e);
        } else if (e.get("name")->text == "process_name") {
            events.processes[pid] = e.get("args")->get("name")->text;
        }
    }
    return events;
}

TEST(Trace, ThreeRunsLaidEndToEnd) {
    PARSED parsed = parse_saved_output(threeRuns());
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    ASSERT_EQ(parsed.runs.size(), 3U);
    const std::string text = traced(parsed.runs);
    const std::unique_ptr<JSON> trace = JSON_READER(text).document();
    ASSERT_TRUE(trace) << text;
    ASSERT_EQ(trace_problem(*trace), "") << text;
    ASSERT_TRUE(is(trace->get("displayTimeUnit"), JSON::KIND::string));
    EXPECT_EQ(trace->get("displayTimeUnit")->text, "ms");
    const EVENTS events = sorted(*trace);

    struct SLICE {
        const char* name;
        double ts;
        double dur;
    };
    const SLICE slices[] = {{"window 1", 0, 1e6}, {"window 2", 1e6, 2e6}, {"window 3", 3e6, 3e6}};
    ASSERT_EQ(events.slices.size(), std::size(slices));
    for (std::size_t k = 0; k < std::size(slices); ++k) {
        const JSON& e = *events.slices[k];
        EXPECT_EQ(e.get("name")->text, slices[k].name);
        EXPECT_EQ(e.get("ts")->number, slices[k].ts);
        EXPECT_EQ(e.get("dur")->number, slices[k].dur);
        EXPECT_EQ(e.get("pid")->number, events.slices[0]->get("pid")->number);
        EXPECT_EQ(e.get("tid")->number, events.slices[0]->get("tid")->number);
        ASSERT_TRUE(is(e.get("args")->get("trusted"), JSON::KIND::boolean));
    }

    // The first run's three warnings, inside its window, on its track.
    ASSERT_EQ(events.instants.size(), 3U);
    EXPECT_EQ(events.instants[0]->get("name")->text, "Warning: cpu5 went offline during the window");
    EXPECT_EQ(events.instants[2]->get("name")->text, "Warning: policy4 residency went back during the window");
    for (const JSON* e : events.instants) {
        EXPECT_GE(e->get("ts")->number, 0);
        EXPECT_LT(e->get("ts")->number, 1e6);
        EXPECT_EQ(e->get("tid")->number, events.slices[0]->get("tid")->number);
    }

    // Each cluster a named process, its counters set at the windows' starts;
    // the idle window's figures are not finite and leave no sample.
    ASSERT_EQ(events.processes.size(), 3U);  // the windows and two clusters
    EXPECT_EQ(events.processes.at(1000), "cluster 0 (cpu0-cpu3)");
    EXPECT_EQ(events.processes.at(1004), "cluster 4 (cpu4-cpu7)");
    struct TRACK {
        const char* key;
        const char* arg;
        std::vector<double> ts;
        std::vector<double> values;
    };
    const TRACK tracks[] = {
        {"1004 power", "estimate", {0, 1e6}, {32.03, 32.03}},
        {"1000 power", "estimate", {0, 1e6}, {41.79, 41.79}},
        {"1004 cpu5 busy", "%", {0, 1e6}, {76.97, 12.87}},
        {"1000 average busy frequency", "kHz", {0, 1e6}, {}},
    };
    for (const TRACK& track : tracks) {
        SCOPED_TRACE(track.key);
        ASSERT_EQ(events.counters.count(track.key), 1U);
        const std::vector<const JSON*>& samples = events.counters.at(track.key);
        ASSERT_EQ(samples.size(), track.ts.size());
        for (std::size_t k = 0; k < samples.size(); ++k) {
            EXPECT_EQ(samples[k]->get("ts")->number, track.ts[k]);
            ASSERT_TRUE(is(samples[k]->get("args")->get(track.arg), JSON::KIND::number));
            if (!track.values.empty()) {
                EXPECT_EQ(samples[k]->get("args")->get(track.arg)->number, track.values[k]);
            }
        }
    }
    // The busy frequency is the steps weighted by the busy shares.
    const double khz = events.counters.at("1000 average busy frequency")[0]->get("args")->get("kHz")->number;
    EXPECT_GT(khz, 576000);
    EXPECT_LT(khz, 1766400);
}

// A golden with the lengths that -e measured and a series' window cut
// short as the tool would print them.
std::string with_lengths(std::string run, const std::string& measured, const std::string& cut) {
    // The first pair spells out its type, which fixes the element type of the list. An empty
    // length would turn the text into "measured s", so pass one only for a wording that the golden
    // does not hold.
    for (const auto& [placeholder, real] :
         {std::pair<std::string, std::string>{"measured S.mmms", "measured " + measured},
          {"cut short after S.mmms", "cut short after " + cut}}) {
        // Starting again at `at` + 1 cannot find the same place twice, since the inserted length
        // has replaced the "S.mmm" that the search needs.
        for (std::size_t at = run.find(placeholder); at != std::string::npos; at = run.find(placeholder, at + 1)) {
            run.replace(at, placeholder.size(), real + "s");
        }
    }
    return run;
}

// Windows of -e are named by their command and laid out by the length the
// tool measured; a window cut short by its real length.
TEST(Trace, WindowsOfCommandsAndCutShortByTheirMeasuredLengths) {
    PARSED parsed = parse_saved_output(golden("phone-4x4") + with_lengths(golden("exec-exit-0"), "1.250", "") +
                                       with_lengths(golden("series-sigint"), "", "0.400"));
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    ASSERT_EQ(parsed.runs.size(), 4U);
    const std::string text = traced(parsed.runs);
    const std::unique_ptr<JSON> trace = JSON_READER(text).document();
    ASSERT_TRUE(trace) << text;
    ASSERT_EQ(trace_problem(*trace), "") << text;
    const EVENTS events = sorted(*trace);
    struct SLICE {
        const char* name;
        double ts;
        double dur;
        const char* command;  // nullptr: none
        const char* lengthKey;
        double length;
    };
    const SLICE slices[] = {{"window 1", 0, 1e6, nullptr, nullptr, 0},
                            {"window 2: sh /mnt/window.sh", 1e6, 1.25e6, "sh /mnt/window.sh", "measured_s", 1.25},
                            {"window 3", 2.25e6, 1e6, nullptr, nullptr, 0},
                            {"window 4", 3.25e6, 0.4e6, nullptr, "cut_short_after_s", 0.4}};
    ASSERT_EQ(events.slices.size(), std::size(slices));
    for (std::size_t k = 0; k < std::size(slices); ++k) {
        SCOPED_TRACE(slices[k].name);
        const JSON& e = *events.slices[k];
        EXPECT_EQ(e.get("name")->text, slices[k].name);
        EXPECT_EQ(e.get("ts")->number, slices[k].ts);
        EXPECT_EQ(e.get("dur")->number, slices[k].dur);
        const JSON* command = e.get("args")->get("command");
        EXPECT_EQ(command != nullptr, slices[k].command != nullptr);
        if (command != nullptr && slices[k].command != nullptr) {
            EXPECT_EQ(command->text, slices[k].command);
        }
        for (const char* key : {"measured_s", "cut_short_after_s"}) {
            const JSON* length = e.get("args")->get(key);
            const bool wanted = slices[k].lengthKey != nullptr && std::string(slices[k].lengthKey) == key;
            ASSERT_EQ(length != nullptr, wanted) << key;
            if (wanted) {
                EXPECT_EQ(length->number, slices[k].length);
            }
        }
    }
    // The slice carries the command and the length: no instant repeats them;
    // the cut window's messages stand inside it.
    for (const JSON* e : events.instants) {
        EXPECT_EQ(e->get("name")->text.rfind("testing command: ", 0), std::string::npos);
        EXPECT_EQ(e->get("name")->text.rfind("measured ", 0), std::string::npos);
        if (e->get("args")->get("run")->number == 4) {
            EXPECT_GE(e->get("ts")->number, 3.25e6);
            EXPECT_LT(e->get("ts")->number, 3.65e6);
        }
    }
}

// The log as the command line reads it: every run, each with its model.
TEST(Trace, OfLogEveryRunOrAMessage) {
    LOG_FILE log;
    log.name = "series.txt";
    log.text = threeRuns();
    std::string out;
    std::string error;
    ASSERT_TRUE(trace_of_log(log, out, error)) << error;
    PARSED parsed = parse_saved_output(log.text);
    EXPECT_EQ(out, traced(parsed.runs));

    log.text = "--------------------------------\nx Usage is :\ntolvarin -t 60\n";
    EXPECT_FALSE(trace_of_log(log, out, error));
    EXPECT_EQ(error, "series.txt: none of its 1 run printed a report (each ended at the command line)");
    log.text = "hello\n";
    EXPECT_FALSE(trace_of_log(log, out, error));
    EXPECT_EQ(error.rfind("series.txt:1: ", 0), 0U) << error;
}

// Names from the log are JSON strings whatever bytes they hold.
TEST(Trace, MessagesEscaped) {
    PARSED parsed = parse_saved_output(
        "--------------------------------\na\"b\\c\x01\xff Usage is :\ntolvarin -t 60\n" + test_files::goodRun);
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    const std::string text = traced(parsed.runs);
    const std::unique_ptr<JSON> trace = JSON_READER(text).document();
    ASSERT_TRUE(trace) << text;
    EXPECT_EQ(trace_problem(*trace), "");
    const EVENTS events = sorted(*trace);
    ASSERT_EQ(events.instants.size(), 1U);
    EXPECT_EQ(events.instants[0]->get("name")->text,
              "--------------------------------\na\"b\\c\x01\xef\xbf\xbd Usage is :\ntolvarin -t 60");
    ASSERT_EQ(events.slices.size(), 1U);
    EXPECT_EQ(events.slices[0]->get("ts")->number, 0);  // the usage run takes no time
}

// Windows laid end to end must stay within the trace's microsecond
// timestamps: a log of windows whose lengths the reader takes but whose
// sum, or a single length, no signed 64-bit count of microseconds holds is
// refused at the window that does not fit, with nothing written; nine of the
// longest windows the trace lays out still fit.
class TraceLengths : public test_files::TEMP_DIR {
public:
    TraceLengths() : TEMP_DIR("tolvarin-trace-lengths-") {}
};

TEST_F(TraceLengths, AWindowPastTheLastTimestampIsRefused) {
    const std::string run = golden("exec-exit-0");
    const auto log = [&](const std::vector<std::string>& lengths) {
        std::string text;
        for (const std::string& length : lengths) {
            text += with_lengths(run, length, "");
        }
        return text;
    };
    const std::size_t runLines = static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
    const std::string longest = "999999999999.999";
    struct CASE {
        const char* what;
        std::vector<std::string> lengths;
        std::size_t refusedRun;  // from 1; 0 when the trace is written
        const char* how;
    };
    for (const CASE& c :
         {CASE{"nine of the longest windows", std::vector<std::string>(9, longest), 0, ""},
          CASE{"eleven of the longest windows", std::vector<std::string>(11, longest), 10, "ends past"},
          CASE{"a short window after nine of the longest",
               {longest, longest, longest, longest, longest, longest, longest, longest, longest, "300000000000.000"},
               10,
               "ends past"},
          CASE{"a window of thirteen digits of seconds", {"1.250", "1000000000000.000"}, 2, "is longer than"}}) {
        SCOPED_TRACE(c.what);
        const std::string path = file("long.txt", log(c.lengths));
        const std::string target = (dir_ / "long.json").string();
        const CLI_RESULT result = run_cli({"--trace", path});
        const CLI_RESULT toFile = run_cli({"--trace", "-o", target, path});
        if (c.refusedRun == 0) {
            EXPECT_EQ(result.status, exitOk) << result.err;
            const std::unique_ptr<JSON> trace = JSON_READER(result.out).document();
            ASSERT_TRUE(trace);
            EXPECT_EQ(trace_problem(*trace), "");
            const EVENTS events = sorted(*trace);
            ASSERT_EQ(events.slices.size(), c.lengths.size());
            EXPECT_EQ(events.slices.back()->get("ts")->number, 8 * 999999999999999000.0);
            EXPECT_EQ(toFile.status, exitOk);
            EXPECT_EQ(read_bytes(target), result.out);
            fs::remove(target);
            continue;
        }
        // The length's line: the third line of the refused run.
        const std::string where =
            path + ":" + std::to_string((c.refusedRun - 1) * runLines + 3) + ": the window of run " +
            std::to_string(c.refusedRun) + " (" + c.lengths[c.refusedRun - 1] + " s) " + c.how +
            " the 9223372036854.775807 s that a trace's timestamps can hold (microseconds from the first "
            "window's start)";
        EXPECT_EQ(result.status, exitError);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(where), std::string::npos) << result.err;
        EXPECT_EQ(toFile.status, exitError);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
    }
}

}  // namespace
}  // namespace tolvarin_report

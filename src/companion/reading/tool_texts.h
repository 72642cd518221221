// The texts the tool prints ahead of its report and on standard error, as
// the reader recognises them and message_text gives them back: one table
// for both directions.
#pragma once

#include <string_view>

#include "companion/reading/reading.h"

namespace tolvarin_report::tool_texts {

inline constexpr std::string_view usageRule = "--------------------------------\n";
inline constexpr std::string_view usageNameSuffix = " Usage is :\n";
inline constexpr std::string_view usageExample = "tolvarin -t 60";
// -V and --version: "tolvarin 1.0.0", a version that starts with a digit.
inline constexpr std::string_view versionPrefix = "tolvarin ";

struct FIXED_MESSAGE {
    MESSAGE_KIND kind;
    std::string_view text;  // without line end
    STAGE stage;
};

// Messages whose text has no number in it. Snapshot messages get their
// stage from where they stand; the one listed here is the start snapshot's.
inline constexpr FIXED_MESSAGE fixedMessages[] = {
    {MESSAGE_KIND::noDeviceId, "Error: There isn't deviceId.txt", STAGE::identification},
    {MESSAGE_KIND::projectNotFound, "ERR:project no find!", STAGE::identification},
    {MESSAGE_KIND::noTimeInState, "Error: Cannot get cpu time_in_state information", STAGE::startSnapshot},
    {MESSAGE_KIND::cpuInfoMissing, "cpuInfo does not exist", STAGE::startSnapshot},
    {MESSAGE_KIND::noIdleInfo, "Warning: Cannot get cpu's idletime information", STAGE::startSnapshot},
    {MESSAGE_KIND::idleInfoMissing, "cpu's idletime information not exist", STAGE::startSnapshot},
    {MESSAGE_KIND::testFail, "Test fail!", STAGE::analysis},
    {MESSAGE_KIND::lostWindow, "lost -t parameter", STAGE::commandLine},
    {MESSAGE_KIND::invalidWindow, "invalid -t parameter", STAGE::commandLine},
    {MESSAGE_KIND::execWithWindow, "-t cannot be used with -e", STAGE::commandLine},
    {MESSAGE_KIND::execWithCount, "-n cannot be used with -e", STAGE::commandLine},
    {MESSAGE_KIND::invalidCount, "invalid -n parameter", STAGE::commandLine},
    {MESSAGE_KIND::noPolicy, "Warning: no cpufreq policy found", STAGE::discovery},
    {MESSAGE_KIND::noCpuOnline, "Warning: no CPU was online at both snapshots", STAGE::endSnapshot},
};

// The warnings printed after the second snapshot, each naming a CPU or a
// policy: "<prefix><number><suffix>".
struct NUMBERED_MESSAGE {
    MESSAGE_KIND kind;
    std::string_view prefix;
    std::string_view suffix;  // without line end
};

inline constexpr NUMBERED_MESSAGE windowWarnings[] = {
    {MESSAGE_KIND::cpuOffline, "Warning: cpu", " went offline during the window"},
    {MESSAGE_KIND::cpuCameOnline, "Warning: cpu", " came online during the window"},
    {MESSAGE_KIND::cpuOfflinePart, "Warning: cpu", " was offline for part of the window"},
    {MESSAGE_KIND::ticksBack, "Warning: cpu", " ticks went back during the window"},
    {MESSAGE_KIND::residencyBack, "Warning: policy", " residency went back during the window"},
    {MESSAGE_KIND::policyInactiveStart, "Note: policy",
     " was inactive at the start of the window (all its CPUs offline)"},
    {MESSAGE_KIND::policyInactiveEnd, "Note: policy", " was inactive at the end of the window (all its CPUs offline)"},
    {MESSAGE_KIND::policyInactiveBoth, "Note: policy",
     " was inactive at both ends of the window (all its CPUs offline)"},
};

// The tool's own lines on standard error: "<prefix><text>".
struct STDERR_MESSAGE {
    MESSAGE_KIND kind;
    std::string_view prefix;
    STAGE stage;
};

inline constexpr STDERR_MESSAGE writeErrorMessage{MESSAGE_KIND::writeError, "tolvarin: write error: ", STAGE::exit};
inline constexpr STDERR_MESSAGE unpricedMessage{MESSAGE_KIND::unpricedSteps, "tolvarin: policy", STAGE::analysis};

inline constexpr STDERR_MESSAGE stderrMessages[] = {
    writeErrorMessage,
    {MESSAGE_KIND::identificationSkipped, "tolvarin: identification skipped: ", STAGE::identification},
    {MESSAGE_KIND::identificationFailed, "tolvarin: identification failed: ", STAGE::identification},
    {MESSAGE_KIND::identificationNotRun, "tolvarin: identification not run: ", STAGE::identification},
    unpricedMessage,
};

inline constexpr std::string_view cpuCapPrefix = "Warning: only the first ";
inline constexpr std::string_view cpuCapSuffix = " CPUs are measured";
inline constexpr std::string_view windowPrefix = "testing ";
// -e: the command's words in place of the window's seconds, and after the
// second snapshot the window's length, measured on the monotonic clock; a
// series' window cut short by a signal gives its length the same way.
inline constexpr std::string_view commandWindowPrefix = "testing command: ";
inline constexpr std::string_view measuredPrefix = "measured ";
inline constexpr std::string_view cutShortPrefix = "cut short after ";

// The units of current (power.h's is_current_unit, which this layer does
// not link): a model's figures in one are a current.
inline bool is_current_unit_text(std::string_view unit) {
    return unit == "mA" || unit == "A" || unit == "uA" || unit == "\u00b5A";
}

}  // namespace tolvarin_report::tool_texts

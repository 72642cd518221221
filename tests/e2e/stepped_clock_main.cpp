// tolvarin with a window clock that advances by a set length from each
// snapshot to the next, for replays whose idle shares and transition rates
// must not depend on the replay's own timing: those are ratios to the
// window, which a real clock measures a few milliseconds longer in every
// run. The fixtures with goldens step by exactly the window (-t, or one
// second with -e); a device capture steps by the window it was taken over,
// which scripts/try-fixture passes as TOLVARIN_CLOCK_STEP_MS (the capture's
// moments were further apart than its sleep, by the time each snapshot
// took). Everything else is the tool as shipped.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/records.h"
#include "run/run.h"
#include "sampling/window_clock.h"

namespace {

constexpr std::int64_t nanosecondsPerMillisecond = 1000000;
// A day: far past any capture, and far from overflowing the clock.
constexpr std::int64_t maxStepMilliseconds = 86400000;

std::int64_t snapshots = 0;
std::int64_t stepMilliseconds = 0;  // 0: the window's whole seconds

std::int64_t stepped_now() {
    const std::int64_t seconds = testTime > 0 ? testTime : 1;
    const std::int64_t step = stepMilliseconds > 0 ? stepMilliseconds : seconds * 1000;
    return snapshots++ * step * nanosecondsPerMillisecond;
}

// A positive whole number of milliseconds, else 0.
std::int64_t step_from(const char* text) {
    std::int64_t value = 0;
    if (text == nullptr) {
        return 0;
    }
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end && value > 0 && value <= maxStepMilliseconds ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
    stepMilliseconds = step_from(std::getenv("TOLVARIN_CLOCK_STEP_MS"));
    set_window_clock(stepped_now);
    return run_tolvarin(argc, argv);
}

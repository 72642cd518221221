#include "sampling/window_clock.h"

#include <ctime>

namespace {

WINDOW_CLOCK windowClock = nullptr;

}  // namespace

void set_window_clock(WINDOW_CLOCK clock) { windowClock = clock; }

std::int64_t monotonic_now() {
    if (windowClock != nullptr) {
        return windowClock();
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// tolvarin with a window clock that advances by exactly the window (-t, or
// one second with -e) from each snapshot to the next, for the fixtures whose
// goldens hold idle shares and transition rates: those are ratios to the
// window, which a real clock measures a few milliseconds longer in every run.
// Everything else is the tool as shipped.
#include <cstdint>

#include "model/records.h"
#include "run/run.h"
#include "sampling/window_extra.h"

namespace {

std::int64_t snapshots = 0;

std::int64_t stepped_now() {
    const std::int64_t step = testTime > 0 ? testTime : 1;
    return snapshots++ * step * 1000000000;
}

}  // namespace

int main(int argc, char** argv) {
    set_window_clock(stepped_now);
    return run_tolvarin(argc, argv);
}

// make_machine_tree DIR CPUS CPUS_PER_POLICY [STEPS] [STATE]
// Writes a generated machine tree (see machine_tree.h) under DIR.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "machine_tree.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s DIR CPUS CPUS_PER_POLICY [STEPS] [STATE]\n", argv[0]);
        return 2;
    }
    // atoi turns a word into 0, so a non-numeric count is turned away by the check below.
    const MACHINE_LAYOUT layout{std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 16};
    const int state = argc > 5 ? std::atoi(argv[5]) : 0;
    if (layout.cpus < 1 || layout.cpusPerPolicy < 1 || layout.steps < 1 || (state != 0 && state != 1)) {
        std::fprintf(stderr, "%s: CPUS, CPUS_PER_POLICY and STEPS must be positive, STATE 0 or 1\n", argv[0]);
        return 2;
    }
    try {
        // State 1 writes only the counters, so DIR needs an earlier run with state 0. A failed
        // write exits with 1, bad arguments with 2.
        write_machine_tree(argv[1], layout, state);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}

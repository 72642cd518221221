// What -h and --help print after the three usage lines: a line for each
// option and mode. tolvarin-report reads it back from saved outputs, so the
// text stands here once for both programs.
#pragma once

#include <string_view>

inline constexpr std::string_view helpOptions =
    "Options (in any order; everything after -e COMMAND is the command's):\n"
    "  -t SECONDS              one window of SECONDS (0, or no digits: 60)\n"
    "  -n COUNT                with -t: COUNT windows back to back (0: until interrupted)\n"
    "  -e, --exec COMMAND [ARG]...  the window is COMMAND's lifetime, not with -t or -n\n"
    "  -o, --output=FILE       write the report to FILE, put in place whole at the end\n"
    "      --idle              add the cpuidle states' shares over the window\n"
    "      --limits            add the cpufreq limits, governors and transitions\n"
    "  -V, --version           print the version and exit\n"
    "  -h, --help              print this help and exit\n"
    "See tolvarin(1) for the report, the warnings and the exit statuses.\n";

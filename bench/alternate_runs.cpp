// alternate_runs RUNS WINDOW_SECONDS [RESET FLIP] -- COMMAND_A... -- COMMAND_B...
//
// Times two commands side by side: one warm-up run each, then RUNS rounds
// of one run of each, the order swapped every round, so load from elsewhere
// and the state of the kernel's caches fall on both alike. Each run is timed
// from its posix_spawn to its exit, standard output going to /dev/null.
// Prints the medians less WINDOW_SECONDS (the time each command spends
// beyond its sleep), the median of each round's ratio, and the ratio of the
// medians, A over B, last as "ratio=R".
//
// RESET and FLIP are shell commands that move the machine's counters as a
// window would: RESET runs, untimed, before every run; FLIP runs a fifth of
// the window after the start, while the command sleeps, and must be done
// before the window ends. Exits 1 when any run fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

const char* resetCommand = nullptr;
const char* flipCommand = nullptr;
double windowSeconds = 0;

double seconds_since(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

void shell(const char* command) {
    if (std::system(command) != 0) {
        std::fprintf(stderr, "alternate_runs: failed: %s\n", command);
        std::exit(1);
    }
}

double run_once(std::vector<char*>& argv) {
    if (resetCommand != nullptr) {
        shell(resetCommand);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "alternate_runs: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    if (flipCommand != nullptr) {
        const auto flipAt = static_cast<useconds_t>(windowSeconds / 5 * 1e6);
        usleep(flipAt);
        shell(flipCommand);
        if (seconds_since(start) > windowSeconds * 0.9) {
            std::fprintf(stderr, "alternate_runs: the counters moved too late in the window (%.3f s)\n",
                         seconds_since(start));
            std::exit(1);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "alternate_runs: %s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> a;
    std::vector<char*> b;
    int separators = 0;
    int first = 3;
    if (argc > 5 && std::strcmp(argv[3], "--") != 0) {
        resetCommand = argv[3];
        flipCommand = argv[4];
        first = 5;
    }
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && separators < 2) {
            ++separators;
            continue;
        }
        (separators == 1 ? a : b).push_back(argv[i]);
    }
    if (argc < 3 || separators != 2 || a.empty() || b.empty() || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s RUNS WINDOW_SECONDS [RESET FLIP] -- COMMAND_A... -- COMMAND_B...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    windowSeconds = std::atof(argv[2]);
    const double window = windowSeconds;
    a.push_back(nullptr);
    b.push_back(nullptr);

    run_once(a);
    run_once(b);
    std::vector<double> timesA;
    std::vector<double> timesB;
    for (int round = 0; round < runs; ++round) {
        if (round % 2 == 0) {
            timesA.push_back(run_once(a));
            timesB.push_back(run_once(b));
        } else {
            timesB.push_back(run_once(b));
            timesA.push_back(run_once(a));
        }
    }
    const double beyondA = (median(timesA) - window) * 1000;
    const double beyondB = (median(timesB) - window) * 1000;
    // Each round's own ratio too: load from elsewhere drifts over minutes,
    // and the two runs of a round see nearly the same.
    std::vector<double> roundRatios;
    for (int round = 0; round < runs; ++round) {
        roundRatios.push_back((timesA[round] - window) / (timesB[round] - window));
    }
    std::printf("%s: median %.3f ms beyond the window\n", a[0], beyondA);
    std::printf("%s: median %.3f ms beyond the window\n", b[0], beyondB);
    std::printf("median of the rounds' ratios %.3f\n", median(roundRatios));
    std::printf("ratio=%.3f\n", beyondA / beyondB);
    return 0;
}

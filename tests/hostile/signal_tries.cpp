// signal_tries DIR TRIES LANES MAX_DELAY_US SIGNAL WHOM FILE_LIMIT -- PROGRAM ARGUMENT...
//
// Runs PROGRAM TRIES times, LANES at once, and sends each run SIGNAL after a
// random delay of 0 to MAX_DELAY_US microseconds from its fork, so that the
// signals land all over its first milliseconds: before exec, in the C
// library's start, while the output file is set up, during the
// identification's shell and early in the window. Try N runs in DIR/N (made
// here, mode 0755), with every "@DIR@" in the arguments standing for that
// folder, its standard input from /dev/null and its standard output and
// error in DIR/N/stdout and DIR/N/stderr. Once the run has ended, whatever
// else is left of its process group (the command of -e, a shell) is killed,
// and DIR/N/result gets "DELAY_US exit:STATUS", "DELAY_US signal:NUMBER" or
// "DELAY_US hung" (still running after 30 s, then killed).
//
// SIGNAL is a name without SIG (INT, TERM, HUP, QUIT, XFSZ) or "none";
// WHOM is "alone" (kill(pid)) or "group" (kill(-pid), as a terminal sends
// it). FILE_LIMIT, when not 0, is the run's RLIMIT_FSIZE in bytes (as
// "ulimit -f" sets it). Each run starts in a process group of its own, with
// INT, QUIT, TERM, HUP, XFSZ and PIPE at their defaults and none blocked,
// and with no core file; it and the lanes are killed when the one that
// started them goes.
//
// Exit status 0 when every try ran, 2 on a usage or set-up problem.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr long long nanosecondsPerSecond = 1000000000;
constexpr int hungAfterSeconds = 30;

struct NAMED_SIGNAL {
    const char* name;
    int number;
};

constexpr NAMED_SIGNAL signalNames[] = {
    {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}, {"XFSZ", SIGXFSZ}, {"none", 0},
};

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "signal_tries: %s\n", message.c_str());
    std::exit(2);
}

timespec plus(const timespec& at, long long nanoseconds) {
    const long long total = at.tv_nsec + nanoseconds;
    return timespec{static_cast<time_t>(at.tv_sec + total / nanosecondsPerSecond),
                    static_cast<long>(total % nanosecondsPerSecond)};
}

void write_text(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || close(fd) != 0) {
        die(path + ": " + std::strerror(errno));
    }
}

// In the forked child: the run's surroundings, then the program.
[[noreturn]] void start(const std::string& folder, const std::vector<std::string>& argv, rlim_t fileLimit) {
    setpgid(0, 0);
    // Nothing outlives the test: a run whose lane was killed goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ, SIGPIPE}) {
        std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (fileLimit != 0) {
        const rlimit limit{fileLimit, fileLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open((folder + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
        _exit(125);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::fprintf(stderr, "signal_tries: %s: %s\n", args[0], std::strerror(errno));
    _exit(126);
}

// One try: the run, the signal at its moment, the end of the run and of
// anything it left in its group.
void one_try(const std::string& folder, const std::vector<std::string>& pattern, int signal, bool group,
             rlim_t fileLimit, long long delayNs) {
    if (mkdir(folder.c_str(), 0755) != 0) {
        die(folder + ": " + std::strerror(errno));
    }
    std::vector<std::string> argv;
    for (std::string argument : pattern) {
        for (std::size_t at = argument.find("@DIR@"); at != std::string::npos; at = argument.find("@DIR@", at)) {
            argument.replace(at, 5, folder);
            at += folder.size();
        }
        argv.push_back(argument);
    }
    timespec began{};
    clock_gettime(CLOCK_MONOTONIC, &began);
    const pid_t pid = fork();
    if (pid < 0) {
        die(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        start(folder, argv, fileLimit);
    }
    // Both sides set the group, so that the signal below finds it whichever
    // runs first.
    setpgid(pid, pid);
    if (signal != 0) {
        const timespec at = plus(began, delayNs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        kill(group ? -pid : pid, signal);
    }
    // SIGCHLD is blocked in the lanes: it is waited for with a time limit.
    const timespec limit{hungAfterSeconds, 0};
    int status = 0;
    bool hung = false;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            break;
        }
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - began.tv_sec >= limit.tv_sec) {
            hung = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        const timespec step{0, 100000000};
        sigtimedwait(&child, nullptr, &step);
    }
    // The command of -e, or a shell, may outlive the run.
    kill(-pid, SIGKILL);
    char line[64];
    if (hung) {
        std::snprintf(line, sizeof line, "%lld hung\n", delayNs / 1000);
    } else if (WIFSIGNALED(status)) {
        std::snprintf(line, sizeof line, "%lld signal:%d\n", delayNs / 1000, WTERMSIG(status));
    } else {
        std::snprintf(line, sizeof line, "%lld exit:%d\n", delayNs / 1000, WEXITSTATUS(status));
    }
    write_text(folder + "/result", line);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 10 || std::strcmp(argv[8], "--") != 0) {
        die("usage: signal_tries DIR TRIES LANES MAX_DELAY_US SIGNAL WHOM FILE_LIMIT -- PROGRAM ARGUMENT...");
    }
    const std::string dir = argv[1];
    const int tries = std::atoi(argv[2]);
    const int lanes = std::atoi(argv[3]);
    const long long maxDelayUs = std::atoll(argv[4]);
    int signal = -1;
    for (const NAMED_SIGNAL& named : signalNames) {
        if (std::strcmp(argv[5], named.name) == 0) {
            signal = named.number;
        }
    }
    const bool group = std::strcmp(argv[6], "group") == 0;
    if (tries <= 0 || lanes <= 0 || maxDelayUs < 0 || signal < 0 || (!group && std::strcmp(argv[6], "alone") != 0)) {
        die("bad arguments");
    }
    const auto fileLimit = static_cast<rlim_t>(std::strtoull(argv[7], nullptr, 10));
    const std::vector<std::string> pattern(argv + 9, argv + argc);

    // Each lane its own process, with its own random delays.
    std::random_device seeds;
    std::vector<pid_t> lanePids;
    for (int lane = 0; lane < lanes; ++lane) {
        const unsigned seed = seeds();
        const pid_t pid = fork();
        if (pid < 0) {
            die(std::string("fork: ") + std::strerror(errno));
        }
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            sigset_t child;
            sigemptyset(&child);
            sigaddset(&child, SIGCHLD);
            sigprocmask(SIG_BLOCK, &child, nullptr);
            std::mt19937_64 random(seed);
            std::uniform_int_distribution<long long> delay(0, maxDelayUs * 1000);
            for (int n = lane; n < tries; n += lanes) {
                one_try(dir + "/" + std::to_string(n), pattern, signal, group, fileLimit, delay(random));
            }
            std::exit(0);
        }
        lanePids.push_back(pid);
    }
    int failed = 0;
    for (const pid_t pid : lanePids) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
        }
    }
    return failed == 0 ? 0 : 2;
}

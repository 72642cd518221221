#include "run/command_window.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "model/records.h"
#include "run/output_file.h"
#include "sampling/snapshot.h"

namespace {

// The command while it runs, for the handler that passes SIGTERM and SIGHUP
// on; 0 before it starts and once it has ended.
volatile sig_atomic_t runningCommand = 0;

extern "C" void pass_on(int signal) {
    const auto pid = static_cast<pid_t>(runningCommand);
    if (pid > 0) {
        kill(pid, signal);
    }
}

// How the tool stood towards the four signals before the command, put back
// once the report is out.
struct CALLER_SIGNALS {
    struct sigaction interrupt;
    struct sigaction quit;
    struct sigaction terminate;
    struct sigaction hangup;
    sigset_t mask;
};

// SIGINT and SIGQUIT come from the terminal to the whole foreground group:
// the command takes them, the tool outlives it to print the report. SIGTERM
// and SIGHUP are sent to the tool alone, so it hands them to the command.
// They are blocked until the command's id is known, so that neither is lost.
void take_signals(CALLER_SIGNALS& caller) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &caller.interrupt);
    sigaction(SIGQUIT, &ignore, &caller.quit);

    sigset_t passed;
    sigemptyset(&passed);
    sigaddset(&passed, SIGTERM);
    sigaddset(&passed, SIGHUP);
    sigprocmask(SIG_BLOCK, &passed, &caller.mask);

    struct sigaction forward {};
    forward.sa_handler = pass_on;
    forward.sa_flags = SA_RESTART;
    sigemptyset(&forward.sa_mask);
    sigaction(SIGTERM, nullptr, &caller.terminate);
    sigaction(SIGHUP, nullptr, &caller.hangup);
    // An ignored signal stays ignored, for the command as well (nohup).
    if (caller.terminate.sa_handler != SIG_IGN) {
        sigaction(SIGTERM, &forward, nullptr);
    }
    if (caller.hangup.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &forward, nullptr);
    }
}

void give_back_signals(const CALLER_SIGNALS& caller) {
    sigaction(SIGINT, &caller.interrupt, nullptr);
    sigaction(SIGQUIT, &caller.quit, nullptr);
    sigaction(SIGTERM, &caller.terminate, nullptr);
    sigaction(SIGHUP, &caller.hangup, nullptr);
    sigprocmask(SIG_SETMASK, &caller.mask, nullptr);
}

// The command line on one line: arguments separated by single spaces, and
// every control character (below 0x20, and 0x7f) shown as '?', so that no
// argument can break a line of the report or start a line of its own.
void print_command(char* const* command) {
    std::fputs("testing command: ", stdout);
    for (char* const* argument = command; *argument != nullptr; ++argument) {
        if (argument != command) {
            std::putchar(' ');
        }
        for (const char* at = *argument; *at != '\0'; ++at) {
            const auto byte = static_cast<unsigned char>(*at);
            std::putchar(byte < 0x20 || byte == 0x7f ? '?' : byte);
        }
    }
    std::putchar('\n');
}

long long nanoseconds_between(const timespec& from, const timespec& to) {
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
}

// Where the command is, searched in PATH as execvp searches it: a name
// with a slash is taken as it is, and must be an executable regular file;
// else the first executable regular file of that name in a PATH folder (an
// empty entry is the working directory, an unset PATH the system's default).
// 0, or ENOENT when there is none, or EACCES when one was found that cannot
// be run (for a name with a slash, the error of looking it up). Looked up here rather than
// left to posix_spawnp, so "not found" is told apart from a command that
// itself exits 127 even where the spawn cannot report an exec failure (a
// user-mode emulator's vfork runs as a plain fork).
int find_command(const char* name, std::array<char, PATH_MAX>& path) {
    if (std::strchr(name, '/') != nullptr) {
        if (std::strlen(name) >= path.size()) {
            return ENAMETOOLONG;
        }
        std::strcpy(path.data(), name);
        struct stat what {};
        if (stat(path.data(), &what) != 0) {
            return errno;
        }
        return S_ISREG(what.st_mode) && access(path.data(), X_OK) == 0 ? 0 : EACCES;
    }
    std::array<char, 256> fallback{};
    const char* search = std::getenv("PATH");
    if (search == nullptr) {
        confstr(_CS_PATH, fallback.data(), fallback.size());
        search = fallback.data();
    }
    int error = ENOENT;
    const std::size_t nameLength = std::strlen(name);
    for (const char* entry = search;; ++entry) {
        const char* end = std::strchr(entry, ':');
        const std::size_t length = end == nullptr ? std::strlen(entry) : static_cast<std::size_t>(end - entry);
        if (length + 1 + nameLength < path.size()) {
            std::memcpy(path.data(), length == 0 ? "." : entry, length == 0 ? 1 : length);
            const std::size_t used = length == 0 ? 1 : length;
            path[used] = '/';
            std::memcpy(path.data() + used + 1, name, nameLength + 1);
            struct stat what {};
            if (stat(path.data(), &what) == 0 && S_ISREG(what.st_mode)) {
                if (access(path.data(), X_OK) == 0) {
                    return 0;
                }
                error = EACCES;
            }
        }
        if (end == nullptr) {
            break;
        }
        entry = end;
    }
    return error;
}

// An executable file that starts with neither "#!" nor an ELF header: the
// kernel refuses it (ENOEXEC), and execvp then has /bin/sh run it. Told from
// its first bytes before the spawn, since a user-mode emulator's spawn
// cannot report the refusal. A file that cannot be read is left to the spawn.
bool is_shell_script(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    std::array<char, 4> head{};
    ssize_t got = 0;
    while ((got = read(fd, head.data(), head.size())) < 0 && errno == EINTR) {
    }
    close(fd);
    const std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
    const bool interpreted = size >= 2 && head[0] == '#' && head[1] == '!';
    const bool elf = size == 4 && std::memcmp(head.data(),
                                              "\x7f"
                                              "ELF",
                                              4) == 0;
    return !interpreted && !elf;
}

// Starts the command and waits for it; its status as time(1) gives it.
// command[-1] is a slot of argv too (the -e option's, at least argv[0]),
// which a file without "#!" borrows.
int run_command(char** command, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes,
                const sigset_t& callerMask) {
    pid_t pid = 0;
    std::array<char, PATH_MAX> path{};
    int error = find_command(command[0], path);
    if (error == 0) {
        error = is_shell_script(path.data()) ? ENOEXEC
                                             : posix_spawn(&pid, path.data(), actions, attributes, command, environ);
    }
    if (error == ENOEXEC) {
        // An executable file the kernel cannot run (no "#!", no ELF header)
        // is a shell script, as execvp and the shells take it: /bin/sh runs
        // it with the file as its first argument. Its name is passed as
        // found, and argv is put back at once.
        char* const borrowed = command[-1];
        char* const name = command[0];
        char shell[] = "/bin/sh";
        command[-1] = shell;
        command[0] = path.data();
        error = posix_spawn(&pid, shell, actions, attributes, command - 1, environ);
        command[-1] = borrowed;
        command[0] = name;
    }
    if (error != 0) {
        sigprocmask(SIG_SETMASK, &callerMask, nullptr);
        std::fprintf(stderr, "tolvarin: cannot run %s: %s\n", command[0], std::strerror(error));
        return error == ENOENT ? exitCommandNotFound : exitCommandNotRun;
    }
    runningCommand = pid;
    // A SIGTERM or SIGHUP that came meanwhile is passed on here.
    sigprocmask(SIG_SETMASK, &callerMask, nullptr);
    // The command is waited for without being reaped first, so that its id
    // cannot be given to another process while the handler may still use it.
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    runningCommand = 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        return exitBySignal + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : exitToolFailed;
}

}  // namespace

RUN_END measure_command(char** command) {
    CALLER_SIGNALS caller{};
    take_signals(caller);

    // Everything the start needs is set up before the first snapshot: adding
    // a file action allocates.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (caller.interrupt.sa_handler != SIG_IGN) {
        sigaddset(&defaults, SIGINT);
    }
    if (caller.quit.sa_handler != SIG_IGN) {
        sigaddset(&defaults, SIGQUIT);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &caller.mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // With -o, standard output is the report's file: the command writes where
    // the caller's standard output went, or finds it closed as it was.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const bool toFile = output_to_file();
    if (toFile) {
        if (caller_stdout() >= 0) {
            posix_spawn_file_actions_adddup2(&actions, caller_stdout(), STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        }
    }

    RUN_END end{exitToolFailed, false};
    get_cpu_info(cpu_info_start);
    snapshotReadStart = snapshotRead;
    print_command(command);
    errno = 0;
    // The report's head is out before the command can write a line of its own.
    if (stdout_written()) {
        timespec began{};
        clock_gettime(CLOCK_MONOTONIC, &began);
        const int status = run_command(command, toFile ? &actions : nullptr, &attributes, caller.mask);
        timespec ended{};
        clock_gettime(CLOCK_MONOTONIC, &ended);
        get_cpu_info(cpu_info_end);
        snapshotReadEnd = snapshotRead;
        const long long lasted = nanoseconds_between(began, ended);
        std::printf("measured %lld.%03llds\n", lasted / 1000000000, lasted % 1000000000 / 1000000);
        // The counter warnings are in the report; the status stays the command's.
        print_window(cpu_info_start, snapshotReadStart, cpu_info_end, snapshotReadEnd);
        if (stdout_written()) {
            end = {status, true};
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    give_back_signals(caller);
    return end;
}

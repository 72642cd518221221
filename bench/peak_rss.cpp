// peak_rss [--maps] COMMAND [ARG...]
//
// Runs COMMAND and prints to stderr its own peak resident set (VmHWM), read
// from /proc/PID/status at the moment it exits, while its memory is still
// there. /usr/bin/time -v reports the largest of the process and of the
// children it waited for, so for a tool that runs a shell pipeline it may
// show the shell's or grep's peak instead of the tool's. Here the command is
// traced (PTRACE_O_TRACEEXIT) only to be stopped at its exit; its children
// are not traced. --maps adds the resident size of each mapping (from
// /proc/PID/smaps), to show what the peak is made of. Exits with the
// command's status.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

void print_memory(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE* status = std::fopen(path, "r");
    if (status == nullptr) {
        std::perror("peak_rss: /proc/PID/status");
        return;
    }
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0 || std::strncmp(line, "VmRSS:", 6) == 0 ||
            std::strncmp(line, "RssAnon:", 8) == 0 || std::strncmp(line, "RssFile:", 8) == 0) {
            std::fprintf(stderr, "peak_rss: %s", line);
        }
    }
    std::fclose(status);
}

// One line per mapping with resident pages: its Rss and what it maps.
void print_maps(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/smaps", static_cast<int>(pid));
    std::FILE* smaps = std::fopen(path, "r");
    if (smaps == nullptr) {
        std::perror("peak_rss: /proc/PID/smaps");
        return;
    }
    char line[512];
    char mapping[512] = "";
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long kb = 0;
        if (std::sscanf(line, "Rss: %lu kB", &kb) == 1) {
            if (kb > 0) {
                std::fprintf(stderr, "peak_rss: %6lu kB  %s", kb, mapping);
            }
        } else {
            // A mapping's header starts with its address range, "start-end ".
            const std::size_t range = std::strspn(line, "0123456789abcdef-");
            if (range > 8 && line[range] == ' ') {
                std::snprintf(mapping, sizeof mapping, "%s", line);
            }
        }
    }
    std::fclose(smaps);
}

}  // namespace

int main(int argc, char** argv) {
    bool maps = false;
    if (argc > 1 && std::strcmp(argv[1], "--maps") == 0) {
        maps = true;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_rss [--maps] COMMAND [ARG...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("peak_rss: fork");
        return 2;
    }
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(argv[1], argv + 1);
        std::perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {  // the stop at exec
        std::fprintf(stderr, "peak_rss: the command did not start\n");
        return 2;
    }
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    struct rusage usage {};
    for (;;) {
        if (wait4(pid, &status, 0, &usage) != pid) {
            std::perror("peak_rss: wait");
            return 2;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            print_memory(pid);
            if (maps) {
                print_maps(pid);
            }
            ptrace(PTRACE_CONT, pid, nullptr, nullptr);
            continue;
        }
        // Any other stop is a signal for the command: deliver it.
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
    }
    std::fprintf(stderr, "peak_rss: ru_maxrss of the command and its children: %ld kB\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// attacker: a local user without privileges, racing the tool for the names
// it opens.
//
//   attacker UID GID GROUPS SECONDS exchange A B
//   attacker UID GID GROUPS SECONDS flip LINK TARGET
//
// Becomes UID and GID, with the supplementary groups GROUPS (a comma list,
// or "-" for none), makes sure it cannot become root again, prints "ready"
// and attacks until SECONDS have passed (0: no limit) or SIGTERM or SIGINT
// arrives. Then it prints "N rounds", the number of attacks made.
//   exchange  swaps the names A and B (renameat2 with RENAME_EXCHANGE), over
//             and over: each name stands for either object in turn.
//   flip      creates LINK as a symbolic link to TARGET and removes it, over
//             and over: a link that comes and goes.
// Exit status: 0 after the attack, 1 when a step of it fails, 2 when it
// cannot be set up here (arguments, privileges, no RENAME_EXCHANGE).
#include <fcntl.h>
#include <grp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

volatile std::sig_atomic_t stopped = 0;

extern "C" void stop(int /*signal*/) { stopped = 1; }

[[noreturn]] void give_up(int status, const char* what) {
    std::fprintf(stderr, "attacker: %s\n", what);
    std::exit(status);
}

[[noreturn]] void give_up_errno(int status, const char* what) {
    std::fprintf(stderr, "attacker: %s: %s\n", what, std::strerror(errno));
    std::exit(status);
}

unsigned long number(const char* text, unsigned long most) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > most) {
        std::fprintf(stderr, "attacker: not a number up to %lu: %s\n", most, text);
        std::exit(2);
    }
    return value;
}

std::vector<gid_t> groups(const char* text) {
    std::vector<gid_t> list;
    if (std::strcmp(text, "-") == 0) {
        return list;
    }
    std::string rest = text;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = rest.find(',', start);
        const std::string one = rest.substr(start, comma - start);
        list.push_back(static_cast<gid_t>(number(one.c_str(), 0xfffffffeUL)));
        if (comma == std::string::npos) {
            return list;
        }
        start = comma + 1;
    }
}

// For good: the saved ids change with the real and effective ones, so a way
// back to root would show as a setuid(0) or setgid(0) that works.
void drop_privileges(uid_t uid, gid_t gid, const std::vector<gid_t>& supplementary) {
    if (uid == 0 || gid == 0) {
        give_up(2, "the attack is made as a user other than root");
    }
    if (setgroups(supplementary.size(), supplementary.empty() ? nullptr : supplementary.data()) != 0) {
        give_up_errno(2, "setgroups");
    }
    if (setgid(gid) != 0) {
        give_up_errno(2, "setgid");
    }
    if (setuid(uid) != 0) {
        give_up_errno(2, "setuid");
    }
    uid_t realUid = 0;
    uid_t effectiveUid = 0;
    uid_t savedUid = 0;
    gid_t realGid = 0;
    gid_t effectiveGid = 0;
    gid_t savedGid = 0;
    if (getresuid(&realUid, &effectiveUid, &savedUid) != 0 || getresgid(&realGid, &effectiveGid, &savedGid) != 0) {
        give_up_errno(2, "getresuid");
    }
    if (realUid != uid || effectiveUid != uid || savedUid != uid || realGid != gid || effectiveGid != gid ||
        savedGid != gid) {
        give_up(2, "the user and group ids did not all change");
    }
    if (setuid(0) == 0 || setgid(0) == 0 || setgroups(0, nullptr) == 0) {
        give_up(2, "could become root again after dropping privileges");
    }
}

long exchange(const char* first, const char* second) {
    long rounds = 0;
    while (stopped == 0) {
        if (syscall(SYS_renameat2, AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (rounds == 0 && (errno == EINVAL || errno == ENOSYS)) {
                give_up_errno(2, "renameat2 with RENAME_EXCHANGE is not available here");
            }
            give_up_errno(1, "renameat2");
        }
        ++rounds;
    }
    return rounds;
}

long flip(const char* link, const char* target) {
    long rounds = 0;
    while (stopped == 0) {
        if (symlink(target, link) != 0) {
            if (errno == EINTR) {
                continue;
            }
            give_up_errno(1, "symlink");
        }
        while (unlink(link) != 0) {
            if (errno != EINTR) {
                give_up_errno(1, "unlink");
            }
        }
        ++rounds;
    }
    return rounds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        give_up(2, "usage: attacker UID GID GROUPS SECONDS exchange A B | flip LINK TARGET");
    }
    const std::string mode = argv[5];
    if (mode != "exchange" && mode != "flip") {
        give_up(2, "the mode is exchange or flip");
    }
    const auto uid = static_cast<uid_t>(number(argv[1], 0xfffffffeUL));
    const auto gid = static_cast<gid_t>(number(argv[2], 0xfffffffeUL));
    const std::vector<gid_t> supplementary = groups(argv[3]);
    const auto seconds = static_cast<unsigned>(number(argv[4], 86400));

    struct sigaction action {};
    action.sa_handler = stop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGALRM}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            give_up_errno(2, "sigaction");
        }
    }
    drop_privileges(uid, gid, supplementary);

    std::printf("ready\n");
    std::fflush(stdout);
    alarm(seconds);
    const long rounds = mode == "exchange" ? exchange(argv[6], argv[7]) : flip(argv[6], argv[7]);
    std::printf("%ld rounds\n", rounds);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

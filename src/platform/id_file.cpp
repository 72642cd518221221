#include "platform/id_file.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "model/kernel_files.h"

namespace {

// The file as messages name it, whatever root the kernel paths have.
constexpr const char* idFileShown = "/mnt/data/deviceId.txt";

int say(safe_files::REASON& reason, int error, const char* text) {
    std::snprintf(reason.text, sizeof reason.text, "%s: %s", text, std::strerror(error));
    reason.error = error;
    return error;
}

// O_NONBLOCK: a FIFO standing there is opened without waiting for a peer,
// and then refused by the check on its descriptor.
constexpr int idFileFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// What is wrong with the name when openat refused it (ELOOP for a link,
// EISDIR for a folder, ENXIO for a socket), as the descriptor check would
// have put it.
void describe_refused_open(int folder, int error, safe_files::REASON& reason) {
    struct stat what {};
    if (fstatat(folder, idFileName, &what, AT_SYMLINK_NOFOLLOW) == 0 &&
        safe_files::file_refusal(what, geteuid(), reason, idFileShown) != nullptr) {
        reason.error = error;
        return;
    }
    say(reason, error, idFileShown);
}

bool cannot_write(int error) { return error == EACCES || error == EROFS || error == EPERM || error == ETXTBSY; }

// Keeps the file off descriptors 0 to 2: with standard output closed, the
// file would otherwise land on descriptor 1, and the shell's redirection
// onto 1 would be a no-op that leaves close-on-exec set.
int above_standard_streams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

void lock(int fd, int operation) {
    // Without a lock (ENOLCK on some network file systems) the run goes on
    // as it would alone.
    while (flock(fd, operation) != 0 && errno == EINTR) {
    }
}

// The file is 0644, so any user can open it for reading and hold a lock on
// it, shared or exclusive, for as long as they like. The lock is therefore
// tried without blocking, again and again, for at most idLockWaitSeconds:
// other root runs hold it only while their shell writes one line, a few
// milliseconds each even with a hundred runs queued. 0, EWOULDBLOCK when it
// stayed held, or the error that refused it (ENOLCK is no refusal).
int lock_within_bound(int fd, int operation) {
    constexpr long firstPauseNs = 1000000;  // 1 ms, doubling up to 64 ms
    constexpr long longestPauseNs = 64000000;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    long pause = firstPauseNs;
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0 || errno == ENOLCK) {
            return 0;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return errno;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long waited =
            (static_cast<long long>(now.tv_sec) - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
        if (waited >= idLockWaitSeconds * 1000000000LL) {
            return EWOULDBLOCK;
        }
        timespec wait{0, pause};
        nanosleep(&wait, nullptr);
        pause = pause * 2 > longestPauseNs ? longestPauseNs : pause * 2;
    }
}

}  // namespace

ID_FILE open_id_file() {
    ID_FILE file{};
    file.fd = -1;
    file.access = ID_ACCESS::refused;
    const int root = open_root_folder();
    if (root < 0 && root != liveRoot) {
        say(file.reason, errno, "/");
        return file;
    }
    int folder = -1;
    const safe_files::OPENED walked = safe_files::open_folder_from(
        root < 0 ? -1 : root, idFolderPath, safe_files::WALK::everyFolder, geteuid(), &folder, file.reason);
    if (root >= 0) {
        close(root);
    }
    if (walked != safe_files::OPENED::ok) {
        file.folderAbsent = walked == safe_files::OPENED::absent;
        return file;
    }

    // Never a file that others may write, whatever the caller's umask.
    const mode_t callerMask = umask(022);
    int fd = openat(folder, idFileName, O_RDWR | O_CREAT | idFileFlags, 0644);
    umask(callerMask);
    ID_ACCESS access = ID_ACCESS::writable;
    if (fd < 0 && cannot_write(errno)) {
        // An earlier run's line can still be read and matched.
        say(file.reason, errno, idFileShown);
        access = ID_ACCESS::readOnly;
        fd = openat(folder, idFileName, O_RDONLY | idFileFlags);
    }
    if (fd < 0) {
        describe_refused_open(folder, errno, file.reason);
        close(folder);
        return file;
    }
    close(folder);
    fd = above_standard_streams(fd);
    if (fd < 0) {
        say(file.reason, errno, idFileShown);
        return file;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        say(file.reason, errno, idFileShown);
        close(fd);
        return file;
    }
    safe_files::REASON refusal{};
    if (safe_files::file_refusal(opened, geteuid(), refusal, idFileShown) != nullptr) {
        file.reason = refusal;
        close(fd);
        return file;
    }
    // A regular file: reads and writes no longer need O_NONBLOCK, and the
    // shell's writes must not see EAGAIN.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (const int locked = lock_within_bound(fd, access == ID_ACCESS::writable ? LOCK_EX : LOCK_SH); locked != 0) {
        if (locked == EWOULDBLOCK) {
            std::snprintf(file.reason.text, sizeof file.reason.text, "%s: another process held its lock for %d s",
                          idFileShown, idLockWaitSeconds);
            file.reason.error = EWOULDBLOCK;
        } else {
            say(file.reason, locked, idFileShown);
        }
        close(fd);
        return file;
    }
    file.fd = fd;
    file.access = access;
    return file;
}

bool run_identification(const ID_FILE& file, safe_files::REASON& reason) {
    reason.text[0] = '\0';
    reason.error = 0;
    CommandBuffer command{};
    if (!identification_command(command)) {
        say(reason, ENAMETOOLONG, "the command");
        return false;
    }
    if (ftruncate(file.fd, 0) != 0) {
        say(reason, errno, idFileShown);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, file.fd, STDOUT_FILENO);

    // As system() does: while the shell runs, an interrupt or quit from the
    // terminal ends the shell, not the run; the shell itself gets the
    // default actions back unless the caller had them ignored.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction savedInt {};
    struct sigaction savedQuit {};
    sigaction(SIGINT, &ignore, &savedInt);
    sigaction(SIGQUIT, &ignore, &savedQuit);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (savedInt.sa_handler != SIG_IGN) {
        sigaddset(&defaults, SIGINT);
    }
    if (savedQuit.sa_handler != SIG_IGN) {
        sigaddset(&defaults, SIGQUIT);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char shell[] = "sh";
    char dashC[] = "-c";
    char* const arguments[] = {shell, dashC, command.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes, arguments, environ);
    int status = 0;
    if (spawned == 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    if (spawned != 0) {
        say(reason, spawned, "cannot run /bin/sh");
        return false;
    }
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) {
        return true;
    }
    if (WIFSIGNALED(status)) {
        std::snprintf(reason.text, sizeof reason.text, "the shell was killed by signal %d (%s)", WTERMSIG(status),
                      strsignal(WTERMSIG(status)));
    } else {
        std::snprintf(reason.text, sizeof reason.text, "the shell exited with status %d", WEXITSTATUS(status));
    }
    return false;
}

std::size_t read_id_text(const ID_FILE& file, char* text, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(file.fd, text + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the end, or an error: the text ends here
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void close_id_file(ID_FILE& file) {
    if (file.fd >= 0) {
        lock(file.fd, LOCK_UN);
        close(file.fd);
        file.fd = -1;
    }
}

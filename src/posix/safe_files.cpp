#include "posix/safe_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

namespace safe_files {

namespace {

// The formats are the literals of this file.
template <typename... Values>
const char* say(REASON& reason, int error, const char* format, Values... values) {
    std::snprintf(reason.text, sizeof reason.text, format, values...);
    reason.error = error;
    return reason.text;
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why the name `component` in the folder `parent` could not be opened as a
// folder: a link and a non-folder both make openat fail (ELOOP, ENOTDIR),
// and the message should say which it was. The look comes after the open,
// so it says what it found then: a name swapped back to a folder in between
// is named as one that changed, not as the non-folder it no longer is.
void describe_open_failure(int parent, const char* component, int error, const char* shown, REASON& reason) {
    struct stat what {};
    if ((error == ELOOP || error == ENOTDIR) && fstatat(parent, component, &what, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(what.st_mode)) {
            say(reason, error, "%s changed while it was opened: a directory again when looked at", shown);
        } else {
            say(reason, error, "%s is %s", shown, S_ISLNK(what.st_mode) ? "a symbolic link" : "not a directory");
        }
        return;
    }
    say(reason, error, "%s: %s", shown, std::strerror(error));
}

const char* check_folder(int fd, uid_t self, REASON& reason, const char* shown) {
    struct stat folder {};
    if (fstat(fd, &folder) != 0) {
        return say(reason, errno, "%s: %s", shown, std::strerror(errno));
    }
    return folder_refusal(folder, self, reason, shown);
}

// One replacement at a time can be pending; the signal handler reads only
// these, and only once `pendingActive` says they are complete.
int pendingFolder = -1;
char pendingName[NAME_MAX + 1];
volatile sig_atomic_t pendingActive = 0;

// The signals whose default action would end the process with the
// temporary file left behind: the three that end a run from a terminal or a
// service manager, SIGQUIT (the terminal's quit key; it also dumps core),
// and SIGXFSZ, which the kernel sends with the EFBIG of a write past
// RLIMIT_FSIZE ("ulimit -f").
constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
constexpr std::size_t cleanupCount = std::size(cleanupSignals);
struct sigaction savedActions[cleanupCount];
bool handlerInstalled[cleanupCount];

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : cleanupSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Removes the temporary file, then lets the signal do what it would have
// done: SA_RESETHAND has put back the default action, and the signal raised
// here, blocked while the handler runs, is delivered as soon as it returns,
// so the exit status (and a core for SIGQUIT and SIGXFSZ) is the signal's.
extern "C" void remove_pending(int signal) {
    if (pendingActive != 0) {
        pendingActive = 0;
        unlinkat(pendingFolder, pendingName, 0);
    }
    raise(signal);
}

// Takes each cleanup signal that is at its default action. One that is
// ignored stays ignored, as it would without us (nohup, a background job);
// one the program catches itself is left to it, and the program then
// finishes or abandons the replacement. A program may also take a signal
// over later and put this handler back when done, as --exec does with
// SIGTERM while its command runs.
void watch_signals() {
    const sigset_t others = cleanup_set();
    for (std::size_t i = 0; i < cleanupCount; ++i) {
        handlerInstalled[i] = false;
        if (sigaction(cleanupSignals[i], nullptr, &savedActions[i]) != 0 ||
            (savedActions[i].sa_flags & SA_SIGINFO) != 0 || savedActions[i].sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_pending;
        action.sa_mask = others;
        action.sa_flags = SA_RESETHAND;
        handlerInstalled[i] = sigaction(cleanupSignals[i], &action, nullptr) == 0;
    }
}

// Puts back what each signal was before, unless the program has put a
// handler of its own in the place of ours since.
void unwatch_signals() {
    pendingActive = 0;
    for (std::size_t i = 0; i < cleanupCount; ++i) {
        if (!handlerInstalled[i]) {
            continue;
        }
        handlerInstalled[i] = false;
        struct sigaction now {};
        if (sigaction(cleanupSignals[i], nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
            now.sa_handler == remove_pending) {
            sigaction(cleanupSignals[i], &savedActions[i], nullptr);
        }
    }
}

// A name no other writer picks by chance: getrandom's bytes, or the process
// id and a counter where the call is missing.
void temporary_name(char (&name)[NAME_MAX + 1]) {
    unsigned long long bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static unsigned counter = 0;
        bits = (static_cast<unsigned long long>(getpid()) << 20U) ^ ++counter;
    }
    std::snprintf(name, sizeof name, ".tolvarin.%016llx", bits);
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t current_umask() {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Puts the finished temporary file at a name that was free when writing
// began. 0, or the errno; EEXIST, with why in `refusal` ("it is owned by uid
// 4321"), when another writer has put something there since that may not be
// replaced.
//
// The name is never taken from whoever claimed it without a look at what
// they put there: the exclusive rename (or link(), on file systems without
// it, which never replaces a name either) fails on any name, and what stands
// there is then held to the rule of an existing target. Another run of the
// tool writing the same new file, root's own regular file, is replaced, so
// that each of many concurrent runs ends with a whole report in place; a
// link, a FIFO, a file with a second name or another user's file is not.
// The look is by name, and so is the rename; nobody but root and the
// caller can change the name in between: the folder has passed
// folder_refusal, so others cannot write it, or it is sticky, and then only
// the owner of a name (root or the caller, as just checked) can remove or
// rename it.
int place_new(const REPLACEMENT& file, REASON& refusal) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (renameat2(file.folder, file.temporary, file.folder, file.name, RENAME_NOREPLACE) == 0) {
            return 0;
        }
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            if (linkat(file.folder, file.temporary, file.folder, file.name, 0) == 0) {
                unlinkat(file.folder, file.temporary, 0);
                return 0;
            }
            error = errno;
        }
        if (error != EEXIST) {
            return error;
        }
        struct stat appeared {};
        if (fstatat(file.folder, file.name, &appeared, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;  // gone again before the look: the exclusive rename once more
            }
            return errno;
        }
        if (appeared.st_nlink == 0) {
            // Another run's rename replaced it between the look up of the
            // name and the look at the file: the name holds a newer file.
            continue;
        }
        if (file_refusal(appeared, geteuid(), refusal, "it") != nullptr) {
            return EEXIST;
        }
        return renameat(file.folder, file.temporary, file.folder, file.name) == 0 ? 0 : errno;
    }
    say(refusal, EEXIST, "%s", "it kept being created and removed");
    return EEXIST;
}

}  // namespace

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "not a regular file";
}

const char* folder_refusal(const struct stat& folder, uid_t self, REASON& reason, const char* name) {
    if (!S_ISDIR(folder.st_mode)) {
        return say(reason, ENOTDIR, "%s is not a directory", name);
    }
    if (folder.st_uid != 0 && folder.st_uid != self) {
        return say(reason, 0, "%s is owned by uid %u", name, static_cast<unsigned>(folder.st_uid));
    }
    // In a sticky folder (its owner being root or self, as checked above),
    // only the owner of a name or of the folder can remove or rename it:
    // others can add names of their own, which the file checks then refuse.
    if ((folder.st_mode & S_ISVTX) == 0) {
        if ((folder.st_mode & S_IWOTH) != 0) {
            return say(reason, 0, "%s is writable by others", name);
        }
        if ((folder.st_mode & S_IWGRP) != 0) {
            return say(reason, 0, "%s is writable by its group", name);
        }
    }
    return nullptr;
}

const char* file_refusal(const struct stat& file, uid_t self, REASON& reason, const char* name) {
    if (!S_ISREG(file.st_mode)) {
        return say(reason, 0, "%s is %s", name, kind_of(file.st_mode));
    }
    // No link at all: the name was removed after the file was opened.
    if (file.st_nlink == 0) {
        return say(reason, 0, "%s was removed while it was opened", name);
    }
    if (file.st_nlink != 1) {
        return say(reason, 0, "%s has %lu links", name, static_cast<unsigned long>(file.st_nlink));
    }
    if (file.st_uid != 0 && file.st_uid != self) {
        return say(reason, 0, "%s is owned by uid %u", name, static_cast<unsigned>(file.st_uid));
    }
    return nullptr;
}

OPENED open_folder(const char* path, WALK walk, uid_t self, int* fd, REASON& reason) {
    return open_folder_from(-1, path, walk, self, fd, reason);
}

OPENED open_folder_from(int start, const char* path, WALK walk, uid_t self, int* fd, REASON& reason) {
    *fd = -1;
    reason.text[0] = '\0';
    reason.error = 0;
    const std::size_t length = std::strlen(path);
    if (length == 0 || length >= PATH_MAX) {
        say(reason, length == 0 ? ENOENT : ENAMETOOLONG, "%s: %s", path,
            std::strerror(length == 0 ? ENOENT : ENAMETOOLONG));
        return OPENED::refused;
    }
    const bool absolute = path[0] == '/';
    int current = start >= 0 ? fcntl(start, F_DUPFD_CLOEXEC, 0) : open(absolute ? "/" : ".", folderFlags);
    if (current < 0) {
        say(reason, errno, "%s: %s", absolute ? "/" : ".", std::strerror(errno));
        return OPENED::refused;
    }
    // What has been walked so far, as the messages name it.
    char shown[PATH_MAX];
    std::snprintf(shown, sizeof shown, "%s", absolute ? "/" : ".");

    const char* at = path;
    while (*at == '/') {
        ++at;
    }
    if (walk == WALK::everyFolder || *at == '\0') {
        if (check_folder(current, self, reason, shown) != nullptr) {
            close(current);
            return OPENED::refused;
        }
    }
    std::size_t shownLength = absolute ? 1 : 0;
    while (*at != '\0') {
        const char* end = std::strchr(at, '/');
        const std::size_t size = end == nullptr ? std::strlen(at) : static_cast<std::size_t>(end - at);
        const char* next = at + size;
        while (*next == '/') {
            ++next;
        }
        const bool last = *next == '\0';
        char component[NAME_MAX + 1];
        if (size > NAME_MAX) {
            say(reason, ENAMETOOLONG, "%s: %s", path, std::strerror(ENAMETOOLONG));
            close(current);
            return OPENED::refused;
        }
        std::memcpy(component, at, size);
        component[size] = '\0';
        // Shown as the path names it: "a/b" from ".", not "./a/b"; "/mnt",
        // not "//mnt".
        if (shownLength > 0 && !(absolute && shownLength == 1)) {
            shown[shownLength++] = '/';
        }
        std::memcpy(shown + shownLength, component, size + 1);
        shownLength += size;

        // The first name under "/" is opened by its absolute path, which is
        // the same lookup: nothing above "/" can be swapped. It keeps the
        // walk right where a user-mode emulator maps "/" itself to a
        // sysroot of the target's libraries but passes other absolute paths
        // through to the host.
        const bool fromRoot = start < 0 && absolute && shownLength == 1 + size;
        const int opened = fromRoot ? open(shown, folderFlags) : openat(current, component, folderFlags);
        if (opened < 0) {
            const int error = errno;
            if (error == ENOENT) {
                say(reason, ENOENT, "%s does not exist", shown);
                close(current);
                return OPENED::absent;
            }
            describe_open_failure(current, component, error, shown, reason);
            close(current);
            return OPENED::refused;
        }
        close(current);
        current = opened;
        if ((walk == WALK::everyFolder || last) && check_folder(current, self, reason, shown) != nullptr) {
            close(current);
            return OPENED::refused;
        }
        at = next;
    }
    *fd = current;
    return OPENED::ok;
}

OPENED open_folder_no_links(const char* path, uid_t self, int* fd, REASON& reason) {
    *fd = -1;
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    if (opened >= 0) {
        const int folder = static_cast<int>(opened);
        if (check_folder(folder, self, reason, path) != nullptr) {
            close(folder);
            return OPENED::refused;
        }
        *fd = folder;
        return OPENED::ok;
    }
#endif
    // Without openat2 (before 5.6, or filtered), and to name the component
    // on any failure, the walk gives the same outcome one name at a time.
    return open_folder(path, WALK::lastFolder, self, fd, reason);
}

bool begin_replace(const char* path, REPLACEMENT& file, REASON& reason) {
    file.folder = -1;
    file.fd = -1;
    file.targetExists = false;
    reason.text[0] = '\0';
    reason.error = 0;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof file.display) {
        say(reason, ENAMETOOLONG, "%.64s...: %s", path, std::strerror(ENAMETOOLONG));
        return false;
    }
    std::memcpy(file.display, path, length + 1);

    // The folder part and the last name: "a/b.svg" is "a" and "b.svg",
    // "b.svg" is "." and "b.svg", "/b.svg" is "/" and "b.svg".
    const char* slash = std::strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    const std::size_t nameLength = std::strlen(name);
    if (nameLength == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        say(reason, EISDIR, "%s: %s", path, std::strerror(EISDIR));
        return false;
    }
    if (nameLength > NAME_MAX) {
        say(reason, ENAMETOOLONG, "%s: %s", path, std::strerror(ENAMETOOLONG));
        return false;
    }
    std::memcpy(file.name, name, nameLength + 1);
    char folderPath[PATH_MAX];
    if (slash == nullptr) {
        std::strcpy(folderPath, ".");
    } else if (slash == path) {
        std::strcpy(folderPath, "/");
    } else {
        const auto size = static_cast<std::size_t>(slash - path);
        std::memcpy(folderPath, path, size);
        folderPath[size] = '\0';
    }

    const uid_t self = geteuid();
    int folder = -1;
    const OPENED opened = open_folder_no_links(folderPath, self, &folder, reason);
    if (opened == OPENED::absent) {
        say(reason, ENOENT, "%s: %s", folderPath, std::strerror(ENOENT));
    }
    if (opened != OPENED::ok) {
        return false;
    }
    if (fstatat(folder, file.name, &file.target, AT_SYMLINK_NOFOLLOW) == 0) {
        file.targetExists = true;
        if (S_ISLNK(file.target.st_mode)) {
            say(reason, ELOOP, "%s is a symbolic link, which is not followed", path);
            close(folder);
            return false;
        }
        // A second name may have been planted to make root's file take over
        // another file's owner and mode (a set-id program's, say): refused,
        // as is anything but a regular file of root's or the caller's.
        if (file_refusal(file.target, self, reason, path) != nullptr) {
            close(folder);
            return false;
        }
    } else if (errno != ENOENT) {
        say(reason, errno, "%s: %s", path, std::strerror(errno));
        close(folder);
        return false;
    }

    // The handlers are in place before the file exists, and the signals are
    // held back from just before it is created until the handler knows its
    // name: one that comes in between is delivered once both are done, and
    // removes the file. No moment is left in which a signal ends the
    // process with the file in the folder.
    const sigset_t cleanup = cleanup_set();
    sigset_t callerMask;
    sigprocmask(SIG_BLOCK, &cleanup, &callerMask);
    watch_signals();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_name(file.temporary);
        file.fd = openat(folder, file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (file.fd >= 0 || errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    if (file.fd >= 0) {
        pendingFolder = folder;
        std::memcpy(pendingName, file.temporary, sizeof pendingName);
        pendingActive = 1;
    } else {
        unwatch_signals();
    }
    sigprocmask(SIG_SETMASK, &callerMask, nullptr);
    if (file.fd < 0) {
        say(reason, error, "%s: %s", folderPath, std::strerror(error));
        close(folder);
        return false;
    }
    file.folder = folder;
    return true;
}

bool write_replacement(REPLACEMENT& file, const void* data, std::size_t size, REASON& reason) {
    if (!write_all(file.fd, data, size)) {
        say(reason, errno, "%s: %s", file.display, std::strerror(errno));
        return false;
    }
    return true;
}

bool finish_replace(REPLACEMENT& file, REASON& reason) {
    bool ok = true;
    if (file.targetExists) {
        // Owner first: a change of owner clears the set-id bits that the
        // mode then puts back. Only root can give a file away; anyone else
        // keeps their own, as a copy would.
        if (fchown(file.fd, file.target.st_uid, file.target.st_gid) != 0 && errno != EPERM) {
            ok = false;
        }
        ok = ok && fchmod(file.fd, file.target.st_mode & 07777) == 0;
    } else {
        ok = fchmod(file.fd, 0666 & ~current_umask()) == 0;
    }
    ok = ok && fsync(file.fd) == 0;
    int error = ok ? 0 : errno;
    REASON refusal{};
    const int fd = file.fd;
    file.fd = -1;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        if (file.targetExists) {
            ok = renameat(file.folder, file.temporary, file.folder, file.name) == 0;
            error = ok ? 0 : errno;
        } else {
            error = place_new(file, refusal);
        }
    }
    if (!ok || error != 0) {
        if (error == EEXIST && refusal.text[0] != '\0') {
            say(reason, EEXIST, "%s: appeared while it was being written; not replaced, as %.200s", file.display,
                refusal.text);
        } else {
            say(reason, error, "%s: %s", file.display, std::strerror(error));
        }
        abandon_replace(file);
        return false;
    }
    unwatch_signals();
    // The new name is on disk once its folder is: a failure here (EINVAL on
    // file systems that cannot sync a folder) does not undo the rename.
    fsync(file.folder);
    close(file.folder);
    file.folder = -1;
    return true;
}

void abandon_replace(REPLACEMENT& file) {
    unwatch_signals();
    if (file.fd >= 0) {
        close(file.fd);
        file.fd = -1;
    }
    if (file.folder >= 0) {
        unlinkat(file.folder, file.temporary, 0);
        close(file.folder);
        file.folder = -1;
    }
}

}  // namespace safe_files

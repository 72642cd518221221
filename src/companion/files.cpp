/*
 * Moves reports in and charts out through raw POSIX descriptors, turning a failed system call into
 * a "name: reason" message. Reading opens a path or borrows standard input, then drains it in
 * blocks until end of file. Writing first looks at the target with lstat: a missing name goes to
 * exclusive creation through a temporary file, an existing regular file is rewritten through a
 * descriptor matched against that first look, and other kinds are refused. The lstat result must
 * come first, because the rewrite compares device and inode with it.
 */
#include "companion/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvarin_report {

namespace {

std::string system_error(const std::string& name, int error) { return name + ": " + std::strerror(error); }

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

bool write_all(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        // A write may take fewer bytes than asked, so each round resumes at the first unwritten
        // byte: after 4096 of 10000, the next call offers the remaining 5904.
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Text only, the disk is not consulted: "out/chart.svg" gives "out", "chart.svg" gives ".", and
// "/chart.svg" gives "/", since cutting at position 0 would leave an empty name.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Another user could swap names in a directory that anyone but its owner
// may write into (the sticky bit stops only the removal of others' names,
// not a hard link planted under a new one).
bool others_can_write(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
        // A directory that cannot be examined counts as writable by others, so the caller refuses
        // rather than guesses.
        return true;
    }
    // Root and the caller are the accepted owners. Mode 0755 owned by either gives false; 0775
    // gives true through the group bit.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != 0 && info.st_uid != ::geteuid());
}

// The existing regular file at `path`, rewritten through a descriptor that
// is checked to be the very file lstat saw, so nothing swapped in between is
// written.
bool rewrite_in_place(const std::string& path, const struct stat& seen, const std::string& content,
                      std::string& error) {
    // O_TRUNC is left out so that the content survives until the checks below have passed.
    // O_NONBLOCK keeps the open from hanging if a FIFO now has this name, and O_NOFOLLOW rejects a
    // link put in the last component.
    DESCRIPTOR file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        error = system_error(path, errno);
        return false;
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) {
        error = system_error(path, errno);
        return false;
    }
    // Inode numbers are unique only within one device, so both must match.
    if (!S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        error = path + ": changed while the chart was being written; not written";
        return false;
    }
    // A file with 2 links is still written in a 0755 directory of the caller's, but refused in one
    // with mode 1777.
    if (opened.st_nlink > 1 && others_can_write(directory_of(path))) {
        error = path + ": has " + std::to_string(opened.st_nlink) +
                " links and stands in a directory that others can write, so it may be another file's "
                "second name; not written";
        return false;
    }
    if (::ftruncate(file.get(), 0) != 0 || !write_all(file.get(), content)) {
        error = system_error(path, errno);
        return false;
    }
    if (!file.close()) {
        error = system_error(path, errno);
        return false;
    }
    return true;
}

// A new file: written complete under a random name in the same directory,
// created exclusively (so a link planted under any name is never followed),
// then given its name only if that name is still free.
bool create_new(const std::string& path, const std::string& content, std::string& error) {
    std::string temporary = path + ".tmpXXXXXX";
    // mkostemp fills in the six X's in place, so from here `temporary` holds the real name that
    // the rename and unlink need.
    DESCRIPTOR file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        error = system_error(directory_of(path), errno);
        return false;
    }
    // The mode a plain creation would give: 0666 less the caller's umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkostemp creates the file with mode 0600; with a umask of 022 this makes it 0644.
    bool ok = ::fchmod(file.get(), 0666 & ~mask) == 0 && write_all(file.get(), content);
    // Saved at once because the close below may overwrite errno. A close error counts only if
    // nothing failed earlier, so the first cause is reported.
    int cause = errno;
    if (!file.close() && ok) {
        ok = false;
        cause = errno;
    }
    if (ok && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        cause = errno;
        // File systems without the exclusive rename still have link(),
        // which never replaces a name either.
        ok = (cause == EINVAL || cause == ENOSYS) && ::link(temporary.c_str(), path.c_str()) == 0;
        // When link() was tried, its error replaces the rename's, so a name taken meanwhile ends
        // as EEXIST on both routes.
        if (!ok && (cause == EINVAL || cause == ENOSYS)) {
            cause = errno;
        }
        // After link() the file has two names; dropping the temporary one leaves just `path`.
        if (ok) {
            ::unlink(temporary.c_str());
        }
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = cause == EEXIST ? path + ": appeared while the chart was being written; not replaced"
                                : system_error(path, cause);
        return false;
    }
    return true;
}

}  // namespace

DESCRIPTOR::~DESCRIPTOR() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool DESCRIPTOR::close() {
    const int fd = fd_;
    // Cleared before closing, so the destructor cannot close the same number again after it may
    // have been reused.
    fd_ = -1;
    return ::close(fd) == 0;
}

bool read_all(int fd, const std::string& name, std::size_t limit, std::string& text, std::string& error) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = system_error(name, errno);
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // Tested after appending, and counting what `text` held before the call. With a limit of
        // 100000, two full blocks make 131072 bytes and the call fails; exactly 100000 passes.
        if (text.size() > limit) {
            return false;
        }
    }
}

bool read_input(const std::string& path, std::string& text, std::string& error) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = system_error(name, errno);
        return false;
    }
    // Standard input is not ours to close, so the owner gets -1, which its destructor ignores.
    DESCRIPTOR owned(standardInput ? -1 : fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = system_error(name, errno);
        return false;
    }
    // Opening a directory read-only succeeds, so it is caught here.
    if (S_ISDIR(info.st_mode)) {
        error = system_error(name, EISDIR);
        return false;
    }
    text.clear();
    // The size is only a hint that saves reallocations; read_all still goes on to the end of the
    // file.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        text.reserve(static_cast<std::size_t>(info.st_size));
    }
    return read_all(fd, name, std::string::npos, text, error);
}

bool write_chart(const std::string& path, const std::string& content, std::string& error) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) {
        // ENOENT also covers a missing parent directory; create_new then fails and names that
        // directory. A dangling link does not come this way, as lstat finds the link itself.
        if (errno != ENOENT) {
            error = system_error(path, errno);
            return false;
        }
        return create_new(path, content, error);
    }
    if (S_ISLNK(seen.st_mode)) {
        error = path + ": is a symbolic link, which is not followed; name the file itself, or - for standard output";
        return false;
    }
    if (!S_ISREG(seen.st_mode)) {
        error = path + ": is " + std::string(kind_of(seen.st_mode)) +
                "; a chart is written only to a regular file, or to standard output with -";
        return false;
    }
    return rewrite_in_place(path, seen, content, error);
}

}  // namespace tolvarin_report

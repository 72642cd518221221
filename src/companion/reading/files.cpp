/*
 * Reads the whole of a path or of standard input into a string through POSIX calls. read_input
 * opens and checks the source, then read_all drains it in 64 KiB pieces, while a DESCRIPTOR closes
 * an opened file on every return.
 */
#include "companion/reading/reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvarin_report {

namespace {

std::string system_error(const std::string& name, int error) { return name + ": " + std::strerror(error); }

}  // namespace

DESCRIPTOR::~DESCRIPTOR() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool DESCRIPTOR::close() {
    // Cleared first, so the destructor cannot close the same number again after it has been
    // reused.
    const int fd = fd_;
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
        // Checked after the append, so `text` can pass the limit by up to one buffer.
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
    // With -1 the destructor does nothing, leaving standard input open.
    DESCRIPTOR owned(standardInput ? -1 : fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = system_error(name, errno);
        return false;
    }
    // open() accepts a directory read-only, so it is refused here.
    if (S_ISDIR(info.st_mode)) {
        error = system_error(name, EISDIR);
        return false;
    }
    text.clear();
    // The size is only a hint for reserving; reading still runs to the end.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        text.reserve(static_cast<std::size_t>(info.st_size));
    }
    return read_all(fd, name, std::string::npos, text, error);
}

}  // namespace tolvarin_report

// The floors' file operations, parsing nothing: open with the tool's flags,
// read to the end (at most cap bytes, as the tool does: a read that leaves
// room in the buffer is the end) and close; or, for the files a run reads
// at every snapshot, the same open and read with the descriptor kept, then
// one pread from offset 0 per later snapshot.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Reads to the end as the tool does: with read from a new descriptor, or
// with pread from offset 0 on a kept one. The bytes read; readError the
// errno of a failed read, 0 for none.
inline std::size_t bare_read_fd(int fd, char* buffer, std::size_t cap, bool kept, int& readError) {
    std::size_t size = 0;
    readError = 0;
    while (size < cap) {
        const ssize_t got =
            kept ? pread(fd, buffer + size, cap - size, static_cast<off_t>(size)) : read(fd, buffer + size, cap - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            readError = errno;
        }
        if (got <= 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < cap - (size - static_cast<std::size_t>(got))) {
            break;  // a short read is the end, as the tool takes it
        }
    }
    return size;
}

inline int bare_open(const char* path) { return open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }

// The bytes read, or -1 when the open fails (errno then says why).
inline long bare_read(const char* path, char* buffer, std::size_t cap) {
    const int fd = bare_open(path);
    if (fd < 0) {
        return -1;
    }
    int readError = 0;
    const std::size_t size = bare_read_fd(fd, buffer, cap, false, readError);
    close(fd);
    return static_cast<long>(size);
}

// The first read of a file kept open: the bytes read, or -1 when the open
// fails (errno then says why). fd is the descriptor kept, -1 for none: the
// tool keeps one only when its read succeeded or answered EBUSY.
inline long bare_read_keep(const char* path, char* buffer, std::size_t cap, int& fd) {
    fd = bare_open(path);
    if (fd < 0) {
        return -1;
    }
    int readError = 0;
    const std::size_t size = bare_read_fd(fd, buffer, cap, false, readError);
    if (readError != 0 && readError != EBUSY) {
        close(fd);
        fd = -1;
    }
    return static_cast<long>(size);
}

// A later read of a kept file.
inline long bare_pread(int fd, char* buffer, std::size_t cap) {
    int readError = 0;
    return static_cast<long>(bare_read_fd(fd, buffer, cap, true, readError));
}

// The floors' one file operation: open with the tool's flags, read to the
// end (at most cap bytes, as the tool does: a read that leaves room in the
// buffer is the end) and close, parsing nothing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// The bytes read, or -1 when the open fails (errno then says why).
inline long bare_read(const char* path, char* buffer, std::size_t cap) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    std::size_t size = 0;
    while (size < cap) {
        const ssize_t got = read(fd, buffer + size, cap - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < cap - (size - static_cast<std::size_t>(got))) {
            break;  // a short read is the end, as the tool takes it
        }
    }
    close(fd);
    return static_cast<long>(size);
}

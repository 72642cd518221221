// The companion's own file handling: reading a saved report and writing a
// chart without following or replacing anything another user controls.
#pragma once

#include <cstddef>
#include <string>

namespace tolvarin_report {

// Closes a descriptor on every path out of a scope.
class DESCRIPTOR {
public:
    explicit DESCRIPTOR(int fd) : fd_(fd) {}
    DESCRIPTOR(const DESCRIPTOR&) = delete;
    DESCRIPTOR& operator=(const DESCRIPTOR&) = delete;
    ~DESCRIPTOR();
    int get() const { return fd_; }
    // Closes now, so that an error of the close (a delayed write error on
    // some file systems) is seen.
    bool close();

private:
    int fd_;
};

// Appends what `fd` gives up to its end to `text`, retrying reads that a
// signal interrupted. False with "name: reason" in `error` when a read
// fails; false with `error` untouched as soon as `text` holds more than
// `limit` bytes, so that each caller words its own size limit.
bool read_all(int fd, const std::string& name, std::size_t limit, std::string& text, std::string& error);

// The whole content of `path`, "-" meaning standard input. False with a
// message in `error` ("run.txt: Is a directory") when it cannot be read.
bool read_input(const std::string& path, std::string& text, std::string& error);

// Writes `content` to `path` as a chart file. A new file is created under a
// random name in the target's directory with exclusive creation and then
// moved into place without replacing anything that appeared meanwhile; an
// existing regular file is rewritten in place, keeping its mode, owner and
// links. Symbolic links, devices, FIFOs, sockets and directories are
// refused, as is a file with several links in a directory that others can
// write. False with a message in `error`.
bool write_chart(const std::string& path, const std::string& content, std::string& error);

}  // namespace tolvarin_report

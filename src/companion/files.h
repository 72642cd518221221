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

// Writes `content` to `path` whole or not at all: under a temporary name in
// the target's folder, which is reached without following symbolic links and
// must be root's or the caller's and writable by nobody else unless sticky,
// then renamed over the target (whose owner and mode it takes), so that a
// failure or a signal leaves an existing file as it was. A target that is
// not a regular file, or is another user's, is refused. False with a message
// in `error` ("chart.svg: No space left on device").
bool write_chart(const std::string& path, const std::string& content, std::string& error);

}  // namespace tolvarin_report

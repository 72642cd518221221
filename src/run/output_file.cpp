#include "run/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/window.h"

namespace {

safe_files::REPLACEMENT outputFile{};
bool toFile = false;
bool inPlace = false;
int callerStdout = -1;
// Standard output's buffer while it is -o's file: a series' block is
// formatted whole into it and reaches the file in one write at the block's
// end, so that a reader of the file in place sees it grow block by block
// (a block longer than this reaches it in pieces of this size).
char outputBuffer[256 * 1024];

}  // namespace

bool begin_output_file(const char* path) {
    std::fflush(stdout);
    // A closed standard output is held by /dev/null while the file is set
    // up, so that neither the folder's nor the file's descriptor can land on
    // 1 and be overwritten by the dup2 below.
    callerStdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (callerStdout < 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0 && null != STDOUT_FILENO) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    safe_files::REASON reason{};
    if (!safe_files::begin_replace(path, outputFile, reason)) {
        std::fprintf(stderr, "tolvarin: %s\n", reason.text);
        return false;
    }
    if (dup2(outputFile.fd, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "tolvarin: %s: %s\n", path, std::strerror(errno));
        safe_files::abandon_replace(outputFile);
        return false;
    }
    // Nothing has gone through the stream since the flush above.
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    toFile = true;
    return true;
}

bool output_to_file() { return toFile; }

int caller_stdout() { return callerStdout; }

bool place_output_file() {
    if (!stdout_written()) {
        toFile = false;
        safe_files::abandon_replace(outputFile);
        return false;
    }
    safe_files::REASON reason{};
    // The writer fsyncs and closes its descriptor of the file; standard
    // output, a copy of it, stays open on the file under its new name.
    if (!safe_files::finish_replace(outputFile, reason)) {
        toFile = false;
        std::fprintf(stderr, "tolvarin: %s\n", reason.text);
        return false;
    }
    inPlace = true;
    return true;
}

bool output_in_place() { return inPlace; }

bool sync_output_file() {
    if (!stdout_written()) {
        return false;
    }
    if (fsync(STDOUT_FILENO) != 0) {
        std::fprintf(stderr, "tolvarin: %s: %s\n", outputFile.display, std::strerror(errno));
        return false;
    }
    return true;
}

bool end_output_file(bool written) {
    if (!toFile) {
        return written;
    }
    toFile = false;
    if (inPlace) {
        return sync_output_file() && written;
    }
    if (!written || !stdout_written()) {
        safe_files::abandon_replace(outputFile);
        return false;
    }
    safe_files::REASON reason{};
    if (!safe_files::finish_replace(outputFile, reason)) {
        std::fprintf(stderr, "tolvarin: %s\n", reason.text);
        return false;
    }
    return true;
}

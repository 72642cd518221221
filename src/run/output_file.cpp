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
int callerStdout = -1;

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
    toFile = true;
    return true;
}

bool output_to_file() { return toFile; }

int caller_stdout() { return callerStdout; }

bool end_output_file(bool written) {
    if (!toFile) {
        return written;
    }
    toFile = false;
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

#include "platform/chip.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/kernel_files.h"
#include "platform/id_file_guard.h"

namespace {

// The line buffer holds 100 characters: the first line, cut after at most 99.
constexpr std::size_t lineCapacity = 100;

}  // namespace

const CHIP_ROW* identify_chip(const char* text, std::size_t size) {
    char line[lineCapacity] = {};
    std::size_t length = 0;
    while (length < size && length < lineCapacity - 1) {
        line[length] = text[length];
        if (text[length++] == '\n') {
            break;
        }
    }
    line[length] = '\0';
    // A NUL byte in the file ends the line as a C string, as with any
    // line-reading C function.
    for (const CHIP_ROW& chip : chipTable) {
        if (std::strstr(line, chip.identifier) != nullptr) {
            return &chip;
        }
    }
    return nullptr;
}

void power_consumption() {
    // Vendor kernels print a "Hardware" line naming the SoC; mainline arm64
    // kernels print none, and the file then comes out empty. The command's
    // result is not examined: a failure shows in the file, which is then
    // absent, empty or still holds an earlier run's line.
    char reason[2 * pathCapacity] = {};
    if (check_id_file(reason, sizeof reason) == ID_FILE::refused) {
        // Whatever stands there is not ours to write through or read back.
        std::fflush(stdout);
        std::fprintf(stderr, "tolvarin: identification skipped: %s\n", reason);
        std::printf("Error: There isn't deviceId.txt\n");
        return;
    }
    CommandBuffer command{};
    if (identification_command(command)) {
        // The shell writes only to the file and its own errors to stderr.
        std::fflush(stdout);
        // Never a file that others may write, whatever the caller's umask.
        const mode_t callerMask = umask(022);
        // The fixed command above is the identification step itself; no outside
        // input reaches it, and the shell is how the file gets written.
        [[maybe_unused]] const int ignored = std::system(command.data());  // NOLINT(cert-env33-c)
        umask(callerMask);
    }

    PathBuffer path{};
    const FILE_TEXT text = device_id_path(path) ? read_file_text(path, lineCapacity - 1) : absentFile;
    if (!text.opened) {
        std::printf("Error: There isn't deviceId.txt\n");
        return;
    }
    if (text.size == 0) {
        std::printf("ERR:project no find!\n");
        return;
    }
    const CHIP_ROW* chip = identify_chip(text.data, text.size);
    if (chip == nullptr) {
        powerRatio = &powerRatioOther;
        return;
    }
    std::printf("%s\n", chip->banner);
    powerRatio = chip->powerTable;
}

#include "platform/chip.h"

#include <cstdio>
#include <cstring>

#include "platform/id_file.h"

namespace {

// The line buffer holds 100 characters: the first line, cut after at most 99.
constexpr std::size_t lineCapacity = 100;

// Prints the identification's line and keeps it for the head of later
// blocks.
void say(const char* line) {
    runHead.identification = line;
    std::printf("%s\n", line);
}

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
    // kernels print none, and the file then comes out empty. A failure of the
    // command shows in the file, which is then empty or, where it could not
    // be written, still holds an earlier run's line; standard error says why.
    ID_FILE file = open_id_file();
    // Standard output first, so that the two streams keep their order in a
    // log that takes both.
    std::fflush(stdout);
    if (file.access == ID_ACCESS::refused) {
        // Whatever stands there is not ours to write through or read back.
        if (file.folderAbsent) {
            // The command alone: the installed tool, or the one copied to a
            // phone, has no source tree and none of its scripts beside it.
            std::fprintf(stderr, "tolvarin: identification skipped: %s (create it with install -d -m 0755 /mnt/data)\n",
                         file.reason.text);
        } else {
            std::fprintf(stderr, "tolvarin: identification skipped: %s\n", file.reason.text);
        }
        say("Error: There isn't deviceId.txt");
        return;
    }
    if (file.access == ID_ACCESS::writable) {
        safe_files::REASON failure{};
        if (!run_identification(file, failure)) {
            std::fprintf(stderr, "tolvarin: identification failed: %s\n", failure.text);
        }
    } else {
        std::fprintf(stderr, "tolvarin: identification not run: %s; the line an earlier run left is read\n",
                     file.reason.text);
    }
    char text[lineCapacity - 1];
    const std::size_t size = read_id_text(file, text, sizeof text);
    close_id_file(file);
    if (size == 0) {
        say("ERR:project no find!");
        return;
    }
    const CHIP_ROW* chip = identify_chip(text, size);
    if (chip == nullptr) {
        powerRatio = &powerRatioOther;
        return;
    }
    say(chip->banner);
    powerRatio = chip->powerTable;
}

// The identification file, /mnt/data/deviceId.txt. Root writes it through a
// shell, in a folder that other users may be able to write to, so it is
// opened once, by descriptor, and every check is made on what was opened:
// nothing that anyone swaps in between a check and a use is ever written.
#pragma once

#include <cstddef>

#include "posix/safe_files.h"

enum class ID_ACCESS { writable, readOnly, refused };

struct ID_FILE {
    int fd;  // open on writable and readOnly, -1 on refused
    ID_ACCESS access;
    bool folderAbsent;          // refused because /mnt/data (or a parent) is not there
    safe_files::REASON reason;  // refused: why; readOnly: why it cannot be written
};

// Walks from the root to /mnt/data without following links, checking every
// folder on the way (safe_files::folder_refusal), and opens deviceId.txt in it
// (created 0644 when absent, never following a link, never blocking on a
// FIFO), then checks the descriptor: a regular file with one link, owned by
// root or the running user. Where it cannot be opened for writing (a
// read-only mount, a caller without the right) it is opened for reading with
// the same checks. The file is locked (exclusively when writable), so that
// concurrent runs take turns between the truncation and the read-back; a
// lock that stays held for idLockWaitSeconds (any user who can read the file
// can hold one) refuses the file, as someone else's file would be.
inline constexpr int idLockWaitSeconds = 10;
ID_FILE open_id_file();

// Truncates the file and has /bin/sh run the identification command with
// its standard output on the file. True when the command's status is 0 or 1
// (grep's "no match"); otherwise false with the shell's status, its signal or
// the error of starting it in reason.
bool run_identification(const ID_FILE& file, safe_files::REASON& reason);

// Up to size bytes from the start of the file.
std::size_t read_id_text(const ID_FILE& file, char* text, std::size_t size);

// Unlocks and closes.
void close_id_file(ID_FILE& file);

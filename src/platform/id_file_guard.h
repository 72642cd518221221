// The guard in front of the identification command. The shell's redirect
// runs as root and truncates whatever /mnt/data/deviceId.txt names, so the
// command runs only where nobody but root (or the running user) can have put
// something else there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// Why the identification file cannot be used, or nullptr when it can.
// dir: lstat of /mnt/data; file: lstat of /mnt/data/deviceId.txt, or nullptr
// when that file does not exist. The reason is written into reason (at most
// size bytes, always terminated) and returned.
//
// Usable means: the file is absent, or a regular file with a single link (a
// symbolic link would redirect the write to its target, a second hard link
// would overwrite another file, a FIFO would block the shell); and /mnt/data
// is a real directory, owned by root or by self, that neither group nor others
// can write to unless its sticky bit keeps them from replacing root's file.
const char* id_file_refusal(const struct stat& dir, const struct stat* file, uid_t self, char* reason,
                            std::size_t size);

enum class ID_FILE { usable, absentDirectory, refused };

// Looks at /mnt/data and the file on disk. On refused, reason holds why.
ID_FILE check_id_file(char* reason, std::size_t size);

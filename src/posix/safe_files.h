// Opening folders and replacing files as root, without a window between a
// check and its use. Both programs run as root and write where other users
// may have a say: a check by path followed by an open by path can be won by
// anyone who swaps a name in between (rename, or renameat2 with
// RENAME_EXCHANGE). So every folder is opened without following symbolic
// links, and every check is made with fstat on the descriptor that is then
// used.
//
// No allocation: fixed buffers only, so the measuring tool can use it too.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstddef>

namespace safe_files {

// A whole path and what is wrong with it.
inline constexpr std::size_t reasonCapacity = PATH_MAX + 512;

// Why something was refused or failed: "/mnt/data is writable by others".
struct REASON {
    char text[reasonCapacity];
    int error;  // the errno behind it, or 0 for a refusal by the checks
};

// The one rule for a folder that root may create or replace names in: owned
// by root or by `self`, and writable by neither group nor others unless it is
// sticky (then nobody else can remove or rename the owner's names, as in
// /tmp). Returns nullptr when the folder passes, else why not,
// written into reason ("is owned by uid 4321", "is writable by others").
const char* folder_refusal(const struct stat& folder, uid_t self, REASON& reason, const char* name);

// What a file that is not a regular one is, by its type: "a symbolic link",
// "a directory", "a FIFO", "a socket", "a character device", "a block device".
const char* kind_of(mode_t mode);

// The rule for a file that root writes through or replaces: a regular file
// with one link, owned by root or by `self`.
const char* file_refusal(const struct stat& file, uid_t self, REASON& reason, const char* name);

enum class WALK { everyFolder, lastFolder };

enum class OPENED { ok, absent, refused };

// Opens the folder `path` one component at a time with
// openat(O_DIRECTORY | O_NOFOLLOW), so that no symbolic link anywhere on the
// way is followed. A relative path starts at the working directory. With
// WALK::everyFolder each folder on the way (starting with "/" or ".") must
// pass folder_refusal; with WALK::lastFolder only the final one. On ok, *fd
// is the folder's descriptor (O_CLOEXEC), to be closed by the caller. absent:
// a component does not exist (the reason says which: "/mnt/data does not
// exist"); refused: the reason names the component and what is wrong.
OPENED open_folder(const char* path, WALK walk, uid_t self, int* fd, REASON& reason);

// The same walk from the folder `start` (a descriptor, which stays open),
// standing for "/" when path is absolute and for "." when it is not, or, with
// start < 0, from "/" or "." themselves; the messages name the components as
// `path` does.
OPENED open_folder_from(int start, const char* path, WALK walk, uid_t self, int* fd, REASON& reason);

// The same, through openat2 with RESOLVE_NO_SYMLINKS where the kernel has it
// (5.6 on), else the walk. Only the final folder is checked.
OPENED open_folder_no_links(const char* path, uid_t self, int* fd, REASON& reason);

// A file being written under a temporary name in its target's folder, to be
// renamed over the target once it is complete. While one is pending,
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ remove the temporary file and
// then take their default action, so the process ends by the signal as it
// would have. A signal that was ignored when the replacement began stays
// ignored; one the program catches itself is left to it (it then finishes or
// abandons the replacement), and so is one it takes over while the file is
// pending, as long as it puts the handler found back when done.
struct REPLACEMENT {
    int folder;  // descriptor of the target's folder
    int fd;      // the temporary file, open for writing
    bool targetExists;
    struct stat target;  // the target as it stood when writing began
    char name[NAME_MAX + 1];
    char temporary[NAME_MAX + 1];
    char display[PATH_MAX];  // the path as given, for messages
};

// Opens the target's folder (open_folder_no_links; it must pass
// folder_refusal), refuses an existing target that file_refusal refuses
// (not a regular file, several links, another user's), and creates the
// temporary file exclusively (mode 0600 until it is finished). The signal
// handlers are in place before the file exists. False with the reason; then
// nothing is left behind.
bool begin_replace(const char* path, REPLACEMENT& file, REASON& reason);

// Writes all of data to the temporary file, retrying short writes and
// interrupted calls. False with the reason (for example ENOSPC); the caller
// then calls abandon_replace.
bool write_replacement(REPLACEMENT& file, const void* data, std::size_t size, REASON& reason);

// Gives the temporary file the target's owner and mode (a new file: 0666
// less the umask), fsyncs and closes it, and renames it over the target, so
// that a reader sees either the old file whole or the new one whole. A
// target that was absent when writing began is put in place with an
// exclusive rename; when a file has appeared at its name since (another run
// writing the same new file), that file is replaced if file_refusal passes
// it, as an existing target would be, and else left as it is ("appeared
// while it was being written; not replaced, as it is owned by uid 4321").
// False with the reason, after removing the temporary file.
bool finish_replace(REPLACEMENT& file, REASON& reason);

// Removes the temporary file and closes both descriptors.
void abandon_replace(REPLACEMENT& file);

}  // namespace safe_files

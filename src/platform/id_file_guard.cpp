/*
 * Judges /mnt/data and the identification file in it from their lstat results, before anything is
 * written there. check_id_file collects the two results from disk and hands them to
 * id_file_refusal, which makes no system calls and decides from its arguments alone. The reason
 * buffer is written only on a refusal, so after usable or absentDirectory it still holds whatever
 * the caller left in it.
 */
#include "platform/id_file_guard.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/kernel_files.h"

namespace {

constexpr const char* dirName = "/mnt/data";
constexpr const char* fileName = "/mnt/data/deviceId.txt";

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a regular file";
}

// The format needs exactly two %s, name first. Returning the buffer lets a caller write the
// message and return non-null in one statement.
const char* say(char* reason, std::size_t size, const char* format, const char* name, const char* what) {
    std::snprintf(reason, size, format, name, what);
    return reason;
}

}  // namespace

const char* id_file_refusal(const struct stat& dir, const struct stat* file, uid_t self, char* reason,
                            std::size_t size) {
    if (!S_ISDIR(dir.st_mode)) {
        return say(reason, size, "%s is %s", dirName, S_ISLNK(dir.st_mode) ? "a symbolic link" : "not a directory");
    }
    if (dir.st_uid != 0 && dir.st_uid != self) {
        std::snprintf(reason, size, "%s is owned by uid %u", dirName, static_cast<unsigned>(dir.st_uid));
        return reason;
    }
    // With the sticky bit set, both write bits are accepted: 01777 passes, while 0777 is refused
    // for others and 0775 for its group.
    if ((dir.st_mode & S_ISVTX) == 0) {
        if ((dir.st_mode & S_IWOTH) != 0) {
            return say(reason, size, "%s is %s", dirName, "writable by others");
        }
        if ((dir.st_mode & S_IWGRP) != 0) {
            return say(reason, size, "%s is %s", dirName, "writable by its group");
        }
    }
    if (file == nullptr) {
        return nullptr;
    }
    if (!S_ISREG(file->st_mode)) {
        return say(reason, size, "%s is %s", fileName, kind_of(file->st_mode));
    }
    if (file->st_nlink != 1) {
        std::snprintf(reason, size, "%s has %lu links", fileName, static_cast<unsigned long>(file->st_nlink));
        return reason;
    }
    return nullptr;
}

ID_FILE check_id_file(char* reason, std::size_t size) {
    PathBuffer dirPath{};
    PathBuffer filePath{};
    if (!mnt_data_path(dirPath) || !device_id_path(filePath)) {
        std::snprintf(reason, size, "%s: %s", dirName, std::strerror(ENAMETOOLONG));
        return ID_FILE::refused;
    }
    // lstat describes a link itself; stat would follow it, and the link tests could never match.
    struct stat dir {};
    if (lstat(dirPath.data(), &dir) != 0) {
        if (errno == ENOENT) {
            // The shell reports the missing directory itself, as it always has.
            return ID_FILE::absentDirectory;
        }
        std::snprintf(reason, size, "%s: %s", dirName, std::strerror(errno));
        return ID_FILE::refused;
    }
    // The folder is judged alone first, so its refusal is reported ahead of any error in looking
    // up the file.
    if (id_file_refusal(dir, nullptr, geteuid(), reason, size) != nullptr) {
        return ID_FILE::refused;
    }
    struct stat file {};
    bool fileThere = true;
    if (lstat(filePath.data(), &file) != 0) {
        if (errno != ENOENT) {
            std::snprintf(reason, size, "%s: %s", fileName, std::strerror(errno));
            return ID_FILE::refused;
        }
        fileThere = false;
    }
    // The same dir values pass again here, so only the file can still cause a refusal; an absent
    // one goes in as nullptr and is usable.
    return id_file_refusal(dir, fileThere ? &file : nullptr, geteuid(), reason, size) == nullptr ? ID_FILE::usable
                                                                                                 : ID_FILE::refused;
}

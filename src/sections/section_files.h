// Reading the small sysfs files that sections take their figures from: one
// number, or one name, per file.
//
// A file read at every snapshot goes through a KEPT_FILE of the section's
// records (one per file, zero at program start): its first read keeps the
// descriptor and the later ones read it with one pread (model/kernel_files.h
// says when a file is opened again). build(path) makes the path only when
// the file has to be opened. A file read once per run takes the plain forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/kernel_files.h"

// The number in a file's text, as "%lld" reads it; -1 when the file could
// not be opened or holds no number.
std::int64_t counter_of(const FILE_TEXT& text);

// The first line of a file's text into name (parse_name: printable bytes,
// cut to capacity - 1, NUL-terminated); false, with name "", when the file
// could not be opened or the line is empty.
bool name_of(const FILE_TEXT& text, char* name, std::size_t capacity);

// The number in the file at path; -1 also when the path was not built.
std::int64_t read_counter_file(const PathBuffer& path, bool built);

// The file's first line into name; false also when the path was not built.
bool read_name_file(const PathBuffer& path, bool built, char* name, std::size_t capacity);

// The same for a file read at every snapshot.
template <typename BUILD>
std::int64_t read_kept_counter(KEPT_FILE& file, PathBuffer& path, BUILD&& build) {
    return counter_of(read_kept_file(file, path, sysfsReadCap, build));
}

template <typename BUILD>
bool read_kept_name(KEPT_FILE& file, PathBuffer& path, BUILD&& build, char* name, std::size_t capacity) {
    return name_of(read_kept_file(file, path, sysfsReadCap, build), name, capacity);
}

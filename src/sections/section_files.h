// Reading the small sysfs files that sections take their figures from: one
// number, or one name, per file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/kernel_files.h"

// The number in the file at path, as "%lld" reads it; -1 when the path was
// not built (built false), the file is missing or unreadable, or it holds no
// number.
std::int64_t read_counter_file(const PathBuffer& path, bool built);

// The file's first line into name (parse_name: printable bytes, cut to
// capacity - 1, NUL-terminated); false, with name "", when the path was not
// built, the file cannot be read or the line is empty.
bool read_name_file(const PathBuffer& path, bool built, char* name, std::size_t capacity);

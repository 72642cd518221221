#include "sections/section_files.h"

#include "parsers/parsers.h"

std::int64_t read_counter_file(const PathBuffer& path, bool built) {
    std::int64_t value = -1;
    if (built) {
        const FILE_TEXT text = read_file_text(path, sysfsReadCap);
        if (!text.opened || !parse_counter(text.data, text.size, value)) {
            value = -1;
        }
    }
    return value;
}

bool read_name_file(const PathBuffer& path, bool built, char* name, std::size_t capacity) {
    if (capacity > 0) {
        name[0] = '\0';
    }
    if (!built) {
        return false;
    }
    const FILE_TEXT text = read_file_text(path, sysfsReadCap);
    return text.opened && parse_name(text.data, text.size, name, capacity);
}

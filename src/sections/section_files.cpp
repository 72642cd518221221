#include "sections/section_files.h"

#include "parsers/parsers.h"

std::int64_t counter_of(const FILE_TEXT& text) {
    std::int64_t value = -1;
    if (!text.opened || !parse_counter(text.data, text.size, value)) {
        value = -1;
    }
    return value;
}

bool name_of(const FILE_TEXT& text, char* name, std::size_t capacity) {
    if (capacity > 0) {
        name[0] = '\0';
    }
    return text.opened && parse_name(text.data, text.size, name, capacity);
}

std::int64_t read_counter_file(const PathBuffer& path, bool built) {
    return built ? counter_of(read_file_text(path, sysfsReadCap)) : -1;
}

bool read_name_file(const PathBuffer& path, bool built, char* name, std::size_t capacity) {
    return name_of(built ? read_file_text(path, sysfsReadCap) : absentFile, name, capacity);
}

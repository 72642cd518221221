#include "sections/section_print.h"

#include <cinttypes>
#include <initializer_list>

#include "model/counter_math.h"

void print_window_length(std::FILE* out, std::int64_t window) {
    const std::int64_t shown = window < 0 ? 0 : window;
    std::fprintf(out, "window %" PRId64 ".%03" PRId64 "s", shown / 1000000000, shown % 1000000000 / 1000000);
}

bool counter_delta(std::int64_t before, std::int64_t after, std::int64_t& delta) {
    if (before < 0 || after < 0) {
        return false;
    }
    delta = wrap_sub(after, before);
    return true;
}

bool went_back(std::int64_t before, std::int64_t after) { return before >= 0 && after >= 0 && after < before; }

void print_ends(std::FILE* out, std::int64_t before, std::int64_t after) {
    for (const std::int64_t value : {before, after}) {
        if (value < 0) {
            std::fputs("\t-", out);
        } else {
            std::fprintf(out, "\t%" PRId64, value);
        }
    }
    std::fputs("\n", out);
}

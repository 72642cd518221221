#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "companion/outputs/outputs.h"

namespace tolvarin_report {

// Formats straight into the string's own storage: one pass when the text
// fits in what is left of a small stack buffer, else a second pass into room
// of the exact size, so no text is ever cut short.
void appendf(std::string& out, const char* format, ...) {  // NOLINT(cert-dcl50-cpp): see formats.h
    char buffer[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        // Only a bad format or a conversion the C library cannot do gets
        // here; every call site formats numbers and plain strings.
        throw std::runtime_error(std::string("cannot format \"") + format + "\"");
    }
    const auto length = static_cast<std::size_t>(n);
    if (length < sizeof buffer) {
        out.append(buffer, length);
    } else {
        const std::size_t at = out.size();
        out.resize(at + length + 1);
        std::vsnprintf(out.data() + at, length + 1, format, again);
        out.resize(at + length);
    }
    va_end(again);
}

}  // namespace tolvarin_report

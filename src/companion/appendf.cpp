/*
 * Formats printf-style text into a 1024-byte stack buffer and appends it to a string, so one call
 * adds at most 1023 characters.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "companion/formats.h"

namespace tolvarin_report {

void appendf(std::string& out, const char* format, ...) {  // NOLINT(cert-dcl50-cpp): see formats.h
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) {
        // vsnprintf returns the untruncated length: 2000 is capped to 1023.
        out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
    }
}

}  // namespace tolvarin_report

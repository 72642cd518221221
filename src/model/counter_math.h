// Counter arithmetic that cannot overflow.
//
// The kernel's counters are unsigned 64-bit values that the records hold as
// signed ones. Differences, sums and the "x 100" products are formed in
// unsigned 64-bit arithmetic, which wraps modulo 2^64, and converted back, so
// a hostile or corrupted counter can never make the arithmetic undefined; for
// every real counter the result is the plain signed one.
#pragma once

#include <cstdint>

constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

constexpr std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

constexpr std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// The C locale's character classes that the number readers use. The tool
// never sets a locale, so these are exactly what isspace and isdigit answer,
// without their table lookups and without the sign trouble of a plain char.
#pragma once

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

#pragma once
// How the application reads numbers and flags out of texts (and trims them): the integer at
// the start of a text ("12abc" is 12, "abc" is 0), and the yes/no of a text
// ("1", "YES", "true" are yes). The JSON helpers and the defaults share them.
#include <cstdint>
#include <string>
#include <string_view>

namespace fnd {

// Leading blanks, an optional sign, then decimal digits; anything after is
// ignored. 0 when there are no digits; clamped at the 64-bit limits.
int64_t leadingInteger(std::string_view text);
// The number at the start of the text as a double (0 when none).
double leadingDouble(std::string_view text);
// Yes when, after leading blanks, an optional sign and leading zeros, the
// first character is Y, y, T, t or a digit 1 to 9.
bool textIsYes(std::string_view text);
// The text without leading and trailing blanks (spaces, tabs, line ends).
std::string trimmed(std::string_view text);
// Shortest decimal text that reads back as the same double ("5", "0.1", "1e+20").
std::string numberText(double value);

} // namespace fnd

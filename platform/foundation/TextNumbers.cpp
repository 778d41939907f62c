/*
 * Reads numbers and flags from the front of a text, and formats doubles, without ever reporting
 * failure: text that does not fit gives 0 or false. The readers first skip blanks with isBlank, a
 * fixed set of characters that the locale does not change. They check the index against size() at
 * each step, because a string_view need not end in a NUL.
 */
#include "foundation/TextNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace fnd {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

int64_t leadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate as a negative number so that the minimum value fits.
    int64_t value = 0;
    const int64_t low = std::numeric_limits<int64_t>::min();
    bool clamped = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (clamped)
            continue;
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, a next digit 8 passes and gives exactly the minimum; for a 9 the
        // bound is -922337203685477579, so the number clamps.
        if (value < (low + digit) / 10) {
            clamped = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (clamped)
        return negative ? low : std::numeric_limits<int64_t>::max();
    if (negative)
        return value;
    // The minimum has no positive counterpart, so negating it would overflow; an unsigned
    // 9223372036854775808 ends here as the maximum.
    return value == low ? std::numeric_limits<int64_t>::max() : -value;
}

double leadingDouble(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // strtod needs a terminating NUL, hence the copy; characters past the 64th do not count.
    std::string s(text.substr(i, 64));
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    if (end == s.c_str() || std::isnan(v))
        return 0;
    return v;
}

bool textIsYes(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // "007" stops at the 7 and is yes; "000" runs out and is no; "0.5" stops at the point and is
    // no.
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string trimmed(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string numberText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, r.ptr);
}

} // namespace fnd

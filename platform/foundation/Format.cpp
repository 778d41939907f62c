/*
 * Formats printf-style text from a vector of typed arguments, so a conversion that does not fit
 * its argument converts the value instead of misreading memory. FormatArg reduces each input to an
 * integer, double, text or null, and its accessors turn that into what a conversion asks for.
 * formatArgs parses each % sequence itself and rebuilds a small format from the checked parts;
 * printOne passes numbers and characters to snprintf, while text is padded and cut here. Arguments
 * beyond the end of the list read as null.
 */
#include "foundation/Format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/TextNumbers.h"

namespace fnd {

FormatArg::FormatArg(const char* v)
{
    if (v) {
        m_kind = Kind::Text;
        m_text = v;
    }
}

FormatArg::FormatArg(const Json& v)
{
    // Booleans count as integers, so true prints as 1 with both %d and %@. Kinds not listed take
    // the default branch and print as their dumped text.
    switch (v.kind()) {
    case Json::Kind::Null:
        break;
    case Json::Kind::Bool:
        m_kind = Kind::Int;
        m_int = v.boolValue();
        break;
    case Json::Kind::Number:
        if (v.isInteger()) {
            m_kind = Kind::Int;
            m_int = v.intValue();
        } else {
            m_kind = Kind::Double;
            m_double = v.doubleValue();
        }
        break;
    case Json::Kind::Text:
        m_kind = Kind::Text;
        m_text = v.textValue();
        break;
    default:
        m_kind = Kind::Text;
        m_text = v.dump();
    }
}

int64_t FormatArg::asInt() const
{
    switch (m_kind) {
    case Kind::Int:
        return m_int;
    case Kind::UInt:
        return (int64_t)m_uint;
    case Kind::Double:
        return Json(m_double).intValue();
    case Kind::Text:
        return leadingInteger(m_text);
    default:
        return 0;
    }
}

uint64_t FormatArg::asUInt() const
{
    // A negative value wraps: -1 becomes 2^64 - 1, which %u without a length then cuts to
    // 4294967295.
    return m_kind == Kind::UInt ? m_uint : (uint64_t)asInt();
}

double FormatArg::asDouble() const
{
    switch (m_kind) {
    case Kind::Int:
        return (double)m_int;
    case Kind::UInt:
        return (double)m_uint;
    case Kind::Double:
        return m_double;
    case Kind::Text:
        return leadingDouble(m_text);
    default:
        return 0;
    }
}

std::string FormatArg::asText() const
{
    switch (m_kind) {
    case Kind::Int:
        return std::to_string(m_int);
    case Kind::UInt:
        return std::to_string(m_uint);
    case Kind::Double:
        return numberText(m_double);
    case Kind::Text:
        return m_text;
    default:
        return "(null)";
    }
}

namespace {

// One conversion, printed through snprintf with a format we built ourselves
// from checked parts (never from an argument).
std::string printOne(const char* oneFormat, ...)
{
    va_list ap, ap2;
    va_start(ap, oneFormat);
    // The first vsnprintf uses up ap, so the second pass, for results over 127 bytes, needs its
    // own copy.
    va_copy(ap2, ap);
    char small[128];
    int n = vsnprintf(small, sizeof(small), oneFormat, ap);
    va_end(ap);
    std::string out;
    if (n < 0) {
        va_end(ap2);
        return out;
    }
    if ((size_t)n < sizeof(small)) {
        // Assigned by length, so %c with 0 keeps its NUL byte.
        out.assign(small, (size_t)n);
    } else {
        out.resize((size_t)n + 1);
        vsnprintf(out.data(), out.size(), oneFormat, ap2);
        out.resize((size_t)n);
    }
    va_end(ap2);
    return out;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string formatArgs(std::string_view fmt, const std::vector<FormatArg>& args)
{
    static const FormatArg kMissing(nullptr);
    std::string out;
    // Advanced by '*' and by conversions without a position; a %N$ value leaves it alone.
    size_t next = 0; // the next sequential argument
    auto argAt = [&](size_t i) -> const FormatArg& { return i < args.size() ? args[i] : kMissing; };

    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %N$: a positional argument.
        size_t positional = 0;
        {
            size_t j = i;
            size_t n = 0;
            // The digits are read on a separate index: in "%05d" no '$' follows, so i stays put
            // and 0 and 5 are read again as flag and width. The bound on n keeps a long digit run
            // from overflowing.
            while (j < fmt.size() && isDigit(fmt[j]) && n < 10000)
                n = n * 10 + (size_t)(fmt[j++] - '0');
            if (j < fmt.size() && fmt[j] == '$' && j > i && n > 0) {
                positional = n;
                i = j + 1;
            }
        }
        std::string flags;
        while (i < fmt.size() && strchr("-+ #0'", fmt[i])) {
            if (fmt[i] != '\'')
                flags += fmt[i];
            ++i;
        }
        // Width and precision are limited so that a format cannot ask for
        // an enormous text.
        auto number = [&](int& value, bool& star) {
            star = false;
            value = -1;
            if (i < fmt.size() && fmt[i] == '*') {
                star = true;
                ++i;
                return;
            }
            if (i < fmt.size() && isDigit(fmt[i])) {
                value = 0;
                while (i < fmt.size() && isDigit(fmt[i])) {
                    // The cap is applied at each digit, so value * 10 stays far below the int
                    // limit: "%99999d" gets width 4096.
                    value = std::min(value * 10 + (fmt[i] - '0'), 4096);
                    ++i;
                }
            }
        };
        int width, precision = -1;
        bool widthStar, precisionStar = false, hasPrecision = false;
        number(width, widthStar);
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            hasPrecision = true;
            number(precision, precisionStar);
            // A dot with no digits means precision 0, as in C: "%.f" of 2.7 gives "3".
            if (precision < 0 && !precisionStar)
                precision = 0;
        }
        std::string length;
        while (i < fmt.size() && strchr("hlqLzjt", fmt[i]))
            length += fmt[i++];
        // The text ended inside a conversion, as in "100%": it is copied as written.
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        char conv = fmt[i++];
        // Checked before a '*' takes its argument, so an unknown conversion uses up none.
        if (!strchr("@dDiuUxXoOfFeEgGaAsSc", conv) && conv != 'n') {
            // Not a conversion: keep the text as written.
            out.append(fmt.substr(start, i - start));
            continue;
        }
        // '*' arguments come before the value, as in C: "%*d" with 5 and 42 gives three spaces and
        // 42. A negative width means left alignment.
        if (widthStar) {
            width = (int)std::max<int64_t>(-4096, std::min<int64_t>(4096, argAt(next++).asInt()));
            if (width < 0) {
                flags += '-';
                width = -width;
            }
        }
        // A negative precision ends up as -1, which counts as none given.
        if (precisionStar)
            precision = (int)std::max<int64_t>(-1, std::min<int64_t>(4096, argAt(next++).asInt()));
        if (conv == 'n')
            continue; // never writes anywhere
        const FormatArg& arg = positional ? argAt(positional - 1) : argAt(next++);

        std::string oneFormat = "%" + flags;
        if (width >= 0)
            oneFormat += std::to_string(width);
        if (hasPrecision && precision >= 0)
            oneFormat += "." + std::to_string(precision);

        switch (conv) {
        case 'd':
        case 'D':
        case 'i': {
            // %d of 4294967297 prints 1, while a length such as l, ll or q keeps the full 64 bits;
            // hh turns 300 into 44. The result is passed on as long long, hence the fixed lld
            // below.
            int64_t v = arg.asInt();
            // Without a length the value is a 32-bit int, as the format says.
            if (length.empty() || length == "h" || length == "hh")
                v = length == "hh" ? (int64_t)(signed char)v : length == "h" ? (int64_t)(short)v : (int64_t)(int)v;
            out += printOne((oneFormat + "lld").c_str(), (long long)v);
            break;
        }
        case 'u':
        case 'U':
        case 'x':
        case 'X':
        case 'o':
        case 'O': {
            uint64_t v = arg.asUInt();
            // U and O keep all 64 bits when no length is given; u, x, X and o are cut to 32.
            if (length.empty() && conv != 'U' && conv != 'O')
                v = (uint32_t)v;
            else if (length == "h")
                v = (uint16_t)v;
            else if (length == "hh")
                v = (uint8_t)v;
            // Standard C has no U or O conversion, so they print as u and o.
            char c2 = conv == 'U' ? 'u' : conv == 'O' ? 'o' : conv;
            out += printOne((oneFormat + "ll" + c2).c_str(), (unsigned long long)v);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // The length is left out: the value passed is a double, which would not match "%Lf".
            out += printOne((oneFormat + conv).c_str(), arg.asDouble());
            break;
        case 'c': {
            char ch = (char)arg.asInt();
            out += printOne((oneFormat + "c").c_str(), (int)(unsigned char)ch);
            break;
        }
        default: { // @ s S
            std::string text = arg.kind() == FormatArg::Kind::Null && conv != '@' ? "(null)" : arg.asText();
            if (width < 0 && !hasPrecision) {
                out += text;
            } else {
                // Padding and cutting by bytes, like %s; the text itself is an argument.
                if (hasPrecision && precision >= 0 && (size_t)precision < text.size())
                    text.resize((size_t)precision);
                // Cut first, then padded: "%5.3s" of "abcdef" gives two spaces and "abc".
                size_t w = width < 0 ? 0 : (size_t)width;
                if (text.size() < w) {
                    if (flags.find('-') != std::string::npos)
                        text.append(w - text.size(), ' ');
                    else
                        text.insert(0, w - text.size(), ' ');
                }
                out += text;
            }
            break;
        }
        }
    }
    return out;
}

} // namespace fnd

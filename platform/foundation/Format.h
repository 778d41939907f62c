#pragma once
// The application's printf-style texts: %@ (any value as text), %d, %i,
// %ld, %lld, %u, %x, %f, %.1f, %02d, %s, %c, %%, with flags, width,
// precision, * and positional %N$ arguments. Arguments are only ever
// printed: a text argument holding "%n" or "%s" comes out as it is, and
// %n in a format writes nothing. A missing or mistyped argument prints as
// that conversion's zero (or "(null)" for %@) instead of reading garbage.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

namespace fnd {

class FormatArg {
public:
    enum class Kind { Null, Int, UInt, Double, Text };

    FormatArg(std::nullptr_t) {}
    FormatArg(bool v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(char v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(int v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(long v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(long long v) : m_kind(Kind::Int), m_int(v) {}
    FormatArg(unsigned v) : m_kind(Kind::UInt), m_uint(v) {}
    FormatArg(unsigned long v) : m_kind(Kind::UInt), m_uint(v) {}
    FormatArg(unsigned long long v) : m_kind(Kind::UInt), m_uint(v) {}
    FormatArg(float v) : m_kind(Kind::Double), m_double(v) {}
    FormatArg(double v) : m_kind(Kind::Double), m_double(v) {}
    FormatArg(const char* v);
    FormatArg(const std::string& v) : m_kind(Kind::Text), m_text(v) {}
    FormatArg(std::string_view v) : m_kind(Kind::Text), m_text(v) {}
    FormatArg(const Json& v);

    Kind kind() const { return m_kind; }
    int64_t asInt() const;
    uint64_t asUInt() const;
    double asDouble() const;
    std::string asText() const; // what %@ prints

private:
    Kind m_kind = Kind::Null;
    int64_t m_int = 0;
    uint64_t m_uint = 0;
    double m_double = 0;
    std::string m_text;
};

std::string formatArgs(std::string_view fmt, const std::vector<FormatArg>& args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args)
{
    return formatArgs(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

} // namespace fnd

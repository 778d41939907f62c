// Colours from hex text, the account validators and URL texts.
#include <unicode/regex.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

#include "AppUtily.h"
#include "foundation/Digest.h"
#include "net/UrlParts.h"

namespace {

// Leading hexadecimal digits of text, or 0 when there are none.
int hexValue(const std::string& text)
{
    int v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            break;
        v = v * 16 + d;
    }
    return v;
}

// One compiled pattern per validator; ICU lets threads share it.
class Pattern {
public:
    explicit Pattern(const char* source)
    {
        UErrorCode err = U_ZERO_ERROR;
        UParseError pe;
        m_pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, pe, err));
        if (U_FAILURE(err))
            m_pattern.reset();
    }

    // Searched as the validators always were, but the match must cover the
    // whole text: ICU's "$" also matches before a final line break, which
    // would pass "abc123\n" as a password.
    bool matchesWhole(const std::string& text) const
    {
        if (!m_pattern)
            return false;
        icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(m_pattern->matcher(in, err));
        if (U_FAILURE(err) || !m->find())
            return false;
        return m->start(err) == 0 && m->end(err) == in.length() && U_SUCCESS(err);
    }

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

// The text's length in the platform's text units (UTF-16).
int32_t textLength(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(text).length();
}

// The digits are ASCII on purpose: under ICU \d takes any script's digits.
const Pattern& mobilePattern()
{
    static const Pattern p(R"(\b(^((18[0-9])|(15[0-35-9])|(13[0-9]))[0-9]{8}$)\b)");
    return p;
}

const Pattern& emailPattern()
{
    static const Pattern p(R"(\b(^[a-zA-Z0-9%_.+\-]+)@([a-zA-Z0-9.\-]+?\.[a-zA-Z]{2,6}$)\b)");
    return p;
}

const Pattern& passwordPattern()
{
    static const Pattern p(R"(\b(^[a-zA-Z0-9]{6,16}$)\b)");
    return p;
}

// Text in the encoding's bytes; false when it has no such bytes.
bool encodeAs(const std::string& utf8, unsigned encoding, std::string* out)
{
    if (encoding == AppUtily::kUTF8StringEncoding) {
        *out = utf8;
        return true;
    }
    if (encoding != AppUtily::kGB18030StringEncoding)
        return false;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("GB18030", &err);
    if (U_FAILURE(err))
        return false;
    icu::UnicodeString in = icu::UnicodeString::fromUTF8(utf8);
    int32_t need = in.extract(nullptr, 0, cnv, err);
    err = U_ZERO_ERROR;
    std::string bytes((size_t)need, '\0');
    in.extract(bytes.data(), need, cnv, err);
    ucnv_close(cnv);
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING)
        return false;
    *out = bytes;
    return true;
}

} // namespace

HexColor AppUtily::hex2RGB(const std::string& text)
{
    std::string hex = text.find('#') != std::string::npos ? text.substr(1) : text;
    // Fewer than six characters cannot hold a colour: black.
    if (hex.size() < 6)
        return HexColor{};
    auto pair = [&hex](size_t at) { return at < hex.size() ? hexValue(hex.substr(at, 2)) : 0; };
    return HexColor{pair(0) / 255.0, pair(2) / 255.0, pair(4) / 255.0, 1.0};
}

bool AppUtily::verifyMobile(const std::string& text)
{
    return textLength(text) == 11 && mobilePattern().matchesWhole(text);
}

bool AppUtily::verifyChinaMobile(const std::string& text)
{
    static const char* const kPrefixes[] = {"134", "135", "136", "137", "138", "139", "147", "150",
                                            "151", "152", "157", "158", "159", "182", "187", "188"};
    if (text.size() != 11)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    for (const char* p : kPrefixes)
        if (text.compare(0, 3, p) == 0)
            return true;
    return false;
}

bool AppUtily::verifyEmail(const std::string& text)
{
    return emailPattern().matchesWhole(text);
}

bool AppUtily::verifyPassword(const std::string& text)
{
    return passwordPattern().matchesWhole(text);
}

std::string AppUtily::parserUrlDomain(const std::string& address)
{
    // Only a leading scheme counts: an address carried in a query
    // ("https://a/?u=http://b") does not make the host.
    std::string scheme;
    if (address.rfind("http://", 0) == 0)
        scheme = "http://";
    else if (address.rfind("https://", 0) == 0)
        scheme = "https://";
    std::string rest = address.substr(scheme.size());
    return scheme + rest.substr(0, rest.find_first_of("/?#"));
}

bool AppUtily::isWebAddress(const std::string& address)
{
    return net::isWebAddress(address);
}

std::string AppUtily::URLEncode1(const std::string& text)
{
    return fnd::percentEscape(text);
}

std::string AppUtily::URLencode(const std::string& text, unsigned stringEncoding)
{
    static const char* const kTable[][2] = {{";", "%3B"}, {"/", "%2F"}, {"?", "%3F"}, {":", "%3A"}, {"@", "%40"},
                                            {"&", "%26"}, {"=", "%3D"}, {"+", "%2B"}, {"$", "%24"}, {",", "%2C"},
                                            {"!", "%21"}, {"'", "%27"}, {"(", "%28"}, {")", "%29"}, {"*", "%2A"}};
    std::string bytes;
    if (!encodeAs(text, stringEncoding, &bytes))
        return "";
    std::string out = fnd::percentEscape(bytes);
    for (const auto& [from, to] : kTable) {
        std::string f = from, t = to;
        for (size_t at = out.find(f); at != std::string::npos; at = out.find(f, at + t.size()))
            out.replace(at, f.size(), t);
    }
    return out;
}

/*
 * Backs the request and reply types with header storage, body decoding and form encoding. Header
 * operations scan one list of lines with a comparison that ignores case, so repeated names stay
 * apart and in order. Decoding takes the charset from the Content-Type header, tries ICU with it,
 * and otherwise settles between UTF-8 and Latin-1 by examining the bytes.
 */
#include "net/HttpTypes.h"

#include <strings.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "foundation/Digest.h"

namespace net {

namespace {

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Walks from lead byte to lead byte. 0xC0 and 0xC1 are refused as lead bytes because they could
// only begin overlong two-byte forms.
bool validUtf8(const std::string& s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = (unsigned char)s[i];
        size_t len;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        else
            return false;
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80)
                return false;
        // The length check above guarantees that this second byte exists.
        unsigned char d = (unsigned char)s[i + 1];
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
            return false;
        i += len;
    }
    return true;
}

// The search runs on a lowercased copy, but the value is cut from the original at the same offset,
// so its case survives: text/html; Charset="GB2312"; x gives GB2312.
std::string charsetOf(const std::string& contentType)
{
    std::string lower = contentType;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    size_t p = lower.find("charset=");
    if (p == std::string::npos)
        return "";
    std::string cs = contentType.substr(p + 8);
    size_t end = cs.find_first_of("; \t");
    if (end != std::string::npos)
        cs.resize(end);
    if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"')
        cs = cs.substr(1, cs.size() - 2);
    return cs;
}

std::string latin1ToUtf8(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += (char)c;
        } else {
            // Two bytes cover everything up to 0xFF: 0xE9 becomes 0xC3 0xA9.
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

void HttpHeaders::add(const std::string& name, const std::string& value)
{
    m_lines.emplace_back(name, value);
}

void HttpHeaders::set(const std::string& name, const std::string& value)
{
    // Removing first means the new line goes to the end of the list, not to the old one's place.
    remove(name);
    if (!value.empty())
        add(name, value);
}

void HttpHeaders::remove(const std::string& name)
{
    m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(), [&](const auto& l) { return sameName(l.first, name); }),
                  m_lines.end());
}

std::string HttpHeaders::get(const std::string& name) const
{
    for (const auto& l : m_lines)
        if (sameName(l.first, name))
            return l.second;
    // A line with an empty value gives the same result as no line; has() tells them apart.
    return "";
}

std::vector<std::string> HttpHeaders::all(const std::string& name) const
{
    std::vector<std::string> out;
    for (const auto& l : m_lines)
        if (sameName(l.first, name))
            out.push_back(l.second);
    return out;
}

bool HttpHeaders::has(const std::string& name) const
{
    for (const auto& l : m_lines)
        if (sameName(l.first, name))
            return true;
    return false;
}

std::string HttpResponse::text() const
{
    std::string cs = charsetOf(headers.get("Content-Type"));
    if (!cs.empty() && strcasecmp(cs.c_str(), "utf-8") != 0 && strcasecmp(cs.c_str(), "utf8") != 0) {
        // The converter is opened only to find out whether ICU knows the charset name; an unknown
        // name falls through to the UTF-8 check.
        UErrorCode err = U_ZERO_ERROR;
        UConverter* conv = ucnv_open(cs.c_str(), &err);
        if (U_SUCCESS(err) && conv) {
            ucnv_close(conv);
            icu::UnicodeString u(body.data(), (int32_t)std::min<size_t>(body.size(), INT32_MAX), cs.c_str());
            std::string out;
            u.toUTF8String(out);
            return out;
        }
    }
    if (validUtf8(body))
        return body;
    if (!cs.empty()) { // declared UTF-8 but not: keep what can be read
        // A charset name ICU cannot open also ends here when the body is not valid UTF-8. fromUTF8
        // puts U+FFFD in place of ill-formed bytes.
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(body);
        std::string out;
        u.toUTF8String(out);
        return out;
    }
    return latin1ToUtf8(body);
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& params)
{
    std::string out;
    for (const auto& [k, v] : params) {
        // Even an empty first pair leaves "=" in out, so the next pair still gets its separator:
        // {"", ""}, {"b", "2"} gives =&b=2.
        if (!out.empty())
            out += '&';
        out += fnd::percentEscapeComponent(k);
        out += '=';
        out += fnd::percentEscapeComponent(v);
    }
    return out;
}

} // namespace net

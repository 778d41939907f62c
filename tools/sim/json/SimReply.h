#pragma once
// Small pieces the service routes answer with: JSON and HTML replies, text
// made safe for HTML, and a value escaped for a query. Only for .cpp files
// of the JSON service (nlohmann/json and cpp-httplib stay out of others).
#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "SimQuery.h"

namespace simjson {

inline void ReplyJson(httplib::Response& res, int status, const nlohmann::json& j)
{
    res.status = status;
    res.set_content(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

inline void ReplyHtml(httplib::Response& res, int status, const std::string& html)
{
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
}

inline void ReplyText(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

inline std::string HtmlEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Everything but letters, digits and "-._~" escaped.
inline std::string QueryEscape(const std::string& s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += (char)c;
        } else {
            snprintf(buf, sizeof(buf), "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The first value of name among decoded pairs; "" when absent.
inline std::string FirstValue(const QueryList& pairs, const std::string& name)
{
    for (const auto& [n, v] : pairs)
        if (n == name)
            return v;
    return "";
}

inline bool HasName(const QueryList& pairs, const std::string& name)
{
    for (const auto& p : pairs)
        if (p.first == name)
            return true;
    return false;
}

// The decoded pairs of a request's query.
inline QueryList QueryPairs(const httplib::Request& req)
{
    size_t q = req.target.find('?');
    return q == std::string::npos ? QueryList() : ParseQuery(req.target.substr(q + 1));
}

} // namespace simjson

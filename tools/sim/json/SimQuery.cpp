/*
 * Turns query text into pairs and uses them in two ways: to rate how well a configured path and
 * its pairs fit a request, and to list the data files a query may select. The functions keep no
 * state. Pairs stay in the order sent, because the file names are built in that order.
 */
#include "SimQuery.h"

#include <httplib.h>

#include <algorithm>

namespace simjson {

namespace {

// With no '/' and no leading '.', a word from the query can't add directories to the path it
// becomes part of.
bool IsFileWord(const std::string& s)
{
    return !s.empty() && s.size() <= 64 && s[0] != '.' &&
           s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string::npos;
}

} // namespace

QueryList ParseQuery(const std::string& query)
{
    QueryList out;
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
            out.emplace_back(httplib::detail::decode_url(name, true), httplib::detail::decode_url(value, true));
        }
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return out;
}

long MatchScore(const stMatch& m, const std::string& path, const QueryList& query)
{
    long score;
    if (!m.path.empty() && m.path.back() == '*') {
        size_t n = m.path.size() - 1;
        if (path.compare(0, n, m.path, 0, n) != 0)
            return -1;
        score = (long)n * 1000;
    } else {
        if (path != m.path)
            return -1;
        score = 100000000L;
    }
    for (const auto& want : m.query)
        if (std::find(query.begin(), query.end(), want) == query.end())
            return -1;
    return score + (long)m.query.size();
}

std::vector<std::string> SelectedDocuments(const std::string& path, const QueryList& query)
{
    std::vector<std::string> out;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos || dot < slash)
        return out;
    std::string stem = path.substr(0, dot), ext = path.substr(dot);
    // Two pairs ("/d/name/k=v&k2=v2.ext") before one, among the first few.
    const size_t few = std::min<size_t>(query.size(), 8);
    // For "/d/n.json" with x=1&y=2 the list is "/d/n/x=1&y=2.json", "/d/n/x=1.json",
    // "/d/n/y=2.json". Eight pairs give at most 28 combinations.
    for (size_t i = 0; i < few; i++)
        for (size_t j = i + 1; j < few; j++)
            if (IsFileWord(query[i].first) && IsFileWord(query[i].second) && IsFileWord(query[j].first) &&
                IsFileWord(query[j].second))
                out.push_back(stem + "/" + query[i].first + "=" + query[i].second + "&" + query[j].first + "=" +
                              query[j].second + ext);
    for (const auto& [name, value] : query)
        if (IsFileWord(name) && IsFileWord(value))
            out.push_back(stem + "/" + name + "=" + value + ext);
    return out;
}

} // namespace simjson

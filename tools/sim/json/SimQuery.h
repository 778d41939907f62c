#pragma once
// Query texts of the JSON service: their pairs, and which canned reply or
// fault a request's path and query select.
#include <string>
#include <utility>
#include <vector>

namespace simjson {

// Decoded name/value pairs in the order sent ("a=1&b" gives a=1, b="").
using QueryList = std::vector<std::pair<std::string, std::string>>;
QueryList ParseQuery(const std::string& query);

// What a canned reply or fault applies to: a path ("/json/x.json", or a
// prefix ending in '*') and pairs the request's query must all hold.
struct stMatch {
    std::string path;
    QueryList query;
    bool operator==(const stMatch& o) const { return path == o.path && query == o.query; }
};

// How well m fits the request: -1 not at all; otherwise an exact path beats
// any prefix, a longer prefix a shorter one, and then more query pairs
// fewer.
long MatchScore(const stMatch& m, const std::string& path, const QueryList& query);

// The data file a query selects for path: "/d/name.ext?k=v&k2=v2" may be
// served by "/d/name/k=v&k2=v2.ext" (two pairs in query order, among the
// first eight), else by "/d/name/k=v.ext". The candidates, the two-pair
// ones first, each kind in query order; pairs whose name or
// value holds anything but letters, digits, '.', '_' and '-' (or starts
// with a '.') select nothing.
std::vector<std::string> SelectedDocuments(const std::string& path, const QueryList& query);

} // namespace simjson

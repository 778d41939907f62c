/*
 * Answers a filtered page of a category by reading its documents from disk on each request.
 * FilterServe collects the dimensions the query gives a value for, gathers the sets that match
 * them all from the page documents, then cuts out the page asked for. Returning false leaves body
 * untouched, so the caller can serve the path another way.
 */
#include "SimFilter.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "SimDocs.h"

namespace simjson {

namespace {

using json = nlohmann::json;

// A category's page documents stop here whatever the data folder holds.
constexpr int kMaxPages = 50;

// With a repeated name the first pair wins. The pointer leads into query and lasts only as long as
// that list.
const std::string* Param(const QueryList& query, const std::string& name)
{
    for (const auto& [n, v] : query)
        if (n == name)
            return &v;
    return nullptr;
}

// The document at path decoded, or null.
json Document(const std::string& dataDir, const std::string& path, const std::string& base)
{
    stDocument doc;
    if (FindDocument(dataDir, path, base, &doc) != 0)
        return json();
    // With exceptions off, text that is not JSON gives a discarded value, which fails the callers'
    // is_object tests just as a missing document does.
    return json::parse(doc.body, nullptr, false);
}

// Only texts match: a field holding the number 3 does not carry "3".
bool Carries(const json& set, const std::string& field, const std::string& value)
{
    // The contains test must come first, since reading a missing key of a const object is
    // undefined.
    if (!set.is_object() || !set.contains(field))
        return false;
    const json& v = set[field];
    if (v.is_string())
        return v.get<std::string>() == value;
    if (v.is_array())
        for (const json& e : v)
            if (e.is_string() && e.get<std::string>() == value)
                return true;
    return false;
}

} // namespace

bool FilterServe(const std::string& path, const QueryList& query, const std::string& dataDir,
                 const std::string& base, std::string* body)
{
    if (path != "/json/dianbo/vset.json")
        return false;
    const std::string* cid = Param(query, "cid");
    // The category names a file: letters, digits, '-' and '_' only.
    if (!cid || cid->empty() || cid->size() > 32 ||
        cid->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos)
        return false;
    json filter = Document(dataDir, "/json/dianbo/filter/" + *cid + ".json", base);
    if (!filter.is_object() || !filter["data"].is_array())
        return false;
    std::vector<std::pair<std::string, std::string>> asked;
    for (const json& dimension : filter["data"]) {
        if (!dimension.is_object() || !dimension["type"].is_string())
            continue;
        const std::string type = dimension["type"].get<std::string>();
        const std::string* value = type.empty() ? nullptr : Param(query, type);
        if (value && !value->empty())
            asked.emplace_back(type, *value);
    }
    if (asked.empty())
        return false;
    json sets = json::array();
    // The first missing or malformed page ends the walk, so a gap at p=3 hides p=4 and later.
    for (int p = 1; p <= kMaxPages; p++) {
        json page = Document(dataDir, "/json/dianbo/vset/cid=" + *cid + "&p=" + std::to_string(p) + ".json", base);
        if (!page.is_object() || !page["list"].is_array())
            break;
        for (const json& set : page["list"]) {
            bool all = true;
            for (const auto& [field, value] : asked)
                all = all && Carries(set, field, value);
            if (all)
                sets.push_back(set);
        }
    }
    const std::string* pv = Param(query, "p");
    const std::string* nv = Param(query, "n");
    // strtol gives 0 for text without a number, which the limits below turn into page 1 and 20 a
    // page. An n above 100 also becomes 20, not 100.
    long p = pv ? strtol(pv->c_str(), nullptr, 10) : 1;
    long n = nv ? strtol(nv->c_str(), nullptr, 10) : 20;
    if (p < 1 || p > 100000)
        p = p < 1 ? 1 : 100000;
    if (n < 1 || n > 100)
        n = 20;
    json list = json::array();
    // With 45 matches, p=3 and n=20 give entries 40 to 44; p=4 starts at 60 and gives an empty
    // list while total stays 45.
    for (long i = (p - 1) * n; i < (long)sets.size() && i < p * n; i++)
        list.push_back(sets[(size_t)i]);
    *body = json{{"total", sets.size()}, {"list", list}}.dump(1, ' ', false, json::error_handler_t::replace);
    return true;
}

} // namespace simjson

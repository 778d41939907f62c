/*
 * Builds the columns tab's JSON from the query, plus the current time for episode days. LanmuServe
 * picks a builder by path and marker parameter, and Dump turns the finished document into text.
 * Picture addresses carry the column's number or id, or the day, in their names, and
 * LanmuPictureText later reads a title and second line back out of them. Nothing is stored in
 * between, so the functions that build those names and the one that reads them must change
 * together.
 */
#include "SimLanmu.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

namespace simjson {

namespace {

const char* const kNames[] = {"新闻联播", "焦点访谈", "今日说法", "动物世界", "人与自然", "走近科学",
                              "百家讲坛", "开讲啦",   "朗读者",   "国家宝藏", "经典咏流传", "舌尖上的中国"};
constexpr int kNameCount = sizeof(kNames) / sizeof(kNames[0]);
// Lists stay small whatever the query asks.
constexpr long kMaxItems = 200;

const std::string* Param(const QueryList& query, const std::string& name)
{
    for (const auto& [n, v] : query)
        if (n == name)
            return &v;
    return nullptr;
}

// A missing or empty parameter gives def as it stands. Other values are held to 0..kMaxItems: "-5"
// and "abc" become 0, "9999" becomes 200.
long Number(const QueryList& query, const std::string& name, long def)
{
    const std::string* v = Param(query, name);
    if (!v || v->empty())
        return def;
    long n = strtol(v->c_str(), nullptr, 10);
    return n < 0 ? 0 : n > kMaxItems ? kMaxItems : n;
}

// The names repeat with a running number so that entries stay distinct: 3 gives the fourth name
// plain, 12 the first with " 2", 25 the second with " 3". i indexes the table and must not be
// negative.
std::string ColumnName(long i)
{
    std::string name = kNames[i % kNameCount];
    if (i >= kNameCount)
        name += " " + std::to_string(i / kNameCount + 1);
    return name;
}

// The columns' pictures, each of its own (their texts: LanmuPictureText).
const char kPictures[] = "/img/poster/";
const char kPrefix[] = "lanmu-";

std::string ColumnPicture(const std::string& base, long i)
{
    return base + kPictures + kPrefix + "col-" + std::to_string(i) + ".jpg";
}

// Ids from the query go into a picture's name only when safe there.
bool SafeId(const std::string& id)
{
    if (id.empty() || id.size() > 32)
        return false;
    for (char c : id)
        if (!isalnum((unsigned char)c) && c != '-' && c != '_')
            return false;
    return true;
}

// "lm12x3" gives "lanmu-lm12x3-latest.jpg"; an id that SafeId refuses is left out together with
// its dash.
std::string LatestPicture(const std::string& base, const std::string& id)
{
    return base + kPictures + kPrefix + (SafeId(id) ? id + "-" : "") + "latest.jpg";
}

std::string DayPicture(const std::string& base, const std::string& id, const std::string& day, int i)
{
    return base + kPictures + kPrefix + (SafeId(id) ? id + "-" : "") + day + "-" + std::to_string(i) + ".jpg";
}

// The digits after prefix in text, as the column's number; -1 if none.
long NumberAfter(const std::string& text, const std::string& prefix)
{
    // One to three digits must follow the prefix, enough for lists that stop at 200 entries:
    // "page12" gives 12, "page" and "col-1234" give -1.
    if (text.size() <= prefix.size() || text.size() > prefix.size() + 3 ||
        text.compare(0, prefix.size(), prefix) != 0 ||
        text.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
        return -1;
    return strtol(text.c_str() + prefix.size(), nullptr, 10);
}

// Ids echoed from the query may hold broken UTF-8, on which dump would throw by default; replace
// puts a substitute character there. Chinese text goes out unescaped.
std::string Dump(const nlohmann::json& doc)
{
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The ids carry the clamped length, so lists of different lengths do not share ids: n=12 gives
// "lm12x0" to "lm12x11". The leading "lm" makes Lookup know them, and the number after "x" lets
// LanmuPictureText find the name again.
std::string TabList(const QueryList& query, const std::string& base)
{
    long n = Number(query, "n", 0);
    bool odd = Param(query, "odd") && *Param(query, "odd") == "1";
    nlohmann::json items = nlohmann::json::array();
    std::string prefix = "lm" + std::to_string(n) + "x";
    for (long i = 0; i < n; i++) {
        nlohmann::json item = {{"title", ColumnName(i)},
                               {"imgUrl", ColumnPicture(base, i)},
                               {"brief", ColumnName(i) + "的精彩内容"},
                               {"vsetType", "2"},
                               {"vsetId", prefix + std::to_string(i)},
                               {"vsetPageid", "page" + std::to_string(i)},
                               {"columnSo", 1},
                               {"shareUrl", base + "/web/lanmu/" + prefix + std::to_string(i) + ".html"}};
        if (odd && i == 2)
            item["listUrl"] = base + "/json/dianbo/vlist.json?v=1&vsid=ten&em=01&n=10000";
        if (odd && i == 3)
            item["isShow"] = "0";
        items.push_back(item);
    }
    nlohmann::json data = {{"itemList", items}};
    if (Param(query, "big") && *Param(query, "big") == "1")
        data["bigImg"] = nlohmann::json::array({{{"title", "大图推荐 " + std::to_string(n)},
                                                 {"bigImgUrl", base + "/img/poster/banner-lanmu.jpg"},
                                                 {"brief", "本周推荐"},
                                                 {"vsetType", "2"},
                                                 {"vsetId", prefix + "big"},
                                                 {"vsetPageid", "pagebig"},
                                                 {"columnSo", 0}}});
    return Dump({{"data", data}});
}

// With pages of 20, 45 makes two full pages and one of five, 40 ends exactly on a page edge, and 9
// does not fill one page. The match is exact, so "a" gets 45.
long CatalogueSize(const QueryList& query)
{
    const std::string* letter = Param(query, "zm");
    if (!letter || letter->empty())
        return 45;
    if (*letter == "A")
        return 40;
    if (*letter == "B")
        return 9;
    if (*letter == "Z")
        return 0;
    return 45;
}

std::string FilteredPage(const QueryList& query, const std::string& base)
{
    long total = CatalogueSize(query);
    long page = Number(query, "p", 1);
    long size = Number(query, "n", 20);
    // Number lets 0 through, which would make the first index below negative.
    if (page < 1)
        page = 1;
    const std::string* letter = Param(query, "zm");
    std::string tag = letter && !letter->empty() ? *letter : "all";
    nlohmann::json list = nlohmann::json::array();
    // Page 3 of 20 in a catalogue of 45 runs from 40 to 44. Past the end, or with a size of 0, the
    // list is empty but total is still reported.
    for (long i = (page - 1) * size; i < page * size && i < total; i++)
        list.push_back({{"name", ColumnName(i)},
                        {"img", ColumnPicture(base, i)},
                        {"playdesc", "第" + std::to_string(i + 1) + "个栏目"},
                        {"vsid", "lmf" + tag + std::to_string(i)},
                        {"url", base + "/web/lanmu/lmf" + std::to_string(i) + ".html"}});
    return Dump({{"total", total}, {"list", list}});
}

bool KnownColumn(const std::string& id)
{
    return id.size() > 2 && id.compare(0, 2, "lm") == 0;
}

std::string Lookup(const QueryList& query, const std::string& base)
{
    nlohmann::json out = nlohmann::json::array();
    const std::string* ids = Param(query, "vsid");
    std::string text = ids ? *ids : "";
    size_t start = 0;
    long count = 0;
    // Every id read counts towards the limit, known or not. Without a vsid the single pass sees an
    // empty, unknown id, and the result is "[]".
    while (start <= text.size() && count < kMaxItems) {
        size_t comma = text.find(',', start);
        std::string id = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (KnownColumn(id)) {
            // The title depends on the id's length, so an id gets the same one each time: "lm12x3"
            // has 6 characters, 6 % 7 is 6, divisible by 3, so long; "lm5x1" has 5 and stays
            // short.
            long n = (long)(id.size() % 7);
            // Every third column's latest title is long enough for two lines.
            std::string title = id + " 最新一期";
            if (n % 3 == 0)
                title += "：走进大山深处的村小，看孩子们如何在新学期里追逐自己的梦想";
            out.push_back({{"vsid", id},
                           {"vlist", nlohmann::json::array({{{"img", LatestPicture(base, id)},
                                                             {"t", title},
                                                             {"lut", "2026-12-13 19:00:00"}}})}});
        }
        count++;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return Dump(out);
}

// A column's episodes of one day, asked for by its date range: three on
// 13 Dec 2026 (the set's page id in their ids), a page that is no JSON on
// 1 Dec 2026, none on any other day.
// The service's day (yyyyMMdd on UTC+8) of a moment.
std::string ServiceDay(time_t t)
{
    // Shifting the moment and reading it as UTC keeps the host's time zone out: 16:00 UTC on 12
    // Dec gives the 13th.
    time_t local = t + 8 * 3600;
    struct tm d = {};
    gmtime_r(&local, &d);
    char out[16];
    strftime(out, sizeof out, "%Y%m%d", &d);
    return out;
}

// The query must hold "st", which is dereferenced at once; LanmuServe calls this only when it
// does.
std::string DayList(const QueryList& query, const std::string& base, time_t now)
{
    const std::string* id = Param(query, "id");
    const std::string day = *Param(query, "st");
    if (day == "20261201")
        return "<html><body>list busy</body></html>";
    // Every day up to today has its episodes but 20261210, a day the
    // column did not air; 20261213 has three.
    int count = day == "20261213" ? 3 : 0;
    // Strings of eight digits compare in date order, so day <= today needs no conversion, and the
    // digit test keeps other text out of that comparison. 20261213 has its three whatever now is.
    const bool date = day.size() == 8 && day.find_first_not_of("0123456789") == std::string::npos;
    if (!count && date && day != "20261210" && day <= ServiceDay(now))
        count = 2;
    nlohmann::json items = nlohmann::json::array();
    for (int i = 1; i <= count; i++)
            items.push_back({{"videoTitle", "往期 " + day + " 第" + std::to_string(i) + "段"},
                             {"videoPlayID", (id ? *id : "") + "-" + day + "-" + std::to_string(i)},
                             {"videoImage", DayPicture(base, id ? *id : "", day, i)}});
    return Dump({{"videoList", items}});
}

} // namespace

// body is written only when the result is true. The list address that TabList gives item 2 has no
// g=1, so it gets false here.
bool LanmuServe(const std::string& path, const QueryList& query, const std::string& base, time_t now,
                std::string* body)
{
    if (path == "/json/lanmu/tab.json") {
        *body = TabList(query, base);
        return true;
    }
    if (path == "/json/lanmu/list.json" && Param(query, "st")) {
        *body = DayList(query, base, now);
        return true;
    }
    const std::string* lanmu = Param(query, "lanmu");
    if (path == "/json/dianbo/vset.json" && lanmu && *lanmu == "1") {
        *body = FilteredPage(query, base);
        return true;
    }
    const std::string* g = Param(query, "g");
    if (path == "/json/dianbo/vlist.json" && g && *g == "1") {
        *body = Lookup(query, base);
        return true;
    }
    return false;
}

bool LanmuPictureText(const std::string& key, std::string* title, std::string* second)
{
    const std::string head = std::string("poster/") + kPrefix;
    if (key.size() <= head.size() + 4 || key.compare(0, head.size(), head) != 0)
        return false;
    const std::string name = key.substr(head.size(), key.size() - head.size() - 4);
    // "<id>-latest": the latest episode of column "lm<n>x<i>".
    const std::string latest = "latest";
    if (name.size() >= latest.size() && name.compare(name.size() - latest.size(), latest.size(), latest) == 0) {
        // The dash before "latest" is cut too. For "lm12x3" the text from "x" on is "x3", which
        // gives name 3. The npos test must come before substr, which would throw on it.
        std::string id = name.size() > latest.size() ? name.substr(0, name.size() - latest.size() - 1) : "";
        size_t x = id.find('x');
        long i = id.compare(0, 2, "lm") == 0 && x != std::string::npos ? NumberAfter(id.substr(x), "x") : -1;
        *title = i >= 0 ? ColumnName(i) : id.empty() ? "栏目" : id;
        *second = "最新一期";
        return true;
    }
    // "[<id>-]<yyyymmdd>-<k>": a past episode of column "page<i>".
    size_t dash = name.rfind('-');
    // In "page4-20261213-2" the last dash is at 14, eight digits stand before it, a digit follows,
    // and position 5 holds the dash that ends the id. dash >= 8 keeps dash - 8 from wrapping; dash
    // == 8 means there is no id, so dash - 9 is not looked at.
    if (dash != std::string::npos && dash >= 8 && dash + 1 < name.size() &&
        name.find_first_not_of("0123456789", dash - 8) == dash &&
        name.find_first_not_of("0123456789", dash + 1) == std::string::npos && (dash == 8 || name[dash - 9] == '-')) {
        const std::string id = dash == 8 ? "" : name.substr(0, dash - 9), day = name.substr(dash - 8, 8);
        long i = NumberAfter(id, "page");
        *title = i >= 0 ? ColumnName(i) : id.empty() ? "栏目" : id;
        *second =
            day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6) + " 第" + name.substr(dash + 1) + "段";
        return true;
    }
    long i = NumberAfter(name, "col-");
    if (i < 0)
        return false;
    *title = ColumnName(i);
    *second = "栏目";
    return true;
}

} // namespace simjson

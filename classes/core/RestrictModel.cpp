/*
 * Turns the restriction document into a table of records keyed by channel, and tests a viewer's
 * area against their lists. parserRestrict builds a whole new table without holding the lock, then
 * swaps the shared pointer under g_lock. restrictModelByChannel copies that pointer under the same
 * lock and searches outside it, so a swap can't disturb a lookup. areaMatches uses only its
 * arguments.
 */
#include "RestrictModel.h"

#include <array>
#include <climits>
#include <map>
#include <mutex>
#include <optional>

namespace {

using Table = std::map<std::string, std::shared_ptr<const RestrictModel>>;

std::mutex g_lock;
// Starts as an empty table, not null, so lookups before the first document find nothing instead of
// dereferencing null.
std::shared_ptr<const Table> g_table = std::make_shared<Table>();

int intFlag(const fnd::Json& v)
{
    // Clamped rather than cast, so 5000000000 becomes INT_MAX and doesn't wrap.
    int64_t n = v.asInt();
    return n > INT_MAX ? INT_MAX : (n < INT_MIN ? INT_MIN : (int)n);
}

// Area texts only: an entry of another kind could never name an area.
std::vector<std::string> areaList(const fnd::Json& v)
{
    std::vector<std::string> out;
    for (const fnd::Json& e : v.items())
        if (e.isText())
            out.push_back(e.textValue());
    return out;
}

// The first four levels of an area text; a level the text lacks is absent.
using Levels = std::array<std::optional<std::string_view>, 4>;

// The levels are views into text, which must outlive them. "A|B" gives two levels and two absent
// ones, "A||" gives "A" and two empty levels, and a fifth field is ignored.
Levels splitLevels(std::string_view text)
{
    Levels levels;
    size_t at = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        size_t bar = text.find('|', at);
        levels[i] = text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
        if (bar == std::string_view::npos)
            break;
        at = bar + 1;
    }
    return levels;
}

bool isAny(const std::optional<std::string_view>& level)
{
    return level && *level == "NULL";
}

bool same(const std::optional<std::string_view>& entry, const std::optional<std::string_view>& viewer)
{
    return entry && viewer && *entry == *viewer;
}

} // namespace

void RestrictModel::parserRestrict(const fnd::Json& document)
{
    auto table = std::make_shared<Table>();
    for (const fnd::Json& o : document["channel_info"].items()) {
        if (!o.isObject() || !o["channel"].isText() || o["channel"].textValue().empty())
            continue;
        auto r = std::make_shared<RestrictModel>();
        r->channel = o["channel"].textValue();
        r->lb = intFlag(o["lb"]);
        r->db = intFlag(o["db"]);
        r->dbandroid = intFlag(o["dbandroid"]);
        r->sd = intFlag(o["sd"]);
        r->lb_area = areaList(o["lb_area"]);
        r->db_area = areaList(o["db_area"]);
        r->multi_area = areaList(o["multi_area"]);
        (*table)[r->channel] = std::move(r);
    }
    std::lock_guard<std::mutex> g(g_lock);
    g_table = std::move(table);
}

std::shared_ptr<const RestrictModel> RestrictModel::restrictModelByChannel(const std::string& channel)
{
    if (channel.empty())
        return nullptr;
    std::shared_ptr<const Table> table;
    {
        std::lock_guard<std::mutex> g(g_lock);
        table = g_table;
    }
    auto it = table->find(channel);
    return it == table->end() ? nullptr : it->second;
}

bool RestrictModel::areaMatches(const std::vector<std::string>& list, std::string_view area)
{
    Levels a = splitLevels(area);
    for (const std::string& entry : list) {
        if (entry == "NULL|NULL|NULL|NULL")
            return true;
        Levels e = splitLevels(entry);
        if (!same(e[0], a[0]))
            continue;
        // Returns for the first entry with the viewer's level 1, match or not. For viewer
        // "A|B|C|D", "A|X|C|NULL" succeeds through level 3 although level 2 differs;
        // "A|X|NULL|NULL" fails, even if "A|B|NULL|NULL" follows.
        return (isAny(e[1]) && isAny(e[2]) && isAny(e[3])) || (same(e[1], a[1]) && isAny(e[2]) && isAny(e[3])) ||
               (same(e[2], a[2]) && isAny(e[3])) || same(e[3], a[3]);
    }
    return false;
}

/*
 * Works out live tab answers from the channel, the time and the data folder. NowPlayingOf splits a
 * list of channels and has NowPlaying compute each one's slot and title by arithmetic; the shown
 * name comes from ChannelName. Behind that, ListTitles parses the group lists once per data folder
 * and keeps the result while the process runs, so later changes to those lists are not seen.
 */
#include "SimLiveTab.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace simjson {

namespace {

const char* const kTitles[] = {"新闻联播", "焦点访谈", "天气预报", "今日关注", "动物世界",
                               "体育新闻", "经典电影", "综艺晚会", "纪录片",   "少儿节目"};
constexpr int kTitleCount = sizeof(kTitles) / sizeof(kTitles[0]);
constexpr long kServiceOffset = 8 * 3600;
constexpr const char* kAutoImgDir = "/img/autoimg/";
constexpr const char* kAutoImgTail = "_01.png";
constexpr const char* kCommonStill = "/img/autoimg/still.png";

// Decides a channel's slot length and title offset, so both stay the same between calls. Overflow
// simply wraps, as the type is unsigned. Case counts: "cctv1" and "CCTV1" share a name but may
// differ in programme.
unsigned ChannelHash(const std::string& channel)
{
    unsigned h = 5381;
    for (unsigned char c : channel)
        h = h * 33 + c;
    return h;
}

std::string TimeOfDay(long long seconds)
{
    // The second modulo brings negative values into the day: -1 becomes 86399, "23:59:59". A slot
    // that ends at midnight gives "00:00:00".
    long long s = ((seconds % 86400) + 86400) % 86400;
    char buf[16];
    snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

static std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = (char)(ch - 'a' + 'A');
    return out;
}

// The titles of the live tab's channels by their id in capitals, read once
// per data folder from its group lists (first list naming an id wins).
static const std::map<std::string, std::string>& ListTitles(const std::string& dataDir)
{
    // The lock covers the reading too, so two threads cannot fill the same entry. The returned
    // reference outlives the lock: map nodes do not move, and a filled entry is not changed again.
    static std::mutex lock;
    static std::map<std::string, std::map<std::string, std::string>> byDir;
    std::lock_guard<std::mutex> hold(lock);
    auto found = byDir.find(dataDir);
    if (found != byDir.end())
        return found->second;
    std::map<std::string, std::string>& titles = byDir[dataDir];
    for (const char* list : {"zadu", "weishi", "difang", "gangao"}) {
        std::ifstream in(dataDir + "/json/zhibo/" + list + ".json");
        // With exceptions off, a missing or malformed list comes back as discarded and is skipped.
        nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("data") || !doc["data"].is_object())
            continue;
        const nlohmann::json& items = doc["data"].value("items", nlohmann::json::array());
        if (!items.is_array())
            continue;
        for (const nlohmann::json& item : items) {
            // The null default makes a missing key fail is_string, so the item is skipped instead
            // of throwing.
            if (!item.is_object() || !item.value("channelId", nlohmann::json()).is_string() ||
                !item.value("title", nlohmann::json()).is_string())
                continue;
            titles.emplace(Upper(item["channelId"].get<std::string>()), item["title"].get<std::string>());
        }
    }
    return titles;
}

// The channel's name as the service writes it: the title the live tab
// shows for it, so the lists that name a channel by the service agree with
// the tab; a channel no list holds gets its code in capitals.
static std::string ChannelName(const std::string& channel, const std::string& dataDir)
{
    const std::string code = Upper(channel);
    if (!dataDir.empty()) {
        const auto& titles = ListTitles(dataDir);
        auto t = titles.find(code);
        if (t != titles.end() && !t->second.empty())
            return t->second;
    }
    return code;
}

std::string NowPlaying(const std::string& channel, time_t now, const std::string& dataDir)
{
    unsigned h = ChannelHash(channel);
    long long length = (h % 2) ? 3600 : 1800;
    long long wall = (long long)now + kServiceOffset;
    // Rounds down to the slot's edge. For channel "a" the hash is 177670, even, so 1800 seconds;
    // now = 1000 gives wall 29800, start 28800, "08:00:00", and slot 16. The title index is then
    // (16 + 177670) % 10 = 6, and it moves on by one each slot.
    long long start = wall - ((wall % length) + length) % length;
    long long slot = start / length;
    nlohmann::json doc = {{"c", channel},
                          {"t", kTitles[(slot + h) % kTitleCount]},
                          {"s", TimeOfDay(start)},
                          {"e", TimeOfDay(start + length)},
                          {"n", ChannelName(channel, dataDir)}};
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string NowPlayingOf(const std::string& channels, time_t now, const std::string& dataDir)
{
    if (channels.find(',') == std::string::npos)
        return NowPlaying(channels, now, dataDir);
    std::string out = "[";
    size_t from = 0;
    for (;;) {
        size_t comma = channels.find(',', from);
        // An empty piece, as in "a,,b", still gets its object, so the answer keeps one entry per
        // position.
        std::string one = channels.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        out += NowPlaying(one, now, dataDir);
        if (comma == std::string::npos)
            break;
        out += ",";
        from = comma + 1;
    }
    return out + "]";
}

time_t HttpDateSeconds(const std::string& text)
{
    struct tm t = {};
    // strptime returns null on a mismatch and otherwise where it stopped, so text after "GMT" is
    // refused too. timegm reads the fields as UTC, whatever the host's zone.
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &t);
    if (!end || *end)
        return -1;
    return timegm(&t);
}

std::string AutoImgDocument(const std::string& path, const std::string& dataDir)
{
    const std::string dir = kAutoImgDir;
    if (path.compare(0, dir.size(), dir) != 0 || !EndsWith(path, kAutoImgTail))
        return "";
    std::string name = path.substr(dir.size());
    // One name inside the folder: the documents' own checks refuse the rest.
    if (name.size() <= std::string(kAutoImgTail).size() || name.find('/') != std::string::npos || name[0] == '.')
        return "";
    struct stat st;
    if (stat((dataDir + path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return path;
    return kCommonStill;
}

} // namespace simjson

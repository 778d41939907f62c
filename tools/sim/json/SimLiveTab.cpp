#include "SimLiveTab.h"

#include <sys/stat.h>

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

unsigned ChannelHash(const std::string& channel)
{
    unsigned h = 5381;
    for (unsigned char c : channel)
        h = h * 33 + c;
    return h;
}

std::string TimeOfDay(long long seconds)
{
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

// The channel's name as the service writes it: its code in capitals.
static std::string ChannelName(const std::string& channel)
{
    std::string name = channel;
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z')
            ch = (char)(ch - 'a' + 'A');
    return name;
}

std::string NowPlaying(const std::string& channel, time_t now)
{
    unsigned h = ChannelHash(channel);
    long long length = (h % 2) ? 3600 : 1800;
    long long wall = (long long)now + kServiceOffset;
    long long start = wall - ((wall % length) + length) % length;
    long long slot = start / length;
    nlohmann::json doc = {{"c", channel},
                          {"t", kTitles[(slot + h) % kTitleCount]},
                          {"s", TimeOfDay(start)},
                          {"e", TimeOfDay(start + length)},
                          {"n", ChannelName(channel)}};
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string NowPlayingOf(const std::string& channels, time_t now)
{
    if (channels.find(',') == std::string::npos)
        return NowPlaying(channels, now);
    std::string out = "[";
    size_t from = 0;
    for (;;) {
        size_t comma = channels.find(',', from);
        out += NowPlaying(channels.substr(from, comma == std::string::npos ? std::string::npos : comma - from), now);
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

/*
 * Answers the time-shift routes purely from the path, channel and time passed in, keeping no state
 * between calls. ShiyiServe fills the caller's reply with either a body or the name of a document
 * to serve. The guide is built from ShiyiDay, which derives a schedule from the day's number
 * alone, so asking again for a day gives the same programmes.
 */
#include "SimShiyi.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace simjson {

namespace {

constexpr long long kServiceOffset = 8 * 3600;
constexpr long long kDay = 86400;
const char* const kTitles[] = {"朝闻天下", "新闻30分", "今日说法", "经典电影", "动物世界", "天气预报",
                               "新闻联播", "焦点访谈", "黄金剧场", "晚间新闻", "体育新闻", "纪录片"};
constexpr int kTitleCount = sizeof(kTitles) / sizeof(kTitles[0]);
// Lengths in seconds, in turn; a day starts further along by its number.
const long long kLengths[] = {3600, 1800, 2700, 5400, 1200, 3000, 2400, 4200, 1500};
constexpr int kLengthCount = sizeof(kLengths) / sizeof(kLengths[0]);
const std::string kPicDir = "/img/shiyi/";

// The doubled modulo keeps the remainder in 0..86399 for negative times too. For t = 0 the wall
// time is 28800, so the day started at -28800.
long long DayStartOf(long long t)
{
    long long wall = t + kServiceOffset;
    return wall - ((wall % kDay) + kDay) % kDay - kServiceOffset;
}

// The offset is added before gmtime_r, so the host's own time zone plays no part. The text must
// fit 31 characters.
std::string WallText(long long t, const char* fmt)
{
    time_t wall = (time_t)(t + kServiceOffset);
    struct tm tm = {};
    gmtime_r(&wall, &tm);
    char buf[32];
    strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

std::string Json(const nlohmann::json& doc)
{
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::vector<stShiyiProgram> ShiyiDay(long long dayStart)
{
    std::vector<stShiyiProgram> out;
    // The number shifts both tables: day 1 opens with the second title and a length of 1800. It
    // must not be negative, since it goes into the table indexes.
    const long long dayNumber = (dayStart + kServiceOffset) / kDay;
    long long t = dayStart;
    for (long long i = 0; t < dayStart + kDay; i++) {
        long long length = kLengths[(i + dayNumber) % kLengthCount];
        // The last programme is cut at midnight. With a day number divisible by 9 it starts at
        // 23:45 and keeps 900 of its 5400 seconds.
        long long end = std::min(t + length, dayStart + kDay);
        out.push_back({kTitles[(i + dayNumber) % kTitleCount], t, end});
        t = end;
    }
    return out;
}

bool ShiyiServe(const std::string& path, const std::string& channel, time_t serviceNow, int millis,
                stShiyiReply* out)
{
    if (path == "/json/shiyi/time.txt") {
        long long ms = (long long)serviceNow * 1000 + millis % 1000;
        out->body = "now=" + std::to_string(ms) + "\r\n";
        out->contentType = "text/plain; charset=utf-8";
        return true;
    }
    if (path == "/json/shiyi/sjepg.json") {
        nlohmann::json days = nlohmann::json::object();
        const long long today = DayStartOf((long long)serviceNow);
        for (long long start = today - 6 * kDay; start <= today; start += kDay) {
            nlohmann::json program = nlohmann::json::array();
            for (const stShiyiProgram& p : ShiyiDay(start))
                program.push_back({{"t", p.title},
                                   {"st", p.st},
                                   {"et", p.et},
                                   {"duration", p.et - p.st},
                                   {"showTime", WallText(p.st, "%H:%M")}});
            // The object sorts its keys as text, and yyyyMMdd text sorts by date.
            days[WallText(start, "%Y%m%d")] = {{"program", program}};
        }
        out->body = Json({{channel.empty() ? "guide" : channel, days}});
        out->contentType = "application/json; charset=utf-8";
        return true;
    }
    // The size test demands at least one character between the prefix and "/pic", so ch[0] below
    // exists.
    if (path.compare(0, kPicDir.size(), kPicDir) == 0 && path.size() > kPicDir.size() + 4 &&
        path.compare(path.size() - 4, 4, "/pic") == 0) {
        const std::string ch = path.substr(kPicDir.size(), path.size() - kPicDir.size() - 4);
        if (ch.find('/') != std::string::npos || ch[0] == '.')
            return false;
        out->document = kPicDir + "pic.png";
        return true;
    }
    return false;
}

} // namespace simjson

/*
 * Computes a channel's programme list from the day alone, so the same arguments give the same
 * guide. DayStart turns the day into a time and GuideDay lays the titles out from there in one of
 * two patterns, each without gaps.
 */
#include "SimGuide.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace simjson {

namespace {

// The index is the two-hour slot: entry 9 starts at 18:00.
const char* const kTitles[12] = {"午夜剧场", "凌晨新闻", "早间天气", "朝闻天下", "生活早参考", "今日说法",
                                 "午间新闻", "电视剧场", "下午茶",   "新闻联播", "黄金剧场", "晚间新闻"};
constexpr long kServiceOffset = 8 * 3600;

// Seconds since 1970 of the day's 00:00 on the service's clock, or -1.
long long DayStart(const std::string& day)
{
    // Checking for eight digits first keeps std::stoi from throwing.
    if (day.size() != 8 || day.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    struct tm t = {};
    t.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(day.substr(4, 2)) - 1;
    t.tm_mday = std::stoi(day.substr(6, 2));
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31)
        return -1;
    // timegm reads the fields as UTC, and midnight at UTC+8 comes eight hours earlier: 19700102
    // gives 86400 - 28800 = 57600.
    return (long long)timegm(&t) - kServiceOffset;
}

} // namespace

std::string GuideDay(const std::string& channel, const std::string& day, bool acrossMidnight)
{
    nlohmann::json program = nlohmann::json::array();
    auto add = [&](const std::string& title, long long st, long long et) {
        program.push_back({{"t", title}, {"c", channel}, {"st", st}, {"et", et}});
    };
    long long start = DayStart(day);
    if (start >= 0 && !acrossMidnight) {
        for (int i = 0; i < 12; i++)
            add(kTitles[i], start + i * 7200LL, start + (i + 1) * 7200LL);
    } else if (start >= 0) {
        add("跨夜剧场", start - 1800, start + 1800);
        add(kTitles[0], start + 1800, start + 7200);
        for (int i = 1; i < 11; i++)
            add(kTitles[i], start + i * 7200LL, start + (i + 1) * 7200LL);
        // Ending at 23:30 leaves the last half hour to the next day's first programme.
        add(kTitles[11], start + 11 * 7200LL, start + 86400 - 1800);
    }
    nlohmann::json doc = nlohmann::json::object();
    doc[channel.empty() ? "guide" : channel] = {{"program", program}};
    // The replace handler keeps dump from throwing when channel is not valid UTF-8.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace simjson

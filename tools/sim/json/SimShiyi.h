#pragma once
// The service's time-shift side (the bar of a live channel): the server's
// clock as text, the seven days' guide of any channel, and the preview
// pictures. Every channel runs the same schedule. Times are on the
// service's wall clock (UTC+8). (The copyright check is a document,
// /json/shiyi/bq.json, chosen by its starttime.)
//
//   GET /json/shiyi/time.txt            "now=<epoch ms>\r\n"
//   GET /json/shiyi/sjepg.json?..&c=CH  {"<CH>": {"yyyyMMdd": {"program":
//                                       [{"t", "st", "et", "duration",
//                                       "showTime"}]}, ...}}: the seven days
//                                       up to today, in day order
//   GET /img/shiyi/CH/pic?begintimeabs=MS  a small picture
#include <ctime>
#include <string>
#include <vector>

namespace simjson {

// The programme the schedule plays over [st, et).
struct stShiyiProgram {
    std::string title;
    long long st = 0, et = 0;
};

// The service day's programmes that begin on the day starting at dayStart
// (epoch seconds of a 00:00 on UTC+8), back to back up to the next day.
std::vector<stShiyiProgram> ShiyiDay(long long dayStart);

// The reply of a time-shift route, or false when path is not one.
struct stShiyiReply {
    int status = 200;
    std::string body;
    std::string contentType;
    std::string document; // serve this data document instead
};
// serviceNow: the service's now (its Date); the clock's milliseconds come
// from millis.
bool ShiyiServe(const std::string& path, const std::string& channel, time_t serviceNow, int millis,
                stShiyiReply* out);

} // namespace simjson

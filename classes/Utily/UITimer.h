#pragma once
// The server clock. It holds the service's wall-clock time read in UTC: the
// Date header of the configuration reply is turned into the fields the
// device's zone showed at that instant, and those fields are kept as a UTC
// date. A one-second tick on the main run loop advances it and posts
// "TimerTick", on which screens re-judge what is on air.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Dates.h"

namespace net {
class HttpClient;
}

inline constexpr const char* kTimerTickNotification = "TimerTick";

class UITimer {
public:
    UITimer() = delete;

    // nullopt until the first Date header was read.
    static std::optional<fnd::Date> nowDate();
    // The clock as "yyyy-MM-dd HH:mm:ss" ("" until set).
    static std::string nowDateStr();
    // Fields of the clock in UTC; 0 until set.
    static int year();
    static int month();
    static int day();
    // Year, then month and day of two digits each ("20270305").
    static std::string yyyyMMdd();

    // Sets the clock from an HTTP date ("Sun, 13 Dec 2026 06:45:00 GMT") and
    // restarts the tick. Empty or unreadable text changes nothing: the clock
    // and its tick run on. Main thread.
    static void setNowDateFromHTPPResponse(const std::string& httpDate);
    // The tick: one second forward, then "TimerTick". Nothing while unset.
    static void refreshTime();

    // Reads the Date header of every final response of client whose address
    // holds the configuration address (or that has no address), including
    // replies that nobody waits for, and sets the clock from it on the main
    // loop. configAddress is asked on the client's thread.
    static void observeResponses(net::HttpClient& client, std::function<std::string()> configAddress);

    // Back to unset with no tick (a fresh process).
    static void reset();
};

/*
 * Runs one process-wide clock from the Date header of a configuration reply. The response hook
 * hands the header to the main loop, where the clock is set and a one-second tick restarted; each
 * tick moves the date and its text together and then posts the notification. Readers on other
 * threads copy the values under the lock, while the tick handle is left to the main thread.
 */
#include "UITimer.h"

#include <mutex>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"

namespace {

constexpr const char* kWallPattern = "yyyy-MM-dd HH:mm:ss";
constexpr const char* kHttpDatePattern = "EEE, dd MMM yyyy HH:mm:ss Z";

struct ClockState {
    std::mutex lock; // the set and the tick write, any thread reads
    std::optional<fnd::Date> now;
    std::string nowStr;
    fnd::Timer tick; // main thread only
};

ClockState& state()
{
    // Never deleted, so a late reader during process exit still finds a live mutex.
    static ClockState* s = new ClockState();
    return *s;
}

std::string twoDigits(int v)
{
    return v < 10 ? "0" + std::to_string(v) : std::to_string(v);
}

fnd::DateFields fields()
{
    auto d = UITimer::nowDate();
    if (!d)
        return fnd::DateFields{0, 0, 0, 0, 0, 0, 0};
    return fnd::dateFields(*d, fnd::kUTC);
}

} // namespace

std::optional<fnd::Date> UITimer::nowDate()
{
    std::lock_guard<std::mutex> g(state().lock);
    return state().now;
}

std::string UITimer::nowDateStr()
{
    std::lock_guard<std::mutex> g(state().lock);
    return state().nowStr;
}

int UITimer::year()
{
    return fields().year;
}

int UITimer::month()
{
    return fields().month;
}

int UITimer::day()
{
    return fields().day;
}

std::string UITimer::yyyyMMdd()
{
    // One snapshot for all three parts, so a tick over midnight cannot mix two days. While the
    // clock is unset the result is "00000".
    fnd::DateFields f = fields();
    return std::to_string(f.year) + twoDigits(f.month) + twoDigits(f.day);
}

void UITimer::setNowDateFromHTPPResponse(const std::string& httpDate)
{
    if (httpDate.empty())
        return;
    // Parsed before the tick is touched: a bad header must not leave every
    // programme state without a clock until the next good one.
    auto instant = fnd::parseDate(httpDate, kHttpDatePattern, "", "en_US");
    if (!instant)
        return;
    // On a device at UTC+8, 06:45:00 GMT becomes the text 14:45:00, which the next step reads back
    // as 14:45:00 UTC. The clock is therefore shifted from the true instant and should not be
    // compared with Date::now().
    std::string wall = fnd::formatDate(*instant, kWallPattern, "");
    auto clock = fnd::parseDate(wall, kWallPattern, fnd::kUTC);
    if (!clock)
        return;
    ClockState& s = state();
    fnd::RunLoop& loop = fnd::RunLoop::main();
    // Without the cancel, a second reply would leave two ticks running and the clock would gain
    // two seconds per second.
    loop.cancel(s.tick);
    s.tick = loop.scheduleRepeating(1.0, [] { UITimer::refreshTime(); });
    std::lock_guard<std::mutex> g(s.lock);
    s.now = clock;
    s.nowStr = wall;
}

void UITimer::refreshTime()
{
    {
        ClockState& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.now || s.nowStr.empty())
            return;
        s.now = s.now->plus(1);
        s.nowStr = fnd::formatDate(*s.now, kWallPattern, fnd::kUTC);
    }
    // Posted after the lock is released: the mutex is not recursive, so an observer reading
    // nowDate() during the post would block on it.
    fnd::NotificationCenter::defaultCenter().post(kTimerTickNotification);
}

void UITimer::observeResponses(net::HttpClient& client, std::function<std::string()> configAddress)
{
    client.setResponseHook([configAddress = std::move(configAddress)](const net::HttpClient::ResponseHead& head) {
        if (!head.url.empty() && head.url.find(configAddress()) == std::string::npos)
            return;
        std::string date = head.headers.get("Date");
        if (date.empty())
            return;
        // The date is captured by value, as the block runs later and on another thread than the
        // hook.
        fnd::RunLoop::main().post([date] { UITimer::setNowDateFromHTPPResponse(date); });
    });
}

void UITimer::reset()
{
    ClockState& s = state();
    fnd::RunLoop::main().cancel(s.tick);
    s.tick = fnd::Timer();
    std::lock_guard<std::mutex> g(s.lock);
    s.now.reset();
    s.nowStr.clear();
}

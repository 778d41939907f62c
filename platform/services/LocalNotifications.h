#pragma once
// Local notifications: scheduled by the application, fired by the main run
// loop at their date. A notification with a time zone fires when the
// device's wall clock reads what its date reads in that zone (a date read
// in "UTC" as 19:59 fires at 19:59 device time, whatever the device's
// zone); without a zone the date is one instant. When it fires while the
// application is active the application hears of it at once; otherwise it
// is delivered (shown, its badge number put on the application's icon)
// and the application hears of it when the person opens it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"

namespace svc {

inline constexpr const char* kDefaultSoundName = "default";

struct LocalNotification {
    uint64_t id = 0; // given when scheduled
    std::optional<fnd::Date> fireDate; // none: fires on the next turn
    std::string timeZone;              // "": fireDate is an instant
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    int applicationIconBadgeNumber = 0;
    fnd::Json userInfo;
};

class LocalNotifications {
public:
    // Delivered notifications kept until opened; beyond this the oldest go.
    static constexpr size_t kMaxDelivered = 64;
    static constexpr size_t kMaxFiredRecords = 10000;

    static LocalNotifications& shared();

    // The application's callback (main loop).
    std::function<void(const LocalNotification&)> onReceive;

    // Schedules a copy; its id.
    uint64_t schedule(LocalNotification n);
    // In the order they were scheduled.
    std::vector<LocalNotification> scheduled() const;
    // Replaces every scheduled notification by these (ids kept when given).
    void setScheduled(std::vector<LocalNotification> list);
    bool cancel(uint64_t id);
    void cancelAll();

    // The instant n fires at; nullopt when it has no date (fires at once).
    static std::optional<fnd::Date> fireInstant(const LocalNotification& n);
    // Arms every scheduled notification again (the device's zone changed).
    void deviceTimeZoneChanged();

    // Fired while the application was not active, waiting to be opened.
    const std::vector<LocalNotification>& delivered() const { return m_delivered; }
    // The person opens a delivered notification: the application comes to
    // the front and hears of it. False when no such notification waits.
    bool open(uint64_t id);
    // Every notification fired, in order.
    const std::vector<LocalNotification>& fired() const { return m_fired; }

    // Back to a new application's state (callback kept).
    void reset();

private:
    LocalNotifications() = default;
    struct Entry {
        LocalNotification n;
        fnd::Timer timer;
    };
    void arm(Entry& e);
    void fire(uint64_t id);

    std::vector<Entry> m_scheduled;
    std::vector<LocalNotification> m_delivered;
    std::vector<LocalNotification> m_fired;
    uint64_t m_nextId = 1;
};

} // namespace svc

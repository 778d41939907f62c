// The local notifications of the reminders: one per orderId, a minute
// before the programme, in the zone "UTC".
#include "LiveOrderModel.h"
#include "services/LocalNotifications.h"

namespace {

enum Action { kSchedule = 0, kCancel = 1, kCancelAll = 2 };

void cancelEvery(const std::string& orderId)
{
    svc::LocalNotifications& center = svc::LocalNotifications::shared();
    for (const svc::LocalNotification& n : center.scheduled())
        if (n.userInfo["orderId"].isText() && n.userInfo["orderId"].textValue() == orderId)
            center.cancel(n.id);
}

} // namespace

void LiveOrderModel::liveOrderChanged(const LiveOrderModel& record, int action)
{
    switch (action) {
    case kSchedule: {
        cancelEvery(record.orderId);
        // Without a start there is no instant to remind at.
        if (!record.showTime)
            return;
        svc::LocalNotification n;
        n.fireDate = record.showTime->plus(-60);
        n.timeZone = fnd::kUTC;
        n.alertBody = orderMessage(record);
        n.soundName = svc::kDefaultSoundName;
        n.userInfo = fnd::Json::object().set("orderId", record.orderId);
        svc::LocalNotifications::shared().schedule(std::move(n));
        return;
    }
    case kCancel:
        cancelEvery(record.orderId);
        return;
    case kCancelAll:
        svc::LocalNotifications::shared().cancelAll();
        return;
    default:
        return;
    }
}

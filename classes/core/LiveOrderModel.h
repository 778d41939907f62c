#pragma once
// A programme reminder and, through its class methods, the reminders of
// table "torder" with their local notifications: storing a reminder
// schedules one notification a minute before the programme, in the zone
// "UTC" (the start's UTC reading is the server's local time, and the
// platform fires it when the device's wall clock shows that time);
// deleting it cancels it. Status and display texts are worked out against
// the server clock when reminders are read. The table operations are
// synchronous on the database queue; the notification actions run on the
// caller's thread (the main thread). Callers post kOrderChanged.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Dates.h"

inline constexpr const char* kOrderChanged = "kOrderChanged";

class LiveOrderModel {
public:
    static constexpr int kStatusNotStarted = 0;
    static constexpr int kStatusOnAir = 1;
    static constexpr int kStatusEnded = 2;

    std::string orderId;     // "<channel id>_<start date text>", spaces made "_"
    std::string channelId;
    std::string channelName;
    std::string liveTitle;
    std::string p2pUrl;
    std::string url;         // the channel's live stream address
    std::string showTimeString; // "yyyy-MM-dd HH:mm:ss", server local time
    std::string endTimeString;
    std::string shareUrl;
    std::string playBackUrl;
    int status = kStatusNotStarted;       // computed when read
    std::optional<fnd::Date> showTime;    // start; its UTC reading is the server's local time
    std::optional<fnd::Date> endTime;
    std::string convertShowTime;          // computed when read

    // Texts "", both dates the device clock's now, status 0.
    LiveOrderModel();

    // Every reminder, completed, by start text ascending.
    static std::vector<LiveOrderModel> getLivingOrders();
    // The last row with the id, completed; a new record (orderId "") when
    // none.
    static LiveOrderModel readLivingOrderById(const std::string& orderId);
    // Stores the reminder unless its orderId is stored, and schedules its
    // notification when it stored it: one notification per orderId. True
    // when the reminder is stored; false (nothing scheduled) when the
    // database failed or the record has no orderId.
    static bool addLiveOrder(const LiveOrderModel& record);
    // Deletes the reminder's rows and cancels every notification of its
    // orderId. False when the delete failed.
    static bool deleteLiveOrder(const LiveOrderModel& record);
    // Deletes every reminder and cancels every scheduled notification of
    // the application. False when the delete failed.
    static bool clearLiveOrder();

    // A "yyyy-MM-dd HH:mm:ss" text read in "UTC"; nullopt when it is not one.
    static std::optional<fnd::Date> string2Date(const std::string& text);
    // 0 before the start, 1 from the start to the end inclusive, 2 after,
    // against the server clock (the device's wall clock, read the same way,
    // while the server clock is unset). A missing date reads 2.
    static int orderStatus(const std::optional<fnd::Date>& start, const std::optional<fnd::Date>& end);
    // "今天 HH:mm" / "Today HH:mm" on the server clock's day, else
    // "MM月dd日 HH:mm" / "MM/dd HH:mm", by the string table's language;
    // "" for a missing date.
    static std::string convertShowTimeText(const std::optional<fnd::Date>& date);
    // -1 earlier, 0 same, 1 later.
    static int compareDate(fnd::Date date1, fnd::Date date2);
    // 0 schedules the record's notification (after cancelling any other of
    // its orderId), 1 cancels every notification of its orderId, 2 cancels
    // every scheduled notification. Other actions do nothing.
    static void liveOrderChanged(const LiveOrderModel& record, int action);
    // The reminder text: the string table's "order_message" with the title
    // and the channel name; "<title> <channel>" when that text does not hold
    // exactly two "%@" and no other conversion.
    static std::string orderMessage(const LiveOrderModel& record);

    // The server clock's now, or the device's wall clock read in its zone
    // as a UTC date while the server clock is unset.
    static fnd::Date serverNow();
};

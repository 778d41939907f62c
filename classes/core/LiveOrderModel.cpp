/*
 * Keeps reminders in the table and completes each one as it is read, turning the stored texts into
 * dates, a status and a display text. Adding, deleting and clearing do the table work first and
 * then call liveOrderChanged, so the local notifications follow the table. Every date here is
 * server local time read as if it were UTC, and serverNow answers in the same form; comparing one
 * with a true UTC instant would be off by the server's zone offset.
 */
#include "LiveOrderModel.h"

#include <algorithm>

#include "DataBase.h"
#include "StringManager.h"
#include "UITimer.h"
#include "foundation/Format.h"

namespace {

// Year first and zero-padded, so texts in this form sort by time when compared as plain strings;
// getLivingOrders relies on that.
constexpr const char* kDateForm = "yyyy-MM-dd HH:mm:ss";
constexpr const char* kSelectById = "SELECT * FROM torder where orderId=?";

// A NULL column becomes "". A time text that cannot be parsed gives no date, hence status 2 and an
// empty display text. Status and display text are fixed at this moment: a record kept past its
// start still says "not started" until it is read again.
LiveOrderModel readRow(const SqlRows& rows)
{
    LiveOrderModel m;
    m.orderId = rows.textForColumn("orderId").value_or("");
    m.channelId = rows.textForColumn("channelId").value_or("");
    m.channelName = rows.textForColumn("channelName").value_or("");
    m.liveTitle = rows.textForColumn("liveTitle").value_or("");
    m.p2pUrl = rows.textForColumn("p2pUrl").value_or("");
    m.url = rows.textForColumn("url").value_or("");
    m.shareUrl = rows.textForColumn("shareUrl").value_or("");
    m.playBackUrl = rows.textForColumn("playBackUrl").value_or("");
    m.showTimeString = rows.textForColumn("showTime").value_or("");
    m.endTimeString = rows.textForColumn("endTime").value_or("");
    m.showTime = LiveOrderModel::string2Date(m.showTimeString);
    m.endTime = LiveOrderModel::string2Date(m.endTimeString);
    m.status = LiveOrderModel::orderStatus(m.showTime, m.endTime);
    m.convertShowTime = LiveOrderModel::convertShowTimeText(m.showTime);
    return m;
}

} // namespace

LiveOrderModel::LiveOrderModel() : showTime(fnd::Date::now()), endTime(fnd::Date::now()) {}

std::vector<LiveOrderModel> LiveOrderModel::getLivingOrders()
{
    std::vector<LiveOrderModel> list = DataBase::readRecords("SELECT * FROM torder", {}, readRow);
    // Compares the stored texts, so rows without a start text come first, and rows with equal
    // starts keep the order the database gave.
    std::stable_sort(list.begin(), list.end(), [](const LiveOrderModel& a, const LiveOrderModel& b) {
        return a.showTimeString < b.showTimeString;
    });
    return list;
}

LiveOrderModel LiveOrderModel::readLivingOrderById(const std::string& orderId)
{
    std::vector<LiveOrderModel> rows = DataBase::readRecords(kSelectById, {orderId}, readRow);
    return rows.empty() ? LiveOrderModel() : rows.back();
}

bool LiveOrderModel::addLiveOrder(const LiveOrderModel& r)
{
    // "" is what a lookup answers for "no reminder".
    if (r.orderId.empty())
        return false;
    bool stored = false, inserted = false;
    // Lookup and insert share one block on the database queue, so no other queued operation can
    // add the same orderId between them.
    DataBase::inDatabase([&](SqlConnection& db) {
        std::optional<bool> found = db.hasRow(kSelectById, {r.orderId});
        // No value means the lookup itself failed; both flags stay false and the caller gets
        // false.
        if (!found)
            return;
        if (*found) {
            stored = true;
            return;
        }
        // Only the texts are stored, while the notification uses the record's showTime, so a
        // caller must fill both with the same start. Status and display text are left out because
        // readRow works them out.
        inserted = db.executeUpdate("insert into torder(orderId, channelId, channelName, liveTitle, p2pUrl, url, "
                                    "shareUrl, playBackUrl, showTime, endTime) values(?,?,?,?,?,?,?,?,?,?)",
                                    {r.orderId, r.channelId, r.channelName, r.liveTitle, r.p2pUrl, r.url, r.shareUrl,
                                     r.playBackUrl, r.showTimeString, r.endTimeString});
    });
    // A stored reminder already has its notification.
    if (inserted)
        liveOrderChanged(r, 0);
    return stored || inserted;
}

bool LiveOrderModel::deleteLiveOrder(const LiveOrderModel& record)
{
    bool ok = DataBase::executeUpdate("Delete FROM torder where orderId = ?", {record.orderId});
    liveOrderChanged(record, 1);
    return ok;
}

bool LiveOrderModel::clearLiveOrder()
{
    bool ok = DataBase::executeUpdate("delete from torder");
    // Action 2 does not look at the record, so a blank one will do.
    liveOrderChanged(LiveOrderModel(), 2);
    return ok;
}

std::optional<fnd::Date> LiveOrderModel::string2Date(const std::string& text)
{
    return fnd::parseDate(text, kDateForm, fnd::kUTC);
}

int LiveOrderModel::compareDate(fnd::Date date1, fnd::Date date2)
{
    return date1.seconds < date2.seconds ? -1 : date1.seconds > date2.seconds ? 1 : 0;
}

fnd::Date LiveOrderModel::serverNow()
{
    if (std::optional<fnd::Date> now = UITimer::nowDate())
        return *now;
    // The device's wall-clock reading, kept as a UTC date like the server's.
    fnd::DateFields here = fnd::dateFields(fnd::Date::now(), "");
    // If the device's clock shows 20:00 in a zone eight hours ahead, the true UTC time is 12:00,
    // but the result is 20:00 UTC, which compares directly with a stored start of 20:00.
    return fnd::dateFromFields(here, fnd::kUTC).value_or(fnd::Date::now());
}

int LiveOrderModel::orderStatus(const std::optional<fnd::Date>& start, const std::optional<fnd::Date>& end)
{
    if (!start || !end)
        return kStatusEnded;
    fnd::Date now = serverNow();
    // For a programme from 20:00:00 to 21:00:00, 19:59:59 gives 0, both 20:00:00 and 21:00:00 give
    // 1, and 21:00:01 gives 2.
    if (compareDate(now, *start) < 0)
        return kStatusNotStarted;
    if (compareDate(now, *end) <= 0)
        return kStatusOnAir;
    return kStatusEnded;
}

std::string LiveOrderModel::convertShowTimeText(const std::optional<fnd::Date>& date)
{
    if (!date)
        return "";
    // Both dates are split in UTC, so the day changes at the server's midnight: at 23:50 a start
    // at 00:10 gets the month and day form.
    fnd::DateFields d = fnd::dateFields(*date, fnd::kUTC);
    fnd::DateFields now = fnd::dateFields(serverNow(), fnd::kUTC);
    bool chinese = StringManager::sharedLanguageManager().getCurrentLanguage() == 0;
    if (d.year == now.year && d.month == now.month && d.day == now.day)
        return fnd::format(chinese ? "今天 %02d:%02d" : "Today %02d:%02d", d.hour, d.minute);
    return fnd::format(chinese ? "%02d月%02d日 %02d:%02d" : "%02d/%02d %02d:%02d", d.month, d.day, d.hour, d.minute);
}

std::string LiveOrderModel::orderMessage(const LiveOrderModel& record)
{
    std::string text = StringManager::sharedLanguageManager().stringWithLanguageKey("order_message");
    // The table's text is the one format; it must take exactly the two
    // texts, title first. Anything else gets the plain form.
    int texts = 0;
    bool other = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // A "%" at the very end pairs with '\0' and counts as another conversion, which leads to
        // the plain form.
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '@')
            ++texts;
        else if (next != '%')
            other = true;
        // Steps over the second character of the pair, so that in "%%@" the escaped percent sign
        // is not read again as the start of "%@".
        ++i;
    }
    if (texts != 2 || other)
        return record.liveTitle + " " + record.channelName;
    return fnd::format(text, record.liveTitle, record.channelName);
}

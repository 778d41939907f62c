/*
 * Builds guide entries from a channel reply and tells whether an entry is over, running or still
 * to come. The epoch seconds of each entry are shifted to wall-clock dates first, and its texts
 * are then read from those dates in UTC, so the device's offset is applied just once. The status
 * test compares the same kind of date, so a caller passing its own time has to shift it likewise.
 */
#include "EPGModel.h"

#include "ReplyItems.h"
#include "UITimer.h"
#include "foundation/Format.h"

namespace {

constexpr const char* kDateTextPattern = "yyyy-MM-dd HH:mm:ss";

// "%d" above 9, else "0%d", as the guide writes hours, minutes, months and days.
std::string twoDigits(int v)
{
    return v > 9 ? fnd::format("%d", v) : fnd::format("0%d", v);
}

} // namespace

fnd::Date EPGModel::wallClockDate(int64_t seconds)
{
    // The clock fields are read in the device's zone and reassembled as if they were UTC: at
    // UTC+8, second 0 reads 08:00 and becomes 28800. If the fields make no date, the unshifted
    // instant is returned.
    fnd::Date instant{(double)seconds};
    std::optional<fnd::Date> shifted = fnd::dateFromFields(fnd::dateFields(instant, ""), fnd::kUTC);
    return shifted.value_or(instant);
}

std::string EPGModel::date2String(fnd::Date date)
{
    return fnd::formatDate(date, kDateTextPattern, fnd::kUTC);
}

std::optional<fnd::Date> EPGModel::string2Date(const std::string& text)
{
    return fnd::parseDate(text, kDateTextPattern, fnd::kUTC);
}

std::vector<EPGModelPtr> EPGModel::parserEPGModel(const fnd::Json& reply)
{
    std::vector<EPGModelPtr> out;
    const fnd::Json::Object& members = reply.members();
    // The empty test has to come first, as begin() of an empty map must not be dereferenced.
    if (members.empty() || !members.begin()->second.isObject())
        return out;
    forEachObjectItem(members.begin()->second["program"], [&](const fnd::Json& item, size_t) {
        auto m = std::make_shared<EPGModel>();
        m->c = item.textOf("c");
        m->t = item.textOf("t");
        int64_t st = item.intOf("st");
        int64_t et = item.intOf("et");
        m->stlong = (int32_t)st;
        m->etlong = (int32_t)et;
        fnd::Date start = wallClockDate(st);
        fnd::DateFields f = fnd::dateFields(start, fnd::kUTC);
        m->showSt = fnd::format("%@:%@", twoDigits(f.hour), twoDigits(f.minute));
        // Padding keeps the key at a fixed width: 5 March 2024 gives "20240305".
        m->hideStrDate = fnd::format("%d%@%@", f.year, twoDigits(f.month), twoDigits(f.day));
        fnd::Date end = wallClockDate(et);
        m->stString = date2String(start);
        m->etString = date2String(end);
        // Through the texts, as the guide keeps them: whole seconds.
        m->st = string2Date(m->stString).value_or(start);
        m->et = string2Date(m->etString).value_or(end);
        out.push_back(std::move(m));
    });
    return out;
}

int EPGModel::epgStatus(const EPGModel& epg, fnd::Date now)
{
    // Both comparisons are strict: with st 100 and et 200, a now of 200 is still on air and 201 is
    // ended.
    if (epg.et.seconds < now.seconds)
        return kEPGEnded;
    if (epg.st.seconds > now.seconds)
        return kEPGNotStarted;
    return kEPGOnAir;
}

int EPGModel::epgStatus(const EPGModel& epg)
{
    // The server clock is already a wall-clock date; the device's time is a true instant and has
    // to be shifted before it is compared.
    std::optional<fnd::Date> now = UITimer::nowDate();
    return epgStatus(epg, now ? *now : wallClockDate((int64_t)fnd::Date::now().seconds));
}

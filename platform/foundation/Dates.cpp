#include "foundation/Dates.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "foundation/Clock.h"

namespace fnd {

namespace {

std::mutex g_zoneLock;
std::string& zoneId()
{
    static std::string* z = new std::string("Asia/Shanghai");
    return *z;
}

std::unique_ptr<icu::TimeZone> makeZone(const std::string& zone)
{
    std::string id = zone.empty() ? deviceTimeZone() : zone;
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

bool knownZone(const std::string& id)
{
    auto z = std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    // ICU answers an unknown id with the "Etc/Unknown" zone.
    return z && *z != icu::TimeZone::getUnknown();
}

std::unique_ptr<icu::GregorianCalendar> makeCalendar(const std::string& zone)
{
    UErrorCode err = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(makeZone(zone).release(), icu::Locale::getRoot(), err);
    if (U_FAILURE(err))
        return nullptr;
    return cal;
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const std::string& pattern, const std::string& zone,
                                                  const std::string& locale)
{
    UErrorCode err = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                     icu::Locale(locale.c_str()), err);
    if (U_FAILURE(err))
        return nullptr;
    f->adoptTimeZone(makeZone(zone).release());
    // The Gregorian calendar throughout, whatever the locale's default.
    UErrorCode cerr = U_ZERO_ERROR;
    icu::GregorianCalendar* cal = new icu::GregorianCalendar(makeZone(zone).release(), icu::Locale(locale.c_str()), cerr);
    if (U_SUCCESS(cerr))
        f->adoptCalendar(cal);
    else
        delete cal;
    return f;
}

// The pattern with each stand-alone two-letter numeric field ("MM", "dd",
// "HH", "mm", "ss") and "yyyy" cut to one letter. Fields that abut another
// field ("yyyyMMdd") keep their widths: only the widths tell them apart.
std::string unpaddedPattern(const std::string& p)
{
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::string out;
    size_t i = 0;
    while (i < p.size()) {
        char c = p[i];
        if (c == '\'') { // a quoted literal, copied as it is
            size_t end = p.find('\'', i + 1);
            end = end == std::string::npos ? p.size() : end + 1;
            out.append(p, i, end - i);
            i = end;
            continue;
        }
        size_t run = i;
        while (run < p.size() && p[run] == c)
            ++run;
        size_t n = run - i;
        bool alone = (i == 0 || !isLetter(p[i - 1])) && (run >= p.size() || !isLetter(p[run]));
        bool numeric = strchr("yMdHhmsKk", c) && c && (c != 'M' || n <= 2);
        if (isLetter(c) && alone && numeric)
            out += c;
        else
            out.append(p, i, n);
        i = run;
    }
    return out;
}

} // namespace

Date Date::now()
{
    return Date{currentClock().wallTime()};
}

std::string deviceTimeZone()
{
    std::lock_guard<std::mutex> g(g_zoneLock);
    return zoneId();
}

bool setDeviceTimeZone(const std::string& id)
{
    if (id.empty() || !knownZone(id))
        return false;
    std::lock_guard<std::mutex> g(g_zoneLock);
    zoneId() = id;
    return true;
}

namespace {

// Calendars, like formats, cost far more to make than to use (a guide asks
// for the fields of every programme): each thread keeps the ones it made,
// by use (reading fields, or strictly making a date of them) and zone (the
// device's as it is now).
enum class CalendarUse { Fields, StrictDate };

icu::GregorianCalendar* keptCalendar(CalendarUse use, const std::string& zone)
{
    constexpr size_t kKept = 16;
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::GregorianCalendar>> kept;
    std::string key = std::string(use == CalendarUse::StrictDate ? "s\n" : "f\n") +
                      (zone.empty() ? deviceTimeZone() : zone);
    auto it = kept.find(key);
    if (it != kept.end())
        return it->second.get();
    auto cal = makeCalendar(zone);
    if (!cal)
        return nullptr;
    if (use == CalendarUse::StrictDate)
        cal->setLenient(false);
    if (kept.size() >= kKept)
        kept.clear();
    return kept.emplace(std::move(key), std::move(cal)).first->second.get();
}

} // namespace

DateFields dateFields(Date d, const std::string& zone)
{
    DateFields f;
    icu::GregorianCalendar* cal = keptCalendar(CalendarUse::Fields, zone);
    if (!cal)
        return f;
    UErrorCode err = U_ZERO_ERROR;
    cal->setTime(std::floor(d.seconds) * 1000.0, err);
    f.year = cal->get(UCAL_EXTENDED_YEAR, err);
    f.month = cal->get(UCAL_MONTH, err) + 1;
    f.day = cal->get(UCAL_DATE, err);
    f.hour = cal->get(UCAL_HOUR_OF_DAY, err);
    f.minute = cal->get(UCAL_MINUTE, err);
    f.second = cal->get(UCAL_SECOND, err);
    f.weekday = cal->get(UCAL_DAY_OF_WEEK, err);
    return f;
}

std::optional<Date> dateFromFields(const DateFields& f, const std::string& zone)
{
    icu::GregorianCalendar* cal = keptCalendar(CalendarUse::StrictDate, zone);
    if (!cal)
        return std::nullopt;
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, f.year);
    cal->set(UCAL_MONTH, f.month - 1);
    cal->set(UCAL_DATE, f.day);
    cal->set(UCAL_HOUR_OF_DAY, f.hour);
    cal->set(UCAL_MINUTE, f.minute);
    cal->set(UCAL_SECOND, f.second);
    UErrorCode err = U_ZERO_ERROR;
    UDate ms = cal->getTime(err);
    if (U_FAILURE(err))
        return std::nullopt;
    return Date{ms / 1000.0};
}

namespace {

// Making a format costs far more than using one (the screen's clock asks for
// one every picture, a guide parses two dates a programme): each thread
// keeps the formats it made, by use (formatting, or strict parsing), pattern,
// zone (the device's as it is now) and locale. ICU's formats are not shared
// between threads.
enum class FormatUse { Format, StrictParse };

icu::SimpleDateFormat* keptFormat(FormatUse use, const std::string& pattern, const std::string& zone,
                                  const std::string& locale)
{
    constexpr size_t kKept = 32;
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> kept;
    std::string key = std::string(use == FormatUse::StrictParse ? "p\n" : "f\n") + pattern + '\n' +
                      (zone.empty() ? deviceTimeZone() : zone) + '\n' + locale;
    auto it = kept.find(key);
    if (it != kept.end())
        return it->second.get();
    auto f = makeFormat(pattern, zone, locale);
    if (!f)
        return nullptr;
    if (use == FormatUse::StrictParse)
        f->setLenient(false);
    if (kept.size() >= kKept)
        kept.clear();
    return kept.emplace(std::move(key), std::move(f)).first->second.get();
}

} // namespace

std::string formatDate(Date d, const std::string& pattern, const std::string& zone, const std::string& locale)
{
    icu::SimpleDateFormat* f = keptFormat(FormatUse::Format, pattern, zone, locale);
    if (!f)
        return "";
    icu::UnicodeString out;
    f->format(std::floor(d.seconds * 1000.0 + 0.5), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::optional<Date> parseDate(const std::string& text, const std::string& pattern, const std::string& zone,
                              const std::string& locale)
{
    // Strict parsing refuses "3" for "MM"; a one-letter field takes one or
    // two digits and still refuses a 13th month.
    icu::SimpleDateFormat* f = keptFormat(FormatUse::StrictParse, unpaddedPattern(pattern), zone, locale);
    if (!f)
        return std::nullopt;
    icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition pos(0);
    UDate ms = f->parse(in, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != in.length() || pos.getIndex() == 0)
        return std::nullopt;
    return Date{ms / 1000.0};
}

} // namespace fnd

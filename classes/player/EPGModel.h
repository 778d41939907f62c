#pragma once
// One programme of a channel's guide. Guide dates are wall-clock dates: the
// instant shifted by the device zone's offset at that instant, so that read
// in UTC they show the local wall-clock time, as the server clock does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Dates.h"
#include "foundation/Json.h"

struct EPGModel;
using EPGModelPtr = std::shared_ptr<EPGModel>;

enum EPGStatus : int {
    kEPGOnAir = 0,
    kEPGEnded = 1,
    kEPGNotStarted = 2,
};

struct EPGModel {
    std::string t; // title
    std::string c;
    int32_t stlong = 0; // start, seconds since 1970 as the guide gives it
    int32_t etlong = 0;
    fnd::Date st; // wall-clock start
    fnd::Date et;
    std::string stString; // "yyyy-MM-dd HH:mm:ss" of st read in UTC
    std::string etString;
    std::string showSt;      // "HH:mm" of st
    std::string hideStrDate; // "yyyyMMdd" of st: the guide's day key

    // The programmes of the reply's first member (by name) in reply order.
    // A member that is not an object, a "program" that is not a list, or a
    // reply of another shape gives none; entries that are not objects are
    // skipped. "st" and "et" are numbers or numeric texts; a missing one
    // reads 0 (1970 shifted by the device offset).
    static std::vector<EPGModelPtr> parserEPGModel(const fnd::Json& reply);

    // 1 ended (et before now), 2 not started (st after now), else 0 on air:
    // both ends count as on air. now: the server clock; while that is unset,
    // the device's wall clock read the same way.
    static int epgStatus(const EPGModel& epg);
    static int epgStatus(const EPGModel& epg, fnd::Date now);

    // "yyyy-MM-dd HH:mm:ss" read in UTC; nullopt when it does not parse.
    static std::optional<fnd::Date> string2Date(const std::string& text);
    static std::string date2String(fnd::Date date);
    // The wall-clock date of an instant (seconds since 1970) in the device's
    // time zone.
    static fnd::Date wallClockDate(int64_t seconds);
};

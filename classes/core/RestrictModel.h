#pragma once
// Per-channel area restrictions, loaded at start-up from the restriction
// document, and the area test the player applies to their area lists.
// The table is process-wide and replaced whole by each document; records
// handed out stay valid after a replacement. Any thread.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"

// User default: the viewer's area, four levels joined by "|".
inline constexpr const char* kRestrictIPArea = "kRestrictIPArea";

class RestrictModel {
public:
    std::string channel;
    int lb = 0; // 1: time-shift in the areas of lb_area
    std::vector<std::string> lb_area;
    int db = 0; // 1: stream switching in db_area; multi_area consulted
    int dbandroid = 0;
    std::vector<std::string> db_area;
    std::vector<std::string> multi_area;
    int sd = 0; // 1: the high-definition stream is offered

    // Replaces the table with the document's "channel_info" objects. The
    // flags read numbers or numeric texts (missing: 0); the area lists keep
    // their texts in order. An object without a channel text is skipped; a
    // later object of the same channel replaces an earlier one.
    static void parserRestrict(const fnd::Json& document);
    // The channel's record; null for an empty id or a channel without one.
    static std::shared_ptr<const RestrictModel> restrictModelByChannel(const std::string& channel);

    // The area test of one list against the viewer's area. Entries are
    // walked in order; "NULL|NULL|NULL|NULL" succeeds at once; the first
    // entry whose level 1 equals the viewer's decides, and succeeds when
    // its levels 2-4 are "NULL", or level 2 equals and 3-4 are "NULL", or
    // level 3 equals and 4 is "NULL", or level 4 equals. A level missing on
    // either side (fewer than four fields) is absent: it equals nothing and
    // is not "NULL".
    static bool areaMatches(const std::vector<std::string>& list, std::string_view area);
};

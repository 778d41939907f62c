// The now-playing lookups' tags and the seconds on air worked out of a
// reply's times of day, around midnight included.
#include <gtest/gtest.h>

#include "NowPlaying.h"

namespace {

// The server clock's now as the application holds it: its UTC reading is
// the service's wall-clock time.
fnd::Date serverAt(int y, int m, int d, int hh, int mm, int ss)
{
    // The result is dereferenced unchecked, so callers must pass fields that form a real date.
    return *fnd::dateFromFields(fnd::DateFields{y, m, d, hh, mm, ss}, fnd::kUTC);
}

} // namespace

// A tag is read from its right end: the last part is the position, the one before it the type, and
// what is left is the id, plus signs included. "a+b+1+0" therefore gives id "a+b", type 1 and
// position 0. With fewer than two plus signs there is no tag, while an empty id is still accepted.
TEST(NowPlayingTagTest, TheIdIsAllBeforeTheLastTwoParts)
{
    struct Case {
        const char* tag;
        bool valid;
        const char* id;
        int type;
        int64_t position;
    } cases[] = {
        {"cctv1+0+3", true, "cctv1", 0, 3},
        {"a+b+1+0", true, "a+b", 1, 0},
        {"x&y=z+2+12", true, "x&y=z", 2, 12},
        {"++1+2", true, "+", 1, 2},
        {"+1+2", true, "", 1, 2},
        {"c+x+y", true, "c", 0, 0},      // parts that are no numbers read 0
        {"c+1+-4", true, "c", 1, -4},    // a negative position stays negative: it names no row
        {"c+7", false, "", 0, 0},
        {"c", false, "", 0, 0},
        {"+", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::optional<NowPlayingTag> t = parseNowPlayingTag(c.tag);
        // Fatal on a mismatch, because the lines below read the tag. For invalid rows the id, type
        // and position in the table are fillers that are not compared.
        ASSERT_EQ(t.has_value(), c.valid);
        if (!t)
            continue;
        EXPECT_EQ(t->channelId, c.id);
        EXPECT_EQ(t->type, c.type);
        EXPECT_EQ(t->position, c.position);
    }
    EXPECT_EQ(nowPlayingTag("a+b", 1, 7), "a+b+1+7");
    // Building and parsing must be inverses even when the id holds characters that mean something
    // in a URL query.
    std::optional<NowPlayingTag> back = parseNowPlayingTag(nowPlayingTag("x&y=z", 2, 59));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channelId, "x&y=z");
    EXPECT_EQ(back->position, 59);
}

// The two ends are treated differently. Before the start there is no result, but a programme
// already over today still gives one, with elapsed beyond total: 18:00 to 18:30 seen at 19:10 is
// 4200 of 1800. When the end is earlier than the start, the programme crosses midnight, and its
// end moment no longer belongs to it.
TEST(NowPlayingSecondsTest, ElapsedAndTotalOnTheServersDay)
{
    struct Case {
        const char* what;
        const char* s;
        const char* e;
        fnd::Date now;
        std::optional<std::pair<int, int>> expected; // elapsed, total
    } cases[] = {
        {"on air", "19:00:00", "19:30:00", serverAt(2026, 12, 13, 19, 10, 0), std::make_pair(600, 1800)},
        {"just started", "19:10:00", "19:30:00", serverAt(2026, 12, 13, 19, 10, 0), std::make_pair(0, 1200)},
        {"not yet started", "19:00:00", "19:30:00", serverAt(2026, 12, 13, 11, 10, 0), std::nullopt},
        {"over, stored as it is", "18:00:00", "18:30:00", serverAt(2026, 12, 13, 19, 10, 0),
         std::make_pair(4200, 1800)},
        {"fields without zeros", "9:5:0", "10:0:0", serverAt(2026, 12, 13, 9, 15, 30), std::make_pair(630, 3300)},
        {"fraction of the clock dropped", "19:00:00", "19:30:00", serverAt(2026, 12, 13, 19, 10, 0).plus(0.75),
         std::make_pair(600, 1800)},
        {"across midnight, before it", "23:30:00", "00:30:00", serverAt(2026, 12, 13, 23, 45, 0),
         std::make_pair(900, 3600)},
        {"across midnight, after it", "23:30:00", "00:30:00", serverAt(2026, 12, 14, 0, 15, 0),
         std::make_pair(2700, 3600)},
        {"across midnight, later today", "23:30:00", "00:30:00", serverAt(2026, 12, 13, 19, 10, 0), std::nullopt},
        {"across midnight, at its end: tonight's is next", "23:30:00", "00:30:00", serverAt(2026, 12, 14, 0, 30, 0),
         std::nullopt},
        {"ending at midnight", "23:00:00", "00:00:00", serverAt(2026, 12, 13, 23, 59, 59),
         std::make_pair(3599, 3600)},
        {"across the year's end", "23:50:00", "00:20:00", serverAt(2027, 1, 1, 0, 5, 0), std::make_pair(900, 1800)},
        {"start unreadable", "7pm", "19:30:00", serverAt(2026, 12, 13, 19, 10, 0), std::nullopt},
        {"end unreadable", "19:00:00", "", serverAt(2026, 12, 13, 19, 10, 0), std::nullopt},
        {"hour out of range", "25:00:00", "26:00:00", serverAt(2026, 12, 13, 19, 10, 0), std::nullopt},
        {"trailing text", "19:00:00x", "19:30:00", serverAt(2026, 12, 13, 19, 10, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The day handed over comes from the same clock value, read in UTC as serverAt wrote it.
        // Just after midnight it is already the new day, so the start must be placed a day back:
        // on 1 January at 00:05, a 23:50 start lies 900 seconds behind, in the old year.
        fnd::DateFields day = fnd::dateFields(c.now, fnd::kUTC);
        std::optional<OnAirSeconds> got = onAirSeconds(c.s, c.e, day.year, day.month, day.day, c.now);
        // Both sides must agree before either optional is dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->elapsed, c.expected->first);
        EXPECT_EQ(got->total, c.expected->second);
    }
}

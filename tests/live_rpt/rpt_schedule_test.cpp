// The report schedule on its own: which timer calls report, with calls on
// time, early, late, repeated and missed. Ticks count time, not calls.
#include <gtest/gtest.h>

#include <vector>

#include "RptSchedule.h"

namespace {

// CALL is a timer call whose answer is checked; LOADED is the end of loading and has no answer.
enum Kind { CALL, LOADED };

struct Step {
    Kind kind;
    uint64_t t; // ms after the play's start
    bool due;   // for calls
};

// Runs the steps in order on one schedule, since each answer depends on the calls before it.
// DueLoading is asked until a LOADED step and DuePlaying from then on.
void RunSteps(const std::vector<Step>& steps, const char* name)
{
    const uint64_t base = 7000000;
    CRptSchedule s;
    s.Start(base);
    bool loading = true;
    for (const Step& st : steps) {
        if (st.kind == LOADED) {
            s.Loaded(base + st.t);
            loading = false;
            continue;
        }
        bool due = loading ? s.DueLoading(base + st.t) : s.DuePlaying(base + st.t);
        EXPECT_EQ(due, st.due) << name << ": call at " << st.t << " ms";
    }
}

} // namespace

// The last gap is the one that repeats: 15 + 12 = 27, then 39, up to 75.
TEST(RptSchedule, ReportedTicksAfterLoadingAreZeroOneThreeSevenFifteenThenEveryTwelfth)
{
    std::vector<int> reported;
    for (int d = 0; d <= 75; ++d)
        if (CRptSchedule::IsReportedD(d))
            reported.push_back(d);
    EXPECT_EQ(reported, (std::vector<int>{0, 1, 3, 7, 15, 27, 39, 51, 63, 75}));
}

TEST(RptSchedule, TwelveSecondLoadOnTimeCalls)
{
    // Calls every 5 s; loading ends at 12 s. Reported: 0, 5, 10 while
    // loading; after it the 1st, 3rd, 7th, 15th, 27th and 39th tick.
    std::vector<Step> steps;
    for (uint64_t t = 0; t <= 10000; t += 5000)
        steps.push_back({CALL, t, true});
    steps.push_back({LOADED, 12000, false});
    const std::vector<uint64_t> due = {15000, 25000, 45000, 85000, 145000, 205000};
    // Runs two ticks past 205 s to show that the 40th and 41st stay silent.
    for (uint64_t t = 15000; t <= 215000; t += 5000) {
        bool d = false;
        for (uint64_t x : due)
            d = d || x == t;
        steps.push_back({CALL, t, d});
    }
    RunSteps(steps, "on time");
}

TEST(RptSchedule, CallsThatComeLateEarlyTwiceOrNotAtAllNeitherShiftNorRepeat)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A call counts for the nearest tick: 4100 is tick 1 and 14100 tick 3. The end of loading
    // counts for the tick already begun: 9990 is in tick 1, so 10000 is the first tick after it. A
    // missed report is made up by the next call, once: 20000 is the 4th tick and stands in for the
    // 3rd. After the long gap 200000 is the 40th tick and covers the 39th, and the next report is
    // the 51st, at 51 * 5 = 255 s.
    const Case cases[] = {
        {"repeated calls report a tick once",
         {{CALL, 0, true}, {CALL, 0, false}, {CALL, 10, false}, {CALL, 5000, true}, {CALL, 5001, false},
          {LOADED, 7000, false}, {CALL, 7001, false}, {CALL, 10000, true}, {CALL, 10002, false}}},
        {"jitter of a second either way",
         {{CALL, 30, true}, {CALL, 4100, true}, {CALL, 10900, true}, {LOADED, 12000, false}, {CALL, 14100, true},
          {CALL, 20900, false}, {CALL, 24200, true}, {CALL, 29000, false}}},
        {"a skipped call is reported late, once",
         {{CALL, 0, true}, {LOADED, 2000, false}, {CALL, 5000, true}, {CALL, 10000, false},
          // the call for d = 3 (15 s) never came
          {CALL, 20000, true}, {CALL, 25000, false}, {CALL, 30000, false}}},
        {"a long gap reports once, then the schedule goes on",
         {{CALL, 0, true}, {LOADED, 100, false}, {CALL, 200000, true}, {CALL, 205000, false}, {CALL, 250000, false},
          {CALL, 255000, true}, {CALL, 260000, false}}},
        {"loading ticks missed are not made up one by one",
         {{CALL, 0, true}, {CALL, 20000, true}, {CALL, 20001, false}, {CALL, 25000, true}}},
        {"loading that ends within a tick reports the next tick",
         {{CALL, 0, true}, {CALL, 5000, true}, {LOADED, 9990, false}, {CALL, 10000, true}, {CALL, 15000, false},
          {CALL, 20000, true}}},
    };
    // Each case gets its own schedule inside RunSteps, so no reported tick carries over to the
    // next.
    for (const Case& c : cases)
        RunSteps(c.steps, c.name);
}

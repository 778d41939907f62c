// Analytics against the simulator's collector: events recorded in order
// and sent in batches (by count, by waiting time, at once in real time),
// nothing lost when the collector fails, and the video tracker's plays
// with their sampling rate and the failure switch the callers guard.
#include <set>

#include "ServicesTest.h"
#include "services/Analytics.h"
#include "services/VideoAnalytics.h"

using svc::AnalyticsSender;
using svc::EventTracker;
using svc::ReportPolicy;

// Drives the trackers through run-loop time and then reads the simulator's request log to see what
// really arrived. An event goes from the tracker into its own record and its sender's queue,
// travels in a request to /analytics/collect, and comes back here as parsed JSON. Some tests use
// the process-wide shared trackers, and two of those expect the app tracker's record to be empty
// when they begin. Others make a local EventTracker with its own service name, so that its
// counters start at zero and its events can be told apart in the log.
class AnalyticsTest : public ServicesTest {
protected:
    // Every event the collector received for a service, in arrival order.
    std::vector<fnd::Json> collected(const std::string& service)
    {
        std::vector<fnd::Json> out;
        // One logged request is one batch, so the batches are flattened here. A request answered
        // with a fault is logged as well, so after a failure the same event can appear twice in
        // the result.
        for (const fnd::Json& e : logged("/analytics/collect")) {
            fnd::Json b = bodyOf(e);
            // Services share one address, so the body's service name is what separates their
            // events.
            if (b["service"].asText() == service)
                for (const fnd::Json& ev : b["events"].items())
                    out.push_back(ev);
        }
        return out;
    }
    // Counts requests of all services, refused ones included, and not events.
    size_t batches() { return logged("/analytics/collect").size(); }
};

// "At once" for a delivery: well inside the sender's 30-s interval, and long
// enough for a loopback exchange on a busy machine (the loop waits that many
// real seconds for a transfer in flight).
constexpr double kAtOnce = 10;

TEST_F(AnalyticsTest, EventsAreRecordedInOrderAndSentOnlyAfterTheStart)
{
    EventTracker& t = svc::AppAnalytics::shared();
    t.event("账号管理", "我的qiro", "");
    t.event("设置", "我的qiro", "");
    ASSERT_EQ(t.events().size(), 2u);
    EXPECT_EQ(t.events()[0].action, "账号管理");
    EXPECT_EQ(t.events()[1].label, "我的qiro");
    EXPECT_EQ(t.events()[1].category, "");
    // Two whole intervals pass, so a timer that ran before the start would have sent by now.
    run(AnalyticsSender::kInterval * 2);
    EXPECT_EQ(batches(), 0u) << "nothing goes before the service is started";

    t.start("app-key-1", ReportPolicy::Batch, "App Store");
    // Below a batch: it waits its interval of run-loop time.
    run(AnalyticsSender::kInterval - 1);
    // With the 30-s interval, 29 s have passed since the start and nothing may have gone. The 5 s
    // allowed next take the clock past the interval.
    EXPECT_EQ(batches(), 0u);
    ASSERT_TRUE(runUntil([&] { return t.sender().deliveredCount() == 2; }, 5));
    auto log = logged("/analytics/collect");
    ASSERT_EQ(log.size(), 1u);
    fnd::Json b = bodyOf(log[0]);
    EXPECT_EQ(b["app_key"].asText(), "app-key-1");
    EXPECT_EQ(b["service"].asText(), "app");
    ASSERT_EQ(b["events"].size(), 2u);
    EXPECT_EQ(b["events"][0]["action"].asText(), "账号管理");
    EXPECT_EQ(b["channel"].asText(), "App Store");
    EXPECT_EQ(b["events"][1]["action"].asText(), "设置");
    // The array position and the sequence number are checked separately, since the order must hold
    // in both.
    EXPECT_LT(b["events"][0]["seq"].asInt(), b["events"][1]["seq"].asInt());
}

TEST_F(AnalyticsTest, AFullBatchGoesAtOnceAndTheRestWaits)
{
    EventTracker& t = svc::AppAnalytics::shared();
    t.start("k", ReportPolicy::Batch, "App Store");
    // Three events more than a batch: the full batch must leave by count, and the three left over
    // can only leave by time.
    const size_t n = AnalyticsSender::kBatchSize + 3;
    for (size_t i = 0; i < n; ++i)
        t.event("a" + std::to_string(i), "l", "c");
    // The limit is shorter than the interval, so a delivery seen here cannot come from the waiting
    // time.
    ASSERT_TRUE(runUntil([&] { return t.sender().deliveredCount() == AnalyticsSender::kBatchSize; }, kAtOnce));
    EXPECT_EQ(batches(), 1u);
    ASSERT_TRUE(runUntil([&] { return t.sender().deliveredCount() == n; }, AnalyticsSender::kInterval + 1));
    auto events = collected("app");
    ASSERT_EQ(events.size(), n);
    // The events came in two requests, so this also checks the order across the boundary between
    // them.
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(events[i]["action"].asText(), "a" + std::to_string(i));
}

TEST_F(AnalyticsTest, AFailedBatchIsSentAgainWithNothingLostOrReordered)
{
    int round = 0;
    // A 404 must keep the events just as the server errors do; no status here counts as a reason
    // to discard them.
    for (int status : {500, 404, 503}) {
        SCOPED_TRACE(status);
        // The log is emptied so that log[0] and log[1] below are this round's two requests.
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        auto t = std::make_unique<EventTracker>("round" + std::to_string(round++));
        t->start("k", ReportPolicy::Batch, "");
        // The fault is used up by the first request, which lets the second one through.
        ASSERT_TRUE(m_sim.Fault("/analytics/collect", "status", status, 0, 1));
        for (int i = 0; i < 3; ++i)
            t->event("e" + std::to_string(i), "", "");
        // Three events are below a batch, so the flush is what sends them without the wait.
        t->sender().flush();
        ASSERT_TRUE(runUntil([&] { return !t->sender().isSending(); }, kAtOnce));
        EXPECT_EQ(t->sender().deliveredCount(), 0u);
        // The refused events count as queued again, and none as delivered.
        EXPECT_EQ(t->sender().queuedCount(), 3u);
        t->event("e3", "", "");
        // The new event joins the three kept ones, and the interval brings the next attempt. The
        // delivered count goes from 0 to 4 in one step.
        ASSERT_TRUE(runUntil([&] { return t->sender().deliveredCount() == 4; }, AnalyticsSender::kInterval + 1));
        auto log = logged("/analytics/collect");
        ASSERT_EQ(log.size(), 2u);
        fnd::Json second = bodyOf(log[1]);
        ASSERT_EQ(second["events"].size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(second["events"][i]["action"].asText(), "e" + std::to_string(i));
    }
}

TEST_F(AnalyticsTest, RealTimeSendsEachEventWithoutWaiting)
{
    EventTracker t("rt");
    t.start("k", ReportPolicy::RealTime, "");
    t.event("one", "", "");
    ASSERT_TRUE(runUntil([&] { return t.sender().deliveredCount() == 1; }, kAtOnce));
    // Recorded back to back, these may overlap a transfer in flight. The test counts events and
    // not requests, so it holds whether or not the two share one.
    t.event("two", "", "");
    t.event("three", "", "");
    ASSERT_TRUE(runUntil([&] { return t.sender().deliveredCount() == 3; }, kAtOnce));
    auto events = collected("rt");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2]["action"].asText(), "three");
}

TEST_F(AnalyticsTest, TheQueueIsBoundedWhileTheCollectorIsDown)
{
    EventTracker t("bounded");
    t.start("k", ReportPolicy::Batch, "");
    ASSERT_TRUE(m_sim.Fault("/analytics/collect", "status", 503));
    // Fifty more than the queue may hold, so that some events have to be dropped.
    const size_t n = AnalyticsSender::kMaxQueued + 50;
    for (size_t i = 0; i < n; ++i)
        t.event("e", "", "");
    ASSERT_TRUE(runUntil([&] { return !t.sender().isSending(); }, 5));
    EXPECT_LE(t.sender().queuedCount(), AnalyticsSender::kMaxQueued);
    // An event is either still queued or counted as dropped; nothing is delivered here. With the
    // queue full at kMaxQueued, the dropped count is 50.
    EXPECT_EQ(t.sender().queuedCount() + t.sender().droppedCount(), n);
    EXPECT_EQ(t.events().size(), n) << "the record keeps every event";
}

TEST_F(AnalyticsTest, TheVideoAnalyticsAppTrackerRecordsItsOwnEvents)
{
    svc::AppTrackerOptions o;
    o.monitorViews = true;
    o.crashReports = true;
    o.appVersion = "Qiro_iPhone_V5.1.1";
    svc::VideoAnalytics::startAppTracker(o);
    EXPECT_TRUE(svc::VideoAnalytics::appTrackerOptions().crashReports);
    svc::VideoAnalytics::appTracker().event("我的收藏", "我的qiro", "");
    // The two app trackers keep separate records, so an event on one must not show in the other.
    EXPECT_TRUE(svc::AppAnalytics::shared().events().empty());
    ASSERT_EQ(svc::VideoAnalytics::appTracker().events().size(), 1u);
    svc::VideoAnalytics::appTracker().sender().flush();
    ASSERT_TRUE(runUntil([&] { return collected("video-app").size() == 1; }, kAtOnce));
    // The version given in the options travels as the channel, the field that start() fills for an
    // EventTracker.
    EXPECT_EQ(bodyOf(logged("/analytics/collect")[0])["channel"].asText(), "Qiro_iPhone_V5.1.1");
}

TEST_F(AnalyticsTest, APlayReportsItsEventsLoadingStatesAndEnd)
{
    svc::VideoTracker& vt = svc::VideoTracker::shared();
    // Only the address matters: the play must hand back the same pointer.
    int player = 0;
    auto adaptor = std::make_shared<svc::PlayerAdaptor>(500);
    svc::VideoInfo info;
    info.videoId = "vid-1";
    info.name = "Episode 1";
    info.ext[0] = "Qiro_IOS";
    auto play = vt.installOnDemand(adaptor, &player, "vp-1", "sp-1", info);
    ASSERT_TRUE(play);
    EXPECT_EQ(adaptor->play(), play);
    EXPECT_EQ(play->player(), &player);

    int h = play->beginEvent("读取视频数据：json(或xml)配置文件");
    play->endEvent(h);
    play->endEvent(h);     // ended already: ignored
    play->endEvent(h + 7); // never begun: ignored
    play->beginLoading();
    play->endLoading(true);
    // The order matters, as the numeric values are compared below as 4, 3, 0, 7, 8.
    for (int s : {svc::PlayStatePlaying, svc::PlayStatePaused, svc::PlayStateInterrupted, svc::PlayStateSeeking,
                  svc::PlayStateStopped})
        play->setState(s);
    info.address = "http://127.0.0.1:8180";
    play->setVideoInfo(info);
    adaptor->playEnded();
    // The second end adds no record; the expected list has a single "end".
    adaptor->playEnded();

    std::vector<std::string> kinds;
    for (const svc::PlayRecord& r : play->records())
        kinds.push_back(r.what);
    // Twelve records. The two ignored endEvent calls leave no trace, and "video_info" stands at
    // index 10, which is used again on the sent events.
    std::vector<std::string> expected = {"install", "begin_event", "end_event",  "loading_begin", "loading_end", "state",
                                         "state",   "state",       "state",      "state",         "video_info",  "end"};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(play->recordsOf("begin_event")[0].name, "读取视频数据：json(或xml)配置文件");
    // The value is the handle that beginEvent returned, which ties the end to its beginning.
    EXPECT_EQ(play->recordsOf("end_event")[0].value, h);
    EXPECT_EQ(play->recordsOf("loading_end")[0].value, 1);
    std::vector<int> states;
    for (const auto& r : play->recordsOf("state"))
        states.push_back(r.value);
    EXPECT_EQ(states, (std::vector<int>{4, 3, 0, 7, 8}));
    EXPECT_EQ(play->videoInfo().address, "http://127.0.0.1:8180");
    EXPECT_TRUE(play->hasEnded());

    vt.sender().flush();
    ASSERT_TRUE(runUntil([&] { return !collected("video").empty(); }, kAtOnce));
    auto sent = collected("video");
    ASSERT_EQ(sent.size(), expected.size());
    EXPECT_EQ(sent[0]["data"]["bit_rate"].asInt(), 500);
    EXPECT_EQ(sent[0]["data"]["video"]["video_id"].asText(), "vid-1");
    EXPECT_EQ(sent[0]["vp"].asText(), "vp-1");
    // The first entry of ext is sent under the name ext1, so the names count from one.
    EXPECT_EQ(sent[10]["data"]["ext1"].asText(), "Qiro_IOS");
}

TEST_F(AnalyticsTest, TheSamplingRateChoosesWhichPlaysAreSent)
{
    // Plays are numbered across the process; one in rate is sent.
    struct Case {
        int rate;
        // The count for rate 2 depends on where the five numbers start. With a first base of 0
        // that case covers 15 to 19 and sends 16 and 18; from an even start it would send three.
        // Rate 5 covers 20 to 24 and sends only 20. Adding or moving a case shifts these numbers.
        size_t sentOfFive;
    } cases[] = {{0, 0}, {-1, 0}, {1, 5}, {2, 2}, {5, 1}};
    svc::VideoTracker& vt = svc::VideoTracker::shared();
    // The next play's number equals the count of plays so far, so earlier tests in the process may
    // have made some.
    int base = (int)vt.plays().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        vt.setSamplingRate(c.rate);
        std::vector<std::shared_ptr<svc::PlayObject>> plays;
        for (int i = 0; i < 5; ++i) {
            // A new adaptor for each play, because installing on a used one ends its earlier play.
            auto a = std::make_shared<svc::PlayerAdaptor>(500);
            plays.push_back(vt.installOnDemand(a, nullptr, "vp", "sp", svc::VideoInfo()));
            a->playEnded();
        }
        vt.sender().flush();
        // Some rates send nothing, so the wait is for an empty, idle sender and not for an
        // arrival.
        ASSERT_TRUE(runUntil([&] { return !vt.sender().isSending() && vt.sender().queuedCount() == 0; }, 5));
        // A sent play gives two events, install and end, with the same number; the set counts it
        // once.
        std::set<int> seen;
        for (const fnd::Json& e : collected("video"))
            seen.insert((int)e["play"].asInt());
        EXPECT_EQ(seen.size(), c.sentOfFive);
        for (int number : seen) {
            EXPECT_GE(number, base);
            EXPECT_LT(number, base + 5);
            EXPECT_EQ(number % c.rate, 0) << number;
        }
        for (auto& p : plays)
            EXPECT_EQ(p->records().size(), 2u) << "every play is recorded";
        // Plays left out of the sample take a number too, so the base moves by five whatever the
        // rate.
        base += 5;
    }
}

TEST_F(AnalyticsTest, TheFailureSwitchThrowsOnceAtTheNextCall)
{
    svc::VideoTracker& vt = svc::VideoTracker::shared();
    auto adaptor = std::make_shared<svc::PlayerAdaptor>(500);
    vt.failNextCall();
    // The throw uses up the switch, so the same call succeeds right after it.
    EXPECT_THROW(vt.installOnDemand(adaptor, nullptr, "vp", "sp", svc::VideoInfo()), svc::AnalyticsError);
    auto play = vt.installOnDemand(adaptor, nullptr, "vp", "sp", svc::VideoInfo());
    ASSERT_TRUE(play);
    vt.failNextCall();
    EXPECT_THROW(play->setVideoInfo(svc::VideoInfo()), svc::AnalyticsError);
    // The failure comes before anything is recorded, so a caller that catches it finds the play
    // unchanged.
    EXPECT_TRUE(play->recordsOf("video_info").empty());
    EXPECT_NO_THROW(play->setState(4));
    vt.failNextCall();
    EXPECT_THROW(adaptor->playEnded(), svc::AnalyticsError);
    // A failed end leaves the play open, and the adaptor can end it with a second call.
    EXPECT_FALSE(play->hasEnded());
    adaptor->playEnded();
    EXPECT_TRUE(play->hasEnded());
    // An adaptor without a play, or installed again, ends the earlier play.
    auto again = vt.installOnDemand(adaptor, nullptr, "vp", "sp", svc::VideoInfo());
    // Installing on the same adaptor ends the play it held and leaves only the new one open.
    auto third = vt.installOnDemand(adaptor, nullptr, "vp", "sp", svc::VideoInfo());
    EXPECT_TRUE(again->hasEnded());
    EXPECT_FALSE(third->hasEnded());
    // A null adaptor is refused with the same error type, without the switch being set.
    EXPECT_THROW(vt.installOnDemand(nullptr, nullptr, "vp", "sp", svc::VideoInfo()), svc::AnalyticsError);
}

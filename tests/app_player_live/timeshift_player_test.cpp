// The player's side of the time-shift bar: the bar is built once for a
// channel that allows it, a seek plays the simulator's time-shift stream
// at the chosen moment as play type 4 with the engine's channel closed, a
// touch on the bar holds the control bar up, an ended copyright slate leads
// to the next programme, and the close silences the bar.
#include <algorithm>

#include "LivePlayerTest.h"
#include "TimeShiftedView.h"
#include "foundation/Format.h"
#include "services/Analytics.h"
#include "ui/Window.h"

namespace timeshift_player_test {

class TimeShiftPlayerTest : public LivePlayerTest {
protected:
    bool allowsTimeShift() const override { return true; }
    void SetUp() override
    {
        LivePlayerTest::SetUp();
        // The simulator's media follow the real clock: so does its service
        // clock here, and the bar's window with it.
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", "")));
        svc::AppAnalytics::shared().clearRecords();
    }

    // A live play of cctv1 in full screen with its bars up and its
    // time-shift bar drawn.
    PlayerViewController& openWithBar()
    {
        AppDelegate::sharedInstance().setLastScreenStatus(1);
        PlayerViewController& p = openLive(live("cctv-qiro"));
        p.showPlayControl();
        EXPECT_TRUE(waitFor([&] {
            return p.TSView && p.TSView->firstIsOK() && p.TSView->rendersInFlight() == 0 && p.TSView->m_iEpgArrayCount > 0;
        }));
        m_loop.runFor(0.5);
        return p;
    }

    // A person taps the bar's slider a little left of its thumb; the
    // moment the tap chose.
    int tapSlider(PlayerViewController& p, double left = 150)
    {
        TimeShiftedView& bar = *p.TSView;
        const double x = bar.scrollView->contentOffset().x + bar.bounds().width() / 2 - left;
        ui::View* hit = m_window->tap(bar.scrollView->convertPoint(ui::Point(x, 50), nullptr)).get();
        EXPECT_EQ(hit, (ui::View*)bar.m_PopSlider.get());
        return bar.m_iBeginTime + (int)std::lround(bar.m_PopSlider->value());
    }

    static bool playingState(const PlayerViewController& p)
    {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing;
    }
};

TEST_F(TimeShiftPlayerTest, TheBarIsBuiltOnceForAChannelThatAllowsIt)
{
    struct Case {
        const char* channel;
        bool bar;
    } cases[] = {{"cctv1", true}, {"cctv2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        PlayerViewController& p = openLive(live("cctv-qiro", c.channel));
        EXPECT_TRUE(p.m_bInitTSViewOK);
        EXPECT_EQ(p.TSView != nullptr, c.bar);
        EXPECT_EQ(p.controlViewHeight, c.bar ? 120 : 77);
        if (c.bar) {
            TimeShiftedView& bar = *p.TSView;
            EXPECT_EQ(bar.superview(), (ui::View*)p.controlView.get());
            EXPECT_EQ(bar.frame(), ui::Rect(0, 0, 568, 115));
            EXPECT_EQ(bar.delegate, (ChangeVideoDelegate*)&p);
            EXPECT_TRUE(bar.isHidden()) << "portrait";
            EXPECT_EQ(p.controlView->backgroundColor(), ui::Color::clear());
            EXPECT_EQ(p.suoxiaoBtn->frame().origin, ui::Point(60, 10));
            EXPECT_EQ(p.fangdaBtn->frame().origin, ui::Point(110, 10));
            EXPECT_EQ(p.fangdaBtn->alpha(), 1);
            EXPECT_EQ(p.suoxiaoBtn->image(ui::StateHighlighted).name(), "2zhibo-button--.png");
            EXPECT_EQ(p.fangdaBtn->image(ui::StateNormal).name(), "2zhibo-button-+.png");
            // Built once: a second call keeps it.
            p.InitTSView();
            EXPECT_EQ(p.TSView.get(), &bar);
            ASSERT_TRUE(waitFor([&] { return bar.isTicking(); }));
            EXPECT_EQ(queriesOf("/json/zhibo/vdn.json").front(), "channel=cctv-qiro");
            // Its zoom buttons act on it once its ruler is drawn.
            ASSERT_TRUE(waitFor([&] { return bar.firstIsOK() && bar.rendersInFlight() == 0; }));
            p.suoxiaoBtn->sendActions(ui::TouchUpInside);
            EXPECT_EQ(bar.m_curStyle, TimeShiftedView::kStyleHour);
            p.fangdaBtn->sendActions(ui::TouchUpInside);
            EXPECT_EQ(bar.m_curStyle, TimeShiftedView::kStyleMinute);
        } else {
            p.m_bInitTSViewOK = true;
            p.InitTSView();
            EXPECT_EQ(p.TSView, nullptr);
        }
        closePlayer();
    }
}

TEST_F(TimeShiftPlayerTest, ASeekPlaysTheTimeShiftStreamAtThatMoment)
{
    PlayerViewController& p = openWithBar();
    EXPECT_FALSE(p.TSView->isHidden()) << "the full-screen bars show it";
    picture("timeshift_full_screen.png");
    p.zhiboBaseDataTimeStampReturnBtn = "stale";
    p.adZhiboDataTimeStamp = "stale";
    p.markReturnToZhiboWhenPausePlay = true;
    const size_t stops = engineCommands("StopChannel:");
    const int t = tapSlider(p);

    // The live play's own requests stop; the action is recorded.
    EXPECT_EQ(p.zhiboBaseDataTimeStampReturnBtn, "");
    EXPECT_EQ(p.adZhiboDataTimeStamp, "");
    EXPECT_FALSE(p.markReturnToZhiboWhenPausePlay);
    EXPECT_EQ(p.returnToZhiboBtn->alpha(), 1);
    EXPECT_EQ(p._model->wch, "直播_时移~央视");
    EXPECT_EQ(p._model->tongjiZhiboWch, "直播_时移~央视");
    const std::vector<qtest::RecordedEvent> events = qtest::recordedEvents(svc::AppAnalytics::shared());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().label, "直播_CCTV-1 综合");
    EXPECT_EQ(events.back().category, "时移");

    // The stream from that moment, in place of the engine's channel.
    ASSERT_TRUE(waitFor([&] { return p._model->playType == kPlayTypeTimeShift; }));
    const std::string address = m_sim.Url(fnd::format("/media/live/cctv-qiro/timeshift.m3u8?begintimeabs=%d000", t + 30));
    EXPECT_EQ(p.player->contentURL(), address);
    EXPECT_EQ(engineCommands("StopChannel:"), stops + 1);
    EXPECT_FALSE(p.loadingView->isHidden());
    ASSERT_TRUE(waitFor([&] { return playingState(p); }, 120)) << "the movie player plays it";
    EXPECT_TRUE(p.TSView->m_bPlaying);
    EXPECT_TRUE(p.loadingView->isHidden());
    const std::vector<std::string> asked = queriesOf("/media/live/cctv-qiro/timeshift.m3u8");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], fnd::format("begintimeabs=%d000", t + 30));
    // The engine's beacon hears the live stream end and this one begin.
    const std::vector<std::string> b = beacon();
    auto load = std::find_if(b.rbegin(), b.rend(),
                             [](const std::string& c) { return c.find("+beginload&") != std::string::npos; });
    ASSERT_NE(load, b.rend());
    ASSERT_NE(load + 1, b.rend());
    EXPECT_EQ(*(load + 1), "SetGSInfor:state=cctv-qiro+end");
    EXPECT_NE(load->find("TimeShift~-~CDN_timeshift"), std::string::npos) << *load;
    EXPECT_NE(load->find("gscm=vopl"), std::string::npos) << *load;
    picture("timeshift_playing.png");
}

// A seek's copyright check still out when the viewer returns to live: its
// answer must not take the player back to the time-shift stream.
TEST_F(TimeShiftPlayerTest, AReturnToLiveDropsASeekStillWaitingForItsCheck)
{
    PlayerViewController& p = openWithBar();
    // The simulator holds the check's answer until it is released.
    ASSERT_TRUE(faultFor("/json/shiyi/bq.json", fnd::Json(), "delay", 500, 60000));
    std::shared_ptr<TimeShiftedView> bar = p.TSView;
    tapSlider(p);
    ASSERT_TRUE(bar->isCheckingCopyright());
    p.returnToZhiboBtnClicked();
    EXPECT_EQ(bar->m_PopSlider->value(), bar->m_PopSlider->maximumValue()) << "at the live edge";
    // The answer goes out; a check still out hears it, and the step after
    // it is due 0.2 s later.
    ASSERT_TRUE(m_sim.Control("release", fnd::Json::object()));
    qtest::settleOutsideWork(m_loop);
    run(1);
    EXPECT_EQ(p._model->playType, kPlayTypeZhibo);
    ASSERT_NE(p.player, nullptr);
    EXPECT_EQ(p.player->contentURL().find("/timeshift.m3u8"), std::string::npos) << p.player->contentURL();
    EXPECT_TRUE(queriesOf("/media/live/cctv-qiro/timeshift.m3u8").empty()) << "no time-shift stream asked for";
}

TEST_F(TimeShiftPlayerTest, TouchingTheBarHoldsTheControlBarUntilTheFingerLifts)
{
    PlayerViewController& p = openWithBar();
    p.modelButtonClicked(); // down
    run(0.5);
    p.modelButtonClicked(); // up, with the 6-s hide
    ASSERT_TRUE(p.isPending(PlayerViewController::Delayed::HidePlayControl));
    TimeShiftedView& bar = *p.TSView;
    PopoverSlider& s = *bar.m_PopSlider;
    const double thumbX = s.value() * bar.m_fSecondDelta - 1;
    const int id = m_window->touchDown(bar.scrollView->convertPoint(ui::Point(thumbX, 50), nullptr));
    ASSERT_GT(id, 0);
    EXPECT_FALSE(p.isPending(PlayerViewController::Delayed::HidePlayControl)) << "held while touched";
    m_window->touchMove(id, bar.scrollView->convertPoint(ui::Point(thumbX - 60, 50), nullptr));
    run(8);
    EXPECT_FALSE(p.controlView->isHidden());
    m_window->touchUp(id);
    EXPECT_TRUE(p.isPending(PlayerViewController::Delayed::HidePlayControl)) << "hidden again 6.0 s later";
    run(6.5);
    EXPECT_TRUE(p.controlView->isHidden());
}

TEST_F(TimeShiftPlayerTest, AnEndedSlateLeadsToTheNextProgramme)
{
    PlayerViewController& p = openWithBar();
    TimeShiftedView& bar = *p.TSView;
    // A moment of two days ago whose copyright answer is the slate.
    int at = -1;
    const int moment = bar.m_iTomorrow - 3 * 86400 + 10 * 3600;
    for (size_t i = 0; i + 1 < bar.epgTimeArray.size(); i++)
        if (bar.epgTimeArray[i].start() <= moment && moment < bar.epgTimeArray[i].end())
            at = (int)i;
    ASSERT_GE(at, 0);
    const int slated = at;
    ASSERT_TRUE(routeFor("/json/shiyi/bq.json", fnd::Json::object().set("starttime", std::to_string(moment + 5)),
                         R"({"ack":"yes","public":"0","copyright_url":")" + m_sim.Url("/hls/slate/index.m3u8") + R"("})"));
    bar.m_PopSlider->setValue((double)(moment - bar.m_iBeginTime));
    bar.SeekbarTouchDown();
    bar.SeekbarTouchCancel();
    ASSERT_TRUE(waitFor([&] { return p._model->playType == kPlayTypeTimeShift; }));
    EXPECT_EQ(p.player->contentURL(), bar.getDianPianUrl());
    EXPECT_EQ(bar.getDianPianUrl(), m_sim.Url("/hls/slate/index.m3u8"));

    // Its two segments play out; the next programme follows.
    const EpgTimeEntry& next = bar.epgTimeArray[(size_t)slated + 1];
    const std::string address =
        bar.m_hls4Video + fnd::format("?begintimeabs=%d000", (int)next.start() + 30);
    ASSERT_TRUE(waitFor([&] { return p.player->contentURL() == address; }, 120)) << p.player->contentURL();
    EXPECT_EQ(bar.m_iEpgArrayIndex, slated + 1);
    EXPECT_EQ(bar.getDianPianUrl(), "");
    ASSERT_TRUE(waitFor([&] { return playingState(p); }, 120));
}

TEST_F(TimeShiftPlayerTest, OnlyAWebAddressIsPlayedAndTheCloseSilencesTheBar)
{
    PlayerViewController& p = openWithBar();
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)",
                            "http://127.37.0.9:8090/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=1&ChannelID=x"}) {
        p.playChannel(bad);
        EXPECT_EQ(p._model->playType, kPlayTypeZhibo) << bad;
    }
    // A seek whose answer comes after the close plays nothing.
    ASSERT_TRUE(faultFor("/json/shiyi/bq.json", fnd::Json(), "delay", 500, 300));
    std::shared_ptr<TimeShiftedView> bar = p.TSView;
    PlayerModelPtr model = p._model;
    tapSlider(p);
    ASSERT_TRUE(bar->isCheckingCopyright());
    closePlayer();
    EXPECT_EQ(p.TSView, nullptr);
    EXPECT_TRUE(bar->isCleaned());
    EXPECT_EQ(bar->delegate, nullptr);
    waitReal([] { return false; }, 800);
    run(1);
    EXPECT_EQ(model->playType, kPlayTypeZhibo);
    EXPECT_FALSE(bar->isTicking());
}

} // namespace timeshift_player_test

// Seeking by sideways drags on the real movie player playing the
// simulator's on-demand video, on virtual time: each step pauses, moves
// the bar and the player 5 s and shows the panel; the end resumes; the
// ends of the video (6 s, and a minute's) hold; a playlist without its
// end gives no length; a volume drag leaves a paused video paused; an
// end below the video in portrait, or after a pre-roll or the share sheet
// came up during the drag, still resumes.
#include "AppUtily.h"
#include "LivePlayerTest.h"
#include "ShareViewController.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Window.h"

class GesturesSeekTest : public LivePlayerTest {
protected:
    // "demo" (6 s), "long" (60 s) or "open" (a playlist without its end).
    PlayerModelPtr demoVideo(const std::string& vid = "demo")
    {
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeVideo;
        m->videoModel = std::make_shared<VideoModel>();
        m->videoModel->vid = vid;
        m->videoModel->title = "单视频";
        return m;
    }
    static bool playing(const PlayerViewController& p)
    {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing &&
               p.player->stats().framesShown > 0;
    }
    ui::Point rootPoint(double x, double y) { return m_player->view()->convertPoint(ui::Point(x, y), nullptr); }

    // A finger down at (x, y) of the root view that passes the drag's
    // first 10 points and its deciding move sideways; steps are added with
    // step(); lift() ends it.
    void press(double x, double y)
    {
        m_x = x;
        m_y = y;
        m_id = m_window->touchDown(rootPoint(x, y));
        ASSERT_GE(m_id, 0);
        ASSERT_TRUE(m_window->touchMove(m_id, rootPoint(m_x += 12, y))); // began
        ASSERT_TRUE(m_window->touchMove(m_id, rootPoint(m_x += 4, y)));  // seek decided
    }
    void step(double dx) { ASSERT_TRUE(m_window->touchMove(m_id, rootPoint(m_x += dx, m_y))); }
    void lift(double y = -1) { ASSERT_TRUE(m_window->touchUp(m_id, rootPoint(m_x, y < 0 ? m_y : y))); }

    std::string panelText(int tag)
    {
        return static_cast<ui::Label*>(m_player->gestuerProgressView->viewWithTag(tag))->text();
    }
    size_t fetches(const std::string& segment, const std::string& vid = "demo") const
    {
        return m_sim.LogFor("/hls/vod/" + vid + "/v800000/" + segment).size();
    }

    int m_id = -1;
    double m_x = 0, m_y = 0;
};

TEST_F(GesturesSeekTest, SidewaysStepsSeekTheMoviePlayerAndTheEndResumes)
{
    PlayerViewController& p = openPlayer(demoVideo());
    ASSERT_TRUE(waitFor([&] { return playing(p) && p._model->videoModel->totalDuration >= 6; }));
    const int total = (int)p._model->videoModel->totalDuration;
    // Back to the start: a backward step at 1 s holds at 0.
    p._model->videoModel->curDuration = 1;
    press(100, 150);
    step(-8);
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused) << "a step pauses";
    EXPECT_EQ(p.progressBar->curValue(), 0);
    EXPECT_EQ(p._model->videoModel->curDuration, 0);
    EXPECT_EQ(panelText(100), "00:00");
    EXPECT_EQ(panelText(101), "/" + AppUtily::formatTime2(total));
    EXPECT_EQ(p.gestuerProgressView->alpha(), 1);
    EXPECT_EQ(p.gestuerProgressView->frame(), ui::Rect(215, 118, 138, 84)) << "centred on the landscape screen";
    const size_t before = fetches("seg2.ts");
    // Forward 5 s: the player is sent there, fetches the segment holding
    // that time and plays on once the finger lifts.
    step(8);
    EXPECT_EQ(p.progressBar->curValue(), 5);
    EXPECT_EQ(p.player->initialPlaybackTime(), 5);
    EXPECT_EQ(panelText(100), "00:05");
    auto* at = p.gestuerProgressView->viewWithTag(100);
    auto* whole = p.gestuerProgressView->viewWithTag(101);
    EXPECT_NEAR(at->frame().x() + (at->frame().width() + whole->frame().width()) / 2, 69, 1e-6)
        << "both labels centred together";
    EXPECT_EQ(whole->frame().x(), at->frame().maxX());
    lift();
    EXPECT_EQ(p.gestuerProgressView->alpha(), 0) << "the panel fades out";
    ASSERT_TRUE(waitFor([&] { return fetches("seg2.ts") > before && playing(p); }))
        << "the segment at 5 s fetched again and the play resumed";
    EXPECT_GE(p.player->currentPlaybackTime(), 4.5);

    // Near the end a forward step holds at the total.
    p._model->videoModel->curDuration = (float)total - 1;
    press(100, 150);
    step(8);
    EXPECT_EQ(p.progressBar->curValue(), total) << "held at the total";
    EXPECT_EQ(panelText(100), AppUtily::formatTime2(total));
    EXPECT_EQ(p._model->videoModel->curDuration, total);
    lift();
}

TEST_F(GesturesSeekTest, TheStepsOfAMinuteLongVideoHoldAtItsEnds)
{
    PlayerViewController& p = openPlayer(demoVideo("long"));
    ASSERT_TRUE(waitFor([&] { return playing(p) && p._model->videoModel->totalDuration >= 59; }));
    ASSERT_EQ((int)p._model->videoModel->totalDuration, 60);
    struct {
        float from;
        double dx;
        int to;
        const char* shown;
    } cases[] = {
        {58, 8, 60, "01:00"}, {3, -8, 0, "00:00"}, {30, 8, 35, "00:35"}, {60, 8, 60, "01:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        p._model->videoModel->curDuration = c.from;
        press(100, 150);
        step(c.dx);
        EXPECT_EQ(p.progressBar->curValue(), c.to);
        EXPECT_EQ(panelText(100), c.shown);
        EXPECT_EQ(panelText(101), "/01:00");
        lift();
    }
    // A seek to 35 s fetches the segment holding it, past the first
    // discontinuity, and plays on from there.
    p._model->videoModel->curDuration = 30;
    press(100, 150);
    step(8);
    lift();
    ASSERT_TRUE(waitFor([&] { return fetches("seg17.ts", "long") > 0 && playing(p); }));
    EXPECT_GE(p.player->currentPlaybackTime(), 34.5);
}

TEST_F(GesturesSeekTest, AVideoWithoutLengthStaysPausedUntilTheDragEnds)
{
    // A playlist without its end: the player reads no duration.
    PlayerViewController& p = openPlayer(demoVideo("open"));
    ASSERT_TRUE(waitFor([&] { return playing(p); }));
    EXPECT_LT(p._model->videoModel->totalDuration, 1);
    p.progressBar->setCurValue(3);
    press(100, 150);
    step(8);
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused);
    EXPECT_EQ(p.gestuerProgressView->alpha(), 0) << "no panel for a video without length";
    EXPECT_EQ(p.progressBar->curValue(), 3) << "the bar stays";
    lift();
    ASSERT_TRUE(waitFor([&] { return playing(p); })) << "resumed at the end of the drag";
}

TEST_F(GesturesSeekTest, AVolumeDragLeavesAPausedVideoPaused)
{
    PlayerViewController& p = openPlayer(demoVideo());
    ASSERT_TRUE(waitFor([&] { return playing(p); }));
    p.pauseBtnClicked();
    ASSERT_TRUE(m_window->drag(rootPoint(200, 200), rootPoint(200, 100), 0.3, 10));
    EXPECT_NE(media::MusicPlayer::applicationMusicPlayer().volume(), 0.5f) << "the volume moved";
    m_loop.runFor(1);
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused) << "still paused";
    EXPECT_FALSE(p.pauseBtn->isHidden() && p.playBtn->isHidden());
}

TEST_F(GesturesSeekTest, InPortraitADragEndingBelowTheVideoStillResumes)
{
    const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    auto set = std::make_shared<PlayerModel>();
    set->playType = kPlayTypeDianbo;
    set->dianboSetId = "demo";
    set->dianboSetUrl = list + "&vsid=demo&em=01&n=10000";
    set->dianboJingxuanUrl = list + "&vsid=demo&em=02&n=10000";
    PlayerViewController& p = openPlayer(set);
    ASSERT_EQ(p.screenStatus, PlayerViewController::kScreenPortrait);
    ASSERT_TRUE(waitFor([&] { return playing(p) && p._model->_currentDianboSetModel; }));
    p._model->_currentDianboSetModel->curDuration = 0;
    press(60, 100);
    step(8);
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused);
    EXPECT_EQ(p.gestuerProgressView->frame(), ui::Rect(91, 49, 138, 84)) << "centred on the video";
    EXPECT_EQ(p._model->_currentDianboSetModel->curDuration, 5);
    // The finger leaves the video downwards and lifts over the lists.
    lift(400);
    EXPECT_EQ(p.gestuerProgressView->alpha(), 0);
    ASSERT_TRUE(waitFor([&] { return playing(p); }));
}

TEST_F(GesturesSeekTest, ASheetOrAPreRollComingUpDuringTheDragLetsItsEndPutThePanelAway)
{
    PlayerViewController& p = openPlayer(demoVideo());
    ASSERT_TRUE(waitFor([&] { return playing(p) && p._model->videoModel->totalDuration >= 6; }));
    for (const bool sheet : {true, false}) {
        SCOPED_TRACE(sheet ? "the share sheet" : "a pre-roll");
        p._model->videoModel->curDuration = 0;
        press(100, 150);
        step(8);
        ASSERT_EQ(p.player->playbackState(), media::PlaybackState::Paused);
        ASSERT_EQ(p.gestuerProgressView->alpha(), 1);
        std::shared_ptr<ui::View> cover;
        if (sheet) {
            p.shareViewController = std::make_shared<ShareViewController>();
            cover = p.shareViewController->view();
            p.view()->addSubview(cover);
            cover->setFrame(ui::Rect(0, 400, 10, 10));
        } else {
            p.adPlayer = std::make_shared<media::MoviePlayer>();
            cover = p.adPlayer->view();
            p.playerView->addSubview(cover);
            cover->setFrame(ui::Rect(0, 0, 10, 10));
        }
        step(8); // ignored while it is up
        lift();
        EXPECT_FALSE(p._startChange) << "the end resets the decision";
        EXPECT_EQ(p.gestuerProgressView->alpha(), 0) << "the panel fades out";
        EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused) << "what covers the video resumes it";
        cover->removeFromSuperview();
        p.player->play();
        ASSERT_TRUE(waitFor([&] { return playing(p); }));
    }
}

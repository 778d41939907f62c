// The fingers on the player and its transport buttons, on the view tree
// with touches injected into the window: which touches the drag takes in
// portrait and in full screen, how its first move picks volume or seek,
// the volume steps, the first-use pictures, play and pause with the
// return-to-live mark, the volume button and the return to live.
#include <algorithm>

#include "PlayerScreenTest.h"
#include "ADListModel.h"
#include "DianboSetModel.h"
#include "ShareViewController.h"
#include "foundation/Reachability.h"
#include "media/MoviePlayer.h"
#include "ui/TextMetrics.h"

class PlayerGesturesTest : public PlayerScreenTest {
protected:
    PlayerViewController& opened(int status, int type = kPlayTypeZhibo, const std::string& channel = "ch01")
    {
        AppDelegate::sharedInstance().setLastScreenStatus(status);
        newWindow();
        PlayerViewController& p = openPlayer(record(type, channel));
        run(1);
        return p;
    }
    // A window point of a point of the player's root view.
    ui::Point rootPoint(double x, double y) { return player().view()->convertPoint(ui::Point(x, y), nullptr); }

    // A finger that goes down at from (root points) and rises by 40
    // points in steps; whether the volume moved.
    bool verticalDragTaken(ui::Point from)
    {
        media::MusicPlayer& music = media::MusicPlayer::applicationMusicPlayer();
        music.setVolume(0.5f);
        const int id = m_window->touchDown(rootPoint(from.x, from.y));
        if (id < 0)
            return false;
        for (int i = 1; i <= 8; i++)
            m_window->touchMove(id, rootPoint(from.x, from.y - 5 * i));
        m_window->touchUp(id);
        run(0.5);
        return music.volume() != 0.5f;
    }

    // The mode the first move of a drag picks: the finger passes the
    // recognizer's 10 points straight down, then moves by (dx, dy).
    bool firstMoveIsVolume(double dx, double dy)
    {
        const ui::Point o(160, 60);
        const int id = m_window->touchDown(rootPoint(o.x, o.y));
        m_window->touchMove(id, rootPoint(o.x, o.y + 12));
        m_window->touchMove(id, rootPoint(o.x + dx, o.y + 12 + dy));
        const bool volume = player()._startChange && player()._changeVolume;
        m_window->touchUp(id);
        EXPECT_FALSE(player()._startChange) << "the end resets the decision";
        return volume;
    }

    static EPGModelPtr programme(const std::string& title, const std::string& start, const std::string& end)
    {
        auto e = std::make_shared<EPGModel>();
        e->t = title;
        e->st = *EPGModel::string2Date(start);
        e->et = *EPGModel::string2Date(end);
        return e;
    }

    static std::vector<std::string> beaconTexts()
    {
        std::vector<std::string> out;
        for (const std::string& c : EngineRecorder::shared().commands())
            if (c.rfind("SetGSInfor:state=", 0) == 0)
                out.push_back(c);
        return out;
    }
};

TEST_F(PlayerGesturesTest, TheDragTakesOnlyTouchesOfTheVideoArea)
{
    enum Where { VideoMiddle, BelowVideo, OnButton, OnOtherView, ShareSheet, RightOfList, LeftOfList, OnBarNoList };
    struct Case {
        const char* name;
        int status;
        Where where;
        bool taken;
    } cases[] = {
        {"portrait video", 2, VideoMiddle, true},
        {"portrait below the video", 2, BelowVideo, false},
        {"portrait on a button", 2, OnButton, false},
        {"portrait over a page laid on the window", 2, OnOtherView, false},
        {"portrait with the share sheet up", 2, ShareSheet, false},
        {"full screen video", 1, VideoMiddle, true},
        {"full screen right of an open list", 1, RightOfList, false},
        {"full screen left of an open list", 1, LeftOfList, true},
        {"full screen over the control bar, no list open", 1, OnBarNoList, true},
        {"full screen with the share sheet up", 1, ShareSheet, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerViewController& p = opened(c.status);
        ui::Point at = p.modelView->convertPoint(p.modelView->bounds().center(), p.view().get());
        std::shared_ptr<ui::View> cover;
        auto sheet = std::make_shared<ShareViewController>();
        switch (c.where) {
        case VideoMiddle:
            break;
        case BelowVideo:
            at = ui::Point(160, 300);
            break;
        case OnButton:
            p.showPlayControl();
            at = p.scaleBtn->convertPoint(p.scaleBtn->bounds().center(), p.view().get());
            break;
        case OnOtherView:
            cover = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 200));
            m_window->addSubview(cover);
            break;
        case ShareSheet:
            p.shareViewController = sheet;
            p.view()->addSubview(sheet->view());
            sheet->view()->setFrame(ui::Rect(0, 400, 10, 10));
            break;
        case RightOfList:
        case LeftOfList:
            p.zhiboTableView->setHidden(false);
            p.zhiboTableView->setFrame(ui::Rect(368, 59, 200, 100));
            // Below the list itself: only its left edge refuses the touch.
            at = ui::Point(c.where == RightOfList ? 450 : 200, 220);
            break;
        case OnBarNoList:
            p.showPlayControl();
            at = ui::Point(300, p.controlView->frame().y() + 20);
            break;
        }
        EXPECT_EQ(verticalDragTaken(at), c.taken);
        if (cover)
            cover->removeFromSuperview();
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerGesturesTest, TheFirstMoveDecidesVolumeOnlyWhenClearlyUpOrDown)
{
    opened(2);
    struct Case {
        double dx, dy;
        bool volume;
    } cases[] = {
        {0, 2, false},  // under 3 points up or down: seek
        {0, 6, true},   {1, 5, true},  {-2, -8, true},
        {5, 6, false},  // width and height within 3 points: seek
        {20, 4, false}, // plainly sideways with a little drift: seek
        {-30, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstMoveIsVolume(c.dx, c.dy), c.volume) << "move " << c.dx << "," << c.dy;
}

TEST_F(PlayerGesturesTest, EachMoveAboveTheLineRaisesTheVolumeWithinItsRange)
{
    PlayerViewController& p = opened(2);
    media::MusicPlayer& music = media::MusicPlayer::applicationMusicPlayer();
    music.setVolume(0.5f);
    const int id = m_window->touchDown(rootPoint(160, 120));
    m_window->touchMove(id, rootPoint(160, 108)); // began
    m_window->touchMove(id, rootPoint(160, 100)); // decides volume at y 100
    for (int i = 0; i < 10; i++)
        m_window->touchMove(id, rootPoint(160, 90 - (i % 2)));
    EXPECT_NEAR(music.volume(), 0.7f, 1e-4);
    EXPECT_NEAR(p.volumSlider->curValue(), music.volume(), 1e-6) << "the bar follows";
    for (int i = 0; i < 30; i++)
        m_window->touchMove(id, rootPoint(160, 60 + (i % 2)));
    EXPECT_EQ(music.volume(), 1.0f);
    for (int i = 0; i < 80; i++)
        m_window->touchMove(id, rootPoint(160, 150 + (i % 2)));
    EXPECT_EQ(music.volume(), 0.0f);
    m_window->touchUp(id);
}

TEST_F(PlayerGesturesTest, ALiveSidewaysDragNeitherPausesNorResumes)
{
    PlayerViewController& p = opened(1);
    p.player = std::make_shared<media::MoviePlayer>();
    ASSERT_TRUE(m_window->drag(rootPoint(100, 150), rootPoint(300, 150), 0.3, 12));
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Stopped) << "no pause, no play";
    EXPECT_EQ(p.gestuerProgressView->alpha(), 0);
}

TEST_F(PlayerGesturesTest, ASeekDragWithoutItsRecordDoesNothing)
{
    // An on-demand set without its episode, a single video without its
    // record (a list replaced under the finger).
    for (const int type : {kPlayTypeDianbo, kPlayTypeVideo}) {
        SCOPED_TRACE(type);
        PlayerViewController& p = opened(1);
        p._model->playType = type;
        p._model->_currentDianboSetModel = nullptr;
        p._model->videoModel = nullptr;
        p.player = std::make_shared<media::MoviePlayer>();
        p.progressBar->setCurValue(3);
        ASSERT_TRUE(m_window->drag(rootPoint(100, 150), rootPoint(300, 150), 0.3, 12));
        ASSERT_TRUE(m_window->drag(rootPoint(300, 150), rootPoint(100, 150), 0.3, 12));
        EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Stopped) << "no pause, no play";
        EXPECT_EQ(p.gestuerProgressView->alpha(), 0);
        EXPECT_EQ(p.progressBar->curValue(), 3);
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerGesturesTest, TheFirstUsePictureShowsOncePerLayout)
{
    PlayerViewController& p = opened(2);
    fnd::UserDefaults& d = fnd::UserDefaults::standard();
    EXPECT_FALSE(d.boolValue("kShowVolumnPromt"));
    p.showOPPromptView();
    ui::View* prompt = p.playerView->viewWithTag(1234);
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(prompt->isHidden());
    EXPECT_EQ(prompt->frame(), ui::Rect(0, 0, 320, 182));
    EXPECT_TRUE(d.boolValue("kShowVolumnPromt"));
    EXPECT_FALSE(d.boolValue("kShowProgressPromt"));
    picture("gesture_prompt_portrait.png");
    run(2.9);
    EXPECT_FALSE(prompt->isHidden());
    run(0.2);
    EXPECT_TRUE(prompt->isHidden()) << "3 s later";
    p.showOPPromptView();
    EXPECT_TRUE(prompt->isHidden()) << "once per installation";

    // Full screen before the movie player exists: the video area's size.
    p.scaleBtnClicked("");
    run(1);
    EXPECT_FALSE(prompt->isHidden());
    EXPECT_EQ(prompt->frame(), p.playerView->bounds());
    EXPECT_EQ(prompt->frame().width(), 568);
    EXPECT_TRUE(d.boolValue("kShowProgressPromt"));
    picture("gesture_prompt_full.png");
    // A tap hides it at once.
    m_window->tap(onScreen(*p.modelView).center());
    EXPECT_TRUE(prompt->isHidden());
}

TEST_F(PlayerGesturesTest, PlayAndPauseReportToTheEngineAndALongLivePauseOffersLive)
{
    // Pause pictures may be asked for: on Wi-Fi, with both templates.
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::WiFi);
    ADListModel& ads = ADListModel::sharedInstance();
    ads.livePauses = "http://127.0.0.1:9/pause/live?c={channel}";
    ads.vodPauses = "http://127.0.0.1:9/pause/vod?v={videoid}";
    struct Case {
        int type;
        bool dianboAd, zhiboAd;
    } cases[] = {
        {kPlayTypeDianbo, true, false}, {kPlayTypeVideo, false, false}, // a video has no set to name
        {kPlayTypeZhibo, false, true},  {kPlayTypeBackWatch, false, true},
        {kPlayTypeTimeShift, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PlayerViewController& p = opened(1, c.type);
        p.player = std::make_shared<media::MoviePlayer>();
        if (c.type == kPlayTypeDianbo) {
            p._model->dianboSetId = "s1";
            p._model->_currentDianboSetModel = std::make_shared<DianboSetModel>();
            p._model->_currentDianboSetModel->vid = "e1";
        }
        EngineRecorder::shared().clear();
        p.pauseBtnClicked();
        EXPECT_EQ(beaconTexts(), std::vector<std::string>{"SetGSInfor:state=cctv-qiro+pause"});
        EXPECT_EQ(!p.adDianboPauseDataTimeStamp.empty(), c.dianboAd);
        EXPECT_EQ(!p.adZhiboPauseDataTimeStamp.empty(), c.zhiboAd);
        EXPECT_EQ(p.isPending(PlayerViewController::Delayed::MarkReturnToZhibo), c.type == kPlayTypeZhibo);
        p.pauseADView->setHidden(false);
        p.playBtnClicked();
        EXPECT_EQ(beaconTexts().back(), "SetGSInfor:state=cctv-qiro+play");
        EXPECT_FALSE(p.isPending(PlayerViewController::Delayed::MarkReturnToZhibo)) << "play cancels the mark";
        EXPECT_TRUE(p.pauseADView->isHidden()) << "the pause picture goes";
        m_player->cancelAllDelayed();
    }

    // Live, full screen: 5 s of pause mark the return to live; play keeps it.
    PlayerViewController& p = opened(1);
    p.player = std::make_shared<media::MoviePlayer>();
    p.showPlayControl();
    p.pauseBtnClicked();
    run(4.9);
    EXPECT_FALSE(p.markReturnToZhiboWhenPausePlay);
    EXPECT_EQ(p.returnToZhiboBtn->alpha(), 0);
    run(0.2);
    EXPECT_TRUE(p.markReturnToZhiboWhenPausePlay);
    EXPECT_EQ(p.returnToZhiboBtn->alpha(), 1) << "at once with the bars up";
    p.playBtnClicked();
    EXPECT_TRUE(p.markReturnToZhiboWhenPausePlay);
}

TEST_F(PlayerGesturesTest, TheVolumeButtonHoldsTheBarsAndTheBarSetsTheVolume)
{
    PlayerViewController& p = opened(1);
    p.showPlayControl();
    p.cnacelHidePlayControl(false);
    p.volumnBtnClicked();
    EXPECT_FALSE(p.volumView->isHidden());
    EXPECT_FALSE(p.isPending(PlayerViewController::Delayed::HidePlayControl)) << "no automatic hiding";
    EXPECT_EQ(p.volumView->superview()->subviews().back().get(), p.volumView.get()) << "in front";
    p.volumnBarValueChanged(0.25f);
    EXPECT_EQ(media::MusicPlayer::applicationMusicPlayer().volume(), 0.25f);
    media::MusicPlayer::applicationMusicPlayer().injectHardwareVolume(0.6f);
    run(0.1);
    EXPECT_FLOAT_EQ(p.volumSlider->curValue(), 0.6f);
    p.hidePlayControl();
    run(1);
    EXPECT_TRUE(p.volumView->isHidden()) << "hidden with the bars";
}

TEST_F(PlayerGesturesTest, ReturnToLiveRestartsTheChannel)
{
    struct Case {
        const char* channel;
        int height;
    } cases[] = {{"ch01", 120}, {"ch02", 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        PlayerViewController& p = opened(1, kPlayTypeZhibo, c.channel);
        // A replay of an earlier programme is playing.
        p._model->playType = kPlayTypeBackWatch;
        p.controlViewHeight = 77;
        p.progressBar->setUserInteractionEnabled(true);
        p.progressBar->setMaxValue(3600);
        p.progressBar->setCurValue(60);
        p.returnToZhiboBtn->setAlpha(1);
        p.zhiboBackWatchVDNDataTimeStamp = "1";
        // The replay is of an earlier day's first programme; today's
        // second one is on air.
        p._model->zhiboPlayingDate = "20261213";
        p._model->zhiboPlayingIndex = 0;
        p._model->zhiboEPGDatas["20261216"] = {programme("早间", "2026-12-16 08:00:00", "2026-12-16 09:00:00"),
                                              programme("上午", "2026-12-16 09:00:00", "2026-12-16 11:00:00")};
        ASSERT_EQ(p._model->defaultStreamKey, kPlayerStreamP2P);
        EngineRecorder::shared().clear();
        p.returnToZhiboBtnClicked();
        EXPECT_EQ(p.zhiboBackWatchVDNDataTimeStamp, "");
        EXPECT_EQ(p._model->playType, kPlayTypeZhibo);
        EXPECT_EQ(p._model->zhiboPlayingDate, "20261216") << "the index names today's entry";
        EXPECT_EQ(p._model->zhiboPlayingIndex, 1);
        EXPECT_EQ(p.controlViewHeight, c.height) << "no empty band without the time-shift bar";
        EXPECT_FALSE(p.progressBar->isUserInteractionEnabled());
        EXPECT_EQ(p.progressBar->maxValue(), 0);
        EXPECT_EQ(p.progressBar->curValue(), 0);
        EXPECT_EQ(p.returnToZhiboBtn->alpha(), 0);
        // The engine's channel again, the beacon told of the return first.
        const std::vector<std::string> b = beaconTexts();
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0], "SetGSInfor:state=cctv-qiro+end");
        EXPECT_EQ(b[1].rfind("SetGSInfor:state=cctv-qiro+beginload", 0), 0u) << b[1];
        EXPECT_FALSE(p.m_bIsReturnZhibo) << "read by the start";
        m_player->cancelAllDelayed();
    }
}

// A sideways drag over a single video shows the seek panel with its times
// whole, each label as wide as its text on one line ("01:05/12:34"), not
// cut to a character and dots.
TEST_F(PlayerGesturesTest, TheSeekPanelShowsItsTimesWhole)
{
    PlayerViewController& p = opened(1, kPlayTypeVideo);
    ASSERT_TRUE(p._model->videoModel);
    p._model->videoModel->curDuration = 60;
    p.player = std::make_shared<media::MoviePlayer>();
    const ui::Point from = p.modelView->convertPoint(p.modelView->bounds().center(), p.view().get());
    const int id = m_window->touchDown(rootPoint(from.x, from.y));
    ASSERT_GE(id, 0);
    // Past the recognizer's start, the move that picks seeking, one step.
    for (int i = 1; i <= 3; i++) {
        run(0.02);
        m_window->touchMove(id, rootPoint(from.x + 12 * i, from.y));
    }
    run(0.3);
    auto* at = dynamic_cast<ui::Label*>(p.gestuerProgressView->viewWithTag(100));
    auto* total = dynamic_cast<ui::Label*>(p.gestuerProgressView->viewWithTag(101));
    ASSERT_TRUE(at && total);
    ASSERT_EQ(p._model->videoModel->curDuration, 65) << "one step forward";
    EXPECT_EQ(p.gestuerProgressView->alpha(), 1);
    EXPECT_EQ(at->text(), "01:05");
    EXPECT_EQ(total->text(), "/12:34");
    for (ui::Label* l : {at, total}) {
        SCOPED_TRACE(l->text());
        const ui::Size whole = ui::TextMetrics::size(l->text(), l->font(), ui::Size(ui::kInfinity, ui::kInfinity));
        EXPECT_GE(l->frame().width(), whole.width);
        EXPECT_GT(l->frame().width(), 30);
        EXPECT_EQ(ui::TextMetrics::lineCount(l->text(), l->font(), l->frame().width()), 1);
    }
    EXPECT_NEAR(at->frame().maxX(), total->frame().x(), 0.01) << "the two times sit side by side";
    // The panel alone (the busy picture of a play still opening covers it).
    EXPECT_TRUE(ui::render(*p.gestuerProgressView).writePng(artefact("seek_panel.png")));
    m_window->touchUp(id);
    run(1);
}

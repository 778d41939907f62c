// The title and control bars: taps, the 6-s auto-hide, slides that overlap,
// the controls waiting for a stream, return-to-live, the overlays.
#include <algorithm>
#include <functional>

#include "PlayerScreenTest.h"
#include "IPhoneBaseViewController.h"
#include "PlayerLiveCells.h"
#include "ShareViewController.h"
#include "ui/Render.h"
#include "media/MoviePlayer.h"

// Drives a real player view controller by taps on its window and by steps of the virtual clock,
// then reads its views directly. live puts the wanted layout into AppDelegate, and openPlayer
// reads it from there: 1 is full screen with the view turned by 90 degrees, 2 is portrait. SetUp
// and TearDown run once per test, not once per case, so a loop over cases calls newWindow before
// each player. Otherwise the view of the previous case would still be on the window. Hiding has
// two stages, and the timing checks rest on this: the frames take their end values when the slide
// starts, while the hidden flags change only when it ends, 0.3 s later.
class PlayerBarsTest : public PlayerScreenTest {
protected:
    // A live player whose set-up has finished (bars hidden).
    PlayerViewController& live(int status)
    {
        // Has to come before openPlayer, which takes the layout from this value and then writes
        // the one it used back.
        AppDelegate::sharedInstance().setLastScreenStatus(status);
        PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
        run(1);
        return p;
    }
    // A finger's tap in the middle of the video surface.
    void tapVideo() { m_window->tap(onScreen(*player().modelView).center()); }
    // True only with both bars visible, so a false result means at least one bar is hidden, not
    // necessarily both.
    bool barsShown() { return !player().titleView->isHidden() && !player().controlView->isHidden(); }
};

// Walks one showing along the clock: tap at 0, still shown at 5.9 s, slide-out begun at 6.0 s,
// hidden at 6.3 s. Both layouts follow the same times but have different resting places.
TEST_F(PlayerBarsTest, ATapShowsTheBarsWhichHideThemselvesSixSecondsLater)
{
    struct Case {
        int status;
        ui::Point title, control; // where they rest while shown
    } cases[] = {{2, {0, 0}, {0, 140}}, {1, {0, 15}, {0, 200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // openPlayer adds its view to the current window, so each case needs an empty one for its
        // tap to reach the right player.
        newWindow();
        PlayerViewController& p = live(c.status);
        ASSERT_FALSE(barsShown());
        tapVideo();
        EXPECT_TRUE(barsShown());
        EXPECT_EQ(p.titleView->frame().origin, c.title);
        EXPECT_EQ(p.controlView->frame().origin, c.control);
        EXPECT_EQ(p.titleView->lastAnimation("position")->duration, 0.3);
        run(5.9);
        EXPECT_TRUE(barsShown()) << "5.9 s after the tap";
        // 5.9 + 0.1 reaches the 6.0 s mark exactly. The title bar's frame already holds its end
        // value of -50 here, although the slide has only begun.
        run(0.1);
        EXPECT_EQ(p.titleView->frame().y(), -50) << "the slide-out starts at 6.0 s";
        EXPECT_TRUE(barsShown()) << "hidden when the slide ends";
        run(0.3);
        EXPECT_FALSE(barsShown());
        EXPECT_EQ(p.controlView->frame().y(), c.status == 2 ? 300 : 600) << "where the control bar rests hidden";
        // TearDown cancels the delayed calls of the last player only. Those of this case are
        // dropped here so that they can't run while the next case steps the clock.
        m_player->cancelAllDelayed();
    }
}

// Checks three ways to change the countdown: a second tap ends the showing early,
// cnacelHidePlayControl(false) starts a new 6 s count, and cnacelHidePlayControl(true) stops the
// count without starting another.
TEST_F(PlayerBarsTest, ATapOnShownBarsHidesThemAtOnceAndEachShowingRestartsTheCount)
{
    PlayerViewController& p = live(2);
    tapVideo();
    run(4);
    tapVideo();
    // Read without running the clock. Only 4 s have passed since the first tap, so it must be the
    // second tap and not the timer that moved the bar.
    EXPECT_EQ(p.titleView->frame().y(), -50);
    run(0.3);
    EXPECT_FALSE(barsShown());
    tapVideo();
    run(5);
    p.cnacelHidePlayControl(false); // the count starts again
    // Now 5 + 5.9 = 10.9 s after the tap but only 5.9 s after the restart. The bars would be gone
    // already if the first count were still running.
    run(5.9);
    EXPECT_TRUE(barsShown());
    // Brings the restarted count to 6.4 s, past the 6 s delay and the 0.3 s slide.
    run(0.5);
    EXPECT_FALSE(barsShown());
    tapVideo();
    p.cnacelHidePlayControl(true); // a drag holds the bars
    // Five times the normal delay, to show that no count is pending at all.
    run(30);
    EXPECT_TRUE(barsShown());
}

TEST_F(PlayerBarsTest, ABarShownWhileItSlidesOutStaysShown)
{
    for (int status : {1, 2}) {
        SCOPED_TRACE(status);
        newWindow();
        PlayerViewController& p = live(status);
        tapVideo();
        // The slide-out lasts from 6.0 to 6.3 s, so at 6.1 s the bars are moving but not yet
        // flagged hidden, and the end of the slide is still to come.
        run(6.1); // the auto-hide's slide-out is under way
        p.showPlayControl();
        // Long enough to pass the old slide's end at 6.3 s, and short enough that the new
        // showing's own 6 s count can't hide the bars.
        run(1);
        EXPECT_TRUE(barsShown()) << "the old slide-out's end must not hide the new bars";
        m_player->cancelAllDelayed();
    }
}

// The phone turned while the bars slide out: their end hides what the new
// layout hides, and the strip over the status bar stays in portrait.
TEST_F(PlayerBarsTest, TurningThePhoneWhileTheBarsSlideOutEndsInTheNewLayout)
{
    struct Case {
        int from;
        fnd::Orientation turn;
        int to;
    } cases[] = {{2, fnd::Orientation::LandscapeRight, 1}, {1, fnd::Orientation::Portrait, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // The device starts in the orientation that matches the opening layout, so the turn made
        // later is a real change of orientation.
        fnd::Device::current().setOrientation(c.from == 1 ? fnd::Orientation::LandscapeRight
                                                           : fnd::Orientation::Portrait);
        newWindow();
        PlayerViewController& p = live(c.from);
        tapVideo();
        ASSERT_TRUE(barsShown());
        run(6.1); // the auto-hide's slide-out is under way
        ASSERT_TRUE(barsShown());
        fnd::Device::current().setOrientation(c.turn);
        // Covers both the change of layout and the end of the slide-out that was begun in the old
        // one. The checks below therefore see the state after the two have met.
        run(1);
        ASSERT_EQ(p.screenStatus, c.to);
        EXPECT_FALSE(barsShown());
        EXPECT_TRUE(p.titleLeftBtn->isHidden()) << "no back button over the video";
        ASSERT_TRUE(p.ios7TopTmpView);
        // Going from 2 to 1 the strip must end hidden. Going from 1 to 2 it must end visible, even
        // though the bars themselves are hidden.
        EXPECT_EQ(p.ios7TopTmpView->isHidden(), c.to == 1)
            << (c.to == 1 ? "no black strip over the video" : "the strip covers the status bar");
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerBarsTest, TheControlBarsEmptyPartsKeepTapsFromTheVideo)
{
    PlayerViewController& p = live(2);
    tapVideo();
    // Between the seek bar and the scale button: the bar's own area.
    ui::Point empty = p.controlView->convertPoint(ui::Point(259, 3), nullptr);
    // tap returns the view that took the touch. The check asks for the control bar itself, not a
    // child of it, because the chosen point lies between its controls.
    ui::ViewPtr got = m_window->tap(empty);
    EXPECT_EQ(got.get(), (ui::View*)p.controlView.get());
    // A tap that reached the video would start hiding the bars, but the flags change only after
    // the 0.3 s slide. Without this wait the next check would pass even then.
    run(0.5);
    EXPECT_TRUE(barsShown()) << "the video's tap did not fire";
}

TEST_F(PlayerBarsTest, InFullScreenTheShownControlBarKeepsItsTaps)
{
    PlayerViewController& p = live(1);
    // The full-screen view is rotated, so the point is given in the video surface's own
    // coordinates and converted to the window's.
    m_window->tap(p.modelView->convertPoint(ui::Point(300, 100), nullptr));
    ASSERT_TRUE(barsShown());
    // Above the seek bar, between the play and the lock buttons (over the
    // time-shift bar of this channel, which is part of the control bar).
    ui::Point empty = p.controlView->convertPoint(ui::Point(200, 30), nullptr);
    ui::ViewPtr got = m_window->tap(empty);
    ASSERT_NE(got, nullptr);
    // A child of the control bar is accepted too, since on this channel the point lies over the
    // time-shift bar.
    EXPECT_TRUE(got.get() == p.controlView.get() || got->isDescendantOf(p.controlView.get())) << got->className();
    run(0.5);
    EXPECT_TRUE(barsShown());
    EXPECT_EQ(p.webViewController, nullptr) << "no ad page";
}

TEST_F(PlayerBarsTest, APreRollOnScreenTakesTheTap)
{
    PlayerViewController& p = live(2);
    p.adPlayer = std::make_shared<media::MoviePlayer>();
    p.playerView->addSubview(p.adPlayer->view());
    tapVideo();
    EXPECT_FALSE(barsShown()) << "a pre-roll that is not playing swallows the tap";
    // Only the view is taken away and adPlayer stays set. The next tap therefore shows that a
    // pre-roll blocks the video by its view being on screen, not merely by existing.
    p.adPlayer->view()->removeFromSuperview();
    tapVideo();
    EXPECT_TRUE(barsShown());
}

TEST_F(PlayerBarsTest, ADoubleTapSwitchesBetweenFillingTheScreenAndTheNaturalSize)
{
    PlayerViewController& p = live(2);
    // No stream is opened in this test, so a movie player is put in by hand to have a scaling mode
    // to switch.
    p.player = std::make_shared<media::MoviePlayer>();
    p.player->setScalingMode(media::ScalingMode::AspectFill);
    m_window->tap(onScreen(*p.modelView).center(), 2);
    EXPECT_EQ(p.player->scalingMode(), media::ScalingMode::None);
    EXPECT_TRUE(barsShown()) << "its first tap was a single tap";
    run(1);
    m_window->tap(onScreen(*p.modelView).center(), 2);
    EXPECT_EQ(p.player->scalingMode(), media::ScalingMode::AspectFill);
    // The switch is not a plain two-way toggle: AspectFill and AspectFit both go to None, and None
    // goes to AspectFill.
    p.player->setScalingMode(media::ScalingMode::AspectFit);
    p.modelButtonMultiTap();
    EXPECT_EQ(p.player->scalingMode(), media::ScalingMode::None);
}

// The table holds two separate rules. The bitrate button needs full screen, enabled controls and
// at least one stream, so dropping any one of them hides it. The seek bar ignores the layout:
// types 0 and 3 can seek once enabled, as in the row with type 0 in portrait, while type 1 can't
// even when enabled.
TEST_F(PlayerBarsTest, ControlsWaitForAStream)
{
    struct Case {
        int type, status;
        bool enable, streams;
        bool malvShown, seekable;
    } cases[] = {
        {1, 1, true, true, true, false},   {1, 1, true, false, false, false}, {1, 2, true, true, false, false},
        {1, 1, false, true, false, false}, {0, 1, true, true, true, true},    {0, 2, true, true, false, true},
        {0, 1, false, true, false, false}, {3, 1, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " status " << c.status << " enable " << c.enable
                                          << " streams " << c.streams);
        AppDelegate::sharedInstance().setLastScreenStatus(c.status);
        newWindow();
        PlayerViewController& p = openPlayer(record(c.type));
        run(1);
        EXPECT_FALSE(p.playBtn->isUserInteractionEnabled()) << "off until a stream is ready";
        if (c.streams)
            p._model->streamsDict[kPlayerStreamNormal] = "http://127.0.0.1:9/normal.m3u8";
        // Comes after the stream is stored, because the bitrate button is decided during this call
        // from what the dictionary then holds.
        p.enableButtonFun(c.enable);
        for (ui::View* v : {(ui::View*)p.titleFavBtn.get(), (ui::View*)p.dianboXuanjiBtn.get(),
                            (ui::View*)p.dianboTitleHotBtn.get(), (ui::View*)p.zhiboTitleEpgBtn.get(),
                            (ui::View*)p.zhiboTitlePindaoBtn.get(), (ui::View*)p.zhiboTitleTuijianBtn.get(),
                            (ui::View*)p.leftMenuShareBtn.get(), (ui::View*)p.playBtn.get(), (ui::View*)p.pauseBtn.get()})
            EXPECT_EQ(v->isUserInteractionEnabled(), c.enable);
        EXPECT_EQ(!p.malvBtn->isHidden(), c.malvShown);
        EXPECT_EQ(p.progressBar->isUserInteractionEnabled(), c.seekable);
        m_player->cancelAllDelayed();
    }
}

// The button can show only in full screen, and there the type decides. Types 2 and 4 follow the
// control bar and ignore the mark, so type 2 with hidden bars and the mark set gives 0. Type 1
// follows the mark and ignores the bars. Types 0 and 3 keep it invisible even when marked.
TEST_F(PlayerBarsTest, ReturnToLiveShowsByItsRules)
{
    struct Case {
        int type, status;
        bool barsHidden, marked;
        double alpha;
    } cases[] = {
        {4, 1, false, false, 1}, {4, 1, true, false, 0}, {2, 1, false, false, 1}, {2, 1, true, true, 0},
        {1, 1, false, false, 0}, {1, 1, false, true, 1}, {1, 1, true, true, 1},  {1, 2, false, true, 0},
        {4, 2, false, false, 0}, {0, 1, false, true, 0}, {3, 1, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " status " << c.status << " hidden "
                                          << c.barsHidden << " marked " << c.marked);
        AppDelegate::sharedInstance().setLastScreenStatus(c.status);
        newWindow();
        PlayerViewController& p = openPlayer(record(c.type));
        run(1);
        p.controlView->setHidden(c.barsHidden);
        p.markReturnToZhiboWhenPausePlay = c.marked;
        p.makeReturnToZhiboBtnStatus();
        // Visibility is carried by alpha alone. The hidden flag stays false in every case, so code
        // that asks isHidden learns nothing about this button.
        EXPECT_EQ(p.returnToZhiboBtn->alpha(), c.alpha);
        EXPECT_FALSE(p.returnToZhiboBtn->isHidden());
        const ui::Rect b = p.returnToZhiboBtn->frame();
        // 568 x 320 is the screen from SetUp turned to landscape. The same centre is expected in
        // the portrait rows, where the button is transparent.
        EXPECT_EQ(b.origin, ui::Point((568 - b.width()) / 2, (320 - b.height()) / 2)) << "centred on the landscape screen";
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerBarsTest, OverlaysOverTheVideo)
{
    PlayerViewController& p = live(2);
    p.enterContinuePlayLabel->setText("a");
    p.playViewContinuePlayLabel->setText("b");
    p.showBufferingView(true);
    EXPECT_FALSE(p.bufferingView->isHidden());
    // The last subview is drawn on top, so showing an overlay must also bring it to the front and
    // not just unhide it.
    EXPECT_EQ(p.playerView->subviews().back().get(), (ui::View*)p.bufferingView.get());
    EXPECT_EQ(p.enterContinuePlayLabel->text(), "a");
    p.showStoppedLogoView();
    EXPECT_TRUE(p.bufferingView->isHidden());
    EXPECT_FALSE(p.stopedLogoView->isHidden());
    EXPECT_EQ(p.playerView->subviews().back().get(), (ui::View*)p.stopedLogoView.get());
    // Turning buffering off also removes the stopped logo and empties both continue-play labels.
    // Turning it on, as above, leaves the text alone.
    p.showBufferingView(false);
    EXPECT_TRUE(p.stopedLogoView->isHidden());
    EXPECT_TRUE(p.bufferingView->isHidden());
    EXPECT_EQ(p.enterContinuePlayLabel->text(), "");
    EXPECT_EQ(p.playViewContinuePlayLabel->text(), "");
    p.enterContinuePlayLabel->setText("a");
    p.showEnterLoadingView(true);
    EXPECT_FALSE(p.loadingView->isHidden());
    EXPECT_EQ(p.enterContinuePlayLabel->text(), "a");
    p.showEnterLoadingView(false);
    EXPECT_TRUE(p.loadingView->isHidden());
    EXPECT_EQ(p.enterContinuePlayLabel->text(), "");
}

TEST_F(PlayerBarsTest, HidingClosesTheMenusAndDeselectsThePanelButtons)
{
    PlayerViewController& p = live(1);
    tapVideo();
    // The menus are opened and the buttons selected directly, so the result depends on
    // hidePlayControl alone and not on the button handlers.
    p.volumView->setHidden(false);
    p.malvView->setHidden(false);
    for (const auto& b : {p.dianboXuanjiBtn, p.dianboTitleHotBtn, p.zhiboTitleTuijianBtn, p.zhiboTitlePindaoBtn,
                          p.zhiboTitleEpgBtn})
        b->setSelected(true);
    p.hidePlayControl();
    EXPECT_TRUE(p.volumView->isHidden());
    EXPECT_TRUE(p.malvView->isHidden());
    for (const auto& b : {p.dianboXuanjiBtn, p.dianboTitleHotBtn, p.zhiboTitleTuijianBtn, p.zhiboTitlePindaoBtn,
                          p.zhiboTitleEpgBtn})
        EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(p.controlView->frame().y(), 600);
    // 1024 lies well beyond the right edge of the 568-point landscape screen, so the list has
    // somewhere to slide out to.
    EXPECT_EQ(p.zhiboTableView->frame().x(), 1024);
    EXPECT_EQ(p.ios7TopTmpView->frame(), ui::Rect(0, -200, 568, 20));
    EXPECT_TRUE(STATUSBAR_HIDDEN.load()) << "full screen hides the status bar";
    // The strip and the list are parked off screen at once but are flagged hidden only at the end
    // of the slide, unlike the two menus, which close immediately.
    run(0.3);
    EXPECT_TRUE(p.ios7TopTmpView->isHidden());
    EXPECT_TRUE(p.zhiboTableView->isHidden());
}

TEST_F(PlayerBarsTest, AnotherButtonOfTheBarsClosesTheBitrateMenu)
{
    PlayerViewController& p = live(1);
    // Streams must be present before enableButtonFun, or the bitrate button stays hidden and there
    // is no menu to open.
    p._model->streamsDict = {{kPlayerStreamLow, "http://127.0.0.1:9/low.m3u8"},
                             {kPlayerStreamHigh, "http://127.0.0.1:9/high.m3u8"}};
    p.enableButtonFun(true);
    tapVideo();
    ASSERT_TRUE(barsShown());
    ASSERT_FALSE(p.malvBtn->isHidden());
    // A list's button last: its list slides in over the bitrate button.
    struct Case {
        const char* name;
        std::shared_ptr<ui::Button> button;
    } cases[] = {{"volume", p.volumnBtn},
                 {"lock", p.suopinBtn},
                 {"pause", p.pauseBtn},
                 {"channels", p.zhiboTitlePindaoBtn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round opens the menu again with the same button, which works only if the previous
        // round's button really closed it.
        m_window->tap(onScreen(*p.malvBtn).center());
        ASSERT_FALSE(p.malvView->isHidden()) << "the bitrate button opens the menu";
        ASSERT_FALSE(c.button->isHidden());
        m_window->tap(onScreen(*c.button).center());
        EXPECT_TRUE(p.malvView->isHidden()) << "another button closes it";
        EXPECT_TRUE(barsShown());
    }
}

TEST_F(PlayerBarsTest, TheShareSheetsCancelStandsWhollyOnTheScreenAndTakesItsTap)
{
    for (int status : {2, 1}) {
        SCOPED_TRACE(status);
        newWindow();
        PlayerViewController& p = live(status);
        tapVideo();
        p.leftMenuShareBtnClicked();
        ASSERT_TRUE(p.shareViewController);
        // Lets the sheet finish coming in, since its frames are measured against the screen next.
        run(0.7);
        ShareViewController& sheet = *p.shareViewController;
        const ui::Rect screen = m_window->bounds();
        const ui::Rect bar = onScreen(*sheet.categoryView);
        const ui::Rect cancel = onScreen(*sheet.categoryCancelBtn);
        // The corners are tested one point inside the bar, so a bar that ends exactly on the
        // screen's edge still counts as being on it.
        EXPECT_TRUE(screen.contains(ui::Point(bar.x() + 1, bar.y() + 1)) &&
                    screen.contains(ui::Point(bar.maxX() - 1, bar.maxY() - 1)))
            << "the bar " << bar.x() << "," << bar.y() << " " << bar.width() << "x" << bar.height();
        EXPECT_GE(cancel.y(), screen.y());
        EXPECT_LE(cancel.maxY(), screen.maxY()) << "the cancel button is not cut at the screen's bottom";
        EXPECT_LE(cancel.maxX(), screen.maxX());
        picture(status == 1 ? "share_sheet_full.png" : "share_sheet_portrait.png");
        // A finger on the middle of what shows of it closes the sheet.
        m_window->tap(cancel.center());
        run(0.7);
        EXPECT_FALSE(sheet.view()->superview()) << "the cancel button took the tap";
    }
}

TEST_F(PlayerBarsTest, TheVolumeBarLeavesItsButtonUncovered)
{
    for (int status : {2, 1}) {
        SCOPED_TRACE(status);
        newWindow();
        PlayerViewController& p = live(status);
        tapVideo();
        const ui::Point button = onScreen(*p.volumnBtn).center();
        m_window->tap(button);
        ASSERT_FALSE(p.volumView->isHidden()) << "the button shows the volume bar";
        picture(status == 1 ? "volume_full.png" : "volume_portrait.png");
        // The button looks the same with the bar up as without it.
        const ui::Rect own = onScreen(*p.volumnBtn);
        // Drawn at scale 1, so one pixel is one point and the button's window rectangle can be
        // used as pixel indexes.
        const ui::Image up = ui::render(*m_window, 1);
        // Only the volume bar changes between the two pictures, so any difference inside the
        // button's rectangle is paint from the bar. It is shown again afterwards because the touch
        // checks need it on screen.
        p.volumView->setHidden(true);
        const ui::Image down = ui::render(*m_window, 1);
        p.volumView->setHidden(false);
        int changed = 0;
        for (int y = (int)own.y(); y < (int)own.maxY(); y++)
            for (int x = (int)own.x(); x < (int)own.maxX(); x++) {
                const ui::Color a = up.pixel(x, y), b = down.pixel(x, y);
                // The differences of the three colour parts are added up: 0.02 + 0.02 + 0 passes
                // as rounding, while 0.06 in one part counts as a change.
                if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.05)
                    changed++;
            }
        EXPECT_EQ(changed, 0) << "points of the button the bar paints over";
        // The pictures can't prove this: a transparent part of the bar would leave the button's
        // look unchanged and still catch the finger.
        EXPECT_EQ(m_window->hitTest(button, nullptr), p.volumnBtn.get()) << "a finger on the button reaches it";
        // The bar itself still takes the finger.
        const ui::Point onBar = onScreen(*p.volumSlider).center();
        ui::View* hit = m_window->hitTest(onBar, nullptr);
        EXPECT_TRUE(hit && hit->isDescendantOf(p.volumView.get()));
    }
}

TEST_F(PlayerBarsTest, TheFullScreenChannelsListNamesEachChannelAndCoversTheVideoToTheEdge)
{
    PlayerViewController& p = live(1);
    for (const char* name : {"测试频道一", "测试频道二", "测试频道三"}) {
        auto c = std::make_shared<ZhiboModel>();
        c->channelId = name;
        c->title = name;
        p._model->pindaoDatas.push_back(c);
    }
    // The title buttons don't take touches until they are enabled, and the channel button is
    // tapped below.
    p.enableButtonFun(true);
    tapVideo();
    // Waits out the 0.3 s slide-in, so that the button is at rest when its place is looked up.
    run(0.4);
    m_window->tap(onScreen(*p.zhiboTitlePindaoBtn).center());
    run(0.5);
    ASSERT_FALSE(p.zhiboTableView->isHidden());
    p.zhiboTableView->reloadData();
    run(0.1);
    picture("channels_list_full.png");
    // Each row names its channel, and across the list's whole width nothing
    // of the video shows: the video area is painted red for a second picture.
    const ui::Rect list = onScreen(*p.zhiboTableView);
    const ui::Image withVideo = ui::render(*m_window, 1);
    p.playerView->setBackgroundColor(ui::Color::rgb255(255, 0, 0));
    // The subviews would cover the red background, so they are made transparent. This damages the
    // player's look for good, which is why the normal picture and the saved file are made first.
    for (const ui::ViewPtr& v : p.playerView->subviews())
        v->setAlpha(0);
    const ui::Image red = ui::render(*m_window, 1);
    int rows = 0;
    for (const auto& cell : p.zhiboTableView->visibleCells()) {
        auto* row = dynamic_cast<ZhiboPindaoCell*>(cell.get());
        ASSERT_NE(row, nullptr);
        const ui::IndexPath at = *p.zhiboTableView->indexPathForCell(row);
        SCOPED_TRACE(at.row);
        std::vector<std::string> texts;
        // Gathers the label texts below a view. Hidden or fully transparent branches are skipped
        // with all their children, so a name that is present but can't be seen does not count. It
        // is a std::function because the lambda has to call itself.
        std::function<void(ui::View&)> collect = [&](ui::View& v) {
            if (v.isHidden() || v.alpha() <= 0)
                return;
            if (auto* l = dynamic_cast<ui::Label*>(&v))
                texts.push_back(l->text());
            for (const ui::ViewPtr& sub : v.subviews())
                collect(*sub);
        };
        collect(*row);
        EXPECT_NE(std::find(texts.begin(), texts.end(), p._model->pindaoDatas[at.row]->title), texts.end())
            << "the row shows its channel's name";
        // The row spans the list's width; wherever it lies over the video
        // the picture under it must not matter.
        const ui::Rect r = onScreen(*row).intersection(list).insetBy(1, 1);
        int through = 0;
        // Steps of 3 in both directions sample about one point in nine, which is enough to find a
        // see-through area but could miss a single stray point.
        for (int y = (int)r.y(); y < (int)r.maxY(); y += 3)
            for (int x = (int)r.x(); x < (int)r.maxX(); x += 3) {
                const ui::Color a = withVideo.pixel(x, y), b = red.pixel(x, y);
                // The limit is tight enough to find slight transparency: a row that is 95 percent
                // opaque over a black video would differ by about 0.05 in red once the background
                // is painted.
                if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.02)
                    through++;
            }
        EXPECT_EQ(through, 0) << "points of the row where the video shows through";
        rows++;
    }
    // With no visible cells the loop would check nothing and still pass, so at least one row is
    // required.
    EXPECT_GT(rows, 0);
}

TEST_F(PlayerBarsTest, ALiveChannelBackFromAReplayShowsNoTimes)
{
    PlayerViewController& p = live(1);
    // Turns the live player into a replay by changing the model's type. changeFrame then lays the
    // bars out again for the new type, which brings up the time labels.
    p._model->playType = kPlayTypeBackWatch;
    p.changeFrame(false);
    tapVideo();
    run(0.4);
    ASSERT_FALSE(p.curTimeLabel->isHidden()) << "a replay shows its times";
    // The handler itself has to set the type back to live and lay the bars out again, as the test
    // doesn't call changeFrame a second time.
    p.returnToZhiboBtnClicked();
    run(0.5);
    picture("back_to_live_times.png");
    EXPECT_EQ(p._model->playType, kPlayTypeZhibo);
    EXPECT_TRUE(p.curTimeLabel->isHidden()) << "no \"00:00/00:00\" on a live channel";
    EXPECT_TRUE(p.totalTimeLabel->isHidden());
    EXPECT_TRUE(p.progressBar->isHidden()) << "the time-shift bar takes its place";
}

// The title and control bars: a 0.3-s slide in and out, hidden again 6.0 s
// after a tap showed them; the controls that wait for a playable stream;
// the return-to-live button; the loading, buffering and stopped overlays;
// taps on the video surface.
#include "PlayerViewController.h"
#include "TimeShiftedView.h"
#include "UIView_HitTest.h"
#include "media/MoviePlayer.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TableView.h"

namespace {

// Moves the title and control bars in and out and decides which controls take touches. A single
// tap reaches modelButtonClicked, which reads titleView's hidden flag to choose between
// hidePlayControl and showPlayControl, and starts the auto-hide count after a show. Both methods
// raise m_barsGeneration, so only the newest slide-out's end may hide views. Positions and
// visibility depend on screenStatus, which can change while a slide runs.
constexpr double kSlide = 0.3;
constexpr double kAutoHide = 6.0;

void moveTo(ui::View& v, double x, double y)
{
    ui::Rect r = v.frame();
    v.setFrame(ui::Rect(x, y, r.width(), r.height()));
}

} // namespace

void PlayerViewController::hidePlayControl()
{
    hideStatusBar(true);
    volumView->setHidden(true);
    for (const auto& b : {dianboXuanjiBtn, dianboTitleHotBtn, zhiboTitleTuijianBtn, zhiboTitlePindaoBtn,
                          zhiboTitleEpgBtn})
        b->setSelected(false);
    malvView->setHidden(true);

    // A later show makes this slide-out's end stale: it then hides nothing.
    const unsigned generation = ++m_barsGeneration;
    if (screenStatus == kScreenFull) {
        titleLeftBtn->setHidden(true);
        // The screen's bounds stay portrait when the picture is turned, so their height is the
        // width of the full-screen layout.
        const double H = ui::Screen::main().bounds().height();
        ui::animate(
            kSlide,
            [&] {
                moveTo(*titleView, 0, -50);
                // The turned screen is 320 points high, so 600 lies well below it; x = 1024
                // likewise puts the side lists beyond the right edge.
                moveTo(*controlView, 0, 600);
                moveTo(*dianboXuanjiTableView, 1024, dianboXuanjiTableView->frame().y());
                moveTo(*zhiboTableView, 1024, zhiboTableView->frame().y());
                if (ios7TopTmpView)
                    ios7TopTmpView->setFrame(ui::Rect(0, -200, H, 20));
                returnToZhiboBtn->setAlpha(0);
            },
            whileAlive([this, generation](bool) { endSlideOut(generation); }));
    } else if (screenStatus == kScreenPortrait) {
        // Takes back the hiding at the top of the method: portrait keeps its status bar while the
        // bars are away.
        hideStatusBar(false);
        titleLeftBtn->setHidden(true);
        if (ios7TopTmpView)
            ios7TopTmpView->setHidden(false);
        ui::animate(
            kSlide,
            [&] {
                returnToZhiboBtn->setAlpha(0);
                moveTo(*titleView, 0, -50);
                moveTo(*controlView, 0, 300);
            },
            whileAlive([this, generation](bool) { endSlideOut(generation); }));
    }
}

// The end of a slide-out hides what the layout holding then hides: the
// phone may have turned while the bars slid.
void PlayerViewController::endSlideOut(unsigned generation)
{
    // Say a hide ran as generation 5 and a tap showed the bars 0.1 s later, making it 6: the end
    // of slide 5 returns here, and the bars stay visible.
    if (generation != m_barsGeneration)
        return;
    titleView->setHidden(true);
    controlView->setHidden(true);
    titleLeftBtn->setHidden(true);
    if (screenStatus == kScreenFull) {
        dianboXuanjiTableView->setHidden(true);
        zhiboTableView->setHidden(true);
        if (ios7TopTmpView)
            ios7TopTmpView->setHidden(true);
    } else if (screenStatus == kScreenPortrait && ios7TopTmpView) {
        ios7TopTmpView->setHidden(false); // it covers the status bar
    }
}

void PlayerViewController::showPlayControl()
{
    ++m_barsGeneration;
    // The bars are unhidden before they move, since endSlideOut left them hidden and the slide
    // would not be seen.
    titleView->setHidden(false);
    controlView->setHidden(false);
    hideStatusBar(false);
    if (screenStatus == kScreenPortrait) {
        titleLeftBtn->setHidden(false);
        ui::animate(kSlide, [&] {
            moveTo(*titleView, 0, 0);
            moveTo(*controlView, 0, 140);
        });
        return;
    }
    titleLeftBtn->setHidden(false);
    if (ios7TopTmpView)
        ios7TopTmpView->setHidden(false);
    if (TSView)
        TSView->setHidden(_model->playType == kPlayTypeBackWatch);
    const double H = ui::Screen::main().bounds().height();
    ui::animate(kSlide, [&] {
        moveTo(*titleView, 0, isSystemBefore7() ? 10 : 15);
        // Sets the bar flush with the lower edge of the 320-point picture: a bar 60 high goes to y
        // = 260.
        moveTo(*controlView, 0, 320 - controlView->frame().height());
        if (ios7TopTmpView)
            ios7TopTmpView->setFrame(ui::Rect(0, 0, H, 20));
        // Called inside the animation so that the button fades with the bars, and after
        // controlView is unhidden, because the method reads that flag.
        makeReturnToZhiboBtnStatus();
    });
}

// True drops the pending auto-hide and leaves the bars as they are, so they stay until something
// else hides them; false starts a new 6.0-s count.
void PlayerViewController::cnacelHidePlayControl(bool cancel)
{
    if (cancel)
        cancelPerform(Delayed::HidePlayControl);
    else
        performAfter(Delayed::HidePlayControl, kAutoHide, [this] { hidePlayControl(); });
}

// The stream menu button is hidden rather than disabled, and its test reads streamsDict, so the
// streams have to be parsed before a call with true, as handleDianboM3U8 does.
void PlayerViewController::enableButtonFun(bool enable)
{
    for (ui::View* v : {(ui::View*)titleFavBtn.get(), (ui::View*)dianboXuanjiBtn.get(),
                        (ui::View*)dianboTitleHotBtn.get(), (ui::View*)zhiboTitleEpgBtn.get(),
                        (ui::View*)zhiboTitlePindaoBtn.get(), (ui::View*)zhiboTitleTuijianBtn.get(),
                        (ui::View*)progressBar.get(), (ui::View*)leftMenuShareBtn.get(), (ui::View*)playBtn.get(),
                        (ui::View*)pauseBtn.get()})
        v->setUserInteractionEnabled(enable);
    // No menu to open without streams to choose from.
    malvBtn->setHidden(!(screenStatus == kScreenFull && enable && !_model->streamsDict.empty()));
    // Live play takes no seeking. This has to follow the loop, which would otherwise switch the
    // progress bar on again.
    if (_model->playType == kPlayTypeZhibo)
        progressBar->setUserInteractionEnabled(false);
}

// In time shift and back-watch the button follows the control bar; in live play it depends on the
// pause mark alone, not on the bars. The portrait test comes last so that it overrides both.
void PlayerViewController::makeReturnToZhiboBtnStatus()
{
    const int type = _model->playType;
    double alpha = 0;
    if (type == kPlayTypeTimeShift || type == kPlayTypeBackWatch)
        alpha = controlView->isHidden() ? 0 : 1;
    else if (type == kPlayTypeZhibo && markReturnToZhiboWhenPausePlay)
        alpha = 1;
    if (screenStatus == kScreenPortrait)
        alpha = 0;
    returnToZhiboBtn->setAlpha(alpha);
    const ui::Rect screen = ui::Screen::main().bounds();
    const ui::Rect b = returnToZhiboBtn->frame();
    // Centres the button with the sides swapped: on a 320 x 568 screen a 100 x 40 button goes to x
    // = 234, y = 140.
    returnToZhiboBtn->setFrame(ui::Rect((screen.height() - b.width()) / 2, (screen.width() - b.height()) / 2,
                                        b.width(), b.height()));
}

void PlayerViewController::showEnterLoadingView(bool show)
{
    loadingView->setHidden(!show);
    if (!show) {
        // The continue-play hint belongs to one start only; left in place, it would show again
        // with the next loading view.
        playViewContinuePlayLabel->setText("");
        enterContinuePlayLabel->setText("");
    }
}

// Either call hides the stopped overlay, and showStoppedLogoView hides the buffering one, so these
// two do not cover each other.
void PlayerViewController::showBufferingView(bool show)
{
    stopedLogoView->setHidden(true);
    if (show) {
        playerView->bringSubviewToFront(bufferingView.get());
        bufferingView->setHidden(false);
        return;
    }
    bufferingView->setHidden(true);
    playViewContinuePlayLabel->setText("");
    enterContinuePlayLabel->setText("");
}

void PlayerViewController::showStoppedLogoView()
{
    playerView->bringSubviewToFront(stopedLogoView.get());
    bufferingView->setHidden(true);
    stopedLogoView->setHidden(false);
}

void PlayerViewController::modelButtonClicked()
{
    // A pre-roll on screen that is loading or paused takes no tap.
    if (adPlayer && adPlayer->playbackState() != media::PlaybackState::Playing && adPlayer->view()->superview())
        return;
    if (isADPlaying) {
        openADClickPage();
        return;
    }
    // The flag changes only when a slide-out ends, so a tap during the slide still counts as bars
    // shown and starts the hide again.
    if (!titleView->isHidden()) {
        // Without this, bars shown at 0 s, hidden at 4 s and shown again at 5 s could vanish at 6
        // s through the first count.
        cancelPerform(Delayed::HidePlayControl);
        hidePlayControl();
        return;
    }
    showPlayControl();
    performAfter(Delayed::HidePlayControl, kAutoHide, [this] { hidePlayControl(); });
}

// Switches between None and AspectFill; a player in some other mode goes to None first.
void PlayerViewController::modelButtonMultiTap()
{
    if (!player)
        return;
    player->setScalingMode(player->scalingMode() == media::ScalingMode::None ? media::ScalingMode::AspectFill
                                                                             : media::ScalingMode::None);
}

void PlayerViewController::SingleTap(ui::GestureRecognizer& recognizer)
{
    hideOPPromt();
    // Taps below the control bar's top edge belong to the bar. While the bars are away in full
    // screen that edge is at 600, so the whole picture answers.
    if (screenStatus == kScreenFull && recognizer.locationInView(view().get()).y > controlView->frame().y())
        return;
    modelButtonClicked();
}

void PlayerViewController::DoubleTap(ui::GestureRecognizer& recognizer)
{
    if (screenStatus == kScreenFull && recognizer.locationInView(view().get()).y > controlView->frame().y())
        return;
    modelButtonMultiTap();
}

// Only the picture's own single-tap and double-tap recognizers may run together; a pair that
// includes another one, such as the pan, gets false.
bool PlayerViewController::shouldRecognizeSimultaneously(ui::GestureRecognizer& g, ui::GestureRecognizer& other)
{
    auto surface = [this](const ui::GestureRecognizer& r) {
        return &r == singleRecognizer.get() || &r == doubleRecognizer.get();
    };
    return surface(g) && surface(other);
}

// The player's two layouts. Portrait: a 320 x 182 video strip under the
// status bar, the control bar over its lower edge and the lists below. Full
// screen: the whole root view turned a quarter turn, the video filling the
// landscape screen, the bars over its edges and the side lists at the right.
#include <cmath>
#include <numbers>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "IPhoneBaseViewController.h"
#include "PlayerViewController.h"
#include "ShareViewController.h"
#include "TimeShiftedView.h"
#include "UIView_HitTest.h"
#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"
#include "media/MoviePlayer.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

using ui::Rect;

// Switches the player between portrait and full screen and lays out its views for each. A device
// turn or a scale button ends in scaleBtnClicked, which sets the root's rotation and screenStatus
// and then calls changeFrame, the one place that computes the frames. changeFrame reads
// screenStatus, the play type and the model, so these must be current before it runs. Within it
// the video strip is placed first, because the overlays, loading views and side lists take their
// sizes from it. The small helpers move, centre or re-image a view without changing its size.
Rect withOrigin(const ui::View& v, double x, double y)
{
    return Rect(x, y, v.frame().width(), v.frame().height());
}

// A null view or one that is not an image view is skipped, because the cast gives null for both;
// tagged views can be passed unchecked.
void setImage(ui::View* v, const ui::Image& image)
{
    if (auto* iv = dynamic_cast<ui::ImageView*>(v))
        iv->setImage(image);
}

void setImage(ui::View* v, const char* name)
{
    // The type is tested before loading, so no image is read for a view that cannot show it.
    if (dynamic_cast<ui::ImageView*>(v))
        setImage(v, AppUtily::loadBundleImage(name));
}

void setButtonImage(ui::Button& b, const char* name)
{
    ui::Image img = AppUtily::loadBundleImage(name);
    // Both states get the same picture, otherwise a press would still show the one from the other
    // layout.
    b.setImage(img, ui::StateNormal);
    b.setImage(img, ui::StateHighlighted);
}

// Uses only the size of the second view, so the result is right in that view's own coordinates: a
// view 37 wide in one 320 wide gets x = 141.5.
void centreIn(ui::View& v, const ui::View& in)
{
    const Rect r = v.frame();
    v.setFrame(Rect((in.frame().width() - r.width()) / 2, (in.frame().height() - r.height()) / 2, r.width(),
                    r.height()));
}

} // namespace

// Compares the screen mode in pixels and needs an exact match; any other size takes the branch for
// the shorter screen.
bool PlayerViewController::isFourInchScreen()
{
    return ui::Screen::main().currentMode().size == ui::Size(640, 1136);
}

bool PlayerViewController::isSystemBefore7()
{
    return fnd::Device::compareVersions(fnd::Device::current().systemVersion(), "7.0") < 0;
}

void PlayerViewController::hideStatusBar(bool hidden)
{
    // Stored before the system is told, because on 7.0 and later the update call below carries no
    // value of its own.
    STATUSBAR_HIDDEN = hidden;
    if (isSystemBefore7()) {
        ui::Application::shared().setStatusBarHidden(hidden);
        return;
    }
    std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window();
    if (window && window->rootViewController())
        window->rootViewController()->setNeedsStatusBarAppearanceUpdate();
}

void PlayerViewController::deviceOrientaionDidChange(const fnd::Notification&)
{
    // A turn is ignored while the lock button is selected, the share sheet or time picker is up,
    // or the order alert shows. The turn is not remembered, so the layout stays until the next
    // orientation change or scale call.
    if (suopinBtn->isSelected() || isShareSheetUp() || !timePickerView->isHidden() ||
        AppDelegate::sharedInstance().isPlayOrderAlertShow())
        return;
    switch (fnd::Device::current().orientation()) {
    case fnd::Orientation::LandscapeLeft:
    case fnd::Orientation::LandscapeRight:
        scaleBtnClicked("");
        break;
    case fnd::Orientation::Portrait:
    case fnd::Orientation::PortraitUpsideDown:
        if (!isShareSheetUp())
            scaleBtnClicked("normal");
        break;
    default: // unknown, face up, face down
        break;
    }
}

// "normal" means portrait; any other text, the empty one included, means full screen.
void PlayerViewController::scaleBtnClicked(std::string_view sender)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    ui::Application& application = ui::Application::shared();
    if (sender == "normal") {
        application.setStatusBarOrientation(ui::OrientationPortrait, true);
        // A full turn draws the same as no rotation, which undoes the quarter turn of full screen.
        view()->setTransform(ui::Transform::rotation(2 * std::numbers::pi));
        // Must be set before changeFrame, which chooses its layout by this field.
        screenStatus = kScreenPortrait;
        changeFrame(true);
        // The last status has to be read before it is overwritten below; the prompt shows only
        // when full screen is really being left, not when portrait is laid out again.
        if (app.lastScreenStatus() == kScreenFull)
            showOPPromptView();
        app.setLastScreenStatus(screenStatus);
        return;
    }
    // Entering again repeats every step.
    application.setStatusBarOrientation(ui::OrientationLandscapeRight, true);
    ui::animate(0.4, [&] {
        view()->setTransform(ui::Transform::rotation(std::numbers::pi / 2));
        screenStatus = kScreenFull;
        // Passing false gives the inner animation a duration of 0, since the enclosing 0.4 second
        // block already covers these changes.
        changeFrame(false);
        app.setLastScreenStatus(kScreenFull);
        showOPPromptView();
    });
}

// Needs the model and the main views to exist; the time-shift bar, the top strip, both players and
// the tagged backgrounds may be missing and are checked. With a screenStatus of neither kind, only
// the shared steps at the start and end run.
void PlayerViewController::changeFrame(bool animated)
{
    PlayerModel& m = *_model;
    ui::View& root = *view();
    const Rect screen = ui::Screen::main().bounds();
    // W and H are the portrait width and height in both layouts; the full screen branch swaps
    // their roles and makes the video H wide and W high.
    const double W = screen.width(), H = screen.height();
    const bool before7 = isSystemBefore7();
    const int type = m.playType;

    ui::View* titleBg = titleView->viewWithTag(10);
    ui::View* controlBg = controlView->viewWithTag(100);
    ui::View* loadingBg = loadingView->viewWithTag(100);
    ui::View* spinner = loadingView->viewWithTag(101);
    ui::View* loadingCentre = loadingView->viewWithTag(102);
    ui::View* stoppedBg = stopedLogoView->viewWithTag(10);
    std::shared_ptr<ui::View> adView = adPlayer ? adPlayer->view() : nullptr;
    ui::View* adCountdown = adView ? adView->viewWithTag(100) : nullptr;
    std::shared_ptr<ui::View> movieView = player ? player->view() : nullptr;

    // The zoom buttons start hidden in both layouts; only the end of the full screen branch can
    // show them again.
    fangdaBtn->setHidden(true);
    suoxiaoBtn->setHidden(true);
    shoucangTishiView->setHidden(true);
    makeReturnToZhiboBtnStatus();
    const double duration = animated ? 0.4 : 0;

    // Views that sit on the video take its frame.
    auto videoFrames = [&] {
        // Reads the strip's frame when called, so each layout must place playerView first.
        const Rect video = playerView->frame();
        // The picture on a second screen keeps that screen's frame.
        ui::View* picture = isMovieViewOnAirScreen() ? nullptr : movieView.get();
        for (ui::View* v : {picture, adView.get(), modelView.get()})
            if (v)
                v->setFrame(video);
        // A countdown can be found only inside an ad view, so adView is not null here. At a width
        // of 320 it starts at 285 and leaves a margin of 5 on the right.
        if (adCountdown)
            adCountdown->setFrame(
                Rect(adView->frame().width() - 35, adCountdown->frame().y(), 30, 15));
    };
    // The loading and the stopped views show the same backdrop (a whole
    // screen's in landscape): one decoded copy for both.
    auto loadingLayout = [&](double width, const ui::Image& backdrop) {
        // Also depends on playerView already having its new frame. In the 320 x 182 strip the
        // spinner's centre becomes 159.5, 90.5 and the two labels start at y = 111.
        loadingView->setFrame(Rect(0, 0, playerView->frame().width(), playerView->frame().height()));
        const double lw = loadingView->frame().width(), lh = loadingView->frame().height();
        if (spinner)
            spinner->setCenter(ui::Point((lw - 37) / 2 + 18, (lh - 37) / 2 + 18));
        if (loadingCentre)
            centreIn(*loadingCentre, *loadingView);
        if (loadingBg) {
            loadingBg->setFrame(Rect(0, 0, lw, lh));
            setImage(loadingBg, backdrop);
        }
        for (ui::Label* l : {enterContinuePlayLabel.get(), playViewContinuePlayLabel.get()})
            l->setFrame(Rect(0, lh / 2 + 20, width, 20));
        centreIn(*bufferingView, *playerView);
    };

    if (screenStatus == kScreenPortrait) {
        // Portrait names the whole on-demand show, while full screen names the episode. A single
        // video keeps the title it has.
        if (type == kPlayTypeDianbo)
            titleLabel->setText(m.dianboDescModel ? m.dianboDescModel->name : "");
        else if (type != kPlayTypeVideo)
            titleLabel->setText(m.zhiboTitle);
        // The back button shows with the title bar in portrait too: without
        // it a viewer there could not leave the player.
        titleLeftBtn->setAlpha(1);
        portBottomView->setHidden(false);
        leftMenuAirBtn->setHidden(true);
        suopinBtn->setHidden(true);
        hideStatusBar(false);
        ui::animate(duration, [&] {
            if (TSView)
                TSView->setHidden(true);
            showPauseADView(false);
            // The side lists are hidden in portrait, so their buttons must not stay selected.
            for (const auto& b : {dianboXuanjiBtn, dianboTitleHotBtn, zhiboTitleEpgBtn, zhiboTitlePindaoBtn,
                                  zhiboTitleTuijianBtn})
                b->setSelected(false);
            // The root starts below the 20 point status bar. Before 7.0 its height is cut by the
            // same 20; later it keeps the full height and runs past the bottom edge.
            root.setFrame(before7 ? Rect(0, 20, W, H - 20) : Rect(0, 20, W, H));
            if (ios7TopTmpView) {
                // Covers the status bar area just above the root; starting at -19.8 with a height
                // of 20, it overlaps the root by 0.2 and leaves no gap.
                ios7TopTmpView->setFrame(Rect(0, -19.8, W, 20));
                ios7TopTmpView->setHidden(false);
            }
            playerView->setFrame(Rect(0, 0, 320, 182));
            videoFrames();

            titleView->setFrame(Rect(0, 0, W, 45));
            if (titleBg)
                titleBg->setFrame(Rect(0, 0, titleView->frame().width() + 2, titleView->frame().height()));
            titleLabel->setFrame(Rect(40, 0, 230, 45));
            titleLeftBtn->setFrame(withOrigin(*titleLeftBtn, 0, (45 - titleLeftBtn->frame().height()) / 2));
            // The back button does not follow the title bar by itself, so its visibility is
            // copied.
            titleLeftBtn->setHidden(titleView->isHidden());
            titleFavBtn->setHidden(false);
            dianboXuanjiBtn->setHidden(true);
            dianboTitleHotBtn->setHidden(true);
            if (titleBg)
                dianboXuanjiBtn->setFrame(Rect(titleBg->frame().width() - 59, (titleBg->frame().height() - 22) / 2 + 2,
                                               53, 22));
            dianboXuanjiTableView->setHidden(true);
            zhiboTableView->setHidden(true);
            progressBar->setHidden(false);

            // The bar runs from 140 to 187 and so reaches 5 points below the video strip.
            controlView->setFrame(Rect(0, 140, W, 47));
            if (controlBg) {
                controlBg->setFrame(Rect(0, 0, W + 1, 47));
                setImage(controlBg, "2zhibo-chuangkou-zhezhao.png");
            }
            zhiboTitleBtnsView->setHidden(true);
            setButtonImage(*playBtn, "2zhibo-play.png");
            setButtonImage(*pauseBtn, "2zhibo-zanting.png");
            scaleBtn->setHidden(false);
            playBtn->setFrame(Rect(3, 11, 25, 25));
            pauseBtn->setFrame(Rect(3, 11, 25, 25));
            scaleBtn->setFrame(Rect(260, 11, 25, 25));
            volumnBtn->setFrame(Rect(288, 11, 25, 25));
            malvBtn->setHidden(true);
            // Placed from the volume button's frame, which has to be set first; x becomes 258
            // although the button is hidden in this layout.
            malvBtn->setFrame(withOrigin(*malvBtn, volumnBtn->frame().x() - 30, (47 - 22) / 2.0));
            malvView->setHidden(true);
            // Fills the room between the play button, which ends at 28, and the scale button at
            // 260: the bar spans 35 to 258.
            progressBar->setNewFrame(Rect(35, (47 - 20) / 2.0, 223, 20));
            progressBar->setCoverColor(ui::Color::black());
            // Needs the new frames of modelView and controlView. The popup's lower edge comes to
            // 182 - 47 + 40 = 175, whatever its own height.
            volumView->setFrame(withOrigin(*volumView, W - volumView->frame().width(),
                                           modelView->frame().height() - controlView->frame().height() -
                                               volumView->frame().height() + 40));
            volumSlider->setFrame(Rect(8, 10, volumView->frame().width(), 87));

            const ui::Image backdrop = AppUtily::loadBundleImage("d-640x360.png");
            loadingLayout(W, backdrop);
            stopedLogoView->setFrame(Rect(0, 0, 320, 182));
            if (stoppedBg) {
                stoppedBg->setFrame(Rect(0, 0, 320, 182));
                setImage(stoppedBg, backdrop);
            }
            const double b = bottomTitleView->frame().height();
            // The lists start at 181 and the bottom title ends at H - 20, the screen's lower edge,
            // as the root begins at 20. Before 7.0 the two meet exactly; later the lists reach one
            // point under the title.
            portBottomView->setFrame(Rect(0, 181, W, (before7 ? H - 201 : H - 200) - b));
            bottomTitleView->setFrame(withOrigin(*bottomTitleView, 0, H - 20 - b));
            const double epgY = zhiboEPGTableView->frame().y();
            // Stretches the guide table from its own y to the end of portBottomView, so it must
            // come after that view's new height.
            zhiboEPGTableView->setFrame(
                Rect(0, epgY, zhiboEPGTableView->frame().width(), portBottomView->frame().height() - epgY));
        });
    } else if (screenStatus == kScreenFull) {
        titleLeftBtn->setAlpha(1);
        portBottomView->setHidden(true);
        totalTimeLabel->setHidden(true);
        curTimeLabel->setHidden(true);
        leftMenuAirBtn->setHidden(false);
        suopinBtn->setHidden(false);
        // A single video shows its own title and length (it has no episode).
        const bool video = type == kPlayTypeVideo;
        float total = 0;
        if (video && m.videoModel)
            total = m.videoModel->totalDuration;
        else if (!video && m._currentDianboSetModel)
            total = m._currentDianboSetModel->totalDuration;
        // A replay passes through here for its time labels; its title is replaced by the channel's
        // title just below.
        if (type == kPlayTypeDianbo || type == kPlayTypeBackWatch || video) {
            if (video)
                titleLabel->setText(m.videoModel ? m.videoModel->title : "");
            else
                titleLabel->setText(m._currentDianboSetModel ? m._currentDianboSetModel->title : "");
            totalTimeLabel->setHidden(false);
            curTimeLabel->setHidden(false);
            curTimeLabel->setText("00:00");
            curTimeLabel->setTextColor(AppUtily::hex2RGB("#009ce5"));
            totalTimeLabel->setText("00:00");
        }
        if (type == kPlayTypeZhibo || type == kPlayTypeBackWatch || type == kPlayTypeTimeShift)
            titleLabel->setText(m.zhiboTitle);
        ui::animate(duration, [&] {
            // Makes the root a square, so a quarter turn about its centre keeps the same outline.
            // With W = 320 and H = 568 it is 568 x 568 at x = -248; the video fills its top 320
            // points, and after the turn these cover x = 0 to 320 of the screen.
            root.setFrame(isFourInchScreen() ? Rect(-248, 0, H, W + 248) : Rect(-160, 0, H, W + 160));
            if (ios7TopTmpView)
                ios7TopTmpView->setFrame(Rect(0, 0, H, 20));
            playerView->setFrame(Rect(0, 0, H, W));
            videoFrames();

            titleView->setFrame(Rect(0, before7 ? 10 : 20, root.frame().width() + 2, 45));
            if (titleBg)
                titleBg->setFrame(Rect(0, 0, titleView->frame().width(), titleView->frame().height()));
            const double tw = titleView->frame().width();
            const double wide = (type == kPlayTypeDianbo || video) ? 370 : 300;
            const double lw = (type == kPlayTypeDianbo && !m.dianboJingxuanDatas.empty()) ? 309 : wide;
            // The start is computed from the wide value even when the label is cut to 309, so only
            // its right end moves. With a title bar of 570 the label runs from 92 to 401, clear of
            // the button at 452.
            titleLabel->setFrame(Rect((tw - wide) / 2 - 8, 0, lw, 45));
            const Rect tf = titleView->frame();
            // Unlike in portrait, the title bar's own y is added, because here the bar does not
            // start at 0.
            titleLeftBtn->setFrame(withOrigin(*titleLeftBtn, 0, tf.y() + (tf.height() - titleLeftBtn->frame().height()) / 2));
            titleFavBtn->setHidden(true);
            const Rect bg = titleBg ? titleBg->frame() : Rect(0, 0, tw, 45);
            dianboXuanjiBtn->setFrame(Rect(bg.width() - 59, (bg.height() - 22) / 2 + 2, 53, 22));
            dianboTitleHotBtn->setFrame(Rect(dianboXuanjiBtn->frame().x() - 59, dianboXuanjiBtn->frame().y(), 53, 22));
            const double listTop = tf.y() + tf.height();
            // Both side lists keep their size and are set against the right edge of the video,
            // just under the title bar.
            dianboXuanjiTableView->setFrame(withOrigin(*dianboXuanjiTableView,
                                                       playerView->frame().width() - dianboXuanjiTableView->frame().width(),
                                                       listTop - (before7 ? 2 : 6)));
            zhiboTableView->setFrame(withOrigin(*zhiboTableView,
                                                playerView->frame().width() - zhiboTableView->frame().width(),
                                                listTop - (before7 ? 1 : isFourInchScreen() ? 4 : 5)));

            const double ch = controlViewHeight;
            controlView->setFrame(Rect(0, W - ch, H, ch));
            // The title bar follows the control bar and the back button follows the title bar, so
            // these two lines must stay in this order.
            titleView->setHidden(controlView->isHidden());
            titleLeftBtn->setHidden(titleView->isHidden());
            if (m.allowTS)
                progressBar->setHidden(true);
            // Comes after the allowTS test on purpose: a replay needs the progress bar even on a
            // channel that allows time shift, and hides the time-shift bar instead.
            if (type == kPlayTypeBackWatch) {
                progressBar->setHidden(false);
                if (TSView)
                    TSView->setHidden(true);
            } else if ((type == kPlayTypeZhibo || type == kPlayTypeTimeShift) && TSView) {
                TSView->setHidden(false);
            }
            if (controlBg) {
                controlBg->setFrame(Rect(0, 0, H + 1, ch));
                setImage(controlBg, "bofang-bg.png");
            }
            scaleBtn->setHidden(true);
            playBtn->setFrame(Rect(10, 5, 40, 40));
            setButtonImage(*playBtn, "2zhibo-button-play_full.png");
            pauseBtn->setFrame(Rect(playBtn->frame().x(), playBtn->frame().y(), 40, 40));
            setButtonImage(*pauseBtn, "2zhibo-button-zanting.png");
            scaleBtn->setFrame(Rect(254, 0, 32, 32));
            malvBtn->setHidden(false);
            // Replaces the "00:00" set above; the slash joins it to the current time on its left.
            // Without a video or episode the length is 0.
            totalTimeLabel->setText("/" + AppUtily::formatTime2((int)total));
            volumnBtn->setFrame(Rect(controlView->frame().width() - 40, 2, 40, 40));
            // Each button is placed from the one to its right, so the order matters. With H = 568
            // the volume button is at 528, then come 475, 422 and 385.
            malvBtn->setFrame(withOrigin(*malvBtn, volumnBtn->frame().x() - 53, 10));
            leftMenuAirBtn->setFrame(withOrigin(*leftMenuAirBtn, malvBtn->frame().x() - 53, 10));
            suopinBtn->setFrame(withOrigin(*suopinBtn, leftMenuAirBtn->frame().x() - 37, 8));
            const bool shiftBar = m.allowTS && (type == kPlayTypeZhibo || type == kPlayTypeTimeShift);
            // The time labels sit 6 points lower when the time-shift bar takes the progress bar's
            // place.
            const double timeY = ch / 2 + (shiftBar ? 31 : 25);
            totalTimeLabel->setFrame(Rect(H - 58, timeY, 55, 15));
            curTimeLabel->setFrame(Rect(totalTimeLabel->frame().x() - 55, timeY, 55, 15));
            progressBar->setNewFrame(Rect(0, (ch - 20) / 2 + 16, H, 20));
            progressBar->setCoverColor(AppUtily::hex2RGB("#1c1c1c"));
            progressBar->setSliderThumbImage(AppUtily::loadBundleImage("3dianbo－huadong－button.png"));
            volumView->setFrame(withOrigin(*volumView, H - volumView->frame().width(),
                                           modelView->frame().height() - ch - volumView->frame().height() + 25));
            volumSlider->setFrame(Rect(8, 10, volumView->frame().width(), 87));
            if (ios7TopTmpView)
                ios7TopTmpView->setHidden(controlView->isHidden());
            zhiboTitleBtnsView->setFrame(Rect(bg.width() - zhiboTitleBtnsView->frame().width() - 6,
                                              (bg.height() - 22) / 2 + 2, zhiboTitleBtnsView->frame().width(), 22));
            if (type != kPlayTypeDianbo) {
                zhiboTitleBtnsView->setHidden(false);
                dianboTableView->setHidden(true);
                // Without a channel list address its button is hidden and the next button moves
                // into its place, so no hole is left in the row.
                if (m.pindaoUrl.empty() &&
                    (type == kPlayTypeZhibo || type == kPlayTypeBackWatch || type == kPlayTypeTimeShift)) {
                    zhiboTitleTuijianBtn->setFrame(zhiboTitlePindaoBtn->frame());
                    zhiboTitlePindaoBtn->setHidden(true);
                }
            } else {
                dianboXuanjiBtn->setHidden(false);
                dianboTitleHotBtn->setHidden(false);
                zhiboTableView->setHidden(true);
                // The buttons shown just above are hidden again when their list has nothing to
                // offer.
                if (m.dianboSets.empty())
                    dianboXuanjiBtn->setHidden(true);
                if (m.dianboJingxuanDatas.empty())
                    dianboTitleHotBtn->setHidden(true);
                zhiboTitleBtnsView->setHidden(true);
            }
            dianboXuanjiTableView->setHidden(true);
            // Overrides the earlier line that showed this button: without streams there is nothing
            // to choose from.
            if (m.streamsDict.empty())
                malvBtn->setHidden(true);
            const ui::Image backdrop = AppUtily::loadBundleImage("d-640x1136.png");
            loadingLayout(H, backdrop);
            stopedLogoView->setFrame(Rect(0, 0, playerView->frame().width(), playerView->frame().height()));
            if (stoppedBg) {
                stoppedBg->setFrame(stopedLogoView->frame());
                setImage(stoppedBg, backdrop);
            }
            portBottomView->setFrame(Rect(0, 181, W, before7 ? H - 201 : H - 181));
        });
        // The ruler's zoom buttons act on the time-shift bar: only while it shows.
        const bool ruler = TSView && !TSView->isHidden() &&
                           (type == kPlayTypeZhibo || type == kPlayTypeTimeShift);
        // Has to follow the animation block, which decides whether the time-shift bar is hidden;
        // this relies on the block having run by the time animate returns.
        fangdaBtn->setHidden(!ruler);
        suoxiaoBtn->setHidden(!ruler);
    }

    // Alpha is used because both layouts keep changing the hidden flags of these views; at alpha 0
    // they stay invisible whatever those flags say. Nothing in this method raises it again.
    if (type == kPlayTypeVideo) {
        for (ui::View* v : {(ui::View*)dianboTitleHotBtn.get(), (ui::View*)dianboXuanjiBtn.get(),
                            (ui::View*)zhiboTitleEpgBtn.get(), (ui::View*)zhiboTitlePindaoBtn.get(),
                            (ui::View*)zhiboTitleTuijianBtn.get(), (ui::View*)dianboTableView.get(),
                            (ui::View*)zhiboTableView.get(), (ui::View*)dianboXuanjiTableView.get()})
            v->setAlpha(0);
        // Repeated for a single video because the portrait branch has just shown this view.
        portBottomView->setHidden(true);
    }
}

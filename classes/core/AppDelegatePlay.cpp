// The player entry: every screen opens the player through play. On a
// cellular network the viewer is asked first. The old player closes, the
// new one slides in from the right over the window, in the orientation the
// viewer used last (single videos always in full screen), and touches are
// off while it moves.
#include <cmath>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "PlayerModel.h"
#include "PlayerViewController.h"
#include "UIView_HitTest.h"
#include "StringManager.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace {

constexpr double kSlideInSeconds = 0.6;
constexpr double kTouchesOffSeconds = 0.8;
constexpr double kOffScreenX = 1000;
constexpr int kNetworkCellular = 2;
constexpr int kStatusFullScreen = PlayerViewController::kScreenFull;
constexpr int kStatusPortrait = PlayerViewController::kScreenPortrait;

// A quarter turn as the platform's single-precision angle.
ui::Transform quarterTurn()
{
    return ui::Transform::rotation((double)(float)M_PI_2);
}

} // namespace

ui::Rect AppDelegate::playerStartFrame()
{
    double width = AppUtily::screenW(), height = AppUtily::screenH();
    if (AppUtily::isSystemVersionAtLeast("7.0"))
        return ui::Rect(kOffScreenX, 0, width, height);
    return ui::Rect(kOffScreenX, 20, width, height - 20);
}

void AppDelegate::play(std::shared_ptr<PlayerModel> model)
{
    willPlayerModel = std::move(model);
    if (AppUtily::getNetworkStatus() != kNetworkCellular) {
        doPlay();
        return;
    }
    AppUtily::showOKCancelAlertView(kAlertPlayCellular, this,
                                    StringManager::sharedLanguageManager().stringWithLanguageKey("play_3g_prompt"));
}

void AppDelegate::doPlay()
{
    // The record is taken: a second OK of the prompt finds none and shows
    // nothing.
    std::shared_ptr<PlayerModel> model = std::move(willPlayerModel);
    willPlayerModel.reset();
    std::shared_ptr<ui::Window> win = window();
    if (!model || !win)
        return;
    win->setUserInteractionEnabled(false);

    std::shared_ptr<ui::View> oldView;
    if (std::shared_ptr<PlayerViewController> old = playViewController()) {
        if (old->isViewLoaded())
            oldView = old->view();
        old->titleLeftBtnClicked(kFromAppDelegate);
        setPlayViewController(nullptr);
    }
    setIsPlaying(true);

    auto player = std::make_shared<PlayerViewController>(model);
    setPlayViewController(player);
    std::shared_ptr<ui::View> view = player->view();
    win->addSubview(view);

    view->setFrame(playerStartFrame());

    double duration = model->noShowAnimated ? 0 : kSlideInSeconds;
    bool singleVideo = model->playType == kPlayTypeVideo;
    if (singleVideo) {
        player->setScreenStatus(kStatusFullScreen);
        player->hidePlayControl();
        player->changeFrame(false);
    }
    ui::Application& application = ui::Application::shared();
    ui::animate(
        duration,
        [&] {
            if (singleVideo) {
                application.setStatusBarOrientation(ui::OrientationLandscapeRight, true);
                view->setTransform(quarterTurn());
                player->setScreenStatus(kStatusFullScreen);
                player->changeFrame(false);
                setLastScreenStatus(kStatusFullScreen);
                return;
            }
            int status = lastScreenStatus() == 0 ? kStatusPortrait : lastScreenStatus();
            if (status == kStatusFullScreen) {
                application.setStatusBarOrientation(ui::OrientationLandscapeRight, false);
                view->setTransform(quarterTurn());
            }
            player->setScreenStatus(status);
            if (player->controlView)
                player->controlView->setHidden(true);
            player->changeFrame(false);
            if (status == kStatusFullScreen && player->titleLeftBtn)
                player->titleLeftBtn->setHidden(true);
            setLastScreenStatus(status);
        },
        [oldView](bool) {
            if (oldView)
                oldView->removeFromSuperview();
        });

    fnd::RunLoop::main().postAfter(kTouchesOffSeconds, [this] { fixDelay(); });
}

void AppDelegate::fixDelay()
{
    if (std::shared_ptr<ui::Window> win = window())
        win->setUserInteractionEnabled(true);
}

// The one way the player closes. In full screen a back button first only
// returns to portrait. Otherwise, in a fixed order: the engine channel and
// both movie players stop, the history is saved, every request, delayed
// call, timer and observation ends, the analytics play ends, the view
// slides out and the record is let go. A player closes once: later calls,
// replies and alert answers find it closed.
#include <cmath>
#include <numbers>

#include "AppDelegate.h"
#include "Beacon.h"
#include "LoadingView.h"
#include "PlayerTracker.h"
#include "PlayerViewController.h"
#include "UIImageViewRotate.h"
#include "foundation/NotificationCenter.h"
#include "media/MoviePlayer.h"
#include "media/MusicPlayer.h"
#include "services/AdBanner.h"
#include "services/VideoAnalytics.h"
#include "shiyi/TimeShiftedView.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/TableView.h"

#include "ShareViewController.h"

namespace {

constexpr double kSlideOutSeconds = 0.6;
constexpr double kSlideOutX = -1000;

} // namespace

void PlayerViewController::titleLeftBtnClicked(const std::string& sender)
{
    if (m_closed || !_model)
        return;
    AppDelegate& app = AppDelegate::sharedInstance();
    ui::Application& application = ui::Application::shared();
    fnd::NotificationCenter& nc = fnd::NotificationCenter::defaultCenter();
    const bool fromAppDelegate = sender == kFromAppDelegate;

    if (_model->playType != kPlayTypeVideo && !willQuitFromAlert && screenStatus == kScreenFull && !fromAppDelegate) {
        application.setStatusBarOrientation(ui::OrientationPortrait, true);
        view()->setTransform(ui::Transform::rotation(2 * std::numbers::pi));
        screenStatus = kScreenPortrait;
        changeFrame(true);
        app.setLastScreenStatus(kScreenPortrait);
        return;
    }
    m_closed = true;
    const std::string code = _model->p2pUrl;

    // 1. Every delayed call of this player (the first requests, banner
    // loads, tips and hides too), not only the bars' and the live mark's.
    cancelAllDelayed();
    // 2-5.
    app.setIsPlaying(false);
    _model->defaultStreamKey.clear();
    nc.removeObserver(this);
    if (isViewLoaded())
        hideStatusBar(false);
    // 6.
    if (leftMenuSystemAirPlayBtn)
        leftMenuSystemAirPlayBtn->removeObserver(this, "alpha");
    // 7.
    if (modelView) {
        for (const auto& g : {doubleRecognizer, singleRecognizer})
            if (g)
                modelView->removeGestureRecognizer(g.get());
    }
    if (panRecognizer) {
        panRecognizer->setDelegate(nullptr);
        if (panRecognizer->view())
            panRecognizer->view()->removeGestureRecognizer(panRecognizer.get());
    }
    // 8.
    if (!sender.empty() && !fromAppDelegate)
        app.setLastScreenStatus(0);
    // 9-10.
    if (_model->playType != kPlayTypeDianbo)
        app.stopP2PChannel(code);
    saveHistory();
    // 11-12.
    for (std::shared_ptr<svc::BannerView>* banner : {&botBannerView, &logoBannerView})
        if (*banner) {
            (*banner)->setDelegate(nullptr);
            (*banner)->removeFromSuperview();
            banner->reset();
        }
    shareViewController.reset();
    // 13-14.
    if (loadingView)
        if (ui::View* spinner = loadingView->viewWithTag(101))
            stopAllAnimations(*spinner);
    if (bufferingView)
        if (ui::View* spinner = bufferingView->viewWithTag(100))
            stopAllAnimations(*spinner);
    if (volumControlPlayer)
        volumControlPlayer->endGeneratingPlaybackNotifications();
    // 15-17.
    adPlayerTimeoutTimer.invalidate();
    updatePlayProgressTimer.invalidate();
    if (progressBar) {
        progressBar->releaseRes();
        progressBar->removeFromSuperview();
    }
    if (volumSlider) {
        volumSlider->releaseRes();
        volumSlider->removeFromSuperview();
    }
    if (bufferingView)
        if (ui::View* ring = bufferingView->viewWithTag(10))
            ring->layer().removeAllAnimations();
    // 18-19.
    nc.removeObserver(this);
    for (std::string* tag :
         {&dianboBaseDataTimeStamp, &zhiboBaseDataTimeStamp, &zhiboBaseDataTimeStampReturnBtn, &videoBaseDataTimeStamp,
          &dianboPlayDataTimeStamp, &dianboM3U8DataTimeStamp, &dianboTJDataTimeStamp, &zhiboEPGDataTimeStamp,
          &zhiboPindaoDataTimeStamp, &zhiboTuijianDataTimeStamp, &adDianboDataTimeStamp, &adDianboPauseDataTimeStamp,
          &adZhiboDataTimeStamp, &adZhiboPauseDataTimeStamp, &tongjiDataTimeStamp, &zhiboBackWatchProtectDataTimeStamp,
          &zhiboBackWatchVDNDataTimeStamp, &dianboBaseDataTimeStampStep2}) {
        Request::cancelRequestByTag(*tag, this);
        tag->clear();
    }
    if (TSView)
        TSView->cancelAllRequest();
    for (std::string* tag : {&dianboBaseLMDataTimeStamp, &dianboBaseTimeListDataTimeStamp, &adEventsTimeStamp}) {
        Request::cancelRequestByTag(*tag, this);
        tag->clear();
    }
    // 20-21.
    LoadingView::dismiss();
    if (adPlayer) {
        adPlayer->view()->removeFromSuperview();
        adPlayer->stop();
        adPlayer.reset();
    }
    // 22-25.
    app.stopP2PChannel(code);
    if (player && !player->contentURL().empty() && !m_mainPlayFinished)
        playerUrlSwitched = true;
    saveHistory();
    if (player) {
        player->setContentURL("");
        player->view()->removeFromSuperview();
        player->stop();
        player.reset();
    }
    // The second screen's window goes with the picture it showed.
    airScreenWindow.reset();
    volumControlPlayer = nullptr;
    // 26.
    tellTracker(adapter, [](svc::PlayerAdaptor& a) { a.playEnded(); });
    analyticsPlay.reset();
    info.reset();
    adapter.reset();
    // 27.
    if (isViewLoaded()) {
        std::shared_ptr<ui::View> root = view();
        ui::animate(
            kSlideOutSeconds,
            [&] {
                application.setStatusBarOrientation(ui::OrientationPortrait, true);
                ui::Rect f = root->frame();
                root->setFrame(ui::Rect(kSlideOutX, f.y(), f.width(), f.height()));
            },
            [root](bool) { root->removeFromSuperview(); });
    }
    // 28-30. The record goes: the lists, kept with the closed player until
    // the next play, stop where they are and ask it nothing more.
    Beacon::end(code);
    for (const auto& t : {zhiboTableView, dianboXuanjiTableView, zhiboEPGTableView, dianboTableView})
        if (t) {
            t->stopScrolling();
            t->setDataSource(nullptr);
            t->setDelegate(nullptr);
        }
    _model.reset();
    if (TSView) {
        TSView->clearn();
        TSView.reset();
    }
}

// The player's side of the time-shift bar: the bar is built once for a live
// channel that allows time-shift; an address it hands over is played as a
// time-shift play (type 4) from the content-delivery network with the
// engine's channel closed; a seek pauses the picture; a touch on the bar
// holds the control bar up.
#include "AppDelegate.h"
#include "Beacon.h"
#include "LiveStatistics.h"
#include "PlayerAddresses.h"
#include "PlayerViewController.h"
#include "TimeShiftedView.h"
#include "UIView_HitTest.h"
#include "foundation/Format.h"
#include "media/MoviePlayer.h"
#include "services/Analytics.h"
#include "ui/Button.h"
#include "ui/Screen.h"

namespace {

constexpr double kBarHeight = 115;

std::string configEntry(const char* name)
{
    return AppDelegate::sharedInstance().urlByTag(name).value_or("");
}

} // namespace

void PlayerViewController::InitTSView()
{
    PlayerModel& m = *_model;
    if (m_bInitTSViewOK || m.playType != kPlayTypeZhibo)
        return;
    m_bInitTSViewOK = true;
    if (TSView) {
        TSView->clearn();
        TSView->removeFromSuperview();
        TSView.reset();
    }
    if (!m.allowTS)
        return;
    portZhiboBottomView->setHidden(false);
    portDianboBottomView->setHidden(true);

    const ui::Rect frame(0, 0, ui::Screen::main().bounds().height(), kBarHeight);
    TSView = std::make_shared<TimeShiftedView>(frame);
    controlView->setBackgroundColor(ui::Color::clear());
    TSView->delegate = this;
    TSView->createUIbyFrame(frame, m.channelId, m.p2pUrl, configEntry("zbvdn_url"), configEntry("sjepg_url"),
                            configEntry("bq_url"));
    controlView->addSubview(TSView);
    TSView->setHidden(true);

    // The zoom buttons act on the bar.
    std::weak_ptr<ui::View> weakBar = TSView;
    auto zoomButton = [&](ui::Button& b, const char* image, bool in, double x) {
        b.setBackgroundColor(ui::Color::clear());
        b.setContentMode(ui::ContentMode::ScaleToFill);
        b.setImage(ui::Image::named(image), ui::StateNormal);
        b.setImage(ui::Image::named(image), ui::StateHighlighted);
        b.removeTarget(nullptr, ui::TouchUpInside);
        b.addTarget(
            TSView.get(),
            [weakBar, in](ui::Control&) {
                if (auto bar = std::static_pointer_cast<TimeShiftedView>(weakBar.lock()))
                    in ? bar->fangda() : bar->suoxiao();
            },
            ui::TouchUpInside);
        const ui::Rect f = b.frame();
        b.setFrame(ui::Rect(x, 10, f.width(), f.height()));
        b.setAlpha(1);
    };
    zoomButton(*suoxiaoBtn, "2zhibo-button--.png", false, 60);
    zoomButton(*fangdaBtn, "2zhibo-button-+.png", true, 110);

    TSView->setPlayerPlaying(isPlaying);
    changeFrame(false);
}

void PlayerViewController::startTimeShift()
{
    if (m_closed || !_model)
        return;
    for (std::string* tag : {&adZhiboDataTimeStamp, &zhiboBackWatchProtectDataTimeStamp,
                             &zhiboBackWatchVDNDataTimeStamp, &zhiboBaseDataTimeStampReturnBtn}) {
        Request::cancelRequestByTag(*tag, this);
        tag->clear();
    }
    returnToZhiboBtn->setAlpha(1);
    cancelPerform(Delayed::MarkReturnToZhibo);
    markReturnToZhiboWhenPausePlay = false;

    PlayerModel& m = *_model;
    const std::optional<std::string> title = TSView ? TSView->getCurPlayTitle() : std::nullopt;
    m.videoTag = m.tongjiZhiboVideoTag = title.value_or("");
    m.wch = m.tongjiZhiboWch = fnd::format("直播_时移~%@", m.zhiboChannel);
    svc::AppAnalytics::shared().event(fnd::format("%@", title ? fnd::FormatArg(*title) : fnd::FormatArg(nullptr)),
                                      fnd::format("直播_%@", m.zhiboTitle), "时移");
}

void PlayerViewController::playChannel(const std::string& url)
{
    if (m_closed || !_model)
        return;
    // Only what the service may send the movie player: an outside web address.
    if (!isOutsideStreamUrl(url))
        return;
    PlayerModel& m = *_model;
    m.playType = kPlayTypeTimeShift;
    AppDelegate::sharedInstance().stopP2PChannel(m.p2pUrl);
    loadingView->setHidden(false);
    media::MoviePlayer& movie = ensureMoviePlayer();
    if (!movie.view()->superview()) {
        playerView->addSubview(movie.view());
        movie.view()->setFrame(ui::Rect(0, 0, playerView->frame().width(), playerView->frame().height()));
    }
    initPlayerNotification();
    // The stop of the previous address is marked as a switch (its finish
    // is not an end of play).
    switchPlayerUrl(url, true);
    showPlayControl();

    Beacon::end(m.p2pUrl);
    const std::optional<std::string> title = TSView ? TSView->getCurPlayTitle() : std::nullopt;
    LiveStatistics statistics;
    Beacon::beginload(m.p2pUrl,
                      statistics.getGSInfor(m.channelId, title,
                                            m.vdnModel ? StatText(m.vdnModel->cdn_code) : std::nullopt, url, false,
                                            std::string("TimeShift"), std::string("CDN_timeshift"), m.wch, title));
}

void PlayerViewController::pausePlayer()
{
    if (player)
        player->pause();
}

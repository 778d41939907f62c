// Requests, replies, playback and the close, in the small form the screen
// needs until playback control builds them: the live requests go out with
// their addresses and tags, replies are not read, "p2p_notification" plays
// the engine's playlist as it comes, and the close ends what the screen
// itself started.
#include <algorithm>
#include <chrono>

#include "AppDelegate.h"
#include "PlayerViewController.h"
#include "UIImageViewRotate.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TextNumbers.h"
#include "media/MoviePlayer.h"
#include "media/MusicPlayer.h"
#include "ui/Button.h"
#include "ui/GestureRecognizer.h"
#include "ui/TableView.h"

namespace {

// Milliseconds since 1970 as "%f", never the same text twice.
std::string nextTag()
{
    static double last = 0;
    double now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    last = std::max(now, last + 0.001);
    return fnd::format("%f", last);
}

} // namespace

void PlayerViewController::requestZhiboEPGData(const std::string& date)
{
    auto held = _model->zhiboEPGDatas.find(date);
    if (held != _model->zhiboEPGDatas.end() && !held->second.empty()) {
        zhiboEPGTableView->reloadData();
        return;
    }
    zhiboEPGDataTimeStamp = nextTag() + "#" + date;
    std::string url = AppDelegate::sharedInstance().urlByTag("epg_url").value_or("") + "&c=" + _model->channelId +
                      "&d=" + date;
    Request().requestGet(zhiboEPGDataTimeStamp, url, self(), true);
}

void PlayerViewController::requestZhiboPindaoData()
{
    zhiboPindaoDataTimeStamp = nextTag();
    Request().requestGet(zhiboPindaoDataTimeStamp, _model->pindaoUrl, self(), true);
}

void PlayerViewController::requestZhboBaseData()
{
    zhiboBaseDataTimeStamp = nextTag();
    std::string url = AppDelegate::sharedInstance().urlByTag("zbvdn_url").value_or("") + "?channel=" +
                      _model->p2pUrl + "&client=iosapp";
    Request().requestGet(zhiboBaseDataTimeStamp, url, self(), true);
}

void PlayerViewController::requestZhiboTuijianData()
{
    zhiboTitleTuijianBtn->setHidden(true);
    zhiboTuijianDataTimeStamp = nextTag();
    std::string url = AppDelegate::sharedInstance().urlByTag("lanmu_url").value_or("") + "&channel=" +
                      _model->channelId + "&n=100";
    Request().requestGet(zhiboTuijianDataTimeStamp, url, self(), true);
}

void PlayerViewController::requestDianboBaseData()
{
    stubCalls.push_back("requestDianboBaseData");
}

void PlayerViewController::requestVideoBaseData()
{
    stubCalls.push_back("requestVideoBaseData");
}

void PlayerViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json&)
{
    stubCalls.push_back("requestDidReturn " + tag);
}

void PlayerViewController::p2pPlayNotification(const fnd::Notification& notification)
{
    std::optional<std::string> address = AppDelegate::p2pNotificationUrl(notification);
    p2pPlays.push_back(address.value_or(""));
    // Until the stream choice is built the engine's local playlist plays at
    // once on the video surface; without one nothing plays.
    if (!address || address->empty() || !isViewLoaded() || !playerView)
        return;
    if (!player) {
        player = std::make_shared<media::MoviePlayer>();
        player->setMovieSourceType(media::SourceType::Streaming);
        player->setScalingMode(media::ScalingMode::AspectFill);
    }
    if (!player->view()->superview()) {
        playerView->addSubview(player->view());
        player->view()->setFrame(ui::Rect(0, 0, playerView->frame().width(), playerView->frame().height()));
    }
    player->setContentURL(*address);
    player->play();
}

void PlayerViewController::updatePlayProgressTimerFun() {}

void PlayerViewController::titleLeftBtnClicked(const std::string& sender)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    // Nothing of a closed player may run later (delayed calls, timer).
    cancelAllDelayed();
    for (const std::string* tag : {&zhiboBaseDataTimeStamp, &zhiboEPGDataTimeStamp, &zhiboPindaoDataTimeStamp,
                                   &zhiboTuijianDataTimeStamp})
        Request::cancelRequestByTag(*tag);
    app.setIsPlaying(false);
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (player)
        player->stop();
    if (panRecognizer && panRecognizer->view())
        panRecognizer->view()->removeGestureRecognizer(panRecognizer.get());
    if (!_model)
        return;
    _model->defaultStreamKey.clear();
    if (_model->playType != kPlayTypeDianbo)
        app.stopP2PChannel(_model->p2pUrl);
}

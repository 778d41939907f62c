// The pre-roll and pause ads: one JSON item per address template, fetched
// strictly one after another; the pre-roll items play on a second movie
// player over the video with a countdown, then the programme starts; a
// pause shows the pause picture in full screen. Tracking addresses are
// fetched at the moments their items name. Only on Wi-Fi.
//
// Every outside address is checked: clips, pictures, click-throughs and
// tracking must be http(s); an item without a usable clip is left out of
// the chain. Every item, the first included, must reach playing within
// the time-out or it is skipped, so a stalled ad never holds the programme.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ctime>

#include "ADListModel.h"
#include "AppDelegate.h"
#include "AppUtily.h"
#include "PlayerAddresses.h"
#include "PlayerViewController.h"
#include "WebViewController.h"
#include "foundation/Clock.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TextNumbers.h"
#include "media/MoviePlayer.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace playerads {

// How long an item may take to reach playing.
constexpr double kItemTimeout = 6.0;
// The countdown label's tag in the ad view, and the pause picture's.
constexpr int kCountdownTag = 100;
constexpr int kPauseImageTag = 100;

// Replaces every occurrence of key in text by value.
void replaceAll(std::string& text, const std::string& key, const std::string& value)
{
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

// The tracking entries of a reply's "events": kept only as a non-empty array.
std::vector<fnd::Json> eventsOf(const fnd::Json& reply)
{
    const fnd::Json& events = reply["events"];
    if (!events.isArray() || events.empty())
        return {};
    return events.items();
}

// An address the ads may fetch, open or show: absolute http(s).
bool usable(const std::string& url)
{
    return AppUtily::isWebAddress(url);
}

} // namespace playerads

std::string PlayerViewController::adAddress(const std::string& tmpl, bool live) const
{
    const PlayerModel& m = *_model;
    std::string url = tmpl;
    playerads::replaceAll(url, "{random}", fnd::format("%d", (int)fnd::currentClock().wallTime()));
    if (live) {
        playerads::replaceAll(url, "{channel}", queryValue(m.channelId));
        return url;
    }
    std::string catalog = m.dianboCatCid;
    const size_t eq = catalog.find('=');
    if (eq != std::string::npos)
        catalog = catalog.substr(eq + 1, catalog.find('=', eq + 1) - eq - 1);
    playerads::replaceAll(url, "{catalog}", queryValue(catalog));
    std::string setId, vid;
    double duration = 0;
    if (m.playType == kPlayTypeDianbo) {
        setId = m.dianboSetId;
        if (m._currentDianboSetModel) {
            vid = m._currentDianboSetModel->vid;
            duration = m._currentDianboSetModel->totalDuration;
        }
    } else if (m.playType == kPlayTypeVideo && m.videoModel) {
        vid = m.videoModel->vid;
        duration = m.videoModel->totalDuration;
    }
    playerads::replaceAll(url, "{videosetid}", queryValue(setId));
    playerads::replaceAll(url, "{videoid}", queryValue(vid));
    playerads::replaceAll(url, "{duration}", fnd::format("%f", duration));
    return url;
}

void PlayerViewController::requestZhiboADData(int index)
{
    if (m_closed || !_model)
        return;
    const ADListModel& ads = ADListModel::sharedInstance();
    if (AppUtily::getNetworkStatus() != 1 || ads.liveCalls.empty() || _model->channelId.empty() || index < 0 ||
        index >= (int)ads.liveCalls.size())
        return startPlay();
    adZhiboDataTimeStamp = fnd::format("%d_", index) + Request::newTag();
    Request().requestGet(adZhiboDataTimeStamp, adAddress(ads.liveCalls[index], true), self(), true);
}

void PlayerViewController::requestDianboADData(int index)
{
    if (m_closed || !_model)
        return;
    const ADListModel& ads = ADListModel::sharedInstance();
    if (AppUtily::getNetworkStatus() != 1 || ads.vodCalls.empty() || index < 0 || index >= (int)ads.vodCalls.size())
        return startPlay();
    adDianboDataTimeStamp = fnd::format("%d_", index) + Request::newTag();
    Request().requestGet(adDianboDataTimeStamp, adAddress(ads.vodCalls[index], false), self(), true);
}

void PlayerViewController::requestZhiboPauseADData()
{
    if (m_closed || !_model)
        return;
    const ADListModel& ads = ADListModel::sharedInstance();
    if (_model->channelId.empty() || AppUtily::getNetworkStatus() != 1 || ads.livePauses.value_or("").empty())
        return;
    adZhiboPauseDataTimeStamp = Request::newTag();
    Request().requestGet(adZhiboPauseDataTimeStamp, adAddress(*ads.livePauses, true), self(), true);
}

void PlayerViewController::requestDianboPauseADData()
{
    if (m_closed || !_model)
        return;
    const ADListModel& ads = ADListModel::sharedInstance();
    const PlayerModel& m = *_model;
    if (m.dianboSetId.empty() || !m._currentDianboSetModel || m._currentDianboSetModel->vid.empty() ||
        AppUtily::getNetworkStatus() != 1 || ads.vodPauses.value_or("").empty())
        return;
    adDianboPauseDataTimeStamp = Request::newTag();
    Request().requestGet(adDianboPauseDataTimeStamp, adAddress(*ads.vodPauses, false), self(), true);
}

void PlayerViewController::handleADReply(int order, const std::string& tag, const std::string&, const fnd::Json& json)
{
    ADListModel& ads = ADListModel::sharedInstance();
    switch (order) {
    case 1: // a tracking answer: nothing to do
        return;
    case 6:
    case 8: {
        if (!json.isObject())
            return;
        ads.adPauseModel->clickUrl = json.textOf("click");
        ads.adPauseModel->playUrl = json.textOf("url");
        ads.adPauseModel->events = playerads::eventsOf(json);
        // A pause ended before its picture came shows nothing over the video.
        const bool playing = player && player->playbackState() == media::PlaybackState::Playing;
        return showPauseADView(!playing);
    }
    case 7:
    case 9:
        break;
    default:
        return;
    }
    const bool live = order == 7;
    const size_t bar = tag.find('_');
    const int index = bar == std::string::npos ? 0 : (int)fnd::leadingInteger(tag.substr(0, bar));
    if (index == 0) {
        ads.adPlayerModelArray.clear();
        ads.adPlayerModelTotleTime = 0;
    }
    // An item without a playable clip would stall the chain: it counts as
    // a failed reply.
    if (json.isObject() && playerads::usable(json.textOf("url")) && isOutsideStreamUrl(json.textOf("url"))) {
        auto item = std::make_shared<ADPlayerModel>();
        item->clickUrl = json.textOf("click");
        // Held to an int's range, not wrapped into another figure.
        item->duration = (int)std::clamp<int64_t>(json["duration"].asInt(), std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max());
        item->playUrl = json.textOf("url");
        item->events = playerads::eventsOf(json);
        ads.adPlayerModelArray.push_back(item);
        ads.adPlayerModelTotleTime += item->duration;
    }
    const size_t templates = live ? ads.liveCalls.size() : ads.vodCalls.size();
    if (index + 1 < (int)templates)
        return live ? requestZhiboADData(index + 1) : requestDianboADData(index + 1);
    if (!ads.adPlayerModelArray.empty())
        return startPlayAD();
    startPlay();
}

void PlayerViewController::startPlayAD()
{
    ADListModel& ads = ADListModel::sharedInstance();
    hidePlayControl();
    if (!adPlayer) {
        adPlayer = std::make_shared<media::MoviePlayer>();
        adPlayer->setMovieSourceType(media::SourceType::Streaming);
        adPlayer->setUseApplicationAudioSession(false);
        adPlayer->setControlStyle(0);
        adPlayer->setShouldAutoplay(true);
    }
    std::shared_ptr<ui::View> adView = adPlayer->view();
    if (!adView->superview()) {
        const ui::Rect video = playerView->bounds();
        adView->setFrame(ui::Rect(0, 0, video.width(), video.height()));
        // Over the video, but a tap goes through to the surface beneath,
        // which opens the click-through.
        adView->setUserInteractionEnabled(false);
        playerView->addSubview(adView);
        if (ui::View* old = adView->viewWithTag(playerads::kCountdownTag))
            old->removeFromSuperview();
        auto label = std::make_shared<ui::Label>(
            ui::Rect(adView->frame().width() - 35, isSystemBefore7() ? 5 : 18, 30, 15));
        label->setBackgroundColor(AppUtily::hex2RGB("#908A8A"));
        label->setTextColor(ui::Color::whiteColor());
        label->setFont(ui::Font::system(15));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTag(playerads::kCountdownTag);
        label->setText(fnd::format("%lld", (long long)ads.adPlayerModelTotleTime));
        adView->addSubview(label);
    }
    initADPlayerNotification();
    playADItem(0);
}

void PlayerViewController::playADItem(int index)
{
    ADListModel& ads = ADListModel::sharedInstance();
    // Every item must reach playing in time, the first too: a clip that
    // never starts (and so never finishes) would hold the programme.
    adPlayerTimeoutTimer.invalidate();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    adPlayerTimeoutTimer = fnd::RunLoop::main().postAfter(
        playerads::kItemTimeout,
        [weak] {
            if (auto alive = std::static_pointer_cast<PlayerViewController>(weak.lock()))
                alive->adReuquestTimeOut();
        },
        this);
    adPlayer->view()->setTag(index);
    adPlayer->setMovieSourceType(media::SourceType::Streaming);
    // The same clip again (an ad booked twice) must play from its start.
    const std::string& clip = ads.adPlayerModelArray[index]->playUrl;
    if (adPlayer->contentURL() == clip)
        adPlayer->setContentURL("");
    adPlayer->setContentURL(clip);
    adPlayer->prepareToPlay();
    isADPlaying = true;
}

void PlayerViewController::initADPlayerNotification()
{
    if (bADPlayerNotificationInited)
        return;
    bADPlayerNotificationInited = true;
    fnd::NotificationCenter& nc = fnd::NotificationCenter::defaultCenter();
    // Every movie player's notifications; the handlers ask who sent them.
    nc.addObserver(this, media::kMoviePlayerLoadStateDidChange,
                   [this](const fnd::Notification& n) { ad_moviePlayerLoadStateChanged(n); });
    nc.addObserver(this, media::kMoviePlayerPlaybackStateDidChange,
                   [this](const fnd::Notification& n) { ad_playBackStateChanged(n); });
    nc.addObserver(this, media::kMoviePlayerPlaybackDidFinish,
                   [this](const fnd::Notification& n) { ad_moviePlayBackDidFinish(n); });
}

void PlayerViewController::ad_moviePlayerLoadStateChanged(const fnd::Notification&) {}

void PlayerViewController::ad_playBackStateChanged(const fnd::Notification&)
{
    if (m_closed || !adPlayer || adPlayer->playbackState() != media::PlaybackState::Playing)
        return;
    adPlayerTimeoutTimer.invalidate();
    adPlayerTimeoutTimer = fnd::Timer();
    isADPlaying = true;
    showBufferingView(false);
    showEnterLoadingView(false);
}

void PlayerViewController::ad_moviePlayBackDidFinish(const fnd::Notification& notification)
{
    if (m_closed || !adPlayer || notification.object != adPlayer.get())
        return;
    // The finish of the time-out's own stop comes after the chain moved on.
    if (notification.userInfo[media::kFinishReasonKey].asInt() == (int)media::FinishReason::UserExited)
        return;
    nextForADPlayer();
}

void PlayerViewController::adReuquestTimeOut()
{
    if (m_closed || !adPlayer)
        return;
    adPlayer->stop();
    nextForADPlayer();
}

void PlayerViewController::nextForADPlayer()
{
    if (m_closed || !adPlayer)
        return;
    ADListModel& ads = ADListModel::sharedInstance();
    const int next = adPlayer->view()->tag() + 1;
    if (next >= 1 && next < (int)ads.adPlayerModelArray.size()) {
        int64_t left = 0;
        for (size_t i = next; i < ads.adPlayerModelArray.size(); i++)
            left += ads.adPlayerModelArray[i]->duration;
        ads.adPlayerModelTotleTime = left;
        // The next item starts with what is left of the chain on show, not
        // the finished item's figure until the next second's tick.
        if (auto* label = dynamic_cast<ui::Label*>(adPlayer->view()->viewWithTag(playerads::kCountdownTag)))
            label->setText(fnd::format("%lld", (long long)left));
        playADItem(next);
        return;
    }
    adPlayerTimeoutTimer.invalidate();
    isADPlaying = false;
    adPlayer->view()->removeFromSuperview();
    zhiboEPGTableView->reloadData();
    zhiboTableView->reloadData();
    showBufferingView(true);
    startPlay();
}

void PlayerViewController::handleADPlayerEvents(double position)
{
    const ADListModel& ads = ADListModel::sharedInstance();
    if (!adPlayer)
        return;
    // A new chain's first reply may have emptied the shared list meanwhile.
    const int index = adPlayer->view()->tag();
    if (index < 0 || index >= (int)ads.adPlayerModelArray.size())
        return;
    const ADPlayerModelPtr item = ads.adPlayerModelArray[index];
    const long s = (long)position;
    const long length = (long)adPlayer->duration();
    for (const fnd::Json& event : item->events) {
        const long t = (long)event["time"].asDouble();
        const std::string url = event["url"].isText() ? event["url"].textValue() : std::string();
        if (s == t)
            sendADPlayerEvent(url);
        if (t == -1 && s == length)
            sendADPlayerEvent(url);
    }
}

void PlayerViewController::sendADPlayerEvent(const std::string& url)
{
    if (url.empty() || !playerads::usable(url))
        return;
    adEventsTimeStamp = Request::newTag();
    Request().requestGet(adEventsTimeStamp, url, self(), true);
}

void PlayerViewController::sendPausePlayerEvent()
{
    for (const fnd::Json& event : ADListModel::sharedInstance().adPauseModel->events) {
        const fnd::Json& url = event["url"];
        if (url.isText())
            sendADPlayerEvent(url.textValue());
    }
}

void PlayerViewController::openADClickPage()
{
    const ADListModel& ads = ADListModel::sharedInstance();
    const int index = adPlayer ? adPlayer->view()->tag() : -1;
    if (index < 0 || index >= (int)ads.adPlayerModelArray.size())
        return;
    const std::string click = ads.adPlayerModelArray[index]->clickUrl;
    // A click-through that is not a web page opens nothing; the ad plays on.
    if (!playerads::usable(click))
        return;
    adPlayer->pause();
    webViewController = makeADPage();
    presentADPage(click);
}

std::shared_ptr<WebViewController> PlayerViewController::makeADPage()
{
    if (!ui::Nib::exists(WebViewController::kNibName))
        WebViewController::registerNib();
    return std::make_shared<WebViewController>(WebViewController::kNibName);
}

void PlayerViewController::presentADPage(const std::string& click)
{
    if (std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window())
        window->addSubview(webViewController->view());
    webViewController->setParam(click, screenStatus == kScreenFull ? "full" : "normal");
}

void PlayerViewController::handleWebViewDidDismiss()
{
    if (isADPlaying && adPlayer)
        adPlayer->play();
}

void PlayerViewController::showPauseADView(bool show)
{
    const ADPauseModel& pause = *ADListModel::sharedInstance().adPauseModel;
    // The picture loads even when it is to be hidden.
    const std::string picture = playerads::usable(pause.playUrl) ? pause.playUrl : std::string();
    if (auto* image = dynamic_cast<ui::ImageView*>(pauseADView->viewWithTag(playerads::kPauseImageTag)))
        image->setImageUrl(picture);
    if (!picture.empty() && screenStatus == kScreenFull && show) {
        sendPausePlayerEvent();
        pauseADView->setHidden(false);
        playerView->bringSubviewToFront(pauseADView.get());
        const ui::Rect screen = ui::Screen::main().bounds();
        const ui::Rect f = pauseADView->frame();
        pauseADView->setFrame(ui::Rect((screen.height() - f.width()) / 2, (screen.width() - f.height()) / 2,
                                       f.width(), f.height()));
        return;
    }
    pauseADView->setHidden(true);
}

void PlayerViewController::pauseADViewBtnClicked()
{
    const std::string click = ADListModel::sharedInstance().adPauseModel->clickUrl;
    if (!playerads::usable(click))
        return;
    if (!webViewController)
        webViewController = makeADPage();
    presentADPage(click);
}

void PlayerViewController::pauseADViewCloseClicked()
{
    showPauseADView(false);
}

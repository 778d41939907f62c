// Stream choice and start: one stream of the table by an order that
// depends on the play type, the network and the channel's regional flags;
// the engine's local playlist arrives by "p2p_notification" once the
// channel is ready, a content-delivery stream goes to the movie player at
// once. Outside addresses must be http(s); nothing is played when the
// order finds nothing.
#include <algorithm>
#include <vector>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "Beacon.h"
#include "LiveStatistics.h"
#include "PlayHistoryModel.h"
#include "PlayerAddresses.h"
#include "PlayerTracker.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "media/MoviePlayer.h"
#include "services/VideoAnalytics.h"
#include "shiyi/TimeShiftedView.h"
#include "ui/Button.h"

namespace {

constexpr int kWifi = 1;

// The preference order of a play.
std::vector<const char*> streamOrder(const PlayerModel& m)
{
    const bool wifi = AppUtily::getNetworkStatus() == kWifi;
    if (m.playType == kPlayTypeZhibo) {
        if (m.defaultStreamP2P)
            return {kPlayerStreamP2P, kPlayerStreamNormal, kPlayerStreamHigh};
        if (m.allowStreamAdjust && m.allowStreamGaoqing)
            return {kPlayerStreamAdjust, kPlayerStreamNormal, kPlayerStreamHigh};
        if (m.allowStreamAdjust)
            return {kPlayerStreamAdjust, kPlayerStreamHigh};
        if (m.allowStreamGaoqing)
            return {kPlayerStreamNormal, kPlayerStreamHigh};
        return {kPlayerStreamNormal};
    }
    // A table of only the top classes would otherwise never play.
    if (wifi)
        return {kPlayerStreamHigh, kPlayerStreamNormal, kPlayerStreamLow, kPlayerStreamSuper, kPlayerStreamSuperSuper};
    return {kPlayerStreamLow, kPlayerStreamNormal, kPlayerStreamHigh, kPlayerStreamSuper, kPlayerStreamSuperSuper};
}

// The table's address for key when it may be played: the engine's own
// local playlist, or an outside http(s) address.
std::string playableOf(const PlayerModel& m, const std::string& key)
{
    auto it = m.streamsDict.find(key);
    if (it == m.streamsDict.end() || it->second.empty())
        return "";
    if (key == kPlayerStreamP2P || isOutsideStreamUrl(it->second))
        return it->second;
    return "";
}

// The statistics label of a content-delivery stream.
StatText cdnLabel(const std::string& key)
{
    if (key == kPlayerStreamHigh)
        return std::string("CDN_gaoqing");
    if (key == kPlayerStreamNormal)
        return std::string("CDN_biaoqing");
    if (key == kPlayerStreamAdjust)
        return std::string("CDN_zishiying");
    return std::nullopt;
}

} // namespace

std::string PlayerViewController::getSutiableStreamUrl()
{
    for (const char* key : streamOrder(*_model)) {
        std::string url = playableOf(*_model, key);
        if (!url.empty()) {
            _model->defaultStreamKey = key;
            return url;
        }
    }
    return "";
}

std::string PlayerViewController::getSutiableStreamTxt()
{
    const std::string& key = _model->defaultStreamKey;
    if (std::find_if(std::begin(kPlayerStreamKeys), std::end(kPlayerStreamKeys),
                     [&](const char* k) { return key == k; }) != std::end(kPlayerStreamKeys))
        return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
    if (!_model->streamsDict.empty() && screenStatus == kScreenFull && malvBtn)
        malvBtn->setHidden(false);
    return "";
}

void PlayerViewController::startPlay()
{
    if (m_closed || !_model)
        return;
    isADPlaying = false;
    if (_model->playType == kPlayTypeDianbo && _model->_currentDianboSetModel) {
        PlayHistoryModel entry = PlayHistoryModel::readPlayHistoryByVideoId(_model->_currentDianboSetModel->vid);
        if (entry.playDuration >= entry.totalDuration) {
            entry.playDuration = 0;
            PlayHistoryModel::addPlayHistory(entry);
        }
    }
    nonfirstPlayingEvent = false;
    tellTracker(analyticsPlay, [](svc::PlayObject& play) { play.beginLoading(); });
    startPlayer_tongji();
    doPlay();
}

void PlayerViewController::showNothingPlayable()
{
    showEnterLoadingView(false);
    showStoppedLogoView();
}

void PlayerViewController::switchPlayerUrl(const std::string& url, bool prepare)
{
    media::MoviePlayer& p = ensureMoviePlayer();
    stopMainPlayer();
    m_mainPlayFinished = false;
    p.setMovieSourceType(media::SourceType::Streaming);
    p.setContentURL(url);
    if (prepare)
        p.prepareToPlay();
}

void PlayerViewController::startEngineChannel()
{
    const PlayerModel& m = *_model;
    AppDelegate::sharedInstance().startP2PChannel(m.p2pUrl, true);
    if (!m_bIsReturnZhibo)
        return;
    m_bIsReturnZhibo = false;
    Beacon::end(m.p2pUrl);
    LiveStatistics statistics;
    Beacon::beginload(m.p2pUrl, statistics.getGSInfor(m.channelId, std::string(), std::string("P2P"), std::string(),
                                                       true, std::string("-"), std::string("P2P_biaoqing"),
                                                       "直播_普通~" + m.zhiboChannel, std::nullopt));
}

void PlayerViewController::doPlay()
{
    PlayerModel& m = *_model;
    const std::string url = getSutiableStreamUrl();
    malvBtn->setTitle(getSutiableStreamTxt(), ui::StateNormal);
    if (url.empty())
        return showNothingPlayable();
    media::MoviePlayer& movie = ensureMoviePlayer();
    if (!movie.view()->superview()) {
        // Under the tap surface and the overlays: the picture takes no
        // touch, and the loading and stopped views cover it.
        playerView->insertSubviewBelow(movie.view(), modelView.get());
        movie.view()->setFrame(ui::Rect(0, 0, playerView->frame().width(), playerView->frame().height()));
    }
    initPlayerNotification();

    if (m.defaultStreamKey == kPlayerStreamP2P)
        return startEngineChannel();

    adjustDianboDuration = true;
    m_mainPlayFinished = false;
    movie.setMovieSourceType(media::SourceType::Streaming);
    movie.setContentURL(url);
    // Where the history left the video; one watched to its end starts
    // again (it would otherwise begin at its end and be over at once).
    auto resumeAt = [&](const PlayHistoryModel& entry, float& position) {
        const float seconds = entry.playDuration < entry.totalDuration ? entry.playDuration : 0;
        position = seconds;
        progressBar->setCurValue((int)seconds);
        movie.setInitialPlaybackTime(seconds);
        movie.setCurrentPlaybackTime(seconds);
    };
    if (m.playType == kPlayTypeDianbo && m._currentDianboSetModel)
        resumeAt(PlayHistoryModel::readPlayHistoryByVideoId(m._currentDianboSetModel->vid),
                 m._currentDianboSetModel->curDuration);
    else if (m.playType == kPlayTypeVideo && m.videoModel)
        resumeAt(PlayHistoryModel::readVideoPlayHistoryByVideoId(m.videoModel->vid), m.videoModel->curDuration);
    movie.prepareToPlay();
    if (m.playType == kPlayTypeZhibo) {
        Beacon::end(m.p2pUrl);
        StatText tag = m.videoTag, wch = m.wch;
        if (m_bIsReturnZhibo) {
            m_bIsReturnZhibo = false;
            tag = std::string();
            wch = "直播_普通~" + m.zhiboChannel;
        }
        LiveStatistics statistics;
        Beacon::beginload(m.p2pUrl, statistics.getGSInfor(m.channelId, tag,
                                                           m.vdnModel ? StatText(m.vdnModel->cdn_code) : std::nullopt,
                                                           url, true, std::string("-"), cdnLabel(m.defaultStreamKey),
                                                           wch, std::nullopt));
    }
}

void PlayerViewController::p2pPlayNotification(const fnd::Notification& notification)
{
    std::optional<std::string> address = AppDelegate::p2pNotificationUrl(notification);
    p2pPlays.push_back(address.value_or(""));
    // A player that was never set up, or has closed, plays nothing.
    if (m_closed || !_model || !isViewLoaded())
        return;
    PlayerModel& m = *_model;
    if (m.playType != kPlayTypeZhibo || m.defaultStreamKey != kPlayerStreamP2P)
        return;
    if (adPlayer && adPlayer->view()->superview()) {
        adPlayer->play();
        return;
    }
    if (TSView && TSView->firstIsOK())
        TSView->getNetCurTime();
    std::string url = address.value_or("");
    if (!url.empty() && !isEngineLivePlaylist(url, m.p2pUrl))
        return; // another channel's late announcement
    if (url.empty()) {
        // The engine failed: a content-delivery stream, never the adaptive one.
        const bool wifi = AppUtily::getNetworkStatus() == kWifi;
        for (const char* key : wifi ? std::vector<const char*>{kPlayerStreamHigh, kPlayerStreamNormal}
                                    : std::vector<const char*>{kPlayerStreamNormal, kPlayerStreamHigh}) {
            url = playableOf(m, key);
            if (!url.empty()) {
                m.defaultStreamKey = key;
                break;
            }
        }
    }
    malvBtn->setTitle(getSutiableStreamTxt(), ui::StateNormal);
    if (url.empty())
        return showNothingPlayable();
    loadingView->setHidden(false);
    switchPlayerUrl(url, true);
}

void PlayerViewController::progressBarValueChanged(int value)
{
    if (!_model || _model->playType == kPlayTypeZhibo)
        return;
    if (_model->playType == kPlayTypeVideo && _model->videoModel)
        _model->videoModel->curDuration = (float)value;
    else if (_model->playType == kPlayTypeDianbo && _model->_currentDianboSetModel)
        _model->_currentDianboSetModel->curDuration = (float)value;
    if (player)
        player->setCurrentPlaybackTime(value);
}

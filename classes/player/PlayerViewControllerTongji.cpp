// The player's glue to the video tracker: the main movie player is made
// here; on-demand plays and single videos get the tracker installed on it
// with a video description; a stream's start fetches the sampling rate
// once per application start and describes the stream. Failures of the
// tracker are logged and never stop playback.
#include <cstdio>
#include <exception>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "LiveStatistics.h"
#include "PlayerAddresses.h"
#include "PlayerViewController.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "media/MoviePlayer.h"
#include "services/VideoAnalytics.h"

namespace {

// The sampling rate as last fetched; the application's start writes "-1".
constexpr const char* kPlaySample = "playSample";
// The video tracker's bit rate of a play.
constexpr int kAdaptorBitRate = 500;

// The guards' log lines: "---<line>----<reason>---" and "----<line>---<reason>--".
void logGuard(const char* form, int line, const char* reason)
{
    std::string text = form;
    text.replace(text.find("%d"), 2, std::to_string(line));
    text.replace(text.find("%@"), 2, reason);
    fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

media::MoviePlayer& PlayerViewController::ensureMoviePlayer()
{
    if (!player) {
        player = std::make_shared<media::MoviePlayer>();
        player->setMovieSourceType(media::SourceType::Streaming);
        player->setUseApplicationAudioSession(false);
        player->setControlStyle(0);
        player->setScalingMode(media::ScalingMode::AspectFill);
        player->setShouldAutoplay(true);
    }
    return *player;
}

void PlayerViewController::genPlayItemDict_tongji()
{
    ensureMoviePlayer();
    if (_model->playType != kPlayTypeDianbo && _model->playType != kPlayTypeVideo)
        return;
    try {
        svc::VideoTracker& tracker = svc::VideoTracker::shared();
        if (adapter)
            adapter->playEnded();
        analyticsPlay.reset();
        info.reset();
        adapter = std::make_shared<svc::PlayerAdaptor>(kAdaptorBitRate);
        info = std::make_shared<svc::VideoInfo>();
        if (_model->_currentDianboSetModel)
            info->videoId = _model->_currentDianboSetModel->vid;
        setVideiInfo("");
        analyticsPlay = tracker.installOnDemand(adapter, player.get(), fnd::Settings::get("report_vp"),
                                                fnd::Settings::get("report_sp"), *info);
    } catch (const std::exception& e) {
        logGuard(kTongjiInstallGuardLog, __LINE__, e.what());
    }
}

void PlayerViewController::startPlayer_tongji()
{
    try {
        if (fnd::UserDefaults::standard().integer(kPlaySample) == -1) {
            svc::VideoTracker::shared().setSamplingRate(0);
            tongjiDataTimeStamp = Request::newTag();
            Request().requestGet(tongjiDataTimeStamp, fnd::Settings::get(fnd::kSettingPlaySampleUrl), self(), true);
        }
        setVideiInfo(getSutiableStreamUrl());
    } catch (const std::exception& e) {
        logGuard(kTongjiStartGuardLog, __LINE__, e.what());
    }
}

void PlayerViewController::setVideiInfo(const std::string& url)
{
    if (!info)
        info = std::make_shared<svc::VideoInfo>();
    const PlayerModel& m = *_model;
    if (m.playType == kPlayTypeZhibo) {
        info->videoId = m.p2pUrl;
        info->sourceName = m.zhiboChannel;
        info->name = m.zhiboChannel;
        info->tvChannel = m.zhiboChannel;
    } else {
        const DianboSetModelPtr& episode = m._currentDianboSetModel;
        info->videoId = episode ? episode->vid : "";
        info->sourceName = episode ? episode->title : "";
        info->name = info->sourceName;
        info->tvChannel = "";
    }
    info->address = AppUtily::parserUrlDomain(url);
    info->tag = m.videoTag;
    info->webChannel = m.wch;
    info->cdn = m.vdnModel ? m.vdnModel->cdn_code : "";
    info->ext[0] = "Qiro_IOS";
    info->ext[1] = AppUtily::getQiroVersion();
    info->ext[2] = AppUtily::getNetworkStatus() == 1 ? "WiFi" : "3G";
    info->ext[3] = info->ext[4] = info->ext[5] = AppUtily::getMachineInfo();
    if (!url.empty() && analyticsPlay)
        analyticsPlay->setVideoInfo(*info);
}

// The main movie player's notifications: stalls and the first playable
// state go to the engine's beacon, play states to the video tracker and
// the controls, the first playing state of a new address resumes from the
// history, and the end of a play moves on by the play type. Only the main
// player's notifications count (the pre-roll player posts the same ones).
// The 1.0 s timer advances the position shown.
#include <algorithm>

#include "ADListModel.h"
#include "AppDelegate.h"
#include "AppUtily.h"
#include "Beacon.h"
#include "PlayHistoryModel.h"
#include "PlayerTracker.h"
#include "PlayerViewController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "media/MoviePlayer.h"
#include "services/VideoAnalytics.h"
#include "shiyi/TimeShiftedView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace {

// The doubled-up spelling is part of the stored key: correcting it here alone would read a
// different setting from the one saved under this text.
constexpr const char* kAutoPlayNext = "settting_autoplaynext";

} // namespace

// Registers the handlers once. The flag is checked first because a second pass would add a second
// set of observers, and each finish would then be handled twice. The callbacks capture this, so
// the registration must not outlive the controller.
void PlayerViewController::initPlayerNotification()
{
    if (bNotificationInited)
        return;
    bNotificationInited = true;
    fnd::NotificationCenter& nc = fnd::NotificationCenter::defaultCenter();
    // Every movie player's notifications; each handler asks who sent it.
    nc.addObserver(this, media::kMoviePlayerLoadStateDidChange,
                   [this](const fnd::Notification& n) { moviePlayerLoadStateChanged(n); });
    nc.addObserver(this, media::kMoviePlayerPlaybackStateDidChange,
                   [this](const fnd::Notification& n) { playBackStateChanged(n); });
    nc.addObserver(this, media::kMoviePlayerNowPlayingMovieDidChange,
                   [this](const fnd::Notification& n) { moviePlayerNowPlayingMovieDidChange(n); });
    nc.addObserver(this, media::kMovieMediaTypesAvailable,
                   [this](const fnd::Notification& n) { movieMediaTypesAvailableNotification(n); });
    nc.addObserver(this, media::kMovieSourceTypeAvailable,
                   [this](const fnd::Notification& n) { movieSourceTypeAvailableNotification(n); });
    nc.addObserver(this, media::kMoviePlayerPlaybackDidFinish,
                   [this](const fnd::Notification& n) { moviePlayBackDidFinish(n); });
}

// Turns load changes into pause, resume and beacon reports. A stall pauses the player and shows
// the buffering view; the fully playable state starts it again, which makes playBackStateChanged
// hide that view.
void PlayerViewController::moviePlayerLoadStateChanged(const fnd::Notification& notification)
{
    // The pre-roll player's changes would otherwise report the main
    // player's state again and resume it.
    if (!player || notification.object != player.get() || !_model)
        return;
    const int load = player->loadState();
    const std::string& code = _model->p2pUrl;
    // The load state is a set of flags. Testing the single bit lets a stall win even when the
    // playable flag is set with it.
    if (load & media::kLoadStateStalled) {
        player->pause();
        showBufferingView(true);
        // A replay that has just been sought is expected to stall, so this stall is not reported
        // as buffering. The flag, set by the seeking states in playBackStateChanged, is used up
        // here, and the next stall counts.
        if (isSeeking && _model->playType == kPlayTypeBackWatch) {
            isSeeking = false;
            return;
        }
        Beacon::bufwait(code);
        return;
    }
    // An exact match, not a bit test: playable alone, without playthrough, is not enough to
    // resume.
    if (load != (media::kLoadStatePlayable | media::kLoadStatePlaythroughOK))
        return;
    // The tracker hears the end of loading once; later recoveries from a stall skip this until the
    // flag is cleared.
    if (!nonfirstPlayingEvent) {
        tellTracker(analyticsPlay, [](svc::PlayObject& p) { p.endLoading(true); });
        nonfirstPlayingEvent = true;
    }
    if (!isPlaying)
        player->play();
    Beacon::endload(code);
    Beacon::bufend(code);
}

// Keeps isPlaying in step with the player. The load handler uses it to decide whether to call
// play, and the progress timer counts only while it is true.
void PlayerViewController::playBackStateChanged(const fnd::Notification& notification)
{
    if (!player || notification.object != player.get() || !_model)
        return;
    auto report = [this](int state) { tellTracker(analyticsPlay, [state](svc::PlayObject& p) { p.setState(state); }); };
    // Play and pause share one switch, so exactly one of the two buttons is visible after each
    // call.
    auto showPlay = [this](bool play) {
        playBtn->setHidden(!play);
        pauseBtn->setHidden(play);
    };
    switch (player->playbackState()) {
    case media::PlaybackState::Stopped:
        isPlaying = false;
        report(svc::PlayStateStopped);
        break;
    case media::PlaybackState::Playing:
        showPauseADView(false);
        showOPPromptView();
        if (adjustDianboDuration) {
            // Cleared before the seek below, so that a further playing state, such as the one
            // after a seek or a pause, does not jump back to the stored position.
            adjustDianboDuration = false;
            PlayHistoryModel entry;
            bool known = true;
            if (_model->playType == kPlayTypeVideo && _model->videoModel)
                entry = PlayHistoryModel::readVideoPlayHistoryByVideoId(_model->videoModel->vid);
            else if (_model->playType == kPlayTypeDianbo && _model->_currentDianboSetModel)
                entry = PlayHistoryModel::readPlayHistoryByVideoId(_model->_currentDianboSetModel->vid);
            else
                known = false;
            // Only a position strictly inside the record resumes: 300 of 2400 starts at 300, while
            // 0 or 2400 of 2400 starts the play normally. Without a matching play type and record,
            // nothing is sought.
            if (known && entry.playDuration > 0 && entry.playDuration < entry.totalDuration) {
                player->setInitialPlaybackTime(entry.playDuration);
                player->setCurrentPlaybackTime(entry.playDuration);
            }
        }
        report(svc::PlayStatePlaying);
        isPlaying = true;
        showEnterLoadingView(false);
        showBufferingView(false);
        showPlay(false);
        break;
    case media::PlaybackState::Paused:
        report(svc::PlayStatePaused);
        isPlaying = false;
        showPlay(true);
        break;
    case media::PlaybackState::Interrupted:
        report(svc::PlayStateInterrupted);
        isPlaying = false;
        showPlay(true);
        break;
    case media::PlaybackState::SeekingForward:
    case media::PlaybackState::SeekingBackward:
        isPlaying = false;
        // Remembered for the load handler, which forgives a replay's stall that follows a seek.
        // The buttons stay as they are while seeking.
        isSeeking = true;
        report(svc::PlayStateSeeking);
        break;
    }
    // Comes after the switch so that the time-shift view gets the state just set, whichever case
    // ran.
    if (TSView)
        TSView->setPlayerPlaying(isPlaying);
}

void PlayerViewController::moviePlayerNowPlayingMovieDidChange(const fnd::Notification&) {}

void PlayerViewController::movieMediaTypesAvailableNotification(const fnd::Notification& notification)
{
    // Both notifications lead to the same setup, so it may run twice for one movie; each run sets
    // the bar back to 0.
    movieSourceTypeAvailableNotification(notification);
}

void PlayerViewController::movieSourceTypeAvailableNotification(const fnd::Notification&)
{
    if (!player || !_model)
        return;
    PlayerModel& m = *_model;
    if (m.playType == kPlayTypeDianbo || m.playType == kPlayTypeVideo) {
        // The length goes into the model's record because the progress timer and seekStep take the
        // total from there, not from the player.
        const float duration = (float)player->duration();
        if (m.playType == kPlayTypeVideo && m.videoModel)
            m.videoModel->totalDuration = duration;
        else if (m.playType == kPlayTypeDianbo && m._currentDianboSetModel)
            m._currentDianboSetModel->totalDuration = duration;
        progressBar->setMaxValue((int)duration);
        progressBar->setCurValue(0);
    } else if (m.playType == kPlayTypeBackWatch) {
        progressBar->setCurValue(0);
        // A replay's length is its programme's end minus its start: 1000 to 2800 gives a maximum
        // of 1800. With no programme found, the old maximum stays.
        if (EPGModelPtr e = currentBackWathEpg())
            progressBar->setMaxValue(e->etlong - e->stlong);
    }
}

// Decides what follows the end of a play. Finishes of replaced addresses are counted off first,
// then errors stop on the logo view, and only a genuine end moves on by the play type.
void PlayerViewController::moviePlayBackDidFinish(const fnd::Notification& notification)
{
    if (!player || notification.object != player.get() || !_model || m_closed)
        return;
    PlayerModel& m = *_model;
    // The finish of an address already replaced says nothing of the one
    // playing now.
    if (m_staleFinishes > 0) {
        // One finish is swallowed for each replaced address. With two outstanding, the first
        // leaves the count at 1 and playerUrlSwitched true, the second brings 0 and false, and a
        // third is taken as a real end.
        m_staleFinishes--;
        playerUrlSwitched = m_staleFinishes > 0;
        if (m.playType == kPlayTypeDianbo)
            saveHistory();
        return;
    }
    m_mainPlayFinished = true;
    if (notification.userInfo.has(media::kFinishErrorKey)) {
        saveHistory();
        // Nothing plays any more: say so instead of buffering for ever.
        showEnterLoadingView(false);
        showStoppedLogoView();
        return;
    }
    auto close = [this] { titleLeftBtnClicked(""); };
    switch (m.playType) {
    case kPlayTypeTimeShift:
        // Moves on only if the address that ended is the one the time-shift view currently holds;
        // otherwise the finish is ignored.
        if (TSView && !player->contentURL().empty() && player->contentURL() == TSView->getDianPianUrl())
            TSView->doNextEpg();
        return;
    case kPlayTypeVideo:
        return close();
    case kPlayTypeBackWatch: {
        // Looked up with find, since indexing the map would insert an empty day for an unknown
        // date.
        auto day = m.zhiboEPGDatas.find(m.zhiboPlayingDate);
        const int i = m.zhiboPlayingIndex;
        // The entry replayed must be one of the day's; the next must exist.
        if (day == m.zhiboEPGDatas.end() || i < 0 || i + 1 >= (int)day->second.size() || !day->second[i + 1])
            return;
        m.zhiboPlayingIndex = i + 1;
        const EPGModel& next = *day->second[i + 1];
        zhiboTableView->reloadData();
        zhiboEPGTableView->reloadData();
        showBufferingView(true);
        // A programme that is not on air is requested as a replay by its start time. One that is
        // on air has no finished recording to replay, so the code below changes over to the live
        // channel.
        if (EPGModel::epgStatus(next) != kEPGOnAir)
            return requestZhiboBackWatchProtectData(next.stlong);
        // Replay requests still under way are cancelled, as a late reply could otherwise start a
        // replay over the live play.
        for (std::string* tag : {&zhiboBackWatchProtectDataTimeStamp, &zhiboBackWatchVDNDataTimeStamp}) {
            Request::cancelRequestByTag(*tag, this);
            tag->clear();
        }
        progressBar->setUserInteractionEnabled(false);
        progressBar->setCurValue(0);
        progressBar->setMaxValue(0);
        m.playType = kPlayTypeZhibo;
        auto stream = m.streamsDict.find(m.defaultStreamKey);
        const std::string url = stream == m.streamsDict.end() ? "" : stream->second;
        // The P2P stream is started through the app delegate with the channel's own p2pUrl, so the
        // address looked up above is not needed and may be empty.
        if (m.defaultStreamKey == kPlayerStreamP2P) {
            AppDelegate::sharedInstance().startP2PChannel(m.p2pUrl, true);
            return;
        }
        if (url.empty())
            return showNothingPlayable();
        switchPlayerUrl(url, false);
        adjustDianboDuration = true;
        return;
    }
    case kPlayTypeDianbo: {
        // A reference to the model's pointer: assigning to current below changes the episode the
        // model holds, which the later request and reloads rely on.
        DianboSetModelPtr& current = m._currentDianboSetModel;
        if (!fnd::UserDefaults::standard().boolValue(kAutoPlayNext)) {
            saveHistory();
            // Reset only after saveHistory, so that the save still sees the position reached and a
            // later start counts from 0.
            if (current)
                current->curDuration = 0;
            showStoppedLogoView();
            return;
        }
        int& index = m._currentDianboPlayingIndex;
        // The list's next entry, or null when there is none.
        auto nextOf = [&](const std::vector<DianboSetModelPtr>& list) -> DianboSetModelPtr {
            // Compared as signed numbers: index 2 in a list of 3 gives null, and index -1 gives
            // the first entry. A null entry in the list also counts as no next episode.
            const int next = index + 1;
            return next >= 0 && next < (int)list.size() ? list[next] : nullptr;
        };
        if (m._currentDianboPlayingTab == 0) {
            DianboSetModelPtr next = nextOf(m.dianboSets);
            if (!next)
                return close();
            // Saved while current is still the finished episode; after the assignment below, the
            // new one would be in its place.
            saveHistory();
            index++;
            current = next;
        } else if (m._currentDianboPlayingTab == 1 && m.columnSo != 1) {
            DianboSetModelPtr next = nextOf(m.dianboJingxuanDatas);
            if (!next)
                return close();
            saveHistory();
            index++;
            current = next;
            requestDianboPlayData();
            dianboTableView->reloadData();
            return;
        } else if (m._currentDianboPlayingTab == 1) {
            const std::vector<DianboSetModelPtr>& list = m.dianboJingxuanDatas;
            // The finished episode may not belong to this list, in which case the index says
            // nothing about a place in it. Matching by vid decides between stepping on and
            // starting from the first entry.
            const bool found = current && std::any_of(list.begin(), list.end(), [&](const DianboSetModelPtr& e) {
                                   return e && e->vid == current->vid;
                               });
            if (found) {
                DianboSetModelPtr next = nextOf(list);
                if (!next)
                    return close();
                saveHistory();
                index++;
                current = next;
            } else {
                // The finished episode keeps its history on every branch.
                saveHistory();
                if (list.empty())
                    return close();
                index = 0;
                current = list[0];
            }
        } else {
            return;
        }
        requestDianboPlayData();
        dianboTableView->reloadData();
        dianboXuanjiTableView->reloadData();
        return;
    }
    default:
        return;
    }
}

// Does two jobs per tick: counts down the pre-roll's remaining time, then moves the main play's
// position on by one. The position is counted, not read from the player, so the tick must stay at
// one second.
void PlayerViewController::updatePlayProgressTimerFun()
{
    if (!_model)
        return;
    if (isADPlaying && adPlayer) {
        // A reference into the shared ad list, so the countdown below changes the shared value.
        // The label shows it before the decrement: 15 is displayed and 14 is kept. After 0 it
        // drops to -1, which the next tick lifts back to 0.
        int64_t& left = ADListModel::sharedInstance().adPlayerModelTotleTime;
        if (left < 0)
            left = 0;
        if (auto* label = dynamic_cast<ui::Label*>(adPlayer->view()->viewWithTag(100)))
            label->setText(std::to_string(left));
        // Time is taken off only while the ad really plays; buffering or a pause leaves the
        // countdown standing.
        if (adPlayer->playbackState() == media::PlaybackState::Playing &&
            adPlayer->loadState() == (media::kLoadStatePlayable | media::kLoadStatePlaythroughOK)) {
            left--;
            handleADPlayerEvents(adPlayer->currentPlaybackTime());
        }
    }
    PlayerModel& m = *_model;
    // A live play has no position to advance, and a stalled or paused one must not gain seconds it
    // did not play.
    if (m.playType == kPlayTypeZhibo || !isPlaying || !player ||
        player->playbackState() != media::PlaybackState::Playing ||
        player->loadState() != (media::kLoadStatePlayable | media::kLoadStatePlaythroughOK))
        return;
    int total = 0, value = 0;
    if (m.playType == kPlayTypeVideo || m.playType == kPlayTypeDianbo) {
        float* position = nullptr;
        float length = 0;
        if (m.playType == kPlayTypeVideo && m.videoModel) {
            position = &m.videoModel->curDuration;
            length = m.videoModel->totalDuration;
        } else if (m.playType == kPlayTypeDianbo && m._currentDianboSetModel) {
            position = &m._currentDianboSetModel->curDuration;
            length = m._currentDianboSetModel->totalDuration;
        }
        if (!position)
            return;
        // The fraction is dropped and the position capped at the whole number: with a length of
        // 95.7, a position of 94.5 becomes 95, not 95.5.
        total = (int)length;
        *position = std::min(*position + 1, (float)total);
        value = (int)*position;
    } else if (m.playType == kPlayTypeBackWatch) {
        // A replay has no position record here; the bar itself holds it. With a maximum of 0 the
        // value stays 0.
        total = progressBar->maxValue();
        value = std::min(progressBar->curValue() + 1, total);
    } else {
        return;
    }
    progressBar->setCurValue(value);
    curTimeLabel->setText(AppUtily::formatTime2(value));
    totalTimeLabel->setText("/" + AppUtily::formatTime2(total));
}

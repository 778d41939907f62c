// The guide rows of a live channel: an ended programme is replayed (after
// the service says whether it may be, else its copyright slate plays), the
// programme on air returns to live, and one not yet started gets or loses
// its reminder.
#include "AppDelegate.h"
#include "AppUtily.h"
#include "Beacon.h"
#include "LiveOrderModel.h"
#include "LiveStatistics.h"
#include "PlayerAddresses.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "UITimer.h"
#include "foundation/NotificationCenter.h"
#include "media/MoviePlayer.h"
#include "services/Analytics.h"
#include "shiyi/TimeShiftedView.h"
#include "ui/Button.h"
#include "ui/TableView.h"

namespace {

constexpr int kAlertBackWatch = 16;

// The entry at row of a day's list; null when the row is outside it.
EPGModelPtr entryAt(const std::vector<EPGModelPtr>* day, int row)
{
    // The sign is tested before the cast to size_t below, which would turn -1 into a huge index. A
    // day of three entries accepts rows 0 to 2; a null day stands for a list that was not found.
    if (!day || row < 0 || row >= (int)day->size())
        return nullptr;
    return (*day)[(size_t)row];
}

} // namespace

void PlayerViewController::cancelRequest(std::string& tag)
{
    Request::cancelRequestByTag(tag, this);
    // The tag comes in by reference, so this empties the caller's member; it must follow the
    // cancel, which still needs the value.
    tag.clear();
}

void PlayerViewController::stopMainPlayer()
{
    if (!player)
        return;
    // Only a stop of a player holding an address whose play has not ended
    // posts a finish: only then may the flag wait for it.
    if (!player->contentURL().empty() && !m_mainPlayFinished) {
        playerUrlSwitched = true;
        m_staleFinishes++;
    }
    // The flag and the count are set before this call, so they already hold if the finish is
    // posted during the stop itself.
    player->stop();
    // Marks the play as ended, so a second stop in a row does not count another finish that would
    // never come.
    m_mainPlayFinished = true;
}

void PlayerViewController::playOnMainPlayer(const std::string& url)
{
    media::MoviePlayer& movie = ensureMoviePlayer();
    // Only a view without a parent is attached. While the picture is on the second screen its
    // parent is airScreenWindow, so a new address plays there and the view is not pulled back.
    if (!movie.view()->superview()) {
        // Under the tap surface and everything else of the video area.
        playerView->insertSubview(movie.view(), 0);
        movie.view()->setFrame(ui::Rect(0, 0, playerView->frame().width(), playerView->frame().height()));
    }
    initPlayerNotification();
    switchPlayerUrl(url, true);
}

// Puts the model and the bar back to live but starts no stream: both callers follow it with
// restartLive.
void PlayerViewController::returnToLiveFromRow(const std::string& date, int row)
{
    PlayerModel& m = *_model;
    // An answer still on its way for a replay, or for an earlier return to live, must not act on
    // the state set below.
    for (std::string* tag :
         {&zhiboBackWatchProtectDataTimeStamp, &zhiboBackWatchVDNDataTimeStamp, &zhiboBaseDataTimeStampReturnBtn})
        cancelRequest(*tag);
    if (TSView)
        TSView->cancelAllRequest();
    showBufferingView(true);
    m.zhiboPlayingDate = date;
    m.zhiboPlayingIndex = row;
    progressBar->setUserInteractionEnabled(false);
    progressBar->setCurValue(0);
    progressBar->setMaxValue(0);
    m.playType = kPlayTypeZhibo;
    // Clearing the flag alone would leave the delayed call pending, so both go together.
    cancelPerform(Delayed::MarkReturnToZhibo);
    markReturnToZhiboWhenPausePlay = false;
    // A channel without time-shift has no bar to make room for.
    controlViewHeight = m.allowTS ? 120 : 77;
}

void PlayerViewController::restartLive()
{
    PlayerModel& m = *_model;
    // A peer-to-peer channel is restarted through the engine and leaves here without
    // stopMainPlayer; other streams stop first and then ask for the channel's base data again.
    if (m.defaultStreamKey == kPlayerStreamP2P) {
        AppDelegate::sharedInstance().startP2PChannel(m.p2pUrl, true);
        return;
    }
    stopMainPlayer();
    requestZhboBaseDataForReturnBtn();
}

void PlayerViewController::beginBackWatch(const EPGModel& epg)
{
    PlayerModel& m = *_model;
    if (player)
        player->pause();
    AppDelegate::sharedInstance().stopP2PChannel(m.p2pUrl);
    stopMainPlayer();
    showBufferingView(true);
    // Only the start time goes with the question. The answer arrives in
    // handleRequestZhiboBackWatchData, which picks the slate or the stream.
    requestZhiboBackWatchProtectData(epg.stlong);
}

void PlayerViewController::zhiboEPGListCellBtnClicked(ui::Button& sender)
{
    PlayerModel& m = *_model;
    const std::string day = currentShowZhiboEPGDate();
    // Looked up with find, since operator[] would add an empty list for a day that has not been
    // loaded.
    auto list = m.zhiboEPGDatas.find(day);
    const int row = sender.tag();
    EPGModelPtr e = entryAt(list == m.zhiboEPGDatas.end() ? nullptr : &list->second, row);
    if (!e)
        return;
    switch (EPGModel::epgStatus(*e)) {
    case kEPGOnAir:
        // A running pre-roll blocks the switch to live, and the replay below, but not the reminder
        // case.
        if (isADPlaying)
            return;
        returnToLiveFromRow(day, row);
        zhiboEPGTableView->reloadData();
        zhiboTableView->reloadData();
        fangdaBtn->setHidden(false);
        suoxiaoBtn->setHidden(false);
        changeFrame(false);
        return restartLive();
    case kEPGNotStarted:
        return doOrder(e);
    case kEPGEnded: {
        if (isADPlaying)
            return;
        // A return to live still being fetched is dropped, so that its answer cannot replace the
        // replay chosen now.
        cancelRequest(zhiboBaseDataTimeStampReturnBtn);
        if (TSView)
            TSView->cancelAllRequest();
        // Undoes the lock that returnToLiveFromRow puts on the bar.
        progressBar->setUserInteractionEnabled(true);
        m.zhiboPlayingDate = day;
        m.zhiboPlayingIndex = row;
        m.playType = kPlayTypeBackWatch;
        m.tongjiZhiboVideoTag = e->t;
        zhiboTableView->reloadData();
        zhiboEPGTableView->reloadData();
        controlViewHeight = 77;
        changeFrame(false);
        fangdaBtn->setHidden(true);
        suoxiaoBtn->setHidden(true);
        beginBackWatch(*e);
        // Kept for handleRequestZhiboBackWatchVDNData, which hands this label and videoTag to the
        // load statistics. For a zhiboChannel of "abc" it reads "直播_回看~abc~底部epg"; the full-screen
        // list ends it with "右上角epg" instead.
        m.wch = "直播_回看~" + m.zhiboChannel + "~底部epg";
        m.videoTag = e->t;
        m.tongjiZhiboWch = m.wch;
        m.tongjiZhiboVideoTag = e->t;
        svc::AppAnalytics::shared().event(e->t, "直播_" + m.zhiboTitle, "回看");
        return;
    }
    default:
        return;
    }
}

void PlayerViewController::zhiboEPGListCellBtnClicked_full(ui::Button& sender)
{
    PlayerModel& m = *_model;
    const int row = sender.tag();
    EPGModelPtr e = entryAt(todayEPGArray(), row);
    if (!e)
        return;
    // The row names an entry of today's list: the pair is today's key and
    // the row, whatever day the programme began on.
    const std::string today = UITimer::yyyyMMdd();
    switch (EPGModel::epgStatus(*e)) {
    case kEPGOnAir:
        if (isADPlaying)
            return;
        returnToLiveFromRow(today, row);
        sender.setSelected(false);
        // Must come after returnToLiveFromRow, because it reads playType to decide whether the
        // progress bar shows.
        hideTSReleativeViewWhenClickedEpg_full();
        zhiboEPGTableView->reloadData();
        zhiboTableView->reloadData();
        restartLive();
        // The engine's restart has reloaded the lists already.
        if (m.defaultStreamKey == kPlayerStreamP2P)
            return;
        break;
    case kEPGNotStarted:
        doOrder(e);
        break;
    case kEPGEnded:
        if (isADPlaying)
            return;
        progressBar->setUserInteractionEnabled(true);
        m.zhiboPlayingDate = today;
        m.zhiboPlayingIndex = row;
        m.playType = kPlayTypeBackWatch;
        m.videoTag = e->t;
        m.tongjiZhiboVideoTag = e->t;
        makeReturnToZhiboBtnStatus();
        cancelRequest(zhiboBaseDataTimeStampReturnBtn);
        if (TSView)
            TSView->cancelAllRequest();
        sender.setSelected(false);
        controlViewHeight = 77;
        // playType is already back-watch here, so this call shows the progress bar and hides the
        // time-shift view.
        hideTSReleativeViewWhenClickedEpg_full();
        beginBackWatch(*e);
        m.wch = "直播_回看~" + m.zhiboChannel + "~右上角epg";
        m.videoTag = e->t;
        m.tongjiZhiboWch = m.wch;
        m.tongjiZhiboVideoTag = e->t;
        svc::AppAnalytics::shared().event("回看_" + e->t, "直播_" + m.zhiboTitle, "节目单");
        break;
    default:
        return;
    }
    zhiboTableView->reloadData();
    zhiboEPGTableView->reloadData();
}

void PlayerViewController::hideTSReleativeViewWhenClickedEpg_full()
{
    hidePlayControl();
    changeFrame(false);
    if (_model->playType == kPlayTypeBackWatch) {
        progressBar->setHidden(false);
        if (TSView)
            TSView->setHidden(true);
    } else {
        progressBar->setHidden(true);
    }
    returnToZhiboBtn->setAlpha(0);
}

void PlayerViewController::handleRequestZhiboBackWatchData(const fnd::Json& json)
{
    // Both signs are needed to block: "ack" of "yes" with "public" 1, or "ack" of "no" with
    // "public" 0, goes on to the stream request. So does a reply that is not an object.
    const bool blocked = json.isObject() && json["ack"].isText() && json["ack"].textValue() == "yes" &&
                         json["public"].asInt() == 0;
    if (!blocked)
        return requestZhiboBackwatchVDNData();
    // The programme may not be replayed here: its copyright slate plays
    // instead, and only from an address that may be played.
    const fnd::Json& slate = json["copyright_url"];
    if (!slate.isText() || !isOutsideStreamUrl(slate.textValue()))
        return showNothingPlayable();
    playOnMainPlayer(slate.textValue());
}

void PlayerViewController::handleRequestZhiboBackWatchVDNData(const fnd::Json& json)
{
    PlayerModel& m = *_model;
    const fnd::Json& flv4 = json["flv_url"]["flv4"];
    m.zhiboBackWatchUrl = flv4.isText() ? flv4.textValue() : "";
    if (!isOutsideStreamUrl(m.zhiboBackWatchUrl)) {
        AppUtily::showOKCancelAlertView(
            kAlertBackWatch, this,
            StringManager::sharedLanguageManager().stringWithLanguageKey("player_request_base_data_error"));
        return;
    }
    // The entry is looked up again from the model when the reply arrives; without it there are no
    // start and end times to build the address from.
    EPGModelPtr e = currentBackWathEpg();
    if (!e)
        return showNothingPlayable();
    const std::string& R = m.zhiboBackWatchUrl;
    // The range is joined to whatever query the address has: "a.flv" with times 100 and 200
    // becomes "a.flv?start=100&end=200", while "a.flv?x=1" becomes "a.flv?x=1&start=100&end=200".
    const std::string U = R + (R.find('?') == std::string::npos ? "?" : "&") + "start=" + std::to_string(e->stlong) +
                          "&end=" + std::to_string(e->etlong);
    // Both calls use p2pUrl as their key, so the earlier record is ended before the replay's load
    // begins under the same one.
    Beacon::end(m.p2pUrl);
    LiveStatistics statistics;
    Beacon::beginload(m.p2pUrl,
                      statistics.getGSInfor(m.channelId, m.videoTag,
                                            m.vdnModel ? StatText(m.vdnModel->cdn_code) : std::nullopt, U, false,
                                            std::string("liveback"), std::string("CDN_liveback"), m.wch, e->t));
    playOnMainPlayer(U);
}

void PlayerViewController::doOrder(const EPGModelPtr& e)
{
    if (!e)
        return;
    PlayerModel& m = *_model;
    // The status is worked out anew, as the programme may have begun since the row was tapped:
    // then live play starts instead of a reminder being set. For an ended one nothing happens.
    switch (EPGModel::epgStatus(*e)) {
    case kEPGOnAir:
        cancelRequest(zhiboBackWatchProtectDataTimeStamp);
        cancelRequest(zhiboBackWatchVDNDataTimeStamp);
        return startPlay();
    case kEPGNotStarted: {
        const std::string key = orderId(*e);
        LiveOrderModel order = LiveOrderModel::readLivingOrderById(key);
        // Read before the next line fills in the id: an empty orderId from the store means no
        // reminder exists yet. The same tap therefore deletes a stored reminder or adds a new one.
        const bool existed = !order.orderId.empty();
        order.orderId = key;
        // Affects only the wording of the analytics events, not the reminder; without the button
        // it counts as false.
        const bool fromGuide = zhiboTitleEpgBtn && zhiboTitleEpgBtn->isSelected();
        const std::string label = "直播_" + m.zhiboTitle;
        if (existed) {
            LiveOrderModel::deleteLiveOrder(order);
            showTipsView("player_epg_cancel_ordered");
            fnd::NotificationCenter::defaultCenter().post(kOrderChanged, nullptr, fnd::Json(key));
            svc::AppAnalytics::shared().event(fromGuide ? "取消预约_" + e->t : e->t, label,
                                              fromGuide ? "节目单" : "取消预约");
        } else {
            order.channelId = m.channelId;
            order.p2pUrl = m.p2pUrl;
            order.url = m.zhiboLiveUrl;
            order.liveTitle = e->t;
            order.showTime = e->st;
            order.endTime = e->et;
            order.showTimeString = e->stString;
            order.endTimeString = e->etString;
            order.shareUrl = m.zhiboShareUrl;
            order.channelName = m.zhiboTitle;
            LiveOrderModel::addLiveOrder(order);
            showTipsView("player_epg_ordered");
            // Posted after the store has changed, with the key as payload, so an observer that
            // reads the store back finds the new state.
            fnd::NotificationCenter::defaultCenter().post(kOrderChanged, nullptr, fnd::Json(key));
            svc::AppAnalytics::shared().event(fromGuide ? "预约_" + e->t : e->t, label, fromGuide ? "节目单" : "预约");
        }
        zhiboEPGTableView->reloadData();
        return;
    }
    default:
        return;
    }
}

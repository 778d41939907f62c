// The play history: a live channel (also in replay or time-shift) moves to
// the top of the live list; a single video or an on-demand episode keeps
// the position reached, never past its length, and is announced.
#include <algorithm>

#include "PlayHistoryModel.h"
#include "PlayerViewController.h"
#include "foundation/NotificationCenter.h"

void PlayerViewController::saveHistory()
{
    if (!_model)
        return;
    const PlayerModel& m = *_model;
    PlayHistoryModel entry;
    switch (m.playType) {
    case kPlayTypeZhibo:
    case kPlayTypeBackWatch:
    case kPlayTypeTimeShift:
        entry.channelId = m.channelId;
        entry.p2pUrl = m.p2pUrl;
        entry.zhiboLiveUrl = m.zhiboLiveUrl;
        entry.channelName = m.zhiboTitle;
        entry.pindaoUrl = m.pindaoUrl;
        entry.zhiboShareUrl = m.zhiboShareUrl;
        PlayHistoryModel::addZhiboPlayHistory(entry);
        return;
    case kPlayTypeVideo: {
        // The seek bar holds the position (none before the view loaded).
        const float total = progressBar ? (float)progressBar->maxValue() : 0;
        const float played = progressBar ? (float)progressBar->curValue() : 0;
        if (played <= 0 || total <= 0 || !m.videoModel)
            return;
        entry.videoId = m.videoModel->vid;
        entry.title = m.videoModel->title;
        entry.totalDuration = total;
        entry.playDuration = std::min(total, played + 1);
        entry.shareUrl = "";
        PlayHistoryModel::addVideoPlayHistory(entry);
        break;
    }
    case kPlayTypeDianbo: {
        const DianboSetModelPtr& episode = m._currentDianboSetModel;
        if (!episode || episode->curDuration <= 0 || episode->totalDuration <= 0)
            return;
        entry.videoId = episode->vid;
        entry.title = episode->title;
        entry.totalDuration = episode->totalDuration;
        entry.playDuration = std::min(episode->totalDuration, episode->curDuration + 1);
        entry.shareUrl = "";
        entry.playRequestUrl = m.dianboSetUrl;
        entry.dianboShowModel = m.showListModel;
        entry.dianboTJUrl = m.dianboTJUrl;
        entry.dianboCatCid = m.dianboCatCid;
        entry.dianboSetId = m.dianboSetId;
        entry.columnSo = m.columnSo;
        entry.vsetPageid = m.vsetPageid;
        PlayHistoryModel::addPlayHistory(entry);
        break;
    }
    default:
        return;
    }
    fnd::NotificationCenter::defaultCenter().post(kPlayHistoryChanged, nullptr, fnd::Json(*entry.videoId));
}

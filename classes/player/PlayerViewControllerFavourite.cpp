// The favourite button, the screen lock and the share sheet's close.
// The favourite: what plays (a live channel, also while it is
// replayed or time-shifted, or the on-demand set) goes into the local
// favourites or out of them, as the store says; the other screens hear of
// it, the tip confirms it and the analytics count it.
#include "EPGModel.h"
#include "FavModel.h"
#include "PlayerViewController.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "media/MoviePlayer.h"
#include "services/Analytics.h"
#include "ui/Button.h"

namespace {

// The record stored for what plays.
FavModel favouriteOf(const PlayerModel& m, bool dianbo)
{
    FavModel f;
    if (dianbo) {
        f.favType = FavModel::kFavTypeDianbo;
        f.channelId = m.dianboSetId;
        f.title = m.dianboDescModel ? m.dianboDescModel->name : "";
        f.thumbUrl = m.setImage;
        f.dianboShowModel = m.showListModel;
        f.dianboTJUrl = m.dianboTJUrl;
        f.playUrl = m.dianboSetUrl;
        f.dianboCatCid = m.dianboCatCid;
        f.vsetPageid = m.vsetPageid;
        f.columnSo = m.columnSo;
        return f;
    }
    f.favType = FavModel::kFavTypeZhibo;
    f.channelId = m.channelId;
    f.title = m.zhiboTitle;
    f.playUrl = m.zhiboLiveUrl;
    f.p2pUrl = m.p2pUrl;
    f.pindaoUrl = m.pindaoUrl;
    f.shareUrl = m.zhiboShareUrl;
    return f;
}

} // namespace

void PlayerViewController::titleFavBtnClicked()
{
    const PlayerModel& m = *_model;
    const bool dianbo = m.playType == kPlayTypeDianbo;
    const std::string& key = dianbo ? m.dianboSetId : m.channelId;
    // Nothing to keep (a single video, a live record without its channel):
    // no favourite under an empty key.
    if (key.empty())
        return;
    const int kind = dianbo ? FavModel::kFavTypeDianbo : FavModel::kFavTypeZhibo;
    const bool remove = FavModel::isFaved(key);
    if (remove) {
        FavModel::deleteFavById(key);
    } else {
        FavModel record = favouriteOf(m, dianbo);
        FavModel::addFavs(record);
    }
    // The object text travels as the notification's information.
    fnd::NotificationCenter::defaultCenter().post(kShoucangDidChangeNotification, nullptr,
                                                  fnd::Json(fnd::format(remove ? "%d_del_%@" : "%d_add_%@", kind, key)));
    titleFavBtn->setSelected(!remove);
    showTipsView(dianbo ? (remove ? "player_fav_dianbobo_cancel" : "player_fav_dianbo_ok")
                        : (remove ? "player_fav_zhibo_cancel" : "player_fav_zhibo_ok"));

    // Absent records read as empty texts.
    const std::string category = titleFavBtn->isSelected() ? "收藏" : "取消收藏";
    std::string label, action;
    if (dianbo) {
        const std::string name = m.dianboDescModel ? m.dianboDescModel->name : "";
        label = (m.dianboCatCid == "LANMU=1" ? "栏目_" : "点播_") + name;
        action = m._currentDianboSetModel ? m._currentDianboSetModel->title : "";
    } else {
        const EPGModelPtr playing = currentNamedEpg();
        label = "直播_" + m.zhiboTitle;
        action = m.zhiboTitle + "_" + (playing ? playing->t : "");
    }
    svc::AppAnalytics::shared().event(action, label, category);
}

void PlayerViewController::leftMenuFavBtnClicked() { titleFavBtnClicked(); }

void PlayerViewController::suopinBtnClicked() { suopinBtn->setSelected(!suopinBtn->isSelected()); }

void PlayerViewController::shareViewControllerDismissedNotification()
{
    if (player)
        player->play();
}

// A message sent from the sheet changes nothing of the play.
void PlayerViewController::shareViewControllerWeiboSendedNotification(const fnd::Notification&) {}

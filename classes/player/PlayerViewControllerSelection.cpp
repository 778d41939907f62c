// Taps on the player's lists. An episode or a highlight switches the
// episode inside this player; a channel, a live recommendation or a
// recommended set opens a new player for a new record through the play
// entry. Every tap sets the analytics path of what it starts and, for
// most, sends an application event. A tap whose row or button index has
// left its list (a reply replaced the list since it was drawn) does
// nothing; a pre-roll ad blocks episode and highlight taps only.
#include "AppDelegate.h"
#include "PlayerAddresses.h"
#include "PlayerViewController.h"
#include "foundation/Digest.h"
#include "media/MoviePlayer.h"
#include "services/Analytics.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace {

// Null stands for an index outside the list as well as for an empty slot, so one test in the
// caller covers both. With three items, indexes -1 and 3 both give null.
template <class T>
std::shared_ptr<T> itemAt(const std::vector<std::shared_ptr<T>>& list, int index)
{
    return index >= 0 && index < (int)list.size() ? list[(size_t)index] : nullptr;
}

// A set's list addresses from the configuration's "vlist_url": its
// episodes (em=01) or its highlights (em=02).
std::string vlistUrl(const std::string& vsetId, const char* em)
{
    // The configured entry must already hold a query, since the parameters are joined on with "&".
    // The set id is escaped; em is passed as a literal by the callers.
    return AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("") + "&vsid=" + queryValue(vsetId) +
           "&em=" + em + "&n=10000";
}

void sendEvent(const std::string& action, const std::string& label, const std::string& category)
{
    svc::AppAnalytics::shared().event(action, label, category);
}

} // namespace

// Only the exact text "LANMU=1" gives the column prefix: a set named "A" becomes "栏目_A" there and
// "点播_A" otherwise. Before the description has come, the label is the prefix alone.
std::string PlayerViewController::dianboSetLabel() const
{
    const std::string name = _model->dianboDescModel ? _model->dianboDescModel->name : "";
    return (_model->dianboCatCid == "LANMU=1" ? "栏目_" : "点播_") + name;
}

// Picks the path by screen state, then lets the column path replace it when columnSo is 1. A null
// column path keeps the ordinary one: from jujiCellBtnClicked in portrait, the result is
// "相关推荐~选集~" plus the value even for a column. videoTag is read from the title label at the moment
// of the call, not from value.
void PlayerViewController::setTapPath(const char* full, const char* portrait, const char* columnFull,
                                      const char* columnPortrait, const std::string& value)
{
    const bool isFull = screenStatus == kScreenFull;
    const char* path = isFull ? full : portrait;
    if (_model->columnSo == 1) {
        const char* column = isFull ? columnFull : columnPortrait;
        if (column)
            path = column;
    }
    _model->wch = path + value;
    _model->videoTag = titleLabel ? titleLabel->text() : "";
}

// History is saved and the player stopped while the record still names the old episode, so both
// must stay ahead of the assignments. The index counts within the list of the current tab, which
// the caller has to set beforehand. The table is reloaded after the new index is stored, so it is
// drawn from the new state.
void PlayerViewController::switchDianboEpisode(const DianboSetModelPtr& episode, int index, bool keepVdn)
{
    PlayerModel& m = *_model;
    saveHistory();
    stopMainPlayer();
    m._currentDianboSetModel = episode;
    m._currentDianboPlayingIndex = index;
    // Row and highlight taps drop the delivery network data of the previous episode;
    // jujiCellBtnClicked asks to keep it.
    if (!keepVdn)
        m.vdnModel = nullptr;
    requestDianboPlayData();
    dianboTableView->reloadData();
}

void PlayerViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip)
{
    if (m_closed || !_model)
        return;
    // The play entry may close this player: it stays until the tap is done.
    std::shared_ptr<PlayerViewController> keep = self();
    PlayerModel& m = *_model;
    const int row = ip.row;
    // The same table view can show different lists, so a row number means nothing until the list
    // it belongs to is known.
    const ShownList list = shownList(table);

    if (&table == dianboTableView.get()) {
        if (isADPlaying)
            return;
        // A grid row holds buttons: only a list row is an episode.
        if (list == ShownList::Episodes && dianboXuanjiListShow) {
            // A shared copy, so the episode outlives a change of the list during the switch; its
            // title is still needed for the event below.
            DianboSetModelPtr episode = itemAt(m.dianboSets, row);
            if (!episode)
                return;
            // The path names the title shown when the tap happened.
            const std::string shown = titleLabel->text();
            // Tab 0 makes the playing index count in dianboSets, tab 1 in dianboJingxuanDatas, so
            // tab and index must change together.
            m._currentDianboPlayingTab = 0;
            switchDianboEpisode(episode, row, false);
            // The title saved before the switch goes into wch, while setTapPath reads the label
            // afresh for videoTag.
            setTapPath("播放页推荐~选集~", "相关推荐~选集~", "播放页推荐~最新~", "相关推荐~最新~", shown);
            if (m.playType == kPlayTypeDianbo)
                sendEvent(episode->title, dianboSetLabel(), "选集");
        } else if (list == ShownList::Highlights) {
            DianboSetModelPtr item = itemAt(m.dianboJingxuanDatas, row);
            if (!item)
                return;
            m._currentDianboPlayingTab = 1;
            // Set before the switch, so the label still holds the title that was on screen at the
            // tap.
            setTapPath("播放页推荐~精选~", "相关推荐~精选~", "播放页推荐~往期~", "相关推荐~往期~", titleLabel->text());
            switchDianboEpisode(item, row, false);
            sendEvent(item->title, dianboSetLabel(), "精选");
        }
        return;
    }

    if (&table != zhiboTableView.get())
        return;
    AppDelegate& app = AppDelegate::sharedInstance();
    if (list == ShownList::FullChannels) {
        ZhiboModelPtr channel = itemAt(m.pindaoDatas, row);
        if (!channel)
            return;
        // The new record takes the channel's own id and addresses from the row. The list address
        // and channel group come from the current play, so the new player can ask for the same
        // channel list.
        auto next = std::make_shared<PlayerModel>();
        next->playType = kPlayTypeZhibo;
        next->channelId = channel->channelId;
        next->p2pUrl = channel->p2pUrl;
        next->zhiboLiveUrl = channel->liveUrl;
        next->zhiboTitle = channel->title;
        // Shares, favourites and reminders of the new play need its link.
        next->zhiboShareUrl = channel->shareUrl;
        next->pindaoUrl = m.pindaoUrl;
        next->zhiboChannel = m.zhiboChannel;
        next->noShowAnimated = true;
        next->wch = "直播_普通~" + m.zhiboChannel + "~右上角频道";
        next->videoTag = m.zhiboTitle;
        next->tongjiZhiboFromPindao = true;
        next->tongjiZhiboVideoTag = m.zhiboTitle;
        next->tongjiZhiboWch = next->wch;
        // Sent before play(), which may close this player, while the current record is still at
        // hand for the label.
        sendEvent(channel->title, "直播_" + m.zhiboTitle, "频道");
        app.play(next);
    } else if (list == ShownList::FullTuijian) {
        DianboListModelPtr set = itemAt(m.zhiboTuijianDatas, row);
        if (!set)
            return;
        auto next = std::make_shared<PlayerModel>();
        next->playType = kPlayTypeDianbo;
        next->dianboSetId = set->vsetId;
        next->dianboSetUrl = vlistUrl(set->vsetId, "01");
        next->dianboJingxuanUrl = vlistUrl(set->vsetId, "02");
        next->showListModel = 0;
        next->dianboTJUrl = "";
        // This code matches none of the grid codes tested in holdsGridCode, so the new player
        // shows one episode per row.
        next->dianboCatCid = "CN26";
        next->dianboCate = m.dianboCate;
        next->noShowAnimated = true;
        next->wch = "播放页推荐~直播~推荐~" + set->title;
        next->videoTag = m.zhiboTitle;
        sendEvent(set->title, "直播_" + m.zhiboTitle, "推荐");
        app.play(next);
    }
}

void PlayerViewController::dianboXuanjiCellBtnClicked(ui::Button& sender)
{
    if (m_closed || !_model || isADPlaying)
        return;
    std::shared_ptr<PlayerViewController> keep = self();
    PlayerModel& m = *_model;
    // The button's tag is only an index; the selected title button tells which list it counts in.
    // The episode branch leaves the lookup and the switch to jujiCellBtnClicked.
    if (dianboXuanjiBtn->isSelected()) {
        m._currentDianboPlayingTab = 0;
        hidePlayControl();
        jujiCellBtnClicked(sender);
    } else if (dianboTitleHotBtn->isSelected()) {
        DianboSetModelPtr item = itemAt(m.dianboJingxuanDatas, sender.tag());
        if (!item)
            return;
        m._currentDianboPlayingTab = 1;
        hidePlayControl();
        // With null column paths, a highlight picked from the grid keeps the ordinary path for a
        // column too, unlike one picked from a row.
        setTapPath("播放页推荐~精选~", "相关推荐~精选~", nullptr, nullptr, titleLabel->text());
        switchDianboEpisode(item, sender.tag(), false);
        sendEvent(item->title, dianboSetLabel(), "精选");
    }
}

void PlayerViewController::jujiCellBtnClicked(ui::Button& sender)
{
    if (m_closed || !_model || isADPlaying)
        return;
    std::shared_ptr<PlayerViewController> keep = self();
    PlayerModel& m = *_model;
    const int index = sender.tag();
    DianboSetModelPtr episode = itemAt(m.dianboSets, index);
    if (!episode)
        return;
    m._currentDianboPlayingTab = 0;
    switchDianboEpisode(episode, index, true);
    const std::string name = m.dianboDescModel ? m.dianboDescModel->name : "";
    // The path ends with the name of the set here, not with the title shown. For a set "A" and an
    // episode "B" the event below sends "A_B" under "视频详情_A".
    setTapPath("播放页推荐~选集~", "相关推荐~选集~", "播放页推荐~最新~", nullptr, name);
    if (m.playType == kPlayTypeDianbo)
        sendEvent(name + "_" + episode->title, "视频详情_" + name, m.dianboCate);
}

void PlayerViewController::dianboTJListCellBtnClicked(ui::Button& sender)
{
    if (m_closed || !_model)
        return;
    std::shared_ptr<PlayerViewController> keep = self();
    const PlayerModel& m = *_model;
    DianboListModelPtr set = itemAt(m.dianboTJSets, sender.tag());
    if (!set)
        return;
    auto next = std::make_shared<PlayerModel>();
    next->playType = kPlayTypeDianbo;
    // A set with its own list address gets the MD5 of that address as its id, so the same address
    // gives the same id each time, and no highlights address is filled in. Other sets use their
    // own id and both configured lists.
    if (!set->listUrl.empty()) {
        next->dianboSetId = fnd::md5Hex(set->listUrl);
        next->dianboSetUrl = set->listUrl;
    } else {
        next->dianboSetId = set->vsetId;
        next->dianboSetUrl = vlistUrl(set->vsetId, "01");
        next->dianboJingxuanUrl = vlistUrl(set->vsetId, "02");
    }
    next->showListModel = m.showListModel;
    next->dianboTJUrl = m.dianboTJUrl;
    next->dianboCatCid = m.dianboCatCid;
    next->dianboCate = m.dianboCate;
    next->noShowAnimated = true;
    next->videoTag = titleLabel ? titleLabel->text() : "";
    next->wch = (screenStatus == kScreenFull ? "播放页推荐~推荐~" : "相关推荐~推荐~") + set->title;
    next->vsetPageid = set->vsetPageid;
    next->columnSo = set->columnSo;
    if (m.playType == kPlayTypeDianbo)
        sendEvent(set->title, dianboSetLabel(), "推荐");
    // Leaves this player before the new one opens. Everything taken from the record, the title
    // label and the screen state must be in next by now; keep holds the object itself until the
    // method ends.
    titleLeftBtnClicked("");
    AppDelegate::sharedInstance().play(next);
}

// On-demand sets and single videos: the chain of requests from the set (or
// the single video) through its episode's play data to the master playlist
// whose variants fill the stream table, the on-demand panel's tabs that
// the set replies lay out, and the recommended sets beside them.
#include <algorithm>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "DianboM3U8.h"
#include "FavModel.h"
#include "LiveStatistics.h"
#include "PlayHistoryModel.h"
#include "PlayerAddresses.h"
#include "PlayerTracker.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "foundation/Format.h"
#include "foundation/TextNumbers.h"
#include "services/VideoAnalytics.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace {

// Takes an on-demand play through a chain of requests in which each reply starts the next: the
// set, then a column's latest episodes or the highlights, then the episode's play data, the master
// playlist, and at last the pre-roll request or startPlay. A single video enters with its own
// request and joins at the playlist. The steps hand results on through _model, and each request
// keeps its tag in a member so that it can be cancelled. A failed step raises a retry alert, and
// these numbers are the alert tags that tell the steps apart.
enum DianboAlert : int {
    kAlertSet = 10,
    kAlertPlayData = 11,
    kAlertMaster = 12,
    kAlertVideo = 14,
    kAlertColumnLatest = 16,
};
// The separators the tab layout adds to the tab strip.
constexpr int kTabSeparatorTag = 124;
// The message of an episode without broadcasting rights.
constexpr const char* kNoCopyrightMessage = "受版权保护原因，此视频暂时不能播放";

std::string configEntry(const char* name)
{
    return AppDelegate::sharedInstance().urlByTag(name).value_or("");
}

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

void showRetryAlert(int tag, ui::AlertViewDelegate* delegate, const char* key)
{
    AppUtily::showOKCancelAlertView(tag, delegate, text(key));
}

// A "hls_url" that may be asked for: a non-empty http(s) text.
std::string playableHlsUrl(const fnd::Json& reply)
{
    // The type is tested before the text is read, so a number or null gives empty text, which the
    // callers treat as a failed reply.
    const fnd::Json& v = reply["hls_url"];
    return v.isText() && isOutsideStreamUrl(v.textValue()) ? v.textValue() : "";
}

// The index of the first item of list with vid, or -1.
int indexOfVid(const std::vector<DianboSetModelPtr>& list, const std::string& vid)
{
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] && list[i]->vid == vid)
            return (int)i;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Requests

void PlayerViewController::requestDianboBaseData()
{
    dianboBaseDataTimeStamp = Request::newTag();
    if (_model->dianboSetUrl.empty())
        return failRequestLater(dianboBaseDataTimeStamp);
    Request().requestGet(dianboBaseDataTimeStamp, _model->dianboSetUrl, self(), true);
}

void PlayerViewController::requestDianboBaseData_Step2()
{
    dianboBaseDataTimeStampStep2 = Request::newTag();
    if (_model->dianboJingxuanUrl.empty())
        return failRequestLater(dianboBaseDataTimeStampStep2);
    Request().requestGet(dianboBaseDataTimeStampStep2, _model->dianboJingxuanUrl, self(), true);
}

void PlayerViewController::requestDianboLMLastData()
{
    dianboBaseLMDataTimeStamp = Request::newTag();
    if (_model->vsetPageid.empty())
        return failRequestLater(dianboBaseLMDataTimeStamp);
    Request().requestGet(dianboBaseLMDataTimeStamp, configEntry("lmlast_url") + "&id=" + queryValue(_model->vsetPageid),
                         self(), true);
}

void PlayerViewController::requestDianboTimeListData(const std::string& url)
{
    // Choosing a second day drops the request for the first, whose late reply could otherwise
    // replace the newer list.
    Request::cancelRequestByTag(dianboBaseTimeListDataTimeStamp, this);
    dianboBaseTimeListDataTimeStamp = "";
    dianboBaseTimeListDataTimeStamp = Request::newTag();
    if (url.empty())
        return failRequestLater(dianboBaseTimeListDataTimeStamp);
    Request().requestGet(dianboBaseTimeListDataTimeStamp, url, self(), true);
}

// Asks for whatever _currentDianboSetModel holds, so the caller sets that first, as
// playDianboEntry does.
void PlayerViewController::requestDianboPlayData()
{
    eventId = 0;
    // handleDianboPlayData ends the event begun here. The lambda captures nothing yet assigns
    // eventId, so the id is not a per-player member but one shared by all players.
    tellTracker(analyticsPlay, [](svc::PlayObject& play) { eventId = play.beginEvent(kTongjiEventName); });
    isPlaying = false;
    enableButtonFun(false);
    showBufferingView(true);
    // Replies still due for the previous episode must not overwrite the new choice. This runs
    // before the new tag is made, or it would cancel the new request too. The recommended sets,
    // the column's latest episodes and the day list are left running.
    for (std::string* tag : {&dianboBaseDataTimeStamp, &dianboBaseDataTimeStampStep2, &dianboPlayDataTimeStamp,
                             &dianboM3U8DataTimeStamp, &adDianboDataTimeStamp}) {
        Request::cancelRequestByTag(*tag, this);
        tag->clear();
    }
    genPlayItemDict_tongji();
    dianboPlayDataTimeStamp = Request::newTag();
    const DianboSetModelPtr& episode = _model->_currentDianboSetModel;
    if (!episode || episode->playRequestUrl.empty())
        return failRequestLater(dianboPlayDataTimeStamp);
    Request().requestGet(dianboPlayDataTimeStamp, episode->playRequestUrl, self(), true);
}

void PlayerViewController::requestDianboTJData()
{
    dianboTJDataTimeStamp = Request::newTag();
    if (_model->dianboTJUrl.empty())
        return failRequestLater(dianboTJDataTimeStamp);
    Request().requestGet(dianboTJDataTimeStamp, _model->dianboTJUrl, self(), true);
}

void PlayerViewController::requestDianboM3U8()
{
    dianboM3U8DataTimeStamp = Request::newTag();
    if (_model->hls_url.empty())
        return failRequestLater(dianboM3U8DataTimeStamp);
    Request().requestGet(dianboM3U8DataTimeStamp, _model->hls_url, self(), true);
}

void PlayerViewController::requestVideoBaseData()
{
    genPlayItemDict_tongji();
    const VideoModelPtr& video = _model->videoModel;
    // The title comes from the record at once, without waiting for the reply.
    if (video)
        titleLabel->setText(video->title);
    videoBaseDataTimeStamp = Request::newTag();
    if (!video || video->vid.empty())
        return failRequestLater(videoBaseDataTimeStamp);
    // No "&" is added before "pid=", so the configured address must already end ready for a
    // parameter, unlike "lmlast_url", which gets "&id=".
    Request().requestGet(videoBaseDataTimeStamp, configEntry("dianbo_url") + "pid=" + queryValue(video->vid), self(),
                         true);
}

// ---------------------------------------------------------------------------
// Replies

void PlayerViewController::handleDianboReply(int order, const std::string& str, const fnd::Json& json)
{
    const bool object = json.isObject();
    switch (order) {
    case 2:
        PlayerModel::parserDianboTimeListData(json, *_model);
        dianboTableView->reloadData();
        dianboXuanjiTableView->reloadData();
        return;
    case 3:
        return handleDianboLMLastData(json);
    // A single video's reply carries the stream address itself, so the play data step is skipped.
    case 10: {
        const std::string url = object ? playableHlsUrl(json) : "";
        if (url.empty())
            return showRetryAlert(kAlertVideo, this, "player_request_base_data_error_data");
        _model->hls_url = url;
        return requestDianboM3U8();
    }
    case 16:
        return handleDianboJingxuanData(json);
    case 17: {
        if (!object)
            return showRetryAlert(kAlertSet, this, "player_request_base_data_error_data");
        // The record may be exchanged for another here, so a reference taken to the old one must
        // not be used past this line.
        _model = PlayerModel::takeSetReply(_model, json);
        // A column gets its episodes from the latest-episodes request; any other set goes on to
        // the highlights.
        if (_model->columnSo != 0)
            requestDianboLMLastData();
        else
            requestDianboBaseData_Step2();
        return;
    }
    case 18:
        return handleDianboPlayData(json);
    case 19:
        return handleDianboM3U8(str);
    case 20:
        PlayerModel::parserDianboTJSetsData(json, *_model);
        dianboTableView->reloadData();
        return;
    default:
        return;
    }
}

void PlayerViewController::handleDianboJingxuanData(const fnd::Json& json)
{
    PlayerModel& m = *_model;
    // A bad highlights reply is fatal only when the set has no episodes; otherwise play goes on
    // with those.
    if (!json.isObject() && m.dianboSets.empty())
        return showRetryAlert(kAlertSet, this, "player_request_base_data_error_data");
    PlayerModel::parserDianboJingxuanData(json, m);

    // The episode the favourite names: in the episodes, then (instead) in
    // the highlights.
    int tab = -1, index = -1;
    if (!m.favedVid.empty()) {
        if ((index = indexOfVid(m.dianboSets, m.favedVid)) >= 0)
            tab = 0;
        // A match here replaces one in the episodes: an id at 4 there and at 1 here gives tab 1,
        // index 1.
        if (int h = indexOfVid(m.dianboJingxuanDatas, m.favedVid); h >= 0) {
            tab = 1;
            index = h;
        }
    }
    showDianboTabs(false);
    DianboSetModelPtr entry;
    if (tab >= 0) {
        m._currentDianboPlayingTab = tab;
        entry = (tab == 0 ? m.dianboSets : m.dianboJingxuanDatas)[(size_t)index];
    } else {
        // showDianboTabs has just set these hidden flags. The episodes are tested second so that
        // they win when both tabs are visible; with neither visible, the tab number stays as it
        // was.
        if (!dianboTabHotBtn->isHidden())
            m._currentDianboPlayingTab = 1;
        if (!dianboTabXuanjiBtn->isHidden())
            m._currentDianboPlayingTab = 0;
        index = 0;
        if (!m.dianboSets.empty())
            entry = m.dianboSets[0];
        else if (!m.dianboJingxuanDatas.empty())
            entry = m.dianboJingxuanDatas[0];
    }
    // Whole-number division: four tabs get 80 points each, three get 106 and leave 2 over. The
    // lower bound of 1 prevents a division by zero.
    layoutDianboTabs(320 / std::max(1, visibleDianboTabs()), false);
    playDianboEntry(entry, index);
}

void PlayerViewController::handleDianboLMLastData(const fnd::Json& json)
{
    PlayerModel& m = *_model;
    if (!json.isObject())
        return showRetryAlert(kAlertColumnLatest, this, "player_request_base_data_error_data");
    PlayerModel::parserDianboLMLastData(json, m);
    // A favourite that is not among the episodes gives -1, which is raised to 0, so the first
    // episode plays.
    int index = m.favedVid.empty() ? 0 : std::max(0, indexOfVid(m.dianboSets, m.favedVid));
    showDianboTabs(true);
    m._currentDianboPlayingTab = 0;
    layoutDianboTabs(80, true);
    DianboSetModelPtr entry;
    // The highlights serve only when there are no episodes, and index is then 0. If both lists are
    // empty, entry stays null and playDianboEntry shows the alert.
    if (index < (int)m.dianboSets.size())
        entry = m.dianboSets[(size_t)index];
    else if (m.dianboSets.empty() && index < (int)m.dianboJingxuanDatas.size())
        entry = m.dianboJingxuanDatas[(size_t)index];
    playDianboEntry(entry, index);
}

void PlayerViewController::showDianboTabs(bool all)
{
    const PlayerModel& m = *_model;
    // An earlier reply may have hidden some tabs, so all four are shown before the empty ones are
    // hidden again.
    for (const auto& b : {dianboTabHotBtn, dianboTabXuanjiBtn, dianboTabXiangqingBtn, dianboTabTuijianBtn})
        b->setHidden(false);
    if (m.columnSo == 1) {
        dianboTabHotBtn->setTitle(text("player_dianbo_tab_old"), ui::StateNormal);
        dianboTitleHotBtn->setTitle(text("player_dianbo_tab_old"), ui::StateNormal);
        dianboTabXuanjiBtn->setTitle(text("player_dianbo_tab_latest"), ui::StateNormal);
        dianboXuanjiBtn->setTitle(text("player_dianbo_tab_latest"), ui::StateNormal);
    }
    if (all)
        return;
    if (m.dianboJingxuanDatas.empty())
        dianboTabHotBtn->setHidden(true);
    if (m.dianboSets.empty())
        dianboTabXuanjiBtn->setHidden(true);
}

int PlayerViewController::visibleDianboTabs() const
{
    int n = 0;
    for (const auto& b : {dianboTabHotBtn, dianboTabXuanjiBtn, dianboTabXiangqingBtn, dianboTabTuijianBtn})
        n += b->isHidden() ? 0 : 1;
    return n;
}

// Expects the tabs' hidden flags to be final. It places the visible buttons from left to right in
// subview order, pitch points apart, and returns how many there are, or 0 without a strip.
int PlayerViewController::layoutDianboTabs(int pitch, bool firstSelected)
{
    const PlayerModel& m = *_model;
    const double H = (int)dianboTabXuanjiBtn->frame().height();
    dianboTabBtnBGImg->setFrame(ui::Rect(0, 0, pitch, H));
    dianboTabBtnBGImg->setHidden(false);
    ui::View* strip = portDianboBottomView->viewWithTag(123);
    if (!strip)
        return 0;
    // Separators of an earlier layout go first: a reply asked for again
    // lays the strip out again.
    std::vector<ui::ViewPtr> old;
    // Collected first and removed afterwards, so that the strip's list does not change while it is
    // being walked.
    for (const ui::ViewPtr& v : strip->subviews())
        if (v->tag() == kTabSeparatorTag)
            old.push_back(v);
    for (const ui::ViewPtr& v : old)
        v->removeFromSuperview();
    std::vector<ui::Button*> visible;
    // Works on a copy, because the loop adds separators to the same strip.
    const std::vector<ui::ViewPtr> subviews = strip->subviews();
    for (const ui::ViewPtr& v : subviews) {
        auto* b = dynamic_cast<ui::Button*>(v.get());
        if (!b)
            continue;
        b->setSelected(false);
        if (b->isHidden())
            continue;
        const double x = (double)visible.size() * pitch;
        // Each button is a point wider than the pitch, so it reaches under the separator that
        // follows: at pitch 106 the buttons start at 0, 106 and 212, with lines at 106 and 212.
        b->setFrame(ui::Rect(x, b->frame().y(), pitch + 1, b->frame().height()));
        if (!visible.empty()) {
            auto line = std::make_shared<ui::ImageView>(ui::Rect(x, 10, 1, H - 19));
            line->setImage(AppUtily::loadBundleImage("3dianbo－fenge－line.png"));
            line->setBackgroundColor(ui::Color::clear());
            line->setTag(kTabSeparatorTag);
            strip->addSubview(line);
        }
        visible.push_back(b);
    }
    if (visible.empty())
        return 0;
    size_t selected = 0;
    const int tab = m._currentDianboPlayingTab;
    // The playing tab is used as a position among the visible buttons, which holds only while both
    // lists have episodes. With one empty, its button is hidden and the positions shift, so the
    // first visible tab is selected.
    if (!firstSelected && !m.dianboSets.empty() && !m.dianboJingxuanDatas.empty() && tab >= 0 &&
        tab < (int)visible.size())
        selected = (size_t)tab;
    visible[selected]->setSelected(true);
    // The background already lies at x = 0, so it moves only for a later tab.
    if (selected != 0)
        dianboTabBtnBGImg->setFrame(visible[selected]->frame());
    return (int)visible.size();
}

// Full screen names the episode, portrait the whole set; when the matching record is missing, the
// old title stays.
void PlayerViewController::dianboTitleFromEpisode()
{
    const PlayerModel& m = *_model;
    if (screenStatus == kScreenFull && m._currentDianboSetModel)
        titleLabel->setText(m._currentDianboSetModel->title);
    else if (screenStatus == kScreenPortrait && m.dianboDescModel)
        titleLabel->setText(m.dianboDescModel->name);
}

void PlayerViewController::playDianboEntry(const DianboSetModelPtr& entry, int index)
{
    // Neither list has an episode: nothing can be asked for.
    if (!entry)
        return showRetryAlert(kAlertSet, this, "player_request_base_data_error_data");
    // Set before the requests, because requestDianboPlayData reads the address from this entry,
    // and before the reloads, so that the lists are drawn with the new choice.
    _model->_currentDianboSetModel = entry;
    _model->_currentDianboPlayingIndex = index;
    dianboTitleFromEpisode();
    requestDianboPlayData();
    requestDianboTJData();
    dianboTableView->reloadData();
    dianboXuanjiTableView->reloadData();
}

void PlayerViewController::handleDianboPlayData(const fnd::Json& json)
{
    tellTracker(analyticsPlay, [](svc::PlayObject& play) { play.endEvent(eventId); });
    PlayerModel& m = *_model;
    const std::string url = json.isObject() ? playableHlsUrl(json) : "";
    // The address is tested ahead of the rights flag, so a reply without one gives the retry alert
    // even if it is marked as lacking rights.
    if (url.empty())
        return showRetryAlert(kAlertPlayData, this, "player_request_base_data_error");
    dianboTitleFromEpisode();
    // The chain ends here with a plain notice: no playlist is requested.
    if (json.intOf("is_invalid_copyright") == 1) {
        AppUtily::showOKAlertView(0, nullptr, kNoCopyrightMessage);
        return;
    }
    if (m._currentDianboSetModel && m.playType == kPlayTypeDianbo) {
        PlayHistoryModel entry = PlayHistoryModel::readPlayHistoryByVideoId(m._currentDianboSetModel->vid);
        // Only a partly watched episode gets the hint: 600 of 2400 does, while 0 or the full 2400
        // does not.
        if (entry.playDuration > 0 && entry.playDuration < entry.totalDuration) {
            const std::string hint =
                fnd::format(text("player_continue_play_label"), entry.playDiffString.value_or(""));
            enterContinuePlayLabel->setText(hint);
            playViewContinuePlayLabel->setText(hint);
            playerView->bringSubviewToFront(playViewContinuePlayLabel.get());
        }
    }
    // On-demand favourites are looked up by set id, every other play type by channel id.
    titleFavBtn->setSelected(FavModel::isFaved(m.playType == kPlayTypeDianbo ? m.dianboSetId : m.channelId));
    // Stored before requestDianboM3U8, which takes its address from here.
    m.hls_url = url;
    // A new record for each reply, so a missing name becomes empty text instead of keeping the
    // previous episode's.
    auto vdn = std::make_shared<VDNModel>();
    const fnd::Json& cdn = json["cdn_info"];
    vdn->cdn_name = cdn["cdn_name"].isText() ? cdn["cdn_name"].textValue() : "";
    vdn->cdn_code = cdn["cdn_code"].isText() ? cdn["cdn_code"].textValue() : "";
    m.vdnModel = vdn;
    requestDianboM3U8();
}

void PlayerViewController::parserDianboM3U8(const std::string& body)
{
    _model->streamsDict = DianboM3U8::parse(body, _model->hls_url).streams;
}

void PlayerViewController::handleDianboM3U8(const std::string& body)
{
    // An error page or an empty body is no playlist.
    if (!DianboM3U8::parse(body, _model->hls_url).isPlaylist)
        return showRetryAlert(kAlertMaster, this, "player_request_base_data_error");
    parserDianboM3U8(body);
    // The pre-roll is asked for when "tp_show" is not zero and the flag is still clear; while the
    // flag stays set, later playlists go straight to startPlay.
    if (fnd::leadingInteger(configEntry("tp_show")) != 0 && !isDianboADRequested) {
        isDianboADRequested = true;
        requestDianboADData(0);
    } else {
        startPlay();
    }
    // Closing the player lets the record go, and enableButtonFun reads it, so a player closed by
    // the steps above must not get that far.
    if (!m_closed)
        enableButtonFun(true);
}

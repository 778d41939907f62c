/*
 * Shows live channels and watched videos in one table of up to two sections, and plays, deletes or
 * clears them. After viewDidLoad the lists are read on a background queue and handed to the main
 * thread; if there are channels, a request then fetches their current entries before adjustView
 * shows the result. historyZhiboDataArray matches historyChannelDataArray by position, so a row
 * removed from one must leave the other too. sectionNum and zhiboArrayCount are derived by
 * adjustView, which has to run after a list gains or loses rows.
 */
#include "PlayHistoryViewController.h"

#include <algorithm>
#include <cctype>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "BrowseLook.h"
#include "BrowsePlayer.h"
#include "LoadingView.h"
#include "MylistsLook.h"
#include "PlayHistoryCell.h"
#include "PlayerModel.h"
#include "ZhiboViewController.h"
#include "foundation/Digest.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "services/Analytics.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

using mylists::text;

namespace {

std::string lowerAscii(std::string s)
{
    // The parameter is an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

std::string textOf(const std::optional<std::string>& s)
{
    return s.value_or("");
}

} // namespace

PlayHistoryViewController::PlayHistoryViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

// Detaches the screen from everything that knows it by plain pointer: the notification centre, the
// pending request, open alerts and the table. Weak pointers have already expired at this point, so
// self() cannot be used here.
PlayHistoryViewController::~PlayHistoryViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // An empty tag means that no request was ever started.
    if (!loadEpgDataTimestamp.empty())
        Request::cancelRequestByTag(loadEpgDataTimestamp, this);
    mylists::forgetAlerts(this);
    if (ui::TableView* t = dataTableView()) {
        // A table that something else still holds would otherwise call a destroyed screen for its
        // rows.
        t->setDataSource(nullptr);
        t->setDelegate(nullptr);
    }
}

// Needs the screen to be owned by a shared_ptr already, so it cannot be called from the
// constructor or the destructor.
std::shared_ptr<PlayHistoryViewController> PlayHistoryViewController::self()
{
    return std::static_pointer_cast<PlayHistoryViewController>(shared_from_this());
}

// --- Set-up

void PlayHistoryViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    ui::Rect screen = ui::Screen::main().bounds();
    const double W = screen.width();
    const double topHeight = baseTopView()->frame().height();
    // A 480-point screen with a 60-point bar leaves 420 from system 7.0 on, and 20 less on earlier
    // systems.
    double rootHeight = screen.height() - topHeight - (mylists::fromSeven() ? 0 : 20);
    rootView()->setFrame(ui::Rect(0, topHeight, W, rootHeight));
    // Before 7.0 the table begins at -10 and is 20 points wider, reaching 10 past each edge;
    // viewForHeader offsets its views by 10 on those systems.
    if (mylists::fromSeven())
        dataTableView()->setFrame(ui::Rect(0, 8, W, rootHeight - 15));
    else
        dataTableView()->setFrame(ui::Rect(-10, 8, W + 20, rootHeight - 15));

    baseLeftButton()->setImage(ui::Image(), ui::StateNormal);
    baseLeftButton()->setUserInteractionEnabled(true);
    baseRightButton()->setHidden(true);

    std::weak_ptr<PlayHistoryViewController> weak = self();
    // Turns a button method into an action without arguments. The capture is weak because the
    // screen holds the buttons and the buttons hold the action, which would otherwise be a cycle.
    // The method receives a null sender, so it must not rely on one.
    auto call = [weak](void (PlayHistoryViewController::*method)(ui::Control*)) {
        return [weak, method] {
            if (auto s = weak.lock())
                ((*s).*method)(nullptr);
        };
    };
    mylists::EditButtons b =
        mylists::makeEditButtons(*baseTopView(), W, call(&PlayHistoryViewController::editBtnClick),
                                 call(&PlayHistoryViewController::editCancelBtnClicked),
                                 call(&PlayHistoryViewController::editClearBtnClicked));
    m_editBtn = b.edit;
    m_editCancelBtn = b.cancel;
    m_editClearBtn = b.clear;
    m_editBtn->setBackgroundImage(ui::Image::named("lishi－button－bianji－2"), ui::StateHighlighted);
    // Has to follow the assignments above, since it gives titles only to the buttons that exist.
    languageChanged();

    isEditing = 0;
    sectionNum = 0;
    zhiboArrayCount = 0;
    emptyView()->setHidden(true);
    // Stays hidden until adjustView knows that there are rows to edit.
    m_editBtn->setHidden(true);

    // Registered under the plain pointer, which the destructor and the back action use for
    // removal. The block itself locks a weak one.
    fnd::NotificationCenter::defaultCenter().addObserver(this, kPlayHistoryChanged,
                                                         [weak](const fnd::Notification& n) {
                                                             if (auto s = weak.lock())
                                                                 s->historyChanged(n);
                                                         });
    // Touches stay off until getDataThreadEnd, so nothing can be tapped before the lists have
    // arrived.
    view()->setUserInteractionEnabled(false);
    initHistoryData();
}

// Each part is checked first, so it may run before the buttons exist. Header and row texts are not
// set here; they are looked up when the table builds its headers and cells.
void PlayHistoryViewController::languageChanged()
{
    if (ui::Label* title = baseTitleLabel())
        title->setText(text("center_play_history"));
    if (ui::Button* back = baseLeftButton())
        back->setTitle(text("back"), ui::StateNormal);
    if (m_editBtn)
        m_editBtn->setTitle(text("edit"), ui::StateNormal);
    if (m_editCancelBtn)
        m_editCancelBtn->setTitle(text("cancel"), ui::StateNormal);
    if (ui::Label* empty = emptyLabel())
        empty->setText(text("center_history_empty"));
}

// --- Reading

void PlayHistoryViewController::initHistoryData()
{
    // The screen may be closed while the store is being read; a weak pointer lets it go, and the
    // result is then dropped.
    std::weak_ptr<PlayHistoryViewController> weak = self();
    fnd::DispatchQueue::global().async([weak] {
        // The thread only builds new lists; the screen's own are replaced
        // on the main thread.
        struct Lists {
            std::vector<PlayHistoryModel> dianbo, zhibo;
        };
        // Shared by both blocks, so the lists filled on this thread can be moved into the screen
        // without copying the records.
        auto lists = std::make_shared<Lists>();
        lists->dianbo = PlayHistoryModel::getPlayHistory();
        // Appended behind the first records without sorting the two together. From here on
        // videoType is what tells them apart for reading, deleting and playing.
        for (PlayHistoryModel& v : PlayHistoryModel::getVideoPlayHistory())
            lists->dianbo.push_back(std::move(v));
        lists->zhibo = PlayHistoryModel::get3ZhiboPlayHistory();
        fnd::RunLoop::main().post([weak, lists] {
            auto s = weak.lock();
            if (!s)
                return;
            // Both lists are replaced in the same main-thread block, so the table never sees a new
            // one beside an old one.
            s->historyDataArray = std::move(lists->dianbo);
            s->historyChannelDataArray = std::move(lists->zhibo);
            s->getDataThreadEnd();
        });
    });
}

// Ids keep the order of the channel rows, which is how the reply is matched to them. Channels
// "AB1" and "c2" give "&c=ab1,c2".
std::string PlayHistoryViewController::nowPlayingAddress() const
{
    std::string ids;
    for (const PlayHistoryModel& c : historyChannelDataArray) {
        // Each id is one value of the comma-joined list.
        std::string id = fnd::percentEscapeComponent(lowerAscii(textOf(c.channelId)));
        ids = ids.empty() ? id : ids + "," + id;
    }
    return AppDelegate::sharedInstance().urlByTag("living_url").value_or("") + "&c=" + ids;
}

void PlayHistoryViewController::getDataThreadEnd()
{
    LoadingView::dismiss();
    view()->setUserInteractionEnabled(true);
    // Without channels there is nothing to ask the server, so the table is laid out at once.
    // Otherwise that waits for the reply.
    if (historyChannelDataArray.empty()) {
        adjustView();
        return;
    }
    // Stored before the request is sent, because requestDidReturn accepts only a reply that
    // carries this tag.
    loadEpgDataTimestamp = Request::newTag();
    Request().requestGet(loadEpgDataTimestamp, nowPlayingAddress(), self(), true);
}

// Accepts one object for a single channel and an array for several, and matches entries to rows by
// position. With three channels, an array of five keeps its first three entries, while an array of
// two leaves the third row with its stored channel name.
void PlayHistoryViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json& json)
{
    if (tag != loadEpgDataTimestamp)
        return;
    const size_t live = historyChannelDataArray.size();
    if (live == 1 && json.isObject()) {
        historyZhiboDataArray.push_back(json);
    } else if (live > 1 && json.isArray()) {
        // Entries beyond the live rows belong to no row.
        historyZhiboDataArray.clear();
        for (const fnd::Json& e : json.items()) {
            if (historyZhiboDataArray.size() >= live)
                break;
            historyZhiboDataArray.push_back(e);
        }
    }
    // Runs even when the reply had another shape, so the stored history is shown without current
    // entries.
    adjustView();
}

// Refreshes the one record whose id the notification carries, from the table its videoType points
// to. The row keeps its place, and an id not in the list adds none.
void PlayHistoryViewController::historyChanged(const fnd::Notification& notification)
{
    const std::string id = notification.userInfo.isText() ? notification.userInfo.textValue() : "";
    auto it = std::find_if(historyDataArray.begin(), historyDataArray.end(),
                           [&](const PlayHistoryModel& h) { return !id.empty() && h.videoId == id; });
    if (it != historyDataArray.end()) {
        PlayHistoryModel fresh = it->videoType == 1 ? PlayHistoryModel::readVideoPlayHistoryByVideoId(id)
                                                    : PlayHistoryModel::readPlayHistoryByVideoId(id);
        // A record read back without an id does not replace the row, which then keeps its old
        // values.
        if (fresh.videoId)
            *it = std::move(fresh);
    }
    if (ui::TableView* t = dataTableView())
        t->reloadData();
}

// --- Layout

bool PlayHistoryViewController::isLiveSection(int section) const
{
    // The live section, when there is one, comes first. With no channels, section 0 belongs to the
    // other list.
    return section == 0 && zhiboArrayCount > 0;
}

// Derives the section counts from the lists and switches between table and empty view. Two
// channels and five other records give sectionNum 2 and zhiboArrayCount 2; with the channels gone
// they become 1 and 0.
void PlayHistoryViewController::adjustView()
{
    const bool live = !historyChannelDataArray.empty();
    const bool dianbo = !historyDataArray.empty();
    sectionNum = (live ? 1 : 0) + (dianbo ? 1 : 0);
    zhiboArrayCount = (int)historyChannelDataArray.size();
    if (sectionNum > 0) {
        dataTableView()->setHidden(false);
        emptyView()->setHidden(true);
        // While editing, cancel and clear are on show instead, so a delete in edit mode must not
        // bring this button back.
        m_editBtn->setHidden(isEditing != 0);
        dataTableView()->reloadData();
    } else {
        dataTableView()->setHidden(true);
        emptyView()->setHidden(false);
        // Leaves edit mode, but also shows the edit button again. That is why the button is hidden
        // after this call and not before.
        editCancelBtnClicked(nullptr);
        m_editBtn->setHidden(true);
    }
}

// --- Edit mode

void PlayHistoryViewController::editBtnClick(ui::Control*)
{
    // Also true before the first load has finished, as the count starts at 0.
    if (sectionNum == 0) {
        AppUtily::showOKAlertView(0, nullptr, text("clear_empty"));
        return;
    }
    m_editBtn->setHidden(true);
    m_editClearBtn->setHidden(false);
    m_editCancelBtn->setHidden(false);
    isEditing = 1;
    // Cells read isEditing when they are configured, so the reload is what makes their delete
    // buttons appear.
    dataTableView()->reloadData();
}

void PlayHistoryViewController::editCancelBtnClicked(ui::Control*)
{
    m_editBtn->setHidden(false);
    m_editClearBtn->setHidden(true);
    m_editCancelBtn->setHidden(true);
    // Must change before the reload, or the cells would be configured with their delete buttons
    // still showing.
    isEditing = 0;
    dataTableView()->reloadData();
}

// Finds the record from the button's tag, which counts through both sections: channels first, then
// the other records. The record is removed from the store and from the list, and adjustView lays
// the table out again.
void PlayHistoryViewController::deleteBtnClicked(ui::Control* sender)
{
    if (!sender || sectionNum == 0)
        return;
    const int t = sender->tag();
    const int live = (int)historyChannelDataArray.size();
    const bool onlyLive = sectionNum == 1 && zhiboArrayCount > 0;
    if (t < 0)
        return;
    if (onlyLive || (sectionNum == 2 && t < live)) {
        if (t >= live)
            return;
        // The store needs the record itself, so this comes before the record is erased from the
        // list.
        PlayHistoryModel::deleteZhiboPlayHistory(historyChannelDataArray[t]);
        // Keeps the entries in step with the channel rows; otherwise the rows below would show
        // their neighbour's entry. The list may be shorter than the channel list, hence the check.
        if ((size_t)t < historyZhiboDataArray.size())
            historyZhiboDataArray.erase(historyZhiboDataArray.begin() + t);
        historyChannelDataArray.erase(historyChannelDataArray.begin() + t);
        // Older channels are not brought into view: the table goes.
        if (historyChannelDataArray.empty())
            PlayHistoryModel::clearZhiboPlayHistory();
    } else {
        // Takes the channels off the tag again: with three channels, tag 4 is row 1 of this list.
        // When this is the only section, the tag is the row.
        const int r = sectionNum == 2 ? t - zhiboArrayCount : t;
        if (r < 0 || r >= (int)historyDataArray.size())
            return;
        // Refers into the list, so it must not be used after the erase below.
        const PlayHistoryModel& h = historyDataArray[r];
        if (h.videoType != 0)
            PlayHistoryModel::deleteVideoPlayHistory(h);
        else
            PlayHistoryModel::deletePlayHistory(h);
        historyDataArray.erase(historyDataArray.begin() + r);
    }
    // The reload also gives the remaining buttons new tags. With the old ones, the next tap would
    // hit the wrong row.
    adjustView();
}

void PlayHistoryViewController::editClearBtnClicked(ui::Control*)
{
    // Nothing is deleted yet; clickedButtonAtIndex does that on confirmation. The alert keeps a
    // plain pointer to this screen, which the destructor takes back.
    AppUtily::showOKCancelAlertView(kClearAlertTag, this, text("edit_clear_prompt"));
}

void PlayHistoryViewController::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    // Only button 1 of the clear alert goes on; any other button leaves the history as it is.
    if (alert.tag != kClearAlertTag || index != 1)
        return;
    PlayHistoryModel::clearPlayHistory();
    PlayHistoryModel::clearZhiboPlayHistory();
    PlayHistoryModel::clearVideoPlayHistory();
    historyChannelDataArray.clear();
    historyZhiboDataArray.clear();
    // Read back instead of simply emptied, so records the store still returns stay listed.
    historyDataArray = PlayHistoryModel::getPlayHistory();
    dataTableView()->reloadData();
    adjustView();
    if (historyDataArray.empty()) {
        m_editBtn->setHidden(true);
        m_editClearBtn->setHidden(true);
        m_editCancelBtn->setHidden(true);
        isEditing = 0;
    }
}

void PlayHistoryViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    // The screen can outlive this call during the animated pop, so it stops listening now and does
    // not wait for the destructor.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // Its reply would come to a screen that is gone.
    if (!loadEpgDataTimestamp.empty())
        Request::cancelRequestByTag(loadEpgDataTimestamp, this);
    // The table may still ask for rows while the screen slides away; numberOfRows and cellForRow
    // go by the current list size and then find none.
    historyDataArray.clear();
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}

// --- Rows

int PlayHistoryViewController::numberOfRows(ui::TableView&, int section)
{
    // The number of sections is the one from the last adjustView, while the row counts come from
    // the lists as they are now.
    if (section < 0 || section >= sectionNum)
        return 0;
    return isLiveSection(section) ? (int)historyChannelDataArray.size() : (int)historyDataArray.size();
}

ui::ViewPtr PlayHistoryViewController::viewForHeader(ui::TableView&, int section)
{
    const double o = mylists::fromSeven() ? 0 : 10;
    const double W = ui::Screen::main().bounds().width();
    auto header = std::make_shared<ui::View>(ui::Rect(o, 0, W, kHeaderHeight));
    header->setBackgroundColor(ui::Color::clear());
    auto marker = std::make_shared<ui::ImageView>(ui::Rect(o + 13, 3, 5, 20));
    marker->setImage(ui::Image::named("wenzi-2副本.png"));
    header->addSubview(marker);
    auto line = std::make_shared<ui::ImageView>(ui::Rect(o, 28, 320, 1));
    line->setImage(ui::Image::named("line"));
    header->addSubview(line);
    auto label = browse::makeLabel(ui::Rect(o + 20, -2, 200, 30), ui::Font::system(20), ui::Color::whiteColor());
    label->setText(text(isLiveSection(section) ? "center_history_zhibo_head" : "center_history_dianbo_head"));
    header->addSubview(label);
    return header;
}

// Gives null when the reply held no entry for the row or something other than an object, and
// callers then fall back. The pointer leads into historyZhiboDataArray and is valid only until
// that list changes.
const fnd::Json* PlayHistoryViewController::zhiboEntry(size_t row) const
{
    if (row >= historyZhiboDataArray.size() || !historyZhiboDataArray[row].isObject())
        return nullptr;
    return &historyZhiboDataArray[row];
}

std::shared_ptr<ui::TableViewCell> PlayHistoryViewController::cellForRow(ui::TableView& table,
                                                                         const ui::IndexPath& indexPath)
{
    const bool live = isLiveSection(indexPath.section);
    const size_t count = live ? historyChannelDataArray.size() : historyDataArray.size();
    // A row the lists no longer hold gets a blank cell, so nothing is read past the end.
    if (indexPath.row < 0 || (size_t)indexPath.row >= count)
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    // The result is null when no cell waits for reuse or the waiting one is of another class; a
    // new one is then built from the interface file.
    auto cell = std::dynamic_pointer_cast<PlayHistoryCell>(table.dequeueReusableCell(PlayHistoryCell::kReuseIdentifier));
    if (!cell) {
        cell = ui::Nib::firstOfClass<PlayHistoryCell>(PlayHistoryCell::kNibName, this);
        if (!cell)
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
        // Set once per new cell, as no later configuration changes this colour.
        cell->cellLastTimeLabel->setTextColor(browse::hexColor("#CCCCCC"));
    }
    // Given again on every configuration, as the cell may come from reuse.
    std::weak_ptr<PlayHistoryViewController> weak = self();
    // Without this a reused cell would gather one handler per configuration, and a single tap
    // would delete several rows.
    cell->deleteBtn->removeTarget(nullptr);
    cell->deleteBtn->addTarget(
        this,
        [weak](ui::Control& sender) {
            if (auto s = weak.lock())
                s->deleteBtnClicked(&sender);
        },
        ui::TouchUpInside);
    // Set in both directions, since a reused cell may come from before or after a change of edit
    // mode.
    cell->deleteBtn->setHidden(!isEditing);
    const size_t row = (size_t)indexPath.row;
    if (live) {
        cell->deleteBtn->setTag((int)row);
        if (const fnd::Json* e = zhiboEntry(row)) {
            cell->cellLastTimeLabel->setText(text("center_history_channel_hint") + (*e)["t"].textValue());
            cell->cellContentTitleLabel->setText((*e)["n"].textValue());
        } else {
            cell->cellLastTimeLabel->setText(text("center_history_channel_hint"));
            cell->cellContentTitleLabel->setText(textOf(historyChannelDataArray[row].channelName));
        }
    } else {
        const PlayHistoryModel& h = historyDataArray[row];
        // Continues the count behind the channels: with three of them, row 1 gets tag 4, which
        // deleteBtnClicked turns back into row 1.
        cell->deleteBtn->setTag(zhiboArrayCount + (int)row);
        cell->cellLastTimeLabel->setText(text("center_history_time_hint") + textOf(h.playDiffString));
        cell->cellContentTitleLabel->setText(textOf(h.title));
    }
    ui::Rect line = cell->cellLineImg->frame();
    // The last row's line spans the full 320 points and the others start at 45. Both cases set the
    // frame because a reused cell may bring either.
    if (row + 1 == count)
        cell->cellLineImg->setFrame(ui::Rect(0, line.y(), 320, 1));
    else
        cell->cellLineImg->setFrame(ui::Rect(45, line.y(), 275, 1));
    return cell;
}

// --- Playing

void PlayHistoryViewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    // Rows do not play in edit mode, and a second tap while a player is on screen opens no other.
    if (isEditing || browse::isPlayerOnScreen() || indexPath.row < 0)
        return;
    const size_t row = (size_t)indexPath.row;
    if (isLiveSection(indexPath.section)) {
        if (row < historyChannelDataArray.size())
            playLive(row);
    } else if (row < historyDataArray.size()) {
        playDianbo(row);
    }
}

// Plays from the stored channel record; the fetched entry serves only to name the analytics event,
// which is empty when there is none.
void PlayHistoryViewController::playLive(size_t row)
{
    const PlayHistoryModel& c = historyChannelDataArray[row];
    const fnd::Json* e = zhiboEntry(row);
    svc::AppAnalytics::shared().event(e ? (*e)["t"].textValue() : "", kWch, "");
    auto model = std::make_shared<PlayerModel>();
    model->columnSo = c.columnSo;
    model->vsetPageid = textOf(c.vsetPageid);
    model->playType = kPlayTypeZhibo;
    model->channelId = textOf(c.channelId);
    model->p2pUrl = textOf(c.p2pUrl);
    model->zhiboLiveUrl = textOf(c.zhiboLiveUrl);
    model->zhiboTitle = textOf(c.channelName);
    // Comes from the user defaults and not from the history record, unlike the other addresses.
    model->pindaoUrl = fnd::UserDefaults::standard().text(ZhiboViewController::kZaduUrlKey);
    model->zhiboShareUrl = textOf(c.zhiboShareUrl);
    model->zhiboChannel = ZhiboViewController::kGroupNames[0];
    model->wch = kWch;
    browse::openPlayer(model);
}

// Handles both kinds of record in the second list. The ids and durations are common to them, and
// videoType then decides which play type and which further fields the player gets.
void PlayHistoryViewController::playDianbo(size_t row)
{
    const PlayHistoryModel& h = historyDataArray[row];
    svc::AppAnalytics::shared().event(textOf(h.title), kWch, "");
    auto model = std::make_shared<PlayerModel>();
    model->columnSo = h.columnSo;
    model->vsetPageid = textOf(h.vsetPageid);
    model->favedVid = textOf(h.videoId);
    model->favedCurDuration = h.playDuration;
    model->favedTotalDuration = h.totalDuration;
    if (h.videoType != 0) {
        model->playType = kPlayTypeVideo;
        model->videoModel = std::make_shared<VideoModel>();
        model->videoModel->vid = textOf(h.videoId);
        model->videoModel->title = textOf(h.title);
        model->videoModel->shareUrl = textOf(h.shareUrl);
    } else {
        model->playType = kPlayTypeDianbo;
        model->dianboCatCid = textOf(h.dianboCatCid);
        model->dianboSetId = textOf(h.dianboSetId);
        model->dianboSetUrl = textOf(h.playRequestUrl);
        // Derived from the set address by changing its "em=01" to "em=02", and left unset when the
        // record has no such address.
        if (!model->dianboSetUrl.empty())
            model->dianboJingxuanUrl = mylists::jingxuanAddress(model->dianboSetUrl);
    }
    model->showListModel = h.dianboShowModel;
    model->dianboTJUrl = textOf(h.dianboTJUrl);
    model->wch = kWch;
    // Comes last, so the player receives a model with all its fields filled in.
    browse::openPlayer(model);
}

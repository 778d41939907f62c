/*
 * Runs a screen of reminders in three lists, on air, upcoming and past, each with its own table,
 * panel and heading. The records are read on a background queue, split by status and installed on
 * the main thread; later notices, deletions and clearing change the same lists. Each such change
 * must end in listsChanged(), which reloads the tables, stacks the panels and sets the edit
 * buttons. cellForRow() numbers the rows through all three lists and deleteBtnClicked() turns that
 * number back into a record, so both must use the same list order.
 */
#include "ZhiboSubscribeViewController.h"

#include <algorithm>
#include <cmath>

#include "AppUtily.h"
#include "BrowseLook.h"
#include "BrowsePlayer.h"
#include "LoadingView.h"
#include "PlayerModel.h"
#include "StringManager.h"
#include "ZhiboSubscribeCell.h"
#include "ZhiboViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

bool fromSeven()
{
    return AppUtily::isSystemVersionAtLeast("7.0");
}

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

// Both arrays are indexed by Section value, so their order must follow that of the enum.
const char* const kTitleKeys[] = {"subscribe_living", "subscribe_subscrbing", "subscribe_expired"};
const char* const kHintKeys[] = {"subscribe_hint_now", "subscribe_hint_will", "subscribe_hint_past"};

} // namespace

ZhiboSubscribeViewController::ZhiboSubscribeViewController(const std::string& nibName)
    : IPhoneBaseViewController(nibName)
{
}

// The notification centre and the tables were given this object's address. A table can be held
// elsewhere and outlive the screen, so its links are cut here.
ZhiboSubscribeViewController::~ZhiboSubscribeViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    for (int s = 0; s < kSectionCount; s++)
        if (ui::TableView* t = table((Section)s)) {
            t->setDataSource(nullptr);
            t->setDelegate(nullptr);
        }
}

// The container is held weakly: the result is null once the view is gone, and the plain pointer
// does not keep it alive.
ui::ScrollView* ZhiboSubscribeViewController::containerView() const
{
    return m_containerView.lock().get();
}

// A single row gets 53 and not kRowHeight; no rows give 0.
double ZhiboSubscribeViewController::tableHeight(size_t rows)
{
    return rows == 1 ? 53 : kRowHeight * (double)rows;
}

bool ZhiboSubscribeViewController::allEmpty() const
{
    return subscribeDataArray.empty() && livingDataArray.empty() && pastDataArray.empty();
}

// Anything other than Living or Subscribe gives the past list, kSectionCount included, so callers
// that start from a table must check the result of sectionOf() first.
std::vector<LiveOrderModel>& ZhiboSubscribeViewController::listOf(Section s)
{
    return s == Living ? livingDataArray : s == Subscribe ? subscribeDataArray : pastDataArray;
}

// Tells the tables apart by address; kSectionCount means that the table is none of the three.
ZhiboSubscribeViewController::Section ZhiboSubscribeViewController::sectionOf(const ui::TableView& t) const
{
    for (int s = 0; s < kSectionCount; s++)
        if (table((Section)s) == &t)
            return (Section)s;
    return kSectionCount;
}

// --- Set-up

void ZhiboSubscribeViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    subscribeDataArray.clear();
    livingDataArray.clear();
    pastDataArray.clear();
    isEditing = 0;
    emptyView()->setHidden(true);
    // initView() has to come first: languageChanged() skips edit buttons that do not exist yet,
    // and they would be left without titles.
    initView();
    languageChanged();

    // Touches are off until the first read is installed; the block posted by getOrderData() turns
    // them on again and takes the loading view away.
    view()->setUserInteractionEnabled(false);
    LoadingView::showLoading();
    getOrderData();
    // The observer holds the screen weakly: with a strong pointer the centre would keep the screen
    // alive, and the destructor, which removes the observer, would never run.
    std::weak_ptr<ZhiboSubscribeViewController> weak =
        std::static_pointer_cast<ZhiboSubscribeViewController>(shared_from_this());
    fnd::NotificationCenter::defaultCenter().addObserver(this, kOrderChanged,
                                                         [weak](const fnd::Notification& n) {
                                                             if (auto self = weak.lock())
                                                                 self->orderChanged(n);
                                                         });
}

void ZhiboSubscribeViewController::initView()
{
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width(), H = screen.height();
    double y0 = fromSeven() ? 30 : 10;
    ui::Rect top = baseTopView()->frame();
    rootView()->setFrame(ui::Rect(0, top.maxY(), W, H - 48 - (fromSeven() ? 0 : 10)));

    baseLeftButton()->setImage(ui::Image(), ui::StateNormal);
    baseLeftButton()->setUserInteractionEnabled(true);
    baseRightButton()->setHidden(true);

    std::weak_ptr<ZhiboSubscribeViewController> weak =
        std::static_pointer_cast<ZhiboSubscribeViewController>(shared_from_this());
    // Wraps a member function as a button handler. It captures the screen weakly, so a button that
    // the screen owns does not own the screen in return, and a press after the screen is gone does
    // nothing.
    auto action = [weak](void (ZhiboSubscribeViewController::*method)(ui::Control*)) {
        return [weak, method](ui::Control& sender) {
            if (auto self = weak.lock())
                ((*self).*method)(&sender);
        };
    };
    ui::Image editBackground = ui::Image::named("1sousuo-bianji@2x.png");
    m_editBtn = std::make_shared<ui::Button>(ui::Rect(W - 54, y0, 45, 20));
    m_editBtn->setBackgroundImage(editBackground, ui::StateNormal);
    m_editBtn->setBackgroundColor(ui::Color::clear());
    m_editBtn->titleLabel()->setFont(ui::Font::system(15));
    m_editBtn->addTarget(this, action(&ZhiboSubscribeViewController::editBtnClicked), ui::TouchUpInside);
    baseTopView()->addSubview(m_editBtn);

    m_editCancelBtn = std::make_shared<ui::Button>(ui::Rect(265, y0, 45, 20));
    m_editCancelBtn->setBackgroundImage(editBackground, ui::StateNormal);
    m_editCancelBtn->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    m_editCancelBtn->titleLabel()->setFont(ui::Font::system(15));
    // Cancel and clear start hidden; from here on updateEditButtons() decides which buttons show.
    m_editCancelBtn->setHidden(true);
    m_editCancelBtn->addTarget(this, action(&ZhiboSubscribeViewController::editCancelBtnClicked), ui::TouchUpInside);
    baseTopView()->addSubview(m_editCancelBtn);

    m_editClearBtn = std::make_shared<ui::Button>(ui::Rect(228, y0, 23, 20));
    ui::Image clearImage = ui::Image::named("6shoucang-button-delete1@2x.png");
    m_editClearBtn->setImage(clearImage, ui::StateNormal);
    m_editClearBtn->setImage(clearImage, ui::StateSelected);
    m_editClearBtn->setHidden(true);
    m_editClearBtn->addTarget(this, action(&ZhiboSubscribeViewController::editClearBtnClicked), ui::TouchUpInside);
    baseTopView()->addSubview(m_editClearBtn);

    for (int s = 0; s < kSectionCount; s++)
        if (ui::Label* hint = hintLabel((Section)s))
            hint->setTextColor(browse::hexColor("#868686"));
}

// Sets every text that does not come from a reminder. Missing widgets are skipped, so the order of
// set-up decides which ones get their text.
void ZhiboSubscribeViewController::languageChanged()
{
    if (ui::Label* title = baseTitleLabel())
        title->setText(text("center_live_subscribe"));
    if (ui::Button* back = baseLeftButton())
        back->setTitle(text("back"), ui::StateNormal);
    if (m_editBtn)
        m_editBtn->setTitle(text("edit"), ui::StateNormal);
    if (m_editCancelBtn)
        m_editCancelBtn->setTitle(text("cancel"), ui::StateNormal);
    for (int s = 0; s < kSectionCount; s++) {
        if (ui::Label* title = titleLabel((Section)s))
            title->setText(text(kTitleKeys[s]));
        if (ui::Label* hint = hintLabel((Section)s))
            hint->setText(text(kHintKeys[s]));
    }
    if (ui::Label* empty = emptyLabel())
        empty->setText(text("empty"));
}

// --- Reading

void ZhiboSubscribeViewController::splitOrders(const std::vector<LiveOrderModel>& orders,
                                               std::vector<LiveOrderModel>* upcoming,
                                               std::vector<LiveOrderModel>* living, std::vector<LiveOrderModel>* past)
{
    // Appends to the three lists without emptying them, so callers pass new ones. The order within
    // each list is kept, and any status other than the two tested counts as past.
    for (const LiveOrderModel& order : orders) {
        if (order.status == LiveOrderModel::kStatusNotStarted)
            upcoming->push_back(order);
        else if (order.status == LiveOrderModel::kStatusOnAir)
            living->push_back(order);
        else
            past->push_back(order);
    }
}

void ZhiboSubscribeViewController::getOrderData()
{
    std::weak_ptr<ZhiboSubscribeViewController> weak =
        std::static_pointer_cast<ZhiboSubscribeViewController>(shared_from_this());
    fnd::DispatchQueue::global().async([weak] {
        // The thread only builds new lists; the screen's lists and views
        // are touched on the main thread.
        struct Lists {
            std::vector<LiveOrderModel> upcoming, living, past;
        };
        // Shared, because both the queue's block and the block posted to the main loop need the
        // lists, and the second one runs after the first has returned.
        auto lists = std::make_shared<Lists>();
        splitOrders(LiveOrderModel::getLivingOrders(), &lists->upcoming, &lists->living, &lists->past);
        fnd::RunLoop::main().post([weak, lists] {
            // The screen may have been closed during the read; the weak pointer is then empty and
            // the lists are dropped.
            auto self = weak.lock();
            if (!self)
                return;
            self->installOrders(std::move(lists->upcoming), std::move(lists->living), std::move(lists->past));
            LoadingView::dismiss();
            self->view()->setUserInteractionEnabled(true);
        });
    });
}

// Replaces all three lists before anything is redrawn, so tables and layout never see a mix of old
// and new records. Call it on the main thread, as it touches views.
void ZhiboSubscribeViewController::installOrders(std::vector<LiveOrderModel> upcoming,
                                                 std::vector<LiveOrderModel> living, std::vector<LiveOrderModel> past)
{
    subscribeDataArray = std::move(upcoming);
    livingDataArray = std::move(living);
    pastDataArray = std::move(past);
    listsChanged();
}

void ZhiboSubscribeViewController::orderChanged(const fnd::Notification& notification)
{
    // Anything but a reminder id only reloads.
    if (notification.userInfo.isText()) {
        const std::string& id = notification.userInfo.textValue();
        // The notice carries only an id, so the stored record decides: one that is found is added
        // to the list, while an empty orderId means there is no such reminder and the row is taken
        // out.
        LiveOrderModel order = LiveOrderModel::readLivingOrderById(id);
        auto sameId = [&id](const LiveOrderModel& o) { return o.orderId == id; };
        if (!order.orderId.empty()) {
            // A reminder listed already stays listed once.
            bool listed = std::any_of(subscribeDataArray.begin(), subscribeDataArray.end(), sameId) ||
                          std::any_of(livingDataArray.begin(), livingDataArray.end(), sameId) ||
                          std::any_of(pastDataArray.begin(), pastDataArray.end(), sameId);
            if (!listed)
                subscribeDataArray.push_back(order);
        } else {
            auto it = std::find_if(subscribeDataArray.begin(), subscribeDataArray.end(), sameId);
            if (it != subscribeDataArray.end())
                subscribeDataArray.erase(it);
        }
    }
    listsChanged();
}

// --- Layout

void ZhiboSubscribeViewController::reloadTables()
{
    for (int s = 0; s < kSectionCount; s++)
        if (ui::TableView* t = table((Section)s))
            t->reloadData();
}

// Reloading before updateEditButtons() is enough here: that call ends edit mode only when all
// lists are empty, and then no row is left showing a delete button.
void ZhiboSubscribeViewController::listsChanged()
{
    reloadTables();
    adjustViewRect();
    updateEditButtons();
}

// Stacks the panels from the top, 13 points apart, and hides those without rows. With one on-air
// and one upcoming reminder, the first panel takes 53 + 52 = 105 points from y 0 and the second
// starts at 105 + 13 = 118. The upcoming heading is then at 118 + 5 = 123.
void ZhiboSubscribeViewController::adjustViewRect()
{
    struct Place {
        double tableY, headDy, headHeight;
    };
    // One entry per section, in the order of the enum. The table's y is measured inside its panel,
    // while the heading's offset is added to the panel's own y, so the two use different origins.
    const Place places[kSectionCount] = {{52, 14, 52}, {38, 5, 52}, {52, 10, 25}};
    ui::Rect previous;
    double sum = 0;
    for (int s = 0; s < kSectionCount; s++) {
        auto section = (Section)s;
        size_t n = listOf(section).size();
        ui::View* p = panel(section);
        ui::View* h = head(section);
        ui::TableView* t = table(section);
        // A section with a missing view is passed over and leaves previous as it was, so the next
        // one follows the last section that was placed.
        if (!p || !h || !t)
            continue;
        double y = s == Living ? 0 : previous.maxY() + 13;
        ui::Rect frame;
        if (n > 0) {
            double th = tableHeight(n);
            frame = ui::Rect(0, y, 320, th + 52);
            t->setFrame(ui::Rect(10, places[s].tableY, 310, th));
            h->setFrame(ui::Rect(5, y + places[s].headDy, 67, places[s].headHeight));
        } else if (s == Subscribe) {
            // The past section then follows the on-air one.
            frame = ui::Rect(0, previous.y(), 0, previous.height());
        } else {
            frame = ui::Rect(0, s == Living ? 0 : y, 0, 0);
        }
        p->setFrame(frame);
        p->setHidden(n == 0);
        h->setHidden(n == 0);
        sum += frame.height();
        // Hidden sections are recorded too, since the next section takes its y from this frame.
        previous = frame;
    }
    bool empty = allEmpty();
    emptyView()->setHidden(!empty);
    containerView()->setHidden(empty);
    ui::Rect screen = ui::Screen::main().bounds();
    // Room is added below the panels, more of it on short screens: panels adding up to 210 give a
    // content height of 418 on a screen 480 high and 330 on one 568 high.
    containerView()->setContentSize(
        ui::Size(screen.width(), std::floor(sum) + (screen.height() < 500 ? 208 : 120)));
}

// --- Edit mode

void ZhiboSubscribeViewController::updateEditButtons()
{
    // Emptied lists end edit mode: with its buttons gone there would be no
    // way out of it when a reminder arrives later.
    if (allEmpty())
        isEditing = 0;
    // Three states: no buttons while nothing is listed, edit alone in normal mode, cancel and
    // clear together in edit mode.
    m_editBtn->setHidden(allEmpty() || isEditing);
    m_editCancelBtn->setHidden(allEmpty() || !isEditing);
    m_editClearBtn->setHidden(allEmpty() || !isEditing);
}

void ZhiboSubscribeViewController::setEditing(bool on)
{
    isEditing = on ? 1 : 0;
    // Comes before the reload, because it can set isEditing back to 0 when nothing is listed, and
    // cellForRow() reads that flag to show or hide the delete buttons.
    updateEditButtons();
    reloadTables();
}

void ZhiboSubscribeViewController::editBtnClicked(ui::Control*)
{
    // The edit button is hidden while nothing is listed; a call that still gets here is answered
    // with a message and does not start edit mode.
    if (allEmpty()) {
        AppUtily::showOKAlertView(0, nullptr, text("clear_empty"));
        return;
    }
    setEditing(true);
}

void ZhiboSubscribeViewController::editCancelBtnClicked(ui::Control*)
{
    setEditing(false);
}

void ZhiboSubscribeViewController::deleteBtnClicked(ui::Control* sender)
{
    if (!sender)
        return;
    // The tag counts through all three lists. With 2 upcoming and 3 on-air reminders, tag 6
    // becomes 4 after the first list and 1 after the second, so it means the second past reminder.
    // A tag beyond the end deletes nothing.
    int index = sender->tag();
    for (Section s : {Subscribe, Living, Past}) {
        std::vector<LiveOrderModel>& list = listOf(s);
        if (index >= 0 && index < (int)list.size()) {
            // The stored record goes first, while the list entry that identifies it still exists;
            // the erase destroys that entry.
            LiveOrderModel::deleteLiveOrder(list[index]);
            list.erase(list.begin() + index);
            // The reload also renumbers the delete buttons: each row after the removed one now has
            // a tag one lower, and an old tag would delete its neighbour.
            listsChanged();
            return;
        }
        index -= (int)list.size();
    }
}

void ZhiboSubscribeViewController::editClearBtnClicked(ui::Control*)
{
    // Only asks. The clearing is done in clickedButtonAtIndex(), which knows this alert by its
    // tag.
    AppUtily::showOKCancelAlertView(kClearAlertTag, this, text("edit_clear_prompt"));
}

void ZhiboSubscribeViewController::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    // Only button 1 of the clear alert goes on; another button, or another alert, leaves the
    // reminders alone.
    if (alert.tag != kClearAlertTag || index != 1)
        return;
    LiveOrderModel::clearLiveOrder();
    std::vector<LiveOrderModel> upcoming, living, past;
    // The lists are read back from the store and not simply emptied, so the screen shows whatever
    // it holds after clearing. If nothing is left, installOrders() also ends edit mode by way of
    // updateEditButtons().
    splitOrders(LiveOrderModel::getLivingOrders(), &upcoming, &living, &past);
    installOrders(std::move(upcoming), std::move(living), std::move(past));
}

void ZhiboSubscribeViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    // There is nothing to pop when the screen is not inside a navigation controller.
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}

// --- Rows

int ZhiboSubscribeViewController::numberOfRows(ui::TableView& t, int)
{
    Section s = sectionOf(t);
    return s == kSectionCount ? 0 : (int)listOf(s).size();
}

std::shared_ptr<ui::TableViewCell> ZhiboSubscribeViewController::cellForRow(ui::TableView& t,
                                                                            const ui::IndexPath& indexPath)
{
    Section s = sectionOf(t);
    // An unknown table or a row outside its list gets a bare cell, so the caller always receives
    // one.
    if (s == kSectionCount || indexPath.row < 0 || indexPath.row >= (int)listOf(s).size())
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    const std::vector<LiveOrderModel>& list = listOf(s);
    auto cell = std::dynamic_pointer_cast<ZhiboSubscribeCell>(t.dequeueReusableCell(ZhiboSubscribeCell::kReuseIdentifier));
    if (!cell) {
        cell = ui::Nib::firstOfClass<ZhiboSubscribeCell>(ZhiboSubscribeCell::kNibName, this);
        if (!cell)
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
        std::weak_ptr<ZhiboSubscribeViewController> weak =
            std::static_pointer_cast<ZhiboSubscribeViewController>(shared_from_this());
        // Added only when a cell is made. A reused cell still has its handler, and adding another
        // on each reuse would delete several reminders with one tap.
        cell->deleteBtn->addTarget(
            this,
            [weak](ui::Control& sender) {
                if (auto self = weak.lock())
                    self->deleteBtnClicked(&sender);
            },
            ui::TouchUpInside);
    }
    int row = indexPath.row;
    // The offsets must follow the list order in deleteBtnClicked(): upcoming, on air, past. With 2
    // upcoming and 3 on-air reminders, past row 1 gets 1 + 2 + 3 = 6.
    int index = row;
    if (s == Living)
        index += (int)subscribeDataArray.size();
    else if (s == Past)
        index += (int)subscribeDataArray.size() + (int)livingDataArray.size();
    cell->deleteBtn->setTag(index);
    // A reused cell still has the look of its former row, so each of these flags is set both ways
    // and not only when it is on.
    cell->deleteBtn->setHidden(!isEditing);
    // The last row of a table has no separator under it.
    cell->lineImg->setHidden(row == (int)list.size() - 1);
    bool onAir = s == Living;
    cell->playBtn->setHidden(!onAir);
    cell->playBtnImg->setHidden(!onAir);
    if (onAir)
        cell->playBtnImg->setImage(ui::Image::named("bofanglishi-button-play@2x.png"));
    const LiveOrderModel& order = list[row];
    cell->tvStationNameLabel->setText(order.channelName);
    cell->timeLabel->setText(order.convertShowTime);
    cell->contentNameLabel->setText(order.liveTitle);
    cell->contentNameLabel->setTextColor(browse::hexColor("#959595"));
    return cell;
}

// Rows do not play in edit mode, nor while a player is already on screen, so a second tap does not
// open another one. The section is used only to find the record.
void ZhiboSubscribeViewController::didSelectRow(ui::TableView& t, const ui::IndexPath& indexPath)
{
    if (isEditing || browse::isPlayerOnScreen())
        return;
    Section s = sectionOf(t);
    if (s == kSectionCount || indexPath.row < 0 || indexPath.row >= (int)listOf(s).size())
        return;
    const LiveOrderModel& order = listOf(s)[indexPath.row];
    browse::LiveChannel channel{order.channelId, order.p2pUrl, order.url, order.channelName, order.shareUrl};
    // The own channels' list, as the live tab last stored it.
    channel.listUrl = fnd::UserDefaults::standard().text(ZhiboViewController::kZaduUrlKey);
    channel.group = ZhiboViewController::kGroupNames[0];
    PlayerModelPtr model = browse::liveChannelRecord(channel);
    browse::openPlayer(model);
}

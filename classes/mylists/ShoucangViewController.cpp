/*
 * Runs a favourites screen with two tabs, live channels in a table and video sets in a grid, each
 * drawn from its own array. The arrays are read from the store in the background, handed over on
 * the main run loop, and later changed by notifications and by the delete and clear buttons.
 * nowTabFlag (0 live, 1 sets) tells which tab is in front, and shoucangTabBtnClicked swaps the
 * views and shows an empty view where an array has no entries. Building a live row also asks for
 * its current programme, and the reply finds its way back through a tag.
 */
#include "ShoucangViewController.h"

#include <algorithm>
#include <cctype>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "BrowseLook.h"
#include "BrowsePlayer.h"
#include "LoadingView.h"
#include "MylistsLook.h"
#include "PlayerModel.h"
#include "TMPhotoQuiltViewCell.h"
#include "UITimer.h"
#include "ZhiboModelCell.h"
#include "foundation/Dates.h"
#include "foundation/Digest.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TextNumbers.h"
#include "IPhoneMainViewController.h"
#include "services/Analytics.h"
#include "ui/Animation.h"
#include "ui/GestureRecognizer.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

using mylists::text;

namespace {

std::string lowerCasedId(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // the bytes of non-ASCII text can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

std::string textOf(const std::optional<std::string>& s)
{
    // An absent field and an empty one look the same to callers, so a plain empty() check covers
    // both.
    return s.value_or("");
}

// Where the tab views sit when they show.
void placeAtX(ui::View* v, double x)
{
    if (!v)
        return;
    ui::Rect f = v->frame();
    v->setFrame(ui::Rect(x, f.y(), f.width(), f.height()));
}

// Sent with analytics events from both tabs; the argument after it tells them apart, "频道" for a
// live channel and "视频集" for a set.
const std::string kEventLabel = "我的收藏";

} // namespace

// Set-up waits for viewDidLoad because self() needs a shared_ptr that already owns the object,
// which is not yet the case inside a constructor.
ShoucangViewController::ShoucangViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

// Takes back the raw this pointers handed out to the notification centre, the requests, the table
// and the grid, since these may outlive the screen. self() must not be called from here: no
// shared_ptr owns the object any more, so shared_from_this would throw.
ShoucangViewController::~ShoucangViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    cancelNowPlaying();
    m_unlockTimer.invalidate();
    mylists::forgetAlerts(this);
    if (ui::TableView* t = zhiboShoucangTableView()) {
        t->setDataSource(nullptr);
        t->setDelegate(nullptr);
    }
    if (m_tmQuiltView)
        m_tmQuiltView->setDataSource(nullptr);
}

// Works only while a shared_ptr owns the screen; callers turn the result into a weak_ptr before
// storing it in a callback.
std::shared_ptr<ShoucangViewController> ShoucangViewController::self()
{
    return std::static_pointer_cast<ShoucangViewController>(shared_from_this());
}

// Wraps a member function as a button handler. It holds the screen weakly, because a strong
// pointer kept in a button that the screen itself owns would keep both alive for good. During a
// tap the locked pointer keeps the screen alive until the method returns, and a tap after the
// screen is gone does nothing.
template <class Method>
std::function<void(ui::Control&)> ShoucangViewController::action(Method method)
{
    std::weak_ptr<ShoucangViewController> weak = self();
    return [weak, method](ui::Control& sender) {
        if (auto s = weak.lock())
            ((*s).*method)(&sender);
    };
}

// --- Set-up

void ShoucangViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    const ui::Rect screen = ui::Screen::main().bounds();
    const double W = screen.width(), H = screen.height();
    const double top = mylists::fromSeven() ? 60 : 40;
    baseTopView()->setFrame(ui::Rect(0, 0, W, top));
    baseRightButton()->setHidden(true);
    // The condition groups as (fromSeven or H < 500). Before seven, a height of 568 gives 510,
    // while 480 stays 480.
    const double rootHeight = mylists::fromSeven() || H < 500 ? H : H - 58;
    rootView()->setFrame(ui::Rect(0, top, W, rootHeight));

    // Only a screen opened from the centre level has somewhere to go back to, so the back button
    // and the swipe-back are switched on together.
    const bool fromCenter = yemianLevel == kLevelFromCenter;
    setBBackByGesture(fromCenter);
    baseLeftButton()->setHidden(!fromCenter);
    zhiboShoucangDataArray.clear();
    videoSetsDataArray.clear();
    nowTabFlag = 0;
    ISEDING = false;

    std::weak_ptr<ShoucangViewController> weak = self();
    // Adapts methods that take a sender to callbacks without arguments. They receive nullptr, so
    // only methods that ignore their sender, as these three do, may be passed through it.
    auto call = [weak](void (ShoucangViewController::*method)(ui::Control*)) {
        return [weak, method] {
            if (auto s = weak.lock())
                ((*s).*method)(nullptr);
        };
    };
    mylists::EditButtons b =
        mylists::makeEditButtons(*baseTopView(), W, call(&ShoucangViewController::editBtnClicked),
                                 call(&ShoucangViewController::shoucangCancelBtnClicked),
                                 call(&ShoucangViewController::shoucangClearBtnClicked));
    m_editBtn = b.edit;
    m_shoucangCancelBtn = b.cancel;
    m_shoucangClearBtn = b.clear;

    auto separator = std::make_shared<ui::ImageView>(ui::Rect(200, 2, 2, 32));
    separator->setImage(ui::Image::named("news_tab_ver_line.png"));
    separator->setBackgroundColor(ui::Color::clear());
    rootView()->addSubview(separator);

    // An exact match on the screen mode: every other size, larger ones included, takes the shorter
    // heights of 385 for the grid and 360 for the table.
    const bool tall = ui::Screen::main().currentMode().size == ui::Size(640, 1136);
    m_tmQuiltView = std::make_shared<ui::GridView>(ui::Rect(0, 0, 320, tall ? 465 : 385));
    m_tmQuiltView->setBackgroundColor(ui::Color::clear());
    m_tmQuiltView->setDataSource(this);
    videoSetView()->addSubview(m_tmQuiltView);
    zhiboShoucangTableView()->setFrame(ui::Rect(14, 0, 293, tall ? 460 : 360));

    // The swipes here take the base screen's swipe-back over: a right swipe
    // on the set tab brings the live tab back rather than leaving.
    std::vector<std::shared_ptr<ui::GestureRecognizer>> base = view()->gestureRecognizers();
    // The loop walks a copy of the recognizer list, so removing from the view cannot upset the
    // iteration.
    for (const auto& g : base)
        if (dynamic_cast<ui::SwipeGestureRecognizer*>(g.get()))
            view()->removeGestureRecognizer(g.get());
    // One recognizer is made for each direction, and handleSwipeFrom reads the direction back to
    // know which one fired. The static_cast holds because this handler is installed on swipe
    // recognizers alone.
    for (unsigned direction : {ui::SwipeRight, ui::SwipeLeft}) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([weak](ui::GestureRecognizer& g) {
            if (auto s = weak.lock())
                s->handleSwipeFrom(static_cast<ui::SwipeGestureRecognizer&>(g));
        });
        swipe->direction = direction;
        view()->addGestureRecognizer(swipe);
    }

    languageChanged();
    // Everything starts hidden; shoucangTabBtnClicked and shoucangCancelBtnClicked later reveal
    // what fits the lists.
    for (ui::View* v : {zhiboShoucangView(), videoSetView(), emptyZhiboView(), emptySetView()})
        v->setHidden(true);
    for (ui::Button* btn : {editBtn(), shoucangCancelBtn(), shoucangClearBtn()})
        btn->setHidden(true);

    fnd::NotificationCenter::defaultCenter().addObserver(this, kShoucangDidChangeNotification,
                                                         [weak](const fnd::Notification& n) {
                                                             if (auto s = weak.lock())
                                                                 s->shoucangDataChanged(n);
                                                         });
    // Input stays blocked until installFavs runs on the main run loop. Any new way out of
    // getFavData would have to lift the block and dismiss the loading view as well.
    LoadingView::showLoading();
    view()->setUserInteractionEnabled(false);
    getFavData();
}

// Setting firstAppear makes the tab selection in viewDidAppear put the views straight in place,
// without a slide. The set views are hidden because each appearance starts on the live tab.
void ShoucangViewController::viewWillAppear(bool animated)
{
    IPhoneBaseViewController::viewWillAppear(animated);
    if (yemianLevel == kLevelFromCenter)
        IPhoneMainViewController::showTabBar(false);
    firstAppear = true;
    videoSetView()->setHidden(true);
    emptySetView()->setHidden(true);
}

// The stamp is renewed before the table reloads, because cellForRow compares it with the stamp
// kept in each favourite. A new value therefore makes each row ask for its programme again when it
// is next shown.
void ShoucangViewController::viewDidAppear(bool animated)
{
    IPhoneBaseViewController::viewDidAppear(animated);
    nowRefreshTimeStamp = Request::newTag();
    shoucangTabBtnClicked(channelTabBtn());
    zhiboShoucangTableView()->reloadData();
}

// Called from viewDidLoad after the edit buttons are made. Controls that do not exist are skipped,
// so a partly built screen can be relabelled too.
void ShoucangViewController::languageChanged()
{
    if (ui::Label* title = baseTitleLabel())
        title->setText(text("bottombar_fav"));
    if (ui::Button* back = baseLeftButton())
        back->setTitle(text("back"), ui::StateNormal);
    if (ui::Button* tab = videoSetTabBtn())
        tab->setTitle(text("shoucang_set"), ui::StateNormal);
    if (ui::Button* tab = channelTabBtn())
        tab->setTitle(text("shoucang_channel"), ui::StateNormal);
    for (ui::Label* empty : {shoucangEmptyLabel(), m_emptySetLabel.lock().get()})
        if (empty)
            empty->setText(text("shoucang_empty"));
    if (m_editBtn)
        m_editBtn->setTitle(text("edit"), ui::StateNormal);
    if (m_shoucangCancelBtn)
        m_shoucangCancelBtn->setTitle(text("cancel"), ui::StateNormal);
}

// --- Reading

void ShoucangViewController::getFavData()
{
    // The store is read off the main thread, and only the posted block touches the screen. Both
    // steps go through a weak pointer, so leaving during the read simply drops the result.
    std::weak_ptr<ShoucangViewController> weak = self();
    fnd::DispatchQueue::global().async([weak] {
        // Newest first: the store's order, reversed once (inserting each at
        // the front took quadratic time).
        auto zhibo = std::make_shared<std::vector<FavModel>>();
        auto sets = std::make_shared<std::vector<FavModel>>();
        // Favourites of any other type than these two are left out of both lists.
        for (FavModel& f : FavModel::getFavs()) {
            if (f.favType == FavModel::kFavTypeZhibo)
                zhibo->push_back(std::move(f));
            else if (f.favType == FavModel::kFavTypeDianbo)
                sets->push_back(std::move(f));
        }
        std::reverse(zhibo->begin(), zhibo->end());
        std::reverse(sets->begin(), sets->end());
        fnd::RunLoop::main().post([weak, zhibo, sets] {
            auto s = weak.lock();
            if (!s)
                return;
            s->installFavs(std::move(*zhibo), std::move(*sets));
        });
    });
}

// The arrays must be in place before the tab is selected, since the selection chooses between list
// and empty view by whether the array is empty. Selecting by nowTabFlag keeps the user on the
// current tab.
void ShoucangViewController::installFavs(std::vector<FavModel> zhibo, std::vector<FavModel> sets)
{
    zhiboShoucangDataArray = std::move(zhibo);
    videoSetsDataArray = std::move(sets);
    shoucangTabBtnClicked(nowTabFlag == 0 ? channelTabBtn() : videoSetTabBtn());
    LoadingView::dismiss();
    view()->setUserInteractionEnabled(true);
}

// Applies one stored change to the matching array without reading the whole store again. Text with
// fewer than two underscores, an empty or unknown kind, or an operation other than "add" or "del"
// changes neither array.
void ShoucangViewController::shoucangDataChanged(const fnd::Notification& notification)
{
    ISEDING = false;
    // "<kind>_<operation>_<id>": the id is all after the second "_" and
    // may hold "_" itself.
    const std::string object = notification.userInfo.isText() ? notification.userInfo.textValue() : "";
    // For "1_del_a_b" the underscores used are at 1 and 5, giving kind "1", operation "del" and id
    // "a_b".
    const size_t first = object.find('_');
    const size_t second = first == std::string::npos ? first : object.find('_', first + 1);
    if (second == std::string::npos)
        return;
    const std::string kindText = object.substr(0, first);
    const std::string operation = object.substr(first + 1, second - first - 1);
    const std::string id = object.substr(second + 1);
    if (kindText.empty() || (operation != "add" && operation != "del"))
        return;
    const int64_t kind = fnd::leadingInteger(kindText);
    if (kind != FavModel::kFavTypeZhibo && kind != FavModel::kFavTypeDianbo)
        return;
    std::vector<FavModel>& list = kind == FavModel::kFavTypeZhibo ? zhiboShoucangDataArray : videoSetsDataArray;
    auto listed = std::find_if(list.begin(), list.end(), [&](const FavModel& f) { return f.channelId == id; });
    // A "del" for an id that is not listed changes nothing, so a row this screen has already
    // erased does no harm here.
    if (operation == "del") {
        if (listed != list.end())
            list.erase(listed);
    } else {
        // A favourite stored again is one row; an unknown id adds none.
        FavModel fresh = FavModel::readFavModelById(id);
        // A favourite already listed is replaced where it stands; a new one goes to the front,
        // which keeps the newest-first order set up by getFavData.
        if (!textOf(fresh.channelId).empty()) {
            if (listed != list.end())
                *listed = std::move(fresh);
            else
                list.insert(list.begin(), std::move(fresh));
        }
    }
    const int tab = kind == FavModel::kFavTypeZhibo ? 0 : 1;
    // Selecting the tab again, not just reloading it, is needed because the change may have
    // emptied the list or given it its first entry. A tab in the background makes that choice when
    // it is next selected.
    if (nowTabFlag == tab)
        shoucangTabBtnClicked(tab == 0 ? channelTabBtn() : videoSetTabBtn());
    if (tab == 0)
        zhiboShoucangTableView()->reloadData();
    else
        m_tmQuiltView->reloadData();
}

// --- Now playing

void ShoucangViewController::loadNowEpgData(const std::string& channelId)
{
    // The request uses the lower-cased id, but the map keeps the original spelling, because
    // requestDidReturn looks the favourite up by an exact match on channelId.
    const std::string id = lowerCasedId(channelId);
    const std::string tag = fnd::format("%d_%@_%@", 1, Request::newTag(), id);
    // The reply finds its favourite through the tag, whatever the id holds.
    m_nowPlayingTags[tag] = channelId;
    const std::string url = AppDelegate::sharedInstance().urlByTag("living_url").value_or("") + "&c=" +
                            fnd::percentEscapeComponent(id);
    Request().requestGet(tag, url, self(), true);
}

// Turns a programme's start and end times of day into seconds elapsed and total for the progress
// bar, placing both on today's date. From 20:00:00 to 21:00:00, at 20:15:00 this gives 900 of
// 3600. It returns nothing if the clock or either time cannot be read, or if the programme has not
// started.
std::optional<ShoucangViewController::OnAir> ShoucangViewController::onAirOf(const std::string& s,
                                                                             const std::string& e)
{
    std::optional<fnd::Date> now = UITimer::nowDate();
    if (!now)
        return std::nullopt;
    auto onDay = [](const std::string& timeOfDay) {
        return fnd::parseDate(fnd::format("%d-%d-%d %@", UITimer::year(), UITimer::month(), UITimer::day(), timeOfDay),
                              "yyyy-MM-dd HH:mm:ss", fnd::kUTC);
    };
    std::optional<fnd::Date> start = onDay(s), end = onDay(e);
    if (!start || !end)
        return std::nullopt;
    const double length = end->seconds - start->seconds;
    const double elapsed = now->seconds - start->seconds;
    if (elapsed < 0)
        return std::nullopt;
    // Past its end, or with an end before its start, the bar is full.
    return OnAir{(int)elapsed, (int)std::max(length, elapsed)};
}

// Handles the reply to loadNowEpgData. The tag is removed before the content is checked, so each
// tag is used once even if the reply turns out to be useless.
void ShoucangViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json& json)
{
    auto routed = m_nowPlayingTags.find(tag);
    if (routed == m_nowPlayingTags.end())
        return;
    const std::string id = routed->second;
    m_nowPlayingTags.erase(routed);
    if (!json.isObject())
        return;
    auto fav = std::find_if(zhiboShoucangDataArray.begin(), zhiboShoucangDataArray.end(),
                            [&](const FavModel& f) { return f.channelId == id; });
    // The favourite may have been deleted while the request was under way, so a missing entry is a
    // normal case. Searching by id also copes with rows that have moved since.
    if (fav == zhiboShoucangDataArray.end())
        return;
    if (!json["c"].textValue().empty()) {
        // Without usable times the favourite keeps its earlier durations, while title, text and
        // pictures are still updated.
        if (std::optional<OnAir> onAir = onAirOf(json["s"].textValue(), json["e"].textValue())) {
            fav->livingTotalDuration = onAir->total;
            fav->livingNowDuration = onAir->now;
        }
        fav->title = json["n"].textValue();
        fav->extra = json["t"].textValue();
        fav->zhiboIconImgUrl = textOf(fav->zhiboIconImgUrl) + "?rnd=" + nowRefreshTimeStamp;
        fav->thumbUrl = AppDelegate::sharedInstance().urlByTag("autoimg_url").value_or("") +
                        fnd::percentEscapeComponent(id) + "_01.png?livingrnd=" + nowRefreshTimeStamp;
    }
    zhiboShoucangTableView()->reloadData();
}

// Clearing the map also means that a reply arriving in spite of the cancel finds no tag and is
// dropped by requestDidReturn.
void ShoucangViewController::cancelNowPlaying()
{
    for (const auto& [tag, id] : m_nowPlayingTags)
        Request::cancelRequestByTag(tag, this);
    m_nowPlayingTags.clear();
}

// --- Tabs

void ShoucangViewController::shoucangTabBtnClicked(ui::Control* sender)
{
    // Ends edit mode before the switch; nowTabFlag still names the old tab here, so the buttons
    // are first set by the old list.
    shoucangCancelBtnClicked(nullptr);
    const double W = ui::Screen::main().bounds().width();
    // Only handleSwipeFrom clears firstAppear before calling, so swipes slide while taps and
    // program calls place the views at once.
    const bool sliding = !firstAppear;
    if (sender == channelTabBtn()) {
        nowTabFlag = 0;
        channelTabBtn()->setTitleColor(browse::hexColor(kSelectedColor), ui::StateNormal);
        videoSetTabBtn()->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        const bool any = !zhiboShoucangDataArray.empty();
        emptyZhiboView()->setHidden(any);
        zhiboShoucangView()->setHidden(!any);
        ui::View* incoming = any ? zhiboShoucangView() : emptyZhiboView();
        if (sliding) {
            // Of the two set views, the one not hidden is what the user sees, so that one has to
            // slide out.
            ui::View* outgoing = videoSetView()->isHidden() ? emptySetView() : videoSetView();
            // The starting place is set outside the animation, so only the move from there is
            // animated. With W at 320 the live view goes from -320 to 0 while the set view goes to
            // 320; the other branch mirrors this.
            placeAtX(incoming, -W);
            ui::animate(kSlideDuration, [&] {
                placeAtX(incoming, 0);
                placeAtX(outgoing, W);
            });
        } else {
            placeAtX(incoming, 0);
            videoSetView()->setHidden(true);
            emptySetView()->setHidden(true);
        }
        zhiboShoucangTableView()->reloadData();
    } else {
        m_tmQuiltView->setUserInteractionEnabled(true);
        nowTabFlag = 1;
        videoSetTabBtn()->setTitleColor(browse::hexColor(kSelectedColor), ui::StateNormal);
        channelTabBtn()->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        const bool any = !videoSetsDataArray.empty();
        emptySetView()->setHidden(any);
        videoSetView()->setHidden(!any);
        ui::View* incoming = any ? videoSetView() : emptySetView();
        if (sliding) {
            ui::View* outgoing = zhiboShoucangView()->isHidden() ? emptyZhiboView() : zhiboShoucangView();
            placeAtX(incoming, W);
            ui::animate(kSlideDuration, [&] {
                placeAtX(incoming, 0);
                placeAtX(outgoing, -W);
            });
            m_tmQuiltView->reloadData();
        } else {
            placeAtX(incoming, 0);
            zhiboShoucangView()->setHidden(true);
            emptyZhiboView()->setHidden(true);
            m_tmQuiltView->reloadData();
        }
    }
    // Repeated because nowTabFlag has changed since the first call: the edit button must now
    // follow the new tab's list.
    shoucangCancelBtnClicked(nullptr);
    // Restores the no-slide default, so a swipe affects just the one switch it asked for.
    firstAppear = true;
}

// A left swipe on the live tab opens the sets, and a right swipe on the sets returns to the live
// tab. A right swipe on the live tab leaves the screen, if going back by gesture is on. A left
// swipe on the sets does nothing.
void ShoucangViewController::handleSwipeFrom(ui::SwipeGestureRecognizer& recognizer)
{
    if ((recognizer.direction & ui::SwipeLeft) && nowTabFlag == 0) {
        firstAppear = false;
        shoucangTabBtnClicked(videoSetTabBtn());
    } else if ((recognizer.direction & ui::SwipeRight) && nowTabFlag == 1) {
        firstAppear = false;
        shoucangTabBtnClicked(channelTabBtn());
    } else if ((recognizer.direction & ui::SwipeRight) && bBackByGesture()) {
        baseLeftButtonClicked(baseLeftButton());
    }
}

// --- Edit mode

void ShoucangViewController::reloadLists()
{
    // Both lists are redrawn because rows and tiles alike read ISEDING when they decide whether to
    // show their delete button.
    zhiboShoucangTableView()->reloadData();
    m_tmQuiltView->reloadData();
}

// Edit mode covers the visible tab, so reloading that list is enough: switching tabs ends the mode
// and reloads both.
void ShoucangViewController::editBtnClicked(ui::Control*)
{
    if (zhiboShoucangDataArray.empty() && videoSetsDataArray.empty()) {
        AppUtily::showOKAlertView(0, nullptr, text("clear_empty"));
        return;
    }
    m_editBtn->setHidden(true);
    m_shoucangClearBtn->setHidden(false);
    m_shoucangCancelBtn->setHidden(false);
    ISEDING = true;
    if (nowTabFlag == 0)
        zhiboShoucangTableView()->reloadData();
    else
        m_tmQuiltView->reloadData();
}

// Serves as more than the cancel button: tab switches, clearing and deleting the last entry call
// it to bring the buttons in line with the current list. The edit button shows only if that list
// has entries.
void ShoucangViewController::shoucangCancelBtnClicked(ui::Control*)
{
    m_editBtn->setHidden(false);
    const bool empty = nowTabFlag == 0 ? zhiboShoucangDataArray.empty() : videoSetsDataArray.empty();
    if (empty) {
        m_editBtn->setHidden(true);
        ui::View* emptyView = nowTabFlag == 0 ? emptyZhiboView() : emptySetView();
        emptyView->setHidden(false);
        // An earlier slide may have left the empty view a screen width to the side, so unhiding it
        // would not be enough.
        placeAtX(emptyView, 0);
    }
    m_shoucangClearBtn->setHidden(true);
    m_shoucangCancelBtn->setHidden(true);
    ISEDING = false;
    reloadLists();
}

// The sender's tag is the row number given by cellForRow, and a number outside the array is
// ignored. Deleting row 1 of three turns row 2 into row 1, so the reload is needed to renumber the
// remaining buttons.
void ShoucangViewController::deleteZhiboshouBtnClicked(ui::Control* sender)
{
    if (!sender || sender->tag() < 0 || sender->tag() >= (int)zhiboShoucangDataArray.size())
        return;
    // The store call refers to the array element itself, so it has to come before the erase.
    FavModel::deleteFav(zhiboShoucangDataArray[sender->tag()]);
    zhiboShoucangDataArray.erase(zhiboShoucangDataArray.begin() + sender->tag());
    if (!zhiboShoucangDataArray.empty()) {
        zhiboShoucangTableView()->reloadData();
        zhiboShoucangView()->setHidden(false);
    } else {
        zhiboShoucangView()->setHidden(true);
        shoucangCancelBtnClicked(nullptr);
    }
}

// Works like the live version, with tile indexes set by cellAt as tags. After the last tile goes,
// the empty view replaces the grid and edit mode ends.
void ShoucangViewController::deleteVideoSetBtnClicked(ui::Control* sender)
{
    if (!sender || sender->tag() < 0 || sender->tag() >= (int)videoSetsDataArray.size())
        return;
    FavModel::deleteFav(videoSetsDataArray[sender->tag()]);
    videoSetsDataArray.erase(videoSetsDataArray.begin() + sender->tag());
    if (!videoSetsDataArray.empty()) {
        m_tmQuiltView->reloadData();
        videoSetView()->setHidden(false);
    } else {
        videoSetView()->setHidden(true);
        emptySetView()->setHidden(false);
        shoucangCancelBtnClicked(nullptr);
    }
}

// Nothing is deleted yet; the alert's answer arrives in clickedButtonAtIndex, which recognises it
// by kClearAlertTag.
void ShoucangViewController::shoucangClearBtnClicked(ui::Control*)
{
    AppUtily::showOKCancelAlertView(kClearAlertTag, this, text("edit_clear_prompt"));
}

// Clears the list of the visible tab only, in memory and in the store, and only for button index
// 1. The array is emptied before the reload and before the closing cancel call, because both go by
// its contents.
void ShoucangViewController::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    if (alert.tag != kClearAlertTag || index != 1)
        return;
    if (nowTabFlag == 1) {
        videoSetsDataArray.clear();
        FavModel::clearFavsDianbo();
        m_tmQuiltView->reloadData();
        videoSetView()->setHidden(true);
        emptySetView()->setHidden(false);
    } else {
        zhiboShoucangDataArray.clear();
        FavModel::clearFavsZhibo();
        zhiboShoucangTableView()->reloadData();
        zhiboShoucangView()->setHidden(true);
        emptyZhiboView()->setHidden(false);
    }
    shoucangCancelBtnClicked(nullptr);
}

// Reached from the back button and from a right swipe on the live tab. Observers and requests are
// dropped before the pop so that nothing updates a screen on its way out; the destructor repeats
// this for other ways of leaving.
void ShoucangViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    cancelNowPlaying();
    LoadingView::dismiss();
    if (m_tmQuiltView)
        m_tmQuiltView->removeFromSuperview();
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}

// --- Live rows

int ShoucangViewController::numberOfRows(ui::TableView& table, int)
{
    return &table == zhiboShoucangTableView() ? (int)zhiboShoucangDataArray.size() : 0;
}

std::shared_ptr<ui::TableViewCell> ShoucangViewController::cellForRow(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath)
{
    // An index that no longer fits the array gets a blank cell instead of reading past the end.
    if (indexPath.row < 0 || indexPath.row >= (int)zhiboShoucangDataArray.size())
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    auto cell = std::dynamic_pointer_cast<ZhiboModelCell>(table.dequeueReusableCell(ZhiboModelCell::kReuseIdentifier));
    if (!cell) {
        cell = ui::Nib::firstOfClass<ZhiboModelCell>(ZhiboModelCell::kNibName, this);
        if (!cell)
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
        // The bar is added only when a cell is loaded from the nib; doing it for reused cells
        // would stack up one bar per use.
        auto bar = std::make_shared<LivingProgressBar>(ui::Rect(135, 96, 151, 2));
        cell->contentView()->addSubview(bar);
        cell->setProgressView(bar);
    }
    FavModel& fav = zhiboShoucangDataArray[indexPath.row];
    cell->logoImageView->setImageUrl(textOf(fav.zhiboIconImgUrl), ui::Image::named("empty.png"));
    cell->thumbImageView->setImageUrl(textOf(fav.thumbUrl), ui::Image::named("d-270x202.png"));
    cell->titleLabel->setText(textOf(fav.title));
    cell->livingTextView->setText(textOf(fav.extra));
    ui::Rect textFrame = cell->livingTextView->frame();
    cell->livingTextView->setFrame(ui::Rect(textFrame.x(), textFrame.y(), 160, textFrame.height()));
    cell->progressView()->setProgress(fav.livingNowDuration, fav.livingTotalDuration);
    // A reused cell may still carry the handler from its last use. Adding another on top would run
    // the delete twice for one tap, and the second run could remove the neighbour that moved up.
    cell->deleteBtn->removeTarget(nullptr);
    if (ISEDING) {
        // In the row's top right corner, inside the narrower table.
        cell->deleteBtn->setFrame(ui::Rect(table.bounds().width() - 40, 2, 40, 40));
        cell->deleteBtn->setHidden(false);
        cell->deleteBtn->setTag(indexPath.row);
        cell->deleteBtn->addTarget(this, action(&ShoucangViewController::deleteZhiboshouBtnClicked),
                                   ui::TouchUpInside);
    } else {
        cell->deleteBtn->setHidden(true);
    }
    // Each live row asks once per appearance, when it is first shown (a
    // row shown before the first appearance waits for it).
    if (!nowRefreshTimeStamp.empty() && fav.refreshTimeStamp != nowRefreshTimeStamp) {
        // The stamp must be set before asking: the reply reloads the table, which builds this row
        // again, and without the stamp every reply would start another request.
        fav.refreshTimeStamp = nowRefreshTimeStamp;
        loadNowEpgData(textOf(fav.channelId));
    }
    return cell;
}

// Taps do nothing in edit mode or while a player is on screen. The favourite's fields are copied
// into a new player model, with absent texts passed as empty ones.
void ShoucangViewController::didSelectRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (ISEDING || browse::isPlayerOnScreen())
        return;
    if (indexPath.row < 0 || indexPath.row >= (int)zhiboShoucangDataArray.size())
        return;
    const FavModel& fav = zhiboShoucangDataArray[indexPath.row];
    svc::AppAnalytics::shared().event(textOf(fav.title), kEventLabel, "频道");
    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeZhibo;
    model->channelId = textOf(fav.channelId);
    model->p2pUrl = textOf(fav.p2pUrl);
    model->zhiboLiveUrl = textOf(fav.playUrl);
    model->zhiboTitle = textOf(fav.title);
    model->pindaoUrl = textOf(fav.pindaoUrl);
    model->zhiboShareUrl = textOf(fav.shareUrl);
    model->wch = "收藏~直播频道~" + textOf(fav.title);
    model->vsetPageid = textOf(fav.vsetPageid);
    model->columnSo = fav.columnSo;
    browse::openPlayer(model);
}

// --- Set tiles

double ShoucangViewController::tileHeight(const FavModel& fav)
{
    // A second title line adds 20 and a non-zero dianboShowModel adds 75: 123 or 143 for the small
    // tile, 198 or 218 for the tall one.
    const bool twoLines = fav.titleLinesCount == 2;
    if (fav.dianboShowModel != 0)
        return twoLines ? 218 : 198;
    return twoLines ? 143 : 123;
}

double ShoucangViewController::heightForCell(ui::GridView&, int index)
{
    if (index < 0 || index >= (int)videoSetsDataArray.size())
        return 0;
    return tileHeight(videoSetsDataArray[index]);
}

std::shared_ptr<ui::GridViewCell> ShoucangViewController::cellAt(ui::GridView& grid, int index)
{
    if (index < 0 || index >= (int)videoSetsDataArray.size())
        return std::make_shared<ui::GridViewCell>("");
    const FavModel& fav = videoSetsDataArray[index];
    // The identifier depends on the number of title lines, so a reused tile was built for the same
    // kind of title.
    const std::string identifier =
        fav.titleLinesCount == 2 ? TMPhotoQuiltViewCell::kTwoLines : TMPhotoQuiltViewCell::kOneLine;
    auto cell = std::dynamic_pointer_cast<TMPhotoQuiltViewCell>(grid.dequeueReusableCell(identifier));
    if (!cell) {
        cell = std::make_shared<TMPhotoQuiltViewCell>(identifier);
        // Made first, so it lies under the picture and the title.
        cell->bgBtn().addTarget(this, action(&ShoucangViewController::contentBtnClicked), ui::TouchUpInside);
        // Keeps a second tile from being pressed while this one is held.
        cell->bgBtn().setExclusiveTouch(true);
    }
    cell->photoView().setImageUrl(textOf(fav.thumbUrl), ui::Image::named("d-288x364.png"));
    cell->titleLabel().setText(textOf(fav.title));
    // The background button keeps the one handler it got when the tile was made, and finds its
    // favourite through this tag, so the tag must be renewed on each use.
    cell->bgBtn().setTag(index);
    ui::Button& del = cell->deleteBtn();
    del.removeTarget(nullptr);
    if (ISEDING) {
        // The delete button has to lie above the picture and the full-tile button, or those would
        // cover it.
        cell->bringSubviewToFront(&del);
        del.setHidden(false);
        del.setTag(index);
        del.addTarget(this, action(&ShoucangViewController::deleteVideoSetBtnClicked), ui::TouchUpInside);
    } else {
        del.setHidden(true);
    }
    return cell;
}

// Opens the tapped set in the player. m_playerLocked is taken at the first tap and held for
// kPlayerLockDuration, so a quick second tap cannot open another player before isPlayerOnScreen
// would notice the first.
void ShoucangViewController::contentBtnClicked(ui::Control* sender)
{
    if (ISEDING || m_playerLocked || !sender)
        return;
    m_playerLocked = true;
    if (browse::isPlayerOnScreen() || sender->tag() < 0 || sender->tag() >= (int)videoSetsDataArray.size()) {
        // No player was opened and no timer will run on this path, so the lock has to be released
        // here or later taps would be ignored.
        m_playerLocked = false;
        return;
    }
    const FavModel& fav = videoSetsDataArray[sender->tag()];
    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeDianbo;
    model->dianboSetId = textOf(fav.channelId);
    model->showListModel = fav.dianboShowModel;
    model->dianboTJUrl = textOf(fav.dianboTJUrl);
    model->dianboSetUrl = textOf(fav.playUrl);
    // The second address is derived from the set's own, so without one it is not set.
    if (!model->dianboSetUrl.empty())
        model->dianboJingxuanUrl = mylists::jingxuanAddress(model->dianboSetUrl);
    model->dianboCatCid = textOf(fav.dianboCatCid);
    model->wch = "收藏~视频集~" + textOf(fav.title);
    model->vsetPageid = textOf(fav.vsetPageid);
    model->columnSo = fav.columnSo;
    svc::AppAnalytics::shared().event(textOf(fav.title), kEventLabel, "视频集");
    browse::openPlayer(model);
    std::weak_ptr<ShoucangViewController> weak = self();
    // The timer is kept so that the destructor can cancel it; the weak pointer covers a callback
    // that still runs.
    m_unlockTimer = fnd::RunLoop::main().postAfter(kPlayerLockDuration, [weak] {
        if (auto s = weak.lock())
            s->playerUnlockFuc();
    });
}

void ShoucangViewController::playerUnlockFuc()
{
    m_playerLocked = false;
}

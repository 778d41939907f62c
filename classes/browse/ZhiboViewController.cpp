/*
 * Shows channel lists in tabs, one table per tab side by side in a paging scroll view, with a
 * letter strip at the right edge and extra buttons in the top bar. viewDidLoad() lays out the
 * frames, creates the strip and the tables, and then starts loading. Tapping a tab button and
 * swiping the pages both end in a new currentTabIndex, and a tab whose list is still empty shows
 * the busy indicator and starts a load. Tables are found by tag and refresh headers by position,
 * so both must follow the tab order.
 */
#include "ZhiboViewController.h"

#include <cmath>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "GavroWebViewController.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "ScreenFactory.h"
#include "StringManager.h"
#include "UITimer.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TextNumbers.h"
#include "services/Analytics.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

bool fromSeven()
{
    return AppUtily::isSystemVersionAtLeast("7.0");
}

// Compares the exact pixel size, so every other screen, larger ones included, gets the smaller
// letter strip.
bool isFourInchMode()
{
    return ui::Screen::main().currentMode().size == ui::Size(640, 1136);
}

// The integer value of a configuration entry (0 when absent).
int64_t configInteger(const std::string& name)
{
    return fnd::leadingInteger(AppDelegate::sharedInstance().urlByTag(name).value_or(""));
}

} // namespace

ZhiboViewController::ZhiboViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

ZhiboViewController::~ZhiboViewController()
{
    // The registration is keyed by this object's address, so it has to go before the address can
    // be reused.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // The views may outlive the screen in the window's tree: nothing of
    // theirs may call back into it.
    for (int i = 0; i < kTabCount; i++)
        if (ui::TableView* table = tableView(i)) {
            // Tables are looked up through the weak container pointer, so this is skipped when the
            // view tree is already gone.
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
    if (ui::ScrollView* container = containerView())
        container->setDelegate(nullptr);
    for (auto& header : _refreshHeaderArray)
        header->setDelegate(nullptr);
    if (m_letterView)
        m_letterView->Delegate = nullptr;
    if (m_bannerView)
        m_bannerView->setDelegate(nullptr);
    m_adTimer.invalidate();
}

std::shared_ptr<ZhiboViewController> ZhiboViewController::self()
{
    // Works only while a shared_ptr owns the screen, so it must not be called from the constructor
    // or destructor.
    return std::static_pointer_cast<ZhiboViewController>(shared_from_this());
}

// --- Views

ui::Button* ZhiboViewController::tabButton(int tab) const
{
    // The locked pointer ends with this expression; the raw one stays valid only while the view
    // tree holds the button, so callers should not store it.
    return tab >= 0 && tab < kTabCount ? m_tabButtons[tab].lock().get() : nullptr;
}

ui::ScrollView* ZhiboViewController::containerView() const
{
    return m_containerView.lock().get();
}

ui::TableView* ZhiboViewController::tableView(int tab) const
{
    ui::ScrollView* container = containerView();
    if (!container || tab < 0 || tab >= kTabCount)
        return nullptr;
    // Null until initAllTableView() has added the tables, which is why callers check the result.
    return dynamic_cast<ui::TableView*>(container->viewWithTag(kFirstTableTag + tab));
}

ZrRefreshHeaderView* ZhiboViewController::refreshHeader(int tab) const
{
    return tab >= 0 && tab < (int)_refreshHeaderArray.size() ? _refreshHeaderArray[tab].get() : nullptr;
}

ui::View* ZhiboViewController::bottomBar() const
{
    // Checking first keeps a mere lookup from calling view() before the view is loaded; the cast
    // is needed because view() is not const.
    return isViewLoaded() ? const_cast<ZhiboViewController*>(this)->view()->viewWithTag(kBottomBarTag) : nullptr;
}

// --- Set-up

void ZhiboViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    // A strong pointer in the handler would keep the screen alive, and the destructor that removes
    // the observer would never run.
    std::weak_ptr<ZhiboViewController> weak = self();
    fnd::NotificationCenter::defaultCenter().addObserver(this, kTimerTickNotification,
                                                         [weak](const fnd::Notification&) {
                                                             if (auto s = weak.lock())
                                                                 s->refreshImgTime();
                                                         });
    setBBackByGesture(false);

    // The back button becomes the product's logo.
    baseTitleLabel()->setText("");
    ui::Button* logo = baseLeftButton();
    logo->setUserInteractionEnabled(false);
    logo->setTitle("", ui::StateNormal);
    logo->setBackgroundImage(ui::Image(), ui::StateNormal);
    logo->setBackgroundImage(ui::Image(), ui::StateHighlighted);
    logo->setImage(ui::Image::named("logo.png"), ui::StateNormal);
    logo->setFrame(ui::Rect(3, fromSeven() ? 30 : 10, 75, 23));

    // Has to come before the strip's frame is read below and before initAllTableView() takes its
    // height from the container.
    setViewFrame();

    weishiLetterArray.clear();
    difangLetterArray.clear();
    weishiFilterArray.clear();
    difangFilterArray.clear();
    letterArray = {"All"};
    ui::Rect strip = tabChannelView()->frame();
    double W = ui::Screen::main().bounds().width();
    // Must exist before initAllTableView() makes this screen the container's delegate, since
    // scrollViewDidScroll() uses it without a null check. With W = 320 it spans x 291 to 317,
    // leaving 3 points at the edge.
    m_letterView = std::make_shared<LetterView>(ui::Rect(W - 29, strip.maxY() + 5, 26, isFourInchMode() ? 415 : 315),
                                                ui::Image::named("zhibo_char_bg.png"), this);
    rootView()->addSubview(m_letterView);
    m_letterView->setHidden(true);

    // tabBtnClicked() reads the tab index from the tag, so the tags must be set before the call
    // below.
    for (int i = 0; i < kTabCount; i++)
        tabButton(i)->setTag(i);
    initAllTableView();
    // If currentTabIndex is already 0 this just marks the button as selected, because
    // tabBtnClicked() returns early for the current tab.
    tabBtnClicked(tabButton(0));
    languageChanged();

    nowEpgUrl = AppDelegate::sharedInstance().urlByTag("living_url").value_or("");
    lastRefreshTime = fnd::Date::now();
    loadBaseData();
    initADView();

    initTitleButtons();
    lastRefreshTime = fnd::Date::now();
}

void ZhiboViewController::setViewFrame()
{
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width(), barHeight = fromSeven() ? 60 : 40;
    // The root view comes first because the container's height is derived from it. On a 568 point
    // screen with a 60 point bar it is 465 high and ends at 525; the container gets 465 less the
    // tab strip.
    rootView()->setFrame(ui::Rect(0, barHeight, W, screen.height() - 103));
    baseTopView()->setFrame(ui::Rect(0, 0, W, barHeight));
    ui::View* strip = tabChannelView();
    ui::Rect s = strip->frame();
    strip->setFrame(ui::Rect(0, 0, s.width(), s.height()));
    ui::ScrollView* container = containerView();
    ui::Rect c = container->frame();
    double height = rootView()->frame().height() - s.height();
    container->setFrame(ui::Rect(0, s.height(), c.width(), height));
    for (const ui::ViewPtr& v : container->subviews())
        if (auto* table = dynamic_cast<ui::TableView*>(v.get())) {
            ui::Rect t = table->frame();
            table->setFrame(ui::Rect(t.x(), t.y(), t.width(), height));
        }
}

// Meant to run once per view: it adds tables and a bottom bar without removing earlier ones, and a
// second set would carry the same tags.
void ZhiboViewController::initAllTableView()
{
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width();
    ui::ScrollView* container = containerView();
    double height = std::floor(container->frame().height());
    _refreshHeaderArray.clear();
    for (int i = 0; i < kTabCount; i++) {
        // Each table fills one page: with W = 320, tab 2 starts at x 640, the offset that
        // tabBtnClicked() scrolls to.
        auto table = std::make_shared<ui::TableView>(ui::Rect(i * W, 0, W, height));
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setBackgroundColor(ui::Color::clear());
        table->setDataSource(this);
        table->setDelegate(this);
        table->setTag(kFirstTableTag + i);
        std::shared_ptr<ZrRefreshHeaderView> header = ZrRefreshHeaderView::header();
        header->setScrollView(table);
        header->setDelegate(this);
        // refreshHeader() uses the tab number as index, so the headers must be pushed in tab
        // order.
        _refreshHeaderArray.push_back(header);
        container->addSubview(table);
        if (i == 0) {
            ui::Rect root = rootView()->frame();
            // Made once, on the first pass, and added to the screen's view instead of the
            // container, so it stays in place while the pages move. Its lower edge meets that of
            // the root view.
            auto bar = std::make_shared<ui::View>(ui::Rect(0, root.maxY() - kBannerHeight, W, kBannerHeight));
            bar->setTag(kBottomBarTag);
            bar->setHidden(true);
            view()->addSubview(bar);
        }
    }
    container->setContentSize(ui::Size(kTabCount * W, container->frame().height()));
    container->setPagingEnabled(true);
    container->setDelegate(this);
}

void ZhiboViewController::initTitleButtons()
{
    ui::View* bar = baseRightButton()->superview();
    double W = ui::Screen::main().bounds().width();
    double barHeight = fromSeven() ? 60 : 40;
    // Gives 23 for the 60 point bar (30 - 7) and 4 for the 40 point bar (20 - 16).
    double y = barHeight / 2 - (fromSeven() ? 7 : 16);
    std::weak_ptr<ZhiboViewController> weak = self();
    // Wraps a method so that a tap arriving after the screen is gone does nothing.
    auto action = [weak](void (ZhiboViewController::*method)(ui::Control*)) {
        return [weak, method](ui::Control& sender) {
            if (auto s = weak.lock())
                ((*s).*method)(&sender);
        };
    };
    // Every button starts at x 0; the callers set the real frame afterwards, since one position
    // depends on which buttons are visible.
    auto makeButton = [&](double size, void (ZhiboViewController::*method)(ui::Control*)) {
        auto b = std::make_shared<ui::Button>(ui::Rect(0, y, size, size));
        b->setBackgroundColor(ui::Color::clear());
        b->addTarget(this, action(method), ui::TouchUpInside);
        b->setExclusiveTouch(true);
        bar->addSubview(b);
        return b;
    };

    m_titleAppBtn = makeButton(30, &ZhiboViewController::titleAppBtnClicked);
    m_titleAppBtn->setImage(ui::Image::named("lanmu－tuijian－1.png"), ui::StateNormal);
    m_titleAppBtn->setImage(ui::Image::named("lanmu－tuijian－2.png"), ui::StateHighlighted);
    // A missing entry reads as 0, so the button stays hidden unless the configuration says exactly
    // 1.
    m_titleAppBtn->setHidden(configInteger("is_show") != 1);

    m_titleGavroBtn = makeButton(31, &ZhiboViewController::titleGavroAppBtnClicked);
    std::string icon = AppDelegate::sharedInstance().urlByTag("hottj_icon").value_or("");
    // The current time in the query makes the address differ on each call, so a picture cached
    // under an earlier address is not reused.
    m_titleGavroBtn->setImageUrl(fnd::format("%@?rnd=%f", icon, fnd::Date::now().seconds),
                                 ui::Image::named("HOT.png"));
    m_titleGavroBtn->setHidden(AppDelegate::sharedInstance().urlByTag("hottj_url").value_or("").empty());

    double appX = std::floor(W - 126.5);
    m_titleAppBtn->setFrame(ui::Rect(appX, y, 30, 30));
    // Takes the app button's place when that one is hidden, so no gap is left: with W = 320 it
    // sits at 193 instead of 148. The app button's hidden state must therefore be set before this
    // line.
    double gavroX = m_titleAppBtn->isHidden() ? appX : std::floor(W - 171.5);
    m_titleGavroBtn->setFrame(ui::Rect(gavroX, y, 31, 31));

    m_historyBtn = makeButton(30, &ZhiboViewController::historyBtnClicked);
    m_historyBtn->setImage(ui::Image::named("lanmu－lishi－1.png"), ui::StateNormal);
    m_historyBtn->setImage(ui::Image::named("lanmu－lishi－2.png"), ui::StateHighlighted);
    // Placed 33.5 points left of the right button; at 30 wide that leaves a gap of 3.5.
    m_historyBtn->setFrame(ui::Rect(baseRightButton()->frame().x() - 33.5, y, 30, 30));
}

void ZhiboViewController::languageChanged()
{
    StringManager& strings = StringManager::sharedLanguageManager();
    // The title of the disabled state serves as the language key and is never overwritten here.
    // The normal title holds the translated text, so using it as the key would fail on the next
    // language change.
    for (int i = 0; i < kTabCount; i++)
        if (ui::Button* b = tabButton(i))
            b->setTitle(strings.stringWithLanguageKey(b->title(ui::StateDisabled)), ui::StateNormal);
    rebuildLetters();
}

void ZhiboViewController::viewDidAppear(bool animated)
{
    IPhoneBaseViewController::viewDidAppear(animated);
    reloadCurrentTable();
}

void ZhiboViewController::baseTopButtonClicked(ui::Control*)
{
    // With no rows there is nothing to scroll back to.
    if (listOf(currentTabIndex).empty())
        return;
    if (ui::TableView* table = tableView(currentTabIndex))
        table->setContentOffset(ui::Point(0, 0), true);
}

// --- Tabs

void ZhiboViewController::tabBtnClicked(ui::Control* sender)
{
    if (!sender)
        return;
    LoadingView::dismiss();
    for (int i = 0; i < kTabCount; i++)
        if (ui::Button* b = tabButton(i))
            b->setSelected(false);
    // Selected before the early return, because the loop has just cleared every button, the
    // current tab's included.
    sender->setSelected(true);
    int tag = sender->tag();
    if (tag == currentTabIndex || tag < 0 || tag >= kTabCount)
        return;
    currentTabIndex = tag;
    // Paging stays off while the offset is animated across pages; the completion handler turns it
    // on again.
    setPaging(false);
    double W = ui::Screen::main().bounds().width();
    std::weak_ptr<ZhiboViewController> weak = self();
    ui::animate(
        kTabAnimationSeconds, [this, W, tag] { containerView()->setContentOffset(ui::Point(W * tag, 0)); },
        [weak, tag](bool) {
            // The screen may be gone when the animation ends.
            auto s = weak.lock();
            if (!s)
                return;
            s->setPaging(true);
            // Reaching the page may already have raised an indicator through
            // scrollViewDidScroll(), so that one is taken down before another is shown.
            s->dismissOwnBusy();
            if (s->listOf(tag).empty()) {
                s->showBusy();
                s->loadCurrentPindaoData();
            }
        });
    languageChanged();
}

void ZhiboViewController::setPaging(bool on)
{
    if (ui::ScrollView* container = containerView())
        container->setPagingEnabled(on);
}

void ZhiboViewController::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    // This screen is the delegate of the tables too, and their own scrolling must not be taken for
    // a change of page.
    if (&scrollView != containerView())
        return;
    double W = ui::Screen::main().bounds().width();
    // With W = 320 an offset of 320 gives page 1, while 330 gives about 1.03 and is ignored until
    // the scrolling settles. Bouncing past the left edge gives a negative page.
    double page = scrollView.contentOffset().x / W;
    // Only a page reached exactly counts.
    if (page != std::floor(page) || page < 0 || page >= kTabCount)
        return;
    int tab = (int)page;
    for (int i = 0; i < kTabCount; i++)
        if (ui::Button* b = tabButton(i))
            b->setSelected(i == tab);
    currentTabIndex = tab;
    // The first tab has no letter strip; the other tabs have it rebuilt through languageChanged().
    m_letterView->setHidden(tab == 0);
    if (tab != 0)
        languageChanged();
    if (listOf(tab).empty()) {
        showBusy();
        loadCurrentPindaoData();
    }
}

void ZhiboViewController::scrollViewDidEndDragging(ui::ScrollView&, bool)
{
    reloadCurrentTable();
}

void ZhiboViewController::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    reloadCurrentTable();
}

void ZhiboViewController::reloadCurrentTable()
{
    if (ui::TableView* table = tableView(currentTabIndex))
        table->reloadData();
}

void ZhiboViewController::setTablesHeight(double height)
{
    ui::ScrollView* container = containerView();
    if (!container)
        return;
    for (const ui::ViewPtr& v : container->subviews())
        if (auto* table = dynamic_cast<ui::TableView*>(v.get())) {
            // Only the height changes; x must stay, as it ties the table to its page.
            ui::Rect t = table->frame();
            table->setFrame(ui::Rect(t.x(), t.y(), t.width(), height));
        }
}

// --- Busy indicator

void ZhiboViewController::showBusy()
{
    LoadingView::showLoading();
    // Read right after the show, so the number belongs to this screen's own indicator and
    // dismissOwnBusy() can name it later.
    m_busyShow = LoadingView::showCount();
}

void ZhiboViewController::dismissOwnBusy()
{
    LoadingView::dismissShow(m_busyShow);
    m_busyShow = 0;
}

// --- Title buttons

void ZhiboViewController::pushScreen(const std::shared_ptr<ui::ViewController>& screen)
{
    ui::NavigationController* nav = navigationController();
    if (!screen || !nav)
        return;
    // Done only after both checks, otherwise the tab bar would vanish with no screen pushed over
    // it.
    IPhoneMainViewController::showTabBar(false);
    nav->pushViewController(screen, true);
}

void ZhiboViewController::historyBtnClicked(ui::Control*)
{
    std::shared_ptr<ui::ViewController> history = ScreenFactory::make("PlayHistoryViewController");
    // Checked here as well as in pushScreen(), so that an opening that can't happen is not counted
    // in the analytics.
    if (!history || !navigationController())
        return;
    svc::AppAnalytics::shared().event("播放历史1", "我的qiro", "");
    if (auto* settable = dynamic_cast<FromTagSettable*>(history.get()))
        settable->setFromTag(0);
    pushScreen(history);
}

void ZhiboViewController::titleAppBtnClicked(ui::Control*)
{
    std::shared_ptr<ui::ViewController> apps = ScreenFactory::make("AppRecommendViewController");
    if (!apps || !navigationController())
        return;
    pushScreen(apps);
    svc::AppAnalytics::shared().event("应用推荐1", "直播", "");
}

void ZhiboViewController::titleGavroAppBtnClicked(ui::Control*)
{
    // No check is needed here: pushScreen() ignores a null screen.
    pushScreen(ScreenFactory::make(GavroWebViewController::kNibName));
}

// --- The letter strip

int ZhiboViewController::letterCount()
{
    return (int)letterArray.size();
}

std::string ZhiboViewController::letterTextForShow(int i)
{
    // An index outside the list gives an empty text instead of reading past the end.
    return i >= 0 && i < (int)letterArray.size() ? letterArray[i] : "";
}

ui::Font ZhiboViewController::letterFontForShow(int)
{
    return ui::Font::system(18);
}

ui::Color ZhiboViewController::letterColorForShow(int)
{
    return ui::Color::whiteColor();
}

double ZhiboViewController::letterHeightForShow(int)
{
    // Goes with the strip heights in viewDidLoad(): 415 / 23 leaves room for 18 letters and 315 /
    // 18 for 17, so change both together.
    return isFourInchMode() ? 23 : 18;
}

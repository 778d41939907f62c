/*
 * Runs the on-demand screen: a bar of category tabs, a home table for the first tab and one list
 * table shared by the others. A tap or swipe goes through tabCatScrollViewBtnClicked, which
 * empties the old category's data, moves the selection in an animation and then lets
 * loadTabCatData start the new request. Replies return through requestDidReturn, sorted by tag,
 * and pulls through refreshViewBeginRefreshing, where viewStatus decides what is asked for. The
 * current tab is read from the buttons' selected state, so the selection must move before loading
 * starts.
 */
#include "DianboListViewController.h"

#include <cmath>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "BrowseLook.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "ScreenFactory.h"
#include "WebViewController.h"
#include "ZrRefreshFooterView.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/ListItems.h"
#include "foundation/NotificationCenter.h"
#include "services/Analytics.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/GestureRecognizer.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextMetrics.h"

namespace {

constexpr const char* kAdSlotNotification = "kDianboListViewLoadSucess";
// Used both for the selected tab's title colour and for the indicator under it, so the two match.
constexpr const char* kPatternImage = "tabcat_line.png";

} // namespace

DianboListViewController::DianboListViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

DianboListViewController::~DianboListViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_shaixunBtn)
        m_shaixunBtn->removeObserver(this);
    // The views may outlive the screen in the window's tree: nothing of
    // theirs may call back into it.
    for (ui::TableView* table : {tjTableView(), dataTableView()})
        if (table) {
            // The tables and refresh views were handed this directly and must be told to forget
            // it. Button actions and swipe handlers hold weak references instead and lapse by
            // themselves.
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
    for (svc::BannerView* b : {m_bannerView.get(), m_topbannerView.get()})
        if (b)
            b->setDelegate(nullptr);
    for (ZrRefreshBaseView* v : std::initializer_list<ZrRefreshBaseView*>{
             _headerView.get(), _footerView.get(), _tj_headerView.get(), _tj_footerView.get()})
        if (v)
            v->setDelegate(nullptr);
}

std::shared_ptr<DianboListViewController> DianboListViewController::self()
{
    // Needs a shared_ptr that already owns the screen, so it cannot be used from the constructor
    // or the destructor.
    return std::static_pointer_cast<DianboListViewController>(shared_from_this());
}

std::function<void(ui::Control&)> DianboListViewController::action(void (DianboListViewController::*method)(ui::Control*))
{
    // The screen owns its buttons, so a strong reference stored in their callbacks would form a
    // cycle and keep the screen alive. The lock holds the screen for the length of one call; after
    // it has gone, a tap does nothing.
    std::weak_ptr<DianboListViewController> weak = self();
    return [weak, method](ui::Control& sender) {
        if (auto s = weak.lock())
            ((*s).*method)(&sender);
    };
}

double DianboListViewController::statusAllowance()
{
    // Height taken off the tables for the status bar. The screen bounds include it, but before 7.0
    // the screen's view begins below it.
    return AppUtily::isSystemVersionAtLeast("7.0") ? 0 : 20;
}

ui::Button* DianboListViewController::tabButton(int index) const
{
    // Null outside the range, which lets scrollTabBarTo ask for the neighbour of the last tab
    // without a check of its own.
    return index >= 0 && index < (int)m_tabButtons.size() ? m_tabButtons[(size_t)index].get() : nullptr;
}

// --- Set-up

void DianboListViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    languageChanged();
    // The root of its tab: a right swipe changes the category instead.
    setBBackByGesture(false);
    ui::Label* title = baseTitleLabel();
    title->setText("点播");
    ui::Rect t = title->frame();
    title->setFrame(ui::Rect(19, t.y(), t.width(), t.height()));
    title->setTextAlignment(ui::TextAlignment::Left);
    title->setFont(ui::Font::boldSystem(22));
    baseLeftButton()->setHidden(true);

    ui::Button* search = baseRightButton();
    ui::View* bar = search->superview();
    // Half the bar's height less 15 centres the 30-point button, which then moves 8 down from 7.0
    // on or 1 up before it: a 64-point bar gives 32 - 15 + 8 = 25.
    double y = bar->frame().height() / 2 - 15 + (AppUtily::isSystemVersionAtLeast("7.0") ? 8 : -1);
    m_historyBtn = std::make_shared<ui::Button>(ui::Rect(search->frame().x() - 33.5, y, 30, 30));
    m_historyBtn->setBackgroundColor(ui::Color::clear());
    m_historyBtn->setImage(ui::Image::named("lanmu－lishi－1.png"), ui::StateNormal);
    m_historyBtn->setImage(ui::Image::named("lanmu－lishi－2.png"), ui::StateHighlighted);
    m_historyBtn->addTarget(this, action(&DianboListViewController::historyBtnClicked), ui::TouchUpInside);
    m_historyBtn->setExclusiveTouch(true);
    search->setExclusiveTouch(true);
    bar->addSubview(m_historyBtn);

    shaixuanKeywordArray.clear();
    isShowingWeidu = false;
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width(), H = screen.height(), top = topBarHeight(), S = statusAllowance();
    ui::TableView* list = dataTableView();
    // A first frame without room for the category bar; placeListWithoutSortRow replaces it once
    // the bar is built.
    list->setFrame(ui::Rect(3, top + 3, W, H - top - S - 10));
    ui::TableView* home = tjTableView();
    for (ui::TableView* table : {list, home}) {
        table->setDataSource(this);
        table->setDelegate(this);
    }
    // Gives a table its own header and footer. The four views share this screen as delegate, and
    // refreshViewBeginRefreshing tells them apart by address, so the members must hold the views
    // that were attached.
    auto attach = [&](ui::TableView* table, std::shared_ptr<ZrRefreshHeaderView>& header,
                      std::shared_ptr<ZrRefreshFooterView>& footer) {
        std::shared_ptr<ui::TableView> shared = std::static_pointer_cast<ui::TableView>(table->shared_from_this());
        header = ZrRefreshHeaderView::header();
        header->setScrollView(shared);
        header->setDelegate(this);
        footer = ZrRefreshFooterView::footer();
        footer->setScrollView(shared);
        footer->setDelegate(this);
    };
    attach(list, _headerView, _footerView);
    attach(home, _tj_headerView, _tj_footerView);
    // The terms cancel to a bottom edge at H - S - 46, so a 568-point screen with no status
    // allowance ends the table at 522.
    home->setFrame(ui::Rect(0, top + kTabBarHeight, W, H - top - S - 50 - kTabBarHeight + 4));

    showBusy();
    loadBaseData();

    std::weak_ptr<DianboListViewController> weak = self();
    fnd::NotificationCenter::defaultCenter().addObserver(this, kAdSlotNotification, [weak](const fnd::Notification&) {
        if (auto s = weak.lock())
            s->cellADViewLoadSuccess();
    });
    // handleSwipes learns the way of a swipe from its recognizer's direction, so left and right
    // each need a recognizer of their own.
    for (unsigned direction : {(unsigned)ui::SwipeLeft, (unsigned)ui::SwipeRight}) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([weak](ui::GestureRecognizer& g) {
            if (auto s = weak.lock())
                s->handleSwipes(static_cast<ui::SwipeGestureRecognizer&>(g));
        });
        swipe->direction = direction;
        view()->addGestureRecognizer(swipe);
    }
}

// The notification can come from several rows' banners. The first one appends a record without a
// set id; the next finds that record at the end and stops, so the list does not gain a slot per
// banner. An empty list or one with curShowType other than 0 gets none.
void DianboListViewController::cellADViewLoadSuccess()
{
    // An ad slot once at the end of the category's own list.
    if (dataArray.empty() || !dataArray.back() || dataArray.back()->vsetId.empty() || curShowType != 0)
        return;
    dataArray.push_back(std::make_shared<DianboListModel>());
    if (ui::TableView* table = dataTableView())
        table->reloadData();
}

// Puts the list right under the category bar. The bottom edge works out as the screen height less
// the status allowance, 46 and the banner's share, whatever the bar's height.
void DianboListViewController::placeListWithoutSortRow()
{
    ui::Rect screen = ui::Screen::main().bounds();
    double top = topBarHeight();
    double barH = tabCatScrollView() ? tabCatScrollView()->frame().height() : kTabBarHeight;
    dataTableView()->setFrame(ui::Rect(3, top + barH, screen.width(),
                                       screen.height() - top - statusAllowance() - 50 - barH + 4 - bottomBannerShare()));
}

// The sort row's height is added to the top and taken from the height, so a 40-point row lowers
// the top by 40 and leaves the bottom edge where it was. Both the bar and the sort row must exist
// here.
void DianboListViewController::placeListWithSortRow()
{
    ui::Rect screen = ui::Screen::main().bounds();
    double top = topBarHeight(), barH = tabCatScrollView()->frame().height();
    double rowH = lanmuFilterScrollView()->frame().height();
    dataTableView()->setFrame(ui::Rect(3, top + barH + rowH, screen.width(),
                                       screen.height() - top - statusAllowance() - 50 - barH - rowH + 4 -
                                           bottomBannerShare()));
}

void DianboListViewController::hideSortRow()
{
    if (ui::ScrollView* row = lanmuFilterScrollView())
        row->setHidden(true);
    // Hiding the row alone would leave a gap of its height above the list.
    placeListWithoutSortRow();
}

// --- The category bar

std::shared_ptr<ui::Button> DianboListViewController::makeBarButton(const std::string& title, double x, double* width)
{
    ui::Font font = ui::Font::system(17);
    // The button is as wide as its title, measured within 280 points. The width also goes back
    // through the pointer, which must not be null, because the caller places the next button by
    // it.
    double w = ui::TextMetrics::size(title, font, ui::Size(280, 100), ui::LineBreakMode::CharWrap).width;
    auto b = std::make_shared<ui::Button>(ui::Rect(x, 0, w, 38));
    b->setBackgroundColor(ui::Color::clear());
    b->setTitle(title, ui::StateNormal);
    b->titleLabel()->setFont(font);
    b->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
    b->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    b->setTitleColor(ui::Color::pattern(kPatternImage), ui::StateSelected);
    *width = w;
    return b;
}

// Makes the bar anew from baseData and can run again after a home reload, so it first takes out
// what the last run added. A button's tag, its place in m_tabButtons and its category's index in
// baseData are the same number, and the tab code relies on that.
void DianboListViewController::buildTabBar()
{
    ui::ScrollView* bar = tabCatScrollView();
    // Walks a copy, because removing a view changes the bar's own list of subviews.
    for (const ui::ViewPtr& v : std::vector<ui::ViewPtr>(bar->subviews()))
        v->removeFromSuperview();
    bar->setBackgroundColor(browse::hexColor("#1e1e1e"));
    double W = ui::Screen::main().bounds().width(), barH = bar->frame().height();
    bar->setFrame(ui::Rect(0, topBarHeight(), W, barH));
    placeListWithoutSortRow();

    if (m_tabCatSlideImgView)
        m_tabCatSlideImgView->removeFromSuperview();
    m_tabCatSlideImgView = std::make_shared<ui::ImageView>(ui::Rect(0, barH - 2, 10, 2));
    m_tabCatSlideImgView->setImage(ui::Image::named(kPatternImage));
    m_tabCatSlideImgView->setTag(kIndicatorTag);

    m_tabButtons.clear();
    double x = 9;
    for (size_t i = 0; i < baseData.size(); i++) {
        double w = 0;
        std::shared_ptr<ui::Button> b = makeBarButton(baseData[i]->title, x, &w);
        b->setTag((int)i);
        b->addTarget(this, action(&DianboListViewController::tabCatScrollViewBtnClicked), ui::TouchUpInside);
        bar->addSubview(b);
        m_tabButtons.push_back(b);
        if (i == 0) {
            b->setSelected(true);
            m_tabCatSlideImgView->setFrame(ui::Rect(0, barH - 3, w + 13, 2));
        }
        // Titles stand 20 points apart, starting at 9: a first title 34 wide ends at 43 and the
        // second begins at 63.
        x += w + 20;
    }
    bar->setContentSize(ui::Size(x, barH));
    bar->showsHorizontalScrollIndicator = false;
    bar->showsVerticalScrollIndicator = false;

    // The two lines are children of the screen's view, not of the bar, so they stay put when the
    // tabs scroll. The clearing of the bar's subviews above does not reach them, hence their own
    // removal.
    for (std::shared_ptr<ui::ImageView>* line : {&m_bottomLine, &m_topLine}) {
        if (*line)
            (*line)->removeFromSuperview();
        double y = line == &m_bottomLine ? bar->frame().maxY() - 1 : bar->frame().y();
        *line = std::make_shared<ui::ImageView>(ui::Rect(0, y, 2024, 1));
        (*line)->setImage(ui::Image::named("line.png"));
        view()->addSubview(*line);
    }
    // Added after the buttons so that it is drawn over them.
    bar->addSubview(m_tabCatSlideImgView);
}

int DianboListViewController::selectedTabIndex() const
{
    for (const auto& b : m_tabButtons)
        if (b->isSelected())
            return b->tag();
    // With no button selected, as before the bar is built, the first tab counts as current.
    return 0;
}

// Scrolls so that the neighbours of tab h can be seen. A previous tab cut off on the left is
// brought to the left edge; otherwise a next tab beyond the right edge is pulled in with 5 points
// to spare. With offset 0, a bar 320 wide and the next tab at 300 with width 50, the new offset is
// 350 - 320 + 5 = 35. At the last tab the missing neighbour counts as an empty rectangle and asks
// for no scroll.
void DianboListViewController::scrollTabBarTo(int h)
{
    ui::ScrollView* bar = tabCatScrollView();
    if (h <= 1) {
        bar->setContentOffset(ui::Point(0, 0));
        return;
    }
    ui::Button* prev = tabButton(h - 1);
    ui::Button* next = tabButton(h + 1);
    double o = bar->contentOffset().x;
    ui::Rect p = prev ? prev->frame() : ui::Rect();
    ui::Rect n = next ? next->frame() : ui::Rect();
    double barW = bar->frame().width();
    if (o > p.x())
        bar->setContentOffset(ui::Point(p.x(), 0));
    else if (n.x() + n.width() - o > barW)
        bar->setContentOffset(ui::Point(o + (n.x() + n.width() - o - barW) + 5, 0));
}

void DianboListViewController::cancelListRequests()
{
    Request::cancelRequestByTag(loadShaixuanDataTimestamp, this);
    Request::cancelRequestByTag(loadPageDataTimestamp, this);
    // An empty tag means that no request is out. Should a cancelled reply still arrive,
    // requestDidReturn matches it to neither list and just takes down the indicator.
    loadShaixuanDataTimestamp.clear();
    loadPageDataTimestamp.clear();
}

// The one way to change tabs, for taps and swipes alike. The order matters: the old selection and
// data go first, then the old requests, then the animation selects the new button, and its
// completion loads the category. A null sender, which tabButton can return, is ignored.
void DianboListViewController::tabCatScrollViewBtnClicked(ui::Control* sender)
{
    if (!sender)
        return;
    for (const auto& b : m_tabButtons)
        b->setSelected(false);
    if (ui::Label* empty = emptyResultLabel())
        empty->setHidden(true);
    if (m_shaixunBtn) {
        m_shaixunBtn->setSelected(false);
        m_shaixunBtn->setUserInteractionEnabled(true);
        m_shaixunBtn->setTag(0);
        m_shaixunBtn->removeFromSuperview();
    }
    cellLineDict.clear();
    shaixuanKeywordArray.clear();
    dataArray.clear();
    shaixuanArray.clear();
    recomModel.reset();
    removeShaixuanView();
    hideBanners();
    // A reply of the previous category arriving during the switch's
    // animation would otherwise land in the new category's emptied lists.
    cancelListRequests();
    // A home reload still out would rebuild the bar and show the home over
    // the category chosen meanwhile.
    if (sender->tag() != 0)
        Request::cancelRequestByTag(kBaseDataTag, this);

    ui::TableView* list = dataTableView();
    list->setContentOffset(ui::Point(0, 0), false);
    list->reloadData();
    tjTableView()->reloadData();
    // Back to the category's own list, the one state in which cellADViewLoadSuccess adds an ad
    // slot.
    curShowType = 0;
    placeListWithoutSortRow();
    lanmuFilterScrollView()->setHidden(true);
    m_tabCatSlideImgView->setAlpha(1);

    int h = sender->tag();
    std::weak_ptr<ui::Control> button = std::static_pointer_cast<ui::Control>(sender->shared_from_this());
    std::weak_ptr<DianboListViewController> weak = self();
    ui::animate(
        kTabSwitchSeconds,
        [this, sender, h] {
            // The selection has to move here, before the completion runs, because loadTabCatData
            // finds the new category by the selected button.
            sender->setSelected(true);
            ui::Rect b = sender->frame();
            ui::Rect ind = m_tabCatSlideImgView->frame();
            // The indicator reaches 7 points beyond the title on the left and 6 on the right: for
            // a button at 63 with width 34 it runs from 56 to 103.
            m_tabCatSlideImgView->setFrame(ui::Rect(b.x() - 7, ind.y(), b.width() + 13, ind.height()));
            scrollTabBarTo(h);
        },
        [weak](bool) {
            // The screen may be gone by the time the animation ends; then nothing is loaded.
            if (auto s = weak.lock())
                s->loadTabCatData();
        });
    std::string title = fnd::itemAt(baseData, h)->title;
    svc::AppAnalytics::shared().event(title, "点播", "栏目查看");
}

// Loads whatever tab is selected now. The table is chosen by index 0 but the request by kHomeCid,
// so the two agree as long as the home is the first category in baseData.
void DianboListViewController::loadTabCatData()
{
    int index = selectedTabIndex();
    tjTableView()->setHidden(index != 0);
    dataTableView()->setHidden(index == 0);
    // Repeated here because a pull during the switch animation can have started a list request
    // after the first cancelling.
    cancelListRequests();
    showBusy();
    _model = fnd::itemAt(baseData, index);
    if (_model->cid == kHomeCid) {
        hideSortRow();
        loadBaseData();
        return;
    }
    Request::cancelRequestByTag(kBaseDataTag, this);
    loadFirstPage();
}

void DianboListViewController::handleSwipes(ui::SwipeGestureRecognizer& recognizer)
{
    // No tabs yet: nothing to move to.
    if (m_tabButtons.empty())
        return;
    // A swipe that starts on the visible filter row is left to that row and does not change the
    // category.
    if (isShowingWeidu) {
        ui::Rect row = lanmuFilterScrollView()->frame();
        double y = recognizer.locationInView(view().get()).y;
        if (y >= row.minY() && y <= row.maxY())
            return;
    }
    int index = selectedTabIndex();
    int to = recognizer.direction == ui::SwipeLeft ? index + 1 : index - 1;
    // The tabs do not wrap round: with 5 tabs, a left swipe on index 4 gives 5 and is dropped.
    if (to < 0 || to >= (int)m_tabButtons.size())
        return;
    tabCatScrollViewBtnClicked(tabButton(to));
}

void DianboListViewController::historyBtnClicked(ui::Control*)
{
    std::shared_ptr<ui::ViewController> history = ScreenFactory::make("PlayHistoryViewController");
    ui::NavigationController* nav = navigationController();
    if (!history || !nav)
        return;
    // Comes after the checks, so a failure to make the screen does not leave this one without its
    // tab bar.
    IPhoneMainViewController::showTabBar(false);
    svc::AppAnalytics::shared().event("播放历史1", "我的qiro", "");
    // Set before the push, so the value is in place when the history screen appears. A screen
    // without this interface is pushed all the same.
    if (auto* settable = dynamic_cast<FromTagSettable*>(history.get()))
        settable->setFromTag(2);
    nav->pushViewController(history, true);
}

void DianboListViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    for (std::shared_ptr<svc::BannerView>* b : {&m_bannerView, &m_topbannerView})
        if (*b) {
            (*b)->setDelegate(nullptr);
            (*b)->removeFromSuperview();
            // Emptying the member leaves the destructor nothing to detach for this banner.
            b->reset();
        }
    if (_headerView)
        _headerView->removeFromSuperview();
    if (_footerView)
        _footerView->removeFromSuperview();
    dismissOwnBusy();
    // Requests are cancelled before the pop, so their replies do not come back to a screen that is
    // leaving.
    cancelListRequests();
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}

// --- Busy indicator: a reply takes down only the indicator this screen put
// up.

void DianboListViewController::showBusy()
{
    LoadingView::showLoading();
    // Must be read right after showLoading, while the count still stands for this indicator.
    // Another showBusy overwrites the number, so dismissOwnBusy refers to the latest one.
    m_busyShow = LoadingView::showCount();
}

void DianboListViewController::dismissOwnBusy()
{
    LoadingView::dismissShow(m_busyShow);
}

// --- Replies and pulls

void DianboListViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json& json)
{
    // Stands apart from the chain below: a section reply is handled here and then also runs
    // through the chain, where its tag fits none of the others and dismissOwnBusy takes the
    // indicator down. The tests for an empty member keep a reply with an empty tag from matching a
    // request that was not made.
    if (!loadTJSectionDataTimestamp.empty() && tag == loadTJSectionDataTimestamp)
        homeSectionReply(tag, json);
    if (tag == kBaseDataTag)
        homeBaseReply(json);
    else if (!loadPageDataTimestamp.empty() && tag == loadPageDataTimestamp)
        listPageReply(json);
    else if (!loadShaixuanDataTimestamp.empty() && tag == loadShaixuanDataTimestamp)
        shaixuanDataReply(json);
    else
        dismissOwnBusy();
}

// Serves the pulls of both tables. A pull on the home header reloads the base data; on the shared
// list, the footer asks for a further page and the header starts the current list again.
void DianboListViewController::refreshViewBeginRefreshing(ZrRefreshBaseView& refreshView)
{
    if (&refreshView == _tj_headerView.get()) {
        loadBaseData();
        return;
    }
    if (&refreshView == _tj_footerView.get())
        return;
    bool footer = &refreshView == _footerView.get();
    // Without categories there is nothing to refresh, so the pull serves as another try at loading
    // them.
    if (!footer && baseData.empty()) {
        loadBaseData();
        return;
    }
    // loadTabCatData sets the model, so it can still be unset if no tab has been chosen yet.
    if (!_model)
        _model = fnd::itemAt(baseData, selectedTabIndex());
    if (footer) {
        // A page goes only onto the list on show: while its replacement is
        // out, the pull waits for that reply, which sets the footer again.
        if (isRefresh && Request::hasRequest(loadPageDataTimestamp, this))
            return;
        // Status 1 is the paged list and 2 and 3 are the filtered one, at its first and at later
        // pages. Status 0, the category's own list, comes as a single page and falls to the
        // default, which marks the footer as fully loaded.
        switch (viewStatus) {
        case 2:
        case 3:
            // Every pull asks the next filtered page.
            viewStatus = 3;
            loadShaixuanPageData(false);
            break;
        case 1:
            // Raised before the address is built: with page 1 on show, the request asks for p=2.
            nowPage++;
            curUrl = AppDelegate::sharedInstance().urlByTag("vset_url").value_or("") + "&" + _model->cid +
                     "&p=" + std::to_string(nowPage) + "&n=" + std::to_string(kPageSize);
            loadPageData(false);
            break;
        default:
            _footerView->endRefreshingAllLoaded(true);
            break;
        }
        return;
    }
    // Together with the request's tag, this makes the footer branch above turn pulls away until
    // the new first page has arrived.
    isRefresh = true;
    switch (viewStatus) {
    case 0:
        curUrl = _model->detailUrl;
        curShowType = 0;
        loadPageData(true);
        break;
    case 1:
        // Back to 1, so that the next footer pull asks for page 2 and does not go on from the old
        // count.
        nowPage = totalPage = 1;
        // A category of this kind takes its address from the first entry of the first filter
        // group, not from a page number. With no filter groups loaded, curUrl stays as it was and
        // the last address is asked for again.
        if (isCategory3()) {
            if (!shaixuanArray.empty())
                curUrl = fnd::itemAt(shaixuanArray.front()->lists, 0)->listUrl;
        } else {
            curUrl = AppDelegate::sharedInstance().urlByTag("vset_url").value_or("") + "&" + _model->cid +
                     "&p=1&n=" + std::to_string(kPageSize);
        }
        curShowType = 1;
        loadPageData(true);
        break;
    default:
        // A pull on a later filtered page starts the filtered list again
        // from its first page.
        viewStatus = 2;
        loadShaixuanPageData(true);
        break;
    }
}

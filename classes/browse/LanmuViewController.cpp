/*
 * Builds and drives a screen with a scrolling tab strip, a list under it and a drop-down filter
 * panel. viewDidLoad prepares the table, refresh views and swipes, then asks for the tabs;
 * initLanmuTopViewShaixuan builds the strip and opens its first tab. Taps and swipes both end in
 * lanmuTobTabViewClicked, which resets the filter's look before openTabData runs.
 * initLanmuShaiXuan must have built the panel before showShaixuanView can slide it in.
 * isShowingWeidu says whether the panel is open, isShaixuan whether the filter is on, and hei is
 * the full table height behind the table's frames.
 */
#include "LanmuViewController.h"

#include <cmath>

#include "AppUtily.h"
#include "BrowseLook.h"
#include "FavModel.h"
#include "LoadingView.h"
#include "StringManager.h"
#include "ZrRefreshFooterView.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/GestureRecognizer.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TextMetrics.h"

namespace {

bool lanmuFromSeven()
{
    return AppUtily::isSystemVersionAtLeast("7.0");
}

// A title's one-line width in the font, at most 200 points.
double lanmuTitleWidth(const std::string& title, const ui::Font& font)
{
    return ui::TextMetrics::size(title, font, ui::Size(200, ui::kInfinity)).width;
}

// The dashes in these three names are full-width characters; an ordinary hyphen would name a
// different image.
constexpr const char* kArrowClosed = "dianbo－xiaosanjiao－1";
constexpr const char* kArrowOpen = "dianbo－xiaosanjiao－2";
constexpr const char* kArrowFiltered = "dianbo－xiaosanjiao－3";
constexpr const char* kTabLineImage = "tabcat_line.png";

} // namespace

LanmuViewController::LanmuViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

LanmuViewController::~LanmuViewController()
{
    // Uses the same key, this, that viewDidLoad registered with.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // The views may outlive the screen in the window's tree.
    if (ui::TableView* table = dataTableview()) {
        // The table was given this object as a raw pointer, so it has to be cleared before the
        // object goes. The same holds for the two refresh views below.
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    if (_headerView)
        _headerView->setDelegate(nullptr);
    if (_footerView)
        _footerView->setDelegate(nullptr);
}

std::shared_ptr<LanmuViewController> LanmuViewController::self()
{
    // shared_from_this needs a shared_ptr that already owns the screen, so neither the constructor
    // nor the destructor may call this, nor action(), which relies on it.
    return std::static_pointer_cast<LanmuViewController>(shared_from_this());
}

ui::Button* LanmuViewController::tabButton(int k) const
{
    // Null outside the range lets scrollStripToTab ask for the neighbours of the first and last
    // tab without checks of its own.
    return k >= 0 && k < (int)lanmuTobTabBtnArray.size() ? lanmuTobTabBtnArray[(size_t)k].get() : nullptr;
}

ui::ScrollView* LanmuViewController::optionStrip(int d) const
{
    // The option strips live in the panel's content: the tab strip has the
    // same tag as strip 0.
    if (!m_shaixuanView || d < 0)
        return nullptr;
    // Null past the last dimension is what ends the loop in hideShaixuanView that counts d
    // upwards.
    for (const ui::ViewPtr& v : m_shaixuanView->subviews())
        if (v->tag() == kFirstOptionStripTag + d)
            if (auto* strip = dynamic_cast<ui::ScrollView*>(v.get()))
                return strip;
    return nullptr;
}

ui::Button* LanmuViewController::optionButton(int d, int o) const
{
    // Options are tagged 500, 501 and so on without gaps, so a caller can count o upwards until
    // null comes back.
    ui::ScrollView* strip = optionStrip(d);
    if (!strip || o < 0)
        return nullptr;
    for (const ui::ViewPtr& v : strip->subviews())
        if (v->tag() == kFirstOptionTag + o)
            if (auto* b = dynamic_cast<ui::Button*>(v.get()))
                return b;
    return nullptr;
}

// --- Set-up

void LanmuViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    std::weak_ptr<LanmuViewController> weak = self();
    // The callback holds the screen weakly, so the registration does not keep it alive.
    fnd::NotificationCenter::defaultCenter().addObserver(this, kShoucangDidChangeNotification,
                                                         [weak](const fnd::Notification&) {
                                                             if (auto s = weak.lock())
                                                                 s->shoucangDataChanged();
                                                         });
    // A tab root: a right swipe moves between tabs, it never goes back.
    setBBackByGesture(false);

    ui::Rect screen = ui::Screen::main().bounds();
    // On a screen 568 high the content is 508 high either way: from 7.0 on it starts at 60, before
    // that at 40 with another 20 taken off the height.
    double W = screen.width(), bar = lanmuFromSeven() ? 60 : 40;
    rootView()->setFrame(ui::Rect(0, bar, W, screen.height() - bar - (lanmuFromSeven() ? 0 : 20)));
    baseTopView()->setFrame(ui::Rect(0, 0, W, bar));

    baseLeftButton()->setHidden(true);
    ui::Label* title = baseTitleLabel();
    title->setText(StringManager::sharedLanguageManager().stringWithLanguageKey("bottombar_lanmu"));
    ui::Rect t = title->frame();
    title->setFrame(ui::Rect(19, t.y(), t.width(), t.height()));
    title->setTextAlignment(ui::TextAlignment::Left);
    title->setFont(ui::Font::boldSystem(22));

    lanmuTobTabView()->setBackgroundColor(browse::hexColor("#1e1e1e"));
    emptyResultLabel()->setTextColor(browse::hexColor("#b5b5b5"));

    lanmuTobTabArray.clear();
    shaixuanArray.clear();
    shaixuanKeywordArray.clear();
    pageDataArray.clear();
    pageVSetDataArray.clear();
    pageRecomDataArray.clear();
    isFirstLoadWeidu = true;
    isShowingWeidu = false;
    isNotRefresh = true;
    topTabBarIndex = -3;
    shaixuanViewHeight = 0;
    ui::TableView* table = dataTableview();
    // Taken before the panel first shrinks the table. Later frames are worked out from this value
    // and not from the current height, so repeated opening and closing cannot add up errors.
    hei = table->frame().height();
    table->setDataSource(this);
    table->setDelegate(this);

    _headerView = std::make_shared<ZrRefreshHeaderView>();
    _headerView->setScrollView(std::static_pointer_cast<ui::ScrollView>(table->shared_from_this()));
    _headerView->setDelegate(this);
    _footerView = ZrRefreshFooterView::footer();
    _footerView->setScrollView(std::static_pointer_cast<ui::ScrollView>(table->shared_from_this()));
    _footerView->setDelegate(this);
    _footerView->endRefreshingAllLoaded(true);

    ui::Button* search = baseRightButton();
    ui::View* parent = search->superview();
    // With a parent 60 high this gives 23 from 7.0 on; with one 40 high it gives 4 on earlier
    // systems.
    double y = parent->frame().height() / 2 - (lanmuFromSeven() ? 7 : 16);
    m_historyBtn = std::make_shared<ui::Button>(ui::Rect(search->frame().x() - 33.5, y, 30, 30));
    m_historyBtn->setBackgroundColor(ui::Color::clear());
    m_historyBtn->setImage(ui::Image::named("lanmu－lishi－1.png"), ui::StateNormal);
    m_historyBtn->setImage(ui::Image::named("lanmu－lishi－2.png"), ui::StateHighlighted);
    m_historyBtn->addTarget(this, action(&LanmuViewController::historyBtnClicked), ui::TouchUpInside);
    // Set on both neighbouring buttons so that they cannot be pressed at the same time.
    m_historyBtn->setExclusiveTouch(true);
    search->setExclusiveTouch(true);
    parent->addSubview(m_historyBtn);

    loadShaixuanTopTabBarData();

    // The base's swipe (back) gives way to the swipes between tabs.
    std::vector<std::shared_ptr<ui::GestureRecognizer>> inherited = view()->gestureRecognizers();
    // Walks a copy of the list, because removing a recognizer changes the view's own list during
    // the loop.
    for (const auto& g : inherited)
        if (dynamic_cast<ui::SwipeGestureRecognizer*>(g.get()))
            view()->removeGestureRecognizer(g.get());
    // A left swipe leads to the next tab, a right one to the previous. The view owns the
    // recognizers, so a strong reference to the screen in them would form a cycle and neither
    // would be freed.
    for (bool left : {true, false}) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([weak, left](ui::GestureRecognizer&) {
            if (auto s = weak.lock())
                s->handleSwipes(left);
        });
        swipe->direction = left ? ui::SwipeLeft : ui::SwipeRight;
        view()->addGestureRecognizer(swipe);
    }
}

void LanmuViewController::viewDidAppear(bool animated)
{
    IPhoneBaseViewController::viewDidAppear(animated);
    // Whatever disabled the filter button earlier, it can be used again each time the screen
    // appears.
    setFilterEnabled(true);
}

void LanmuViewController::setFilterEnabled(bool on)
{
    if (ui::Button* b = shaixuanBtn())
        b->setEnabled(on);
}

// --- The tab strip

void LanmuViewController::initLanmuTopViewShaixuan()
{
    // A repeated call replaces the strip instead of stacking a second one. The button and
    // underline arrays are refilled in step with lanmuTobTabArray, so one index, also the button's
    // tag, fits all three.
    if (m_tabStrip)
        m_tabStrip->removeFromSuperview();
    lanmuTobTabBtnArray.clear();
    lanmuTobTabXiahuaArray.clear();
    m_tabStrip = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, kStripWidth, kStripHeight));
    m_tabStrip->setTag(kTabStripTag);
    m_tabStrip->setBackgroundColor(ui::Color::clear());
    m_tabStrip->showsHorizontalScrollIndicator = false;
    m_tabStrip->showsVerticalScrollIndicator = false;
    lanmuTobTabView()->addSubview(m_tabStrip);
    m_xiahuaAnimateImg = std::make_shared<ui::ImageView>(ui::Rect(0, 35, 51.5, 2));
    m_xiahuaAnimateImg->setImage(ui::Image::named(kTabLineImage));
    m_xiahuaAnimateImg->setBackgroundColor(ui::Color::clear());
    m_xiahuaAnimateImg->setTag(kMovingUnderlineTag);
    m_tabStrip->addSubview(m_xiahuaAnimateImg);

    // A title 34 wide at x 7 gets a button 36 wide and an underline from 0 to 49.5. The next
    // button starts at 61 and its underline at 54, which leaves 4.5 between the lines.
    double x = 7;
    for (size_t j = 0; j < lanmuTobTabArray.size(); j++) {
        const TopTab& tab = lanmuTobTabArray[j];
        double w = lanmuTitleWidth(tab.title, ui::Font::system(17));
        auto button = std::make_shared<ui::Button>(ui::Rect(x, 1, w + 2, 36));
        button->setTag((int)j);
        button->setTitle(tab.title, ui::StateNormal);
        button->titleLabel()->setFont(ui::Font::system(17));
        button->setBackgroundColor(ui::Color::clear());
        button->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        ui::Color blue = browse::hexColor("#009ce5");
        button->setTitleColor(blue, ui::StateHighlighted);
        button->setTitleColor(blue, ui::StateSelected);
        button->setTitleColor(blue, ui::StateSelected | ui::StateHighlighted);
        button->addTarget(this, action(&LanmuViewController::lanmuTobTabViewClicked), ui::TouchUpInside);
        m_tabStrip->addSubview(button);
        lanmuTobTabBtnArray.push_back(button);
        auto line = std::make_shared<ui::ImageView>(ui::Rect(x - 7, 35, w + 15.5, 2));
        line->setImage(ui::Image::named(kTabLineImage));
        // Stays hidden: its frame serves as the place where the moving underline comes to rest.
        line->setHidden(true);
        m_tabStrip->addSubview(line);
        lanmuTobTabXiahuaArray.push_back(line);
        x += w + 20;
    }
    m_tabStrip->setContentSize(ui::Size(x, 36));
    // Opens the first tab the way a tap would. Without tabs nothing is selected or loaded.
    if (!lanmuTobTabBtnArray.empty())
        lanmuTobTabViewClicked(lanmuTobTabBtnArray.front().get());
}

void LanmuViewController::scrollStripToTab(int k)
{
    ui::ScrollView& strip = *m_tabStrip;
    // The first two tabs are shown from the strip's left end; later ones scroll only as far as
    // needed to bring their neighbours into view.
    if (k <= 1) {
        strip.setContentOffset(ui::Point(0, 0));
        return;
    }
    ui::Button* prevBtn = tabButton(k - 1);
    ui::Button* nextBtn = tabButton(k + 1);
    ui::Rect prev = prevBtn ? prevBtn->frame() : ui::Rect();
    ui::Rect next = nextBtn ? nextBtn->frame() : ui::Rect();
    ui::Point offset = strip.contentOffset();
    // The previous tab is cut off on the left, so its left edge becomes the strip's left edge.
    if (offset.x > prev.x()) {
        strip.setContentOffset(ui::Point(prev.x(), offset.y));
        return;
    }
    // With offset 0 and a strip 269 wide, a next tab at 240 that is 60 wide overflows by 31, so
    // the offset becomes 36, including 5 of margin. The last tab has no next one; its empty
    // rectangle gives a negative value and the strip stays put.
    double overflow = next.x() + next.width() - offset.x - strip.frame().width();
    if (overflow > 0)
        strip.setContentOffset(ui::Point(offset.x + overflow + 5, offset.y));
}

void LanmuViewController::lanmuTobTabViewClicked(ui::Control* sender)
{
    if (!sender)
        return;
    int k = sender->tag();
    // The tag is used as an index into the arrays below, so a sender from elsewhere with a tag
    // such as 500 must stop here unless there are that many tabs.
    if (k < 0 || k >= (int)lanmuTobTabBtnArray.size())
        return;
    ui::TableView* table = dataTableview();
    setTableHidden(false);
    if (isShaixuan && !isShowingWeidu) {
        ui::Rect f = table->frame();
        table->setFrame(ui::Rect(f.x(), kStripHeight, f.width(), hei));
    }
    emptyResultLabel()->setHidden(true);

    hideShaixuanView();
    ui::Button* filter = shaixuanBtn();
    // Has to come after hideShaixuanView, which sets the filtered arrow while isShaixuan is on and
    // then leaves the title colour alone.
    shaixuanBtnArrowImg()->setImage(ui::Image::named(kArrowClosed));
    filter->setSelected(false);
    filter->setEnabled(true);
    shaixuanBtnTitleLabel()->setTextColor(ui::Color::whiteColor());

    for (size_t i = 0; i < lanmuTobTabBtnArray.size(); i++) {
        lanmuTobTabBtnArray[i]->setSelected(false);
        lanmuTobTabXiahuaArray[i]->setHidden(true);
    }
    // Unselects the options of each dimension; the inner loop ends when optionButton returns null
    // after the last one.
    for (int d = 0; d < (int)shaixuanArray.size(); d++)
        for (int o = 0; ui::Button* b = optionButton(d, o); o++)
            b->setSelected(false);

    ui::Button* button = lanmuTobTabBtnArray[(size_t)k].get();
    button->setSelected(true);
    // showTopTabsUnselected may have hidden the moving underline.
    m_xiahuaAnimateImg->setHidden(false);
    ui::Rect lineFrame = lanmuTobTabXiahuaArray[(size_t)k]->frame();
    // Held weakly because the strip may be rebuilt, and this line released, before the 0.3 second
    // move ends.
    std::weak_ptr<ui::ImageView> ownLine = lanmuTobTabXiahuaArray[(size_t)k];
    ui::animate(
        kTabMoveSeconds,
        [this, lineFrame, k] {
            m_xiahuaAnimateImg->setFrame(lineFrame);
            scrollStripToTab(k);
        },
        [ownLine](bool) {
            if (auto line = ownLine.lock())
                line->setHidden(true);
        });

    openTabData(k);
}

void LanmuViewController::handleSwipes(bool left)
{
    // showShaixuanView selects the button and hideShaixuanView does not unselect it, so swipes
    // stay off after the panel closes, until a tab is tapped.
    ui::Button* filter = shaixuanBtn();
    if (!filter || filter->isSelected())
        return;
    int k = -1;
    for (size_t i = 0; i < lanmuTobTabBtnArray.size(); i++)
        if (lanmuTobTabBtnArray[i]->isSelected())
            k = (int)i;
    // No tab is selected after showTopTabsUnselected, so there is no neighbour to move to.
    if (k < 0)
        return;
    // There is no wrap-around: a left swipe on the last tab and a right swipe on the first do
    // nothing.
    if (left && k + 1 < (int)lanmuTobTabBtnArray.size())
        lanmuTobTabViewClicked(lanmuTobTabBtnArray[(size_t)k + 1].get());
    else if (!left && k > 0)
        lanmuTobTabViewClicked(lanmuTobTabBtnArray[(size_t)k - 1].get());
}

void LanmuViewController::showTopTabsUnselected()
{
    // Leaves the strip without a current tab; the next tap on a tab selects it and brings the
    // underline back.
    for (auto& b : lanmuTobTabBtnArray)
        b->setSelected(false);
    if (m_xiahuaAnimateImg)
        m_xiahuaAnimateImg->setHidden(true);
}

void LanmuViewController::setTableHidden(bool hidden)
{
    if (ui::TableView* table = dataTableview())
        table->setHidden(hidden);
}

// --- The filter panel

void LanmuViewController::initLanmuShaiXuan()
{
    // Expects shaixuanArray to be filled, since it makes one row per dimension.
    double W = ui::Screen::main().bounds().width();
    int n = (int)shaixuanArray.size();
    ui::ImageView* bg = shaixuanBootBgImg();
    bg->setImage(ui::Image::named("lanmu－bg"));
    bg->setAlpha(0.9);
    // Four dimensions give 4 * 28 + 5 = 117. Showing the panel moves the table down by this value
    // and shortens it by the same.
    shaixuanViewHeight = kOptionRowHeight * n + 5;
    // A closed panel waits above the view's top edge at a negative y; clipping keeps it from being
    // drawn there.
    view()->setClipsToBounds(true);

    ui::View* boot = shaixuanBootView();
    ui::Rect b = boot->frame();
    boot->setFrame(ui::Rect(b.x(), b.y(), W, shaixuanViewHeight));
    boot->setHidden(true);
    boot->setBackgroundColor(ui::Color::clear());
    bg->setFrame(ui::Rect(0, 0, W, shaixuanViewHeight));
    m_shaixuanView = std::make_shared<ui::View>(ui::Rect(0, 0, W, kOptionRowHeight * n));
    m_shaixuanView->setBackgroundColor(ui::Color::clear());
    m_shaixuanView->setTag(kPanelContentTag);
    boot->addSubview(m_shaixuanView);

    ui::Color blue = browse::hexColor("#0096DE");
    ui::Image empty = ui::Image::named("empty.png");
    for (int i = 0; i < n; i++) {
        double y = kOptionRowHeight * i;
        auto line = std::make_shared<ui::ImageView>(ui::Rect(-10, y, W + 10, 1));
        line->setImage(ui::Image::named("lanmu－xialacaidan－line"));
        m_shaixuanView->addSubview(line);
        auto strip = std::make_shared<ui::ScrollView>(ui::Rect(0, y, W, 25));
        strip->setBackgroundColor(ui::Color::clear());
        strip->setTag(kFirstOptionStripTag + i);
        strip->showsHorizontalScrollIndicator = false;
        strip->showsVerticalScrollIndicator = false;
        m_shaixuanView->addSubview(strip);
        // The strip was added after the line and starts at the same y, so the line is raised to
        // stay on top of it.
        m_shaixuanView->bringSubviewToFront(line.get());

        const ShaixuanModel& dim = *shaixuanArray[(size_t)i];
        // In a dimension whose title contains "字母" the options after the first are 30 wide with
        // gaps of 10. If the first is 34 wide, the buttons start at 8, 52, 92 and 132. Other
        // dimensions use measured widths and gaps of 15.
        bool letters = dim.title.find("字母") != std::string::npos;
        double x = 8;
        for (size_t j = 0; j < dim.lists.size(); j++) {
            // A null entry still gets a button with an empty title, so that tag 500 + j keeps
            // matching index j in lists.
            const std::string& title = dim.lists[j] ? dim.lists[j]->title : std::string();
            double w = letters && j > 0 ? 30 : lanmuTitleWidth(title, ui::Font::system(17));
            auto option = std::make_shared<ui::Button>(ui::Rect(x, 2, w, 25));
            option->setTitle(title, ui::StateNormal);
            option->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
            option->setTitleColor(blue, ui::StateHighlighted);
            option->setTitleColor(blue, ui::StateSelected);
            option->setTitleColor(blue, ui::StateSelected | ui::StateHighlighted);
            for (unsigned state : {ui::StateNormal, ui::StateHighlighted, ui::StateSelected})
                option->setBackgroundImage(empty, state);
            option->titleLabel()->setFont(ui::Font::system(17));
            option->setTag(kFirstOptionTag + (int)j);
            // The title of the disabled state carries the button's position as text: the third
            // option of the second dimension gets "201-502".
            option->setTitle(fnd::format("%d-%d", kFirstOptionStripTag + i, kFirstOptionTag + (int)j),
                             ui::StateDisabled);
            option->addTarget(this, action(&LanmuViewController::shaixuanViewBtnClicked), ui::TouchUpInside);
            strip->addSubview(option);
            // The first option of each of the first three dimensions is remembered as its default.
            // With fewer dimensions the remaining pointers stay empty.
            if (j == 0 && i == 0)
                defaultShaixuanWeiduBtn1 = option;
            if (j == 0 && i == 1)
                defaultShaixuanWeiduBtn2 = option;
            if (j == 0 && i == 2)
                defaultShaixuanWeiduBtn3 = option;
            x += w + (letters ? 10 : 15);
        }
        strip->setContentSize(ui::Size(x, 25));
    }
    // From now on shaixuanBtnClicked opens the panel directly instead of requesting the
    // dimensions.
    isShaixuanViewInit = true;
}

void LanmuViewController::shaixuanBtnClicked(ui::Control*)
{
    if (isShowingWeidu) {
        hideShaixuanView();
    } else if (isShaixuanViewInit) {
        // Comes before showing the panel, because the completion in showShaixuanView hides it
        // again unless viewStatus belongs to the filtered family by then.
        defaultShaixuanWeidu();
        showShaixuanView();
    } else {
        // No dimensions yet (their request failed, found none or is still
        // out): ask again; the reply applies the default and shows the
        // panel, also when the start-up request was the one still out.
        isFirstLoadWeidu = false;
        loadShaixuanWeidu();
    }
}

void LanmuViewController::showShaixuanView()
{
    isShowingWeidu = true;
    shaixuanBtn()->setSelected(true);
    shaixuanBtnTitleLabel()->setTextColor(browse::hexColor("#009ce5"));
    shaixuanBtnArrowImg()->setImage(ui::Image::named(kArrowOpen));
    // Closing the panel leaves this on, so hideShaixuanView can tell a list that is still filtered
    // from an unfiltered one.
    isShaixuan = true;

    ui::View* boot = shaixuanBootView();
    ui::Rect b = boot->frame();
    // Starts just above the top edge, so that the animation brings the panel down to the lower
    // edge of the tab strip's band.
    boot->setFrame(ui::Rect(b.x(), -b.height(), b.width(), b.height()));
    boot->setHidden(false);
    // hideShaixuanView fades the panel to 0, so the alpha has to be restored here.
    boot->setAlpha(1);
    ui::Rect band = lanmuTobTabView()->frame();
    std::weak_ptr<LanmuViewController> weak = self();
    ui::animate(
        0,
        [this, band] {
            ui::View* boot = shaixuanBootView();
            ui::Rect b = boot->frame();
            boot->setFrame(ui::Rect(b.x(), band.maxY(), b.width(), b.height()));
            ui::TableView* table = dataTableview();
            ui::Rect f = table->frame();
            // With a panel height of 117 the table starts at 161 and is 117 shorter than hei.
            table->setFrame(ui::Rect(f.x(), shaixuanViewHeight + 44, f.width(), hei - shaixuanViewHeight));
        },
        [weak](bool) {
            auto s = weak.lock();
            if (!s)
                return;
            ui::View* boot = s->shaixuanBootView();
            // A request outside the filtered family has taken over, so the list no longer belongs
            // to the panel's options.
            if (!isFilteredFamily(s->viewStatus)) {
                boot->setHidden(true);
                return;
            }
            ui::Rect b = boot->frame();
            boot->setFrame(ui::Rect(b.x(), s->lanmuTobTabView()->frame().maxY(), b.width(), b.height()));
            boot->setHidden(false);
            boot->setAlpha(1);
        });
}

void LanmuViewController::hideShaixuanView()
{
    // Cleared before the animation starts, so its completion can recognise a panel that was opened
    // again in the meantime.
    isShowingWeidu = false;
    // With the filter still on, the arrow marks a filtered list and the title keeps its colour;
    // otherwise the title turns white again.
    if (isShaixuan)
        shaixuanBtnArrowImg()->setImage(ui::Image::named(kArrowFiltered));
    else
        shaixuanBtnTitleLabel()->setTextColor(ui::Color::whiteColor());
    ui::TableView* table = dataTableview();
    ui::Rect f = table->frame();
    // Gives the list its full height back directly under the tab strip, at y 38.
    table->setFrame(ui::Rect(f.x(), kStripHeight, f.width(), hei));
    std::weak_ptr<LanmuViewController> weak = self();
    ui::animate(
        0,
        [this] {
            ui::View* boot = shaixuanBootView();
            ui::Rect b = boot->frame();
            boot->setAlpha(0);
            boot->setFrame(ui::Rect(b.x(), -b.height(), b.width(), b.height()));
        },
        [weak](bool) {
            auto s = weak.lock();
            if (!s)
                return;
            // A panel shown again since then stays.
            if (s->isShowingWeidu)
                return;
            s->shaixuanBootView()->setHidden(true);
            // The option strips return to their start only when the filter is off; otherwise they
            // stay where the viewer scrolled them.
            if (!s->isShaixuan)
                for (int d = 0; ui::ScrollView* strip = s->optionStrip(d); d++)
                    strip->setContentOffset(ui::Point(0, 0));
        });
}

/*
 * Shows a two-page wall of promoted apps, one list to a page, with tab buttons above that follow
 * taps and swipes. Tags hold the parts together: tab i has button 120 + i and list 110 + i, and a
 * banner carries the tag of its list, so a tag less its base gives the tab. viewDidLoad fixes the
 * frames and then initTabButton makes the buttons and lists and starts loading. Replies arrive in
 * the wall's callbacks, which reload the table, and the row methods read straight from the list's
 * promoters(). Taps on app rows, download buttons and banners all end in recordApp.
 */
#include "AppRecommendViewController.h"

#include <cmath>
#include <cstdio>

#include "AppUtily.h"
#include "LoadingView.h"
#include "StringManager.h"
#include "UMTableViewCell.h"
#include "foundation/Format.h"
#include "foundation/Json.h"
#include "foundation/Settings.h"
#include "services/Analytics.h"
#include "ui/ActivityIndicator.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

namespace {

constexpr const char* kBlue = "#009ce5";
constexpr const char* kBannerCell = "AppRecommendBanner";
constexpr const char* kLoadingCell = "AppRecommendLoading";
constexpr const char* kLoadFailed = "加载失败";
// These four tables are indexed by tab, 0 and 1. They need kTabCount entries in the same tab
// order, or a list would load from one slot and be recorded under the other category.
const char* const kTabTitleKeys[] = {"app_tab_hot", "app_tab_tesk"};
const char* const kCategories[] = {"热门应用", "Tesk家园"};
const char* const kListSlotKeys[] = {"appwall_hot_list_slot", "appwall_tesk_list_slot"};
const char* const kBannerSlotKeys[] = {"appwall_hot_banner_slot", "appwall_tesk_banner_slot"};

} // namespace

// The interface file: the body under the bar with the tab strip, the
// pointer under the selected tab and the pager of the two lists.
struct AppRecommendViewControllerNib {
    // The frames are provisional: viewDidLoad sets those of the body and the pager again once the
    // bar's height is known. The pointer is added after the pager because it reaches down to 37
    // while the pager starts at 36, so it must lie on top. The screen keeps only weak references
    // to these views; an owner of another type gets the tree without any outlets set.
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width();
        auto view = std::make_shared<ui::View>(screen);
        auto boot = std::make_shared<ui::View>(ui::Rect(0, 60, W, screen.height() - 60));
        auto tabs = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, 35));
        tabs->setBackgroundColor(ui::Color::rgba(1, 1, 1, 0.05));
        auto angle = std::make_shared<ui::ImageView>(ui::Rect(60, 30, 14, 7));
        angle->setImage(ui::Image::named("app_tab_angle.png"));
        auto content = std::make_shared<ui::ScrollView>(ui::Rect(0, 36, W, screen.height() - 95));
        boot->addSubview(tabs);
        boot->addSubview(content);
        boot->addSubview(angle);
        view->addSubview(boot);
        if (auto* page = dynamic_cast<AppRecommendViewController*>(owner)) {
            page->setView(view);
            page->m_bootView = boot;
            page->m_tabScrollView = tabs;
            page->m_angleView = angle;
            page->m_contentScrollView = content;
            content->setDelegate(page);
        }
        return ui::NibObjects{view};
    }
};

// Registers under the name the constructor takes by default, so a screen made without arguments
// finds this builder.
void AppRecommendViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &AppRecommendViewControllerNib::build);
}

AppRecommendViewController::AppRecommendViewController(const std::string& nibName)
    : IPhoneBaseViewController(nibName)
{
}

// The views were handed plain pointers to this screen, and one held elsewhere can outlive it.
// Clearing them here stops later scroll, table or load callbacks from reaching a destroyed object.
// Banners sit inside table cells, where a tag search of the pager does not find them, hence their
// own list.
AppRecommendViewController::~AppRecommendViewController()
{
    if (ui::ScrollView* content = contentScrollView())
        content->setDelegate(nullptr);
    for (int i = 0; i < kTabCount; i++)
        if (svc::PromoterTableView* list = listView(kFirstListTag + i)) {
            list->setDataSource(nullptr);
            list->setDelegate(nullptr);
            list->setLoadDelegate(nullptr);
        }
    for (const auto& weak : m_banners)
        if (auto banner = weak.lock())
            banner->setDelegate(nullptr);
}

// Tag 111 gives tab 1 and so the second category; 109 or 112 falls outside the range and gives an
// empty text instead of reading past the table.
std::string AppRecommendViewController::categoryForTag(int tag)
{
    int tab = tag - kFirstListTag;
    return tab >= 0 && tab < kTabCount ? kCategories[tab] : "";
}

std::string AppRecommendViewController::listSlot(int tab)
{
    return tab >= 0 && tab < kTabCount ? fnd::Settings::get(kListSlotKeys[tab]) : "";
}

std::string AppRecommendViewController::bannerSlot(int tab)
{
    return tab >= 0 && tab < kTabCount ? fnd::Settings::get(kBannerSlotKeys[tab]) : "";
}

// Looks only at the pager's direct children. Both the tag and the type must match, so another view
// with the same number is passed over. Null means the view is not loaded or no such list exists,
// and callers have to check for it.
svc::PromoterTableView* AppRecommendViewController::listView(int tag) const
{
    ui::ScrollView* content = contentScrollView();
    if (!content)
        return nullptr;
    for (const ui::ViewPtr& v : content->subviews())
        if (v->tag() == tag)
            if (auto* list = dynamic_cast<svc::PromoterTableView*>(v.get()))
                return list;
    return nullptr;
}

// Works as listView does, on the tab strip. A page number past the last tab simply finds no
// button.
ui::Button* AppRecommendViewController::tabButton(int tag) const
{
    ui::ScrollView* tabs = tabScrollView();
    if (!tabs)
        return nullptr;
    for (const ui::ViewPtr& v : tabs->subviews())
        if (v->tag() == tag)
            if (auto* b = dynamic_cast<ui::Button*>(v.get()))
                return b;
    return nullptr;
}

// --- Set-up

void AppRecommendViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    bool seven = AppUtily::isSystemVersionAtLeast("7.0");
    if (seven)
        automaticallyAdjustsScrollViewInsets = false;
    baseTitleLabel()->setText(StringManager::sharedLanguageManager().stringWithLanguageKey("center_apprecom"));
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width(), barHeight = baseTopView()->frame().height();
    // Below 7.0 the body is 20 points shorter. With a 64-point bar on a 568-point screen, 7.0
    // gives 568 - 64 = 504 and older systems 484.
    bootView()->setFrame(ui::Rect(0, barHeight, W, screen.height() - barHeight - (seven ? 0 : 20)));
    // Must be set before initTabButton, which takes the height of the lists from this frame.
    contentScrollView()->setFrame(ui::Rect(0, 36, W, bootView()->frame().height() - 35));
    baseRightButton()->setHidden(true);
    initTabButton();
}

void AppRecommendViewController::initTabButton()
{
    // Stays up until a list answers: a load dismisses it, a failure with no apps shows an error,
    // and the back button dismisses it as well.
    LoadingView::showLoading();
    ui::ScrollView& tabs = *tabScrollView();
    double half = std::floor(tabs.frame().width() / 2);
    // The buttons belong to this screen's own views, so a strong reference in their actions would
    // keep the screen alive for good. shared_from_this also requires that the screen is already
    // held by a shared_ptr.
    std::weak_ptr<AppRecommendViewController> weak =
        std::static_pointer_cast<AppRecommendViewController>(shared_from_this());
    for (int i = 0; i < kTabCount; i++) {
        // On a 320-point strip half is 160, so the buttons span 20 to 180 and 135 to 295. The
        // insets end the first title at 148 and start the second at 170, either side of the
        // divider at 158 to 160.
        auto b = std::make_shared<ui::Button>(ui::Rect(i == 0 ? 20 : 20 + half - 45, 0, half, 35));
        b->setTitle(StringManager::sharedLanguageManager().stringWithLanguageKey(kTabTitleKeys[i]), ui::StateNormal);
        b->titleLabel()->setFont(ui::Font::system(16));
        b->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        b->setTitleColor(AppUtily::hex2RGB(kBlue), ui::StateSelected);
        b->setBackgroundColor(ui::Color::clear());
        b->setContentHorizontalAlignment(i == 0 ? ui::ContentHorizontalAlignment::Right
                                                : ui::ContentHorizontalAlignment::Left);
        // The two buttons overlap by 45 points: each title keeps to its
        // own side of the divider, 10 points from it.
        b->setContentEdgeInsets(i == 0 ? ui::EdgeInsets(0, 0, 0, 32) : ui::EdgeInsets(0, 35, 0, 0));
        b->setTag(kFirstTabTag + i);
        b->addTarget(
            this,
            [weak](ui::Control& sender) {
                if (auto self = weak.lock())
                    self->tabButtonClicked(&sender);
            },
            ui::TouchUpInside);
        b->setSelected(i == 0);
        tabs.addSubview(b);
    }
    auto divider = std::make_shared<ui::ImageView>(ui::Rect(half - 2, 2, 2, 32));
    divider->setImage(AppUtily::loadBundleImage("news_tab_ver_line.png"));
    divider->setBackgroundColor(ui::Color::clear());
    tabs.addSubview(divider);
    tabs.setPagingEnabled(true);
    tabs.showsHorizontalScrollIndicator = false;
    tabs.showsVerticalScrollIndicator = false;

    // The pointer starts under the first tab.
    if (ui::Button* first = tabButton(kFirstTabTag)) {
        ui::ImageView& angle = *angleView();
        ui::Rect a = angle.frame(), f = first->frame();
        angle.setFrame(ui::Rect(f.x() + (f.width() - a.width()) / 2, a.y(), a.width(), a.height()));
    }

    ui::ScrollView& content = *contentScrollView();
    double width = view()->frame().width();
    for (int i = 0; i < kTabCount; i++) {
        // Page i starts at i * width, the same offset tabButtonClicked scrolls to.
        auto list = std::make_shared<svc::PromoterTableView>(
            ui::Rect(i * width, 0, width, content.frame().height()), ui::TableViewStyle::Plain, listSlot(i), this);
        list->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        list->setTag(kFirstListTag + i);
        list->rowHeight = kRowHeight;
        list->setDelegate(this);
        list->setDataSource(this);
        list->setLoadDelegate(this);
        list->setBackgroundColor(ui::Color::clear());
        list->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        content.addSubview(list);
        // Comes last so that the delegates are set and the list can be found by its tag before any
        // reply arrives.
        list->startLoading();
    }
    // The 2 stands for the two tabs and has to grow with kTabCount, or the pager could not be
    // swiped to a further list.
    content.setContentSize(ui::Size(2 * ui::Screen::main().bounds().width(), content.frame().height()));
    content.setPagingEnabled(true);
}

// --- Tabs

void AppRecommendViewController::tabButtonClicked(ui::Control* sender)
{
    // Serves taps and finished swipes alike, since scrollViewDidEndDecelerating passes the
    // matching button in.
    auto* tapped = dynamic_cast<ui::Button*>(sender);
    if (!tapped)
        return;
    ui::ScrollView& tabs = *tabScrollView();
    // The strip also holds the divider image, which the cast skips.
    for (const ui::ViewPtr& v : tabs.subviews())
        if (auto* b = dynamic_cast<ui::Button*>(v.get()))
            b->setSelected(false);
    tapped->setSelected(true);
    ui::ImageView* angle = angleView();
    ui::Rect a = angle->frame(), f = tapped->frame();
    // Centres the pointer under the button. On a 320-point strip the second button starts at 135
    // and is 160 wide, so the 14-point pointer goes to 135 + 73 = 208.
    ui::Rect to(f.x() + (f.width() - a.width()) / 2, a.y(), a.width(), a.height());
    if (!bootView()->isHidden())
        ui::animate(kPointerDuration, [angle, to] { angle->setFrame(to); });
    else
        angle->setFrame(to);
    // Button 121 on a 320-point strip gives offset 320, the second page. After a swipe the pager
    // already rests there, so nothing moves.
    contentScrollView()->setContentOffset(ui::Point((tapped->tag() - kFirstTabTag) * tabs.frame().width(), 0), false);
}

void AppRecommendViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView)
{
    // The lists have this screen as their delegate too, so their own scrolling must not be taken
    // for a page change. The width test keeps the division below from dividing by zero.
    if (&scrollView != contentScrollView() || scrollView.frame().width() <= 0)
        return;
    int page = (int)std::floor(scrollView.contentOffset().x / scrollView.frame().width());
    if (ui::Button* b = tabButton(page + kFirstTabTag))
        tabButtonClicked(b);
}

void AppRecommendViewController::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    // The pager reports here as well and fails the cast. A list that is fully loaded has no
    // further page to ask for.
    auto* list = dynamic_cast<svc::PromoterTableView*>(&scrollView);
    if (!list || list->isAllLoaded())
        return;
    // With 20 apps and more to come the rows are 130 + 21 * 70 = 1600 points high, so end is 1570.
    // In a 469-point list without inset the next page is asked for once the offset passes 1101.
    double end = list->contentSize().height - kLoadMoreMargin;
    if (end < list->contentOffset().y + list->frame().height() - list->contentInset().bottom)
        list->requestMorePromoter();
}

// --- Lists

int AppRecommendViewController::numberOfRows(ui::TableView& table, int)
{
    auto* list = dynamic_cast<svc::PromoterTableView*>(&table);
    // An empty list has no rows at all, so the banner is not made before the first apps are in.
    if (!list || list->promoters().empty())
        return 0;
    int apps = (int)list->promoters().size();
    // Five apps give 7 rows while more can come (banner, five apps, loading row) and 6 once all
    // are loaded.
    return list->isAllLoaded() ? apps + 1 : apps + 2;
}

double AppRecommendViewController::heightForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    return indexPath.row == 0 ? kBannerHeight : kRowHeight;
}

// Row 0 is the banner, row r from 1 to the number of apps shows promoters()[r - 1], and a row
// beyond them is the loading row. The three kinds use different reuse identifiers, so a banner
// cell never comes back as an app's row.
std::shared_ptr<ui::TableViewCell> AppRecommendViewController::cellForRow(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath)
{
    auto* list = dynamic_cast<svc::PromoterTableView*>(&table);
    size_t apps = list ? list->promoters().size() : 0;
    int row = indexPath.row;
    if (row == 0) {
        std::shared_ptr<ui::TableViewCell> cell = table.dequeueReusableCell(kBannerCell);
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kBannerCell);
            auto clear = std::make_shared<ui::View>(cell->bounds());
            clear->setBackgroundColor(ui::Color::clear());
            cell->setSelectedBackgroundView(clear);
            // One banner per cell, made with it; a reused cell keeps its own.
            auto banner = std::make_shared<svc::PromoterBannerView>(ui::Rect(0, 0, 320, kBannerHeight),
                                                                    bannerSlot(table.tag() - kFirstListTag));
            banner->setInterval(kBannerInterval);
            banner->setDelegate(this);
            banner->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
            // promoterBannerDidClick reads this tag to find the category of the click.
            banner->setTag(table.tag());
            banner->titleLabel().setTextColor(ui::Color::whiteColor());
            banner->wordsLabel().setTextColor(ui::Color::white(0.6));
            cell->contentView()->addSubview(banner);
            // Held weakly, as the cell owns the banner; the destructor uses it to clear the
            // delegate.
            m_banners.push_back(banner);
            banner->startLoading();
        }
        return cell;
    }
    if (row >= 1 && (size_t)row <= apps) {
        std::shared_ptr<ui::TableViewCell> reused = table.dequeueReusableCell(UMTableViewCell::kReuseIdentifier);
        auto cell = std::dynamic_pointer_cast<UMTableViewCell>(reused);
        // Null both when there was nothing to reuse and when the cell is of another type; either
        // way a new one is made.
        if (!cell) {
            cell = std::make_shared<UMTableViewCell>();
            std::weak_ptr<AppRecommendViewController> weak =
                std::static_pointer_cast<AppRecommendViewController>(shared_from_this());
            // Added only when the cell is made. Adding it again on each reuse would run the
            // download action several times for one tap.
            cell->mDownloadBtn()->addTarget(
                this,
                [weak](ui::Control& sender) {
                    if (auto self = weak.lock())
                        self->downloadAppBtnClicked(&sender);
                },
                ui::TouchUpInside);
        }
        const svc::Promoter& app = list->promoters()[(size_t)row - 1];
        cell->textLabel()->setText(app.title);
        cell->detailTextLabel()->setText(app.adWords);
        cell->setImageURL(app.icon);
        // The title of the disabled state serves as storage for the app's address: row 4 of the
        // first list stores "110_3". It is rewritten at each fill because a reused cell moves to
        // another row. downloadAppBtnClicked takes it apart, so both must keep the same form.
        cell->mDownloadBtn()->setTitle(fnd::format("%d_%d", table.tag(), row - 1), ui::StateDisabled);
        return cell;
    }
    // Reached only for the row after the last app. The old subviews are removed while walking a
    // copy of their list, because removal changes the list itself.
    std::shared_ptr<ui::TableViewCell> cell = table.dequeueReusableCell(kLoadingCell);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kLoadingCell);
        auto selected = std::make_shared<ui::View>(cell->bounds());
        selected->setBackgroundColor(ui::Color::rgba(0.9, 0.9, 0.9, 0.4));
        cell->setSelectedBackgroundView(selected);
    }
    // Drawn afresh each time it shows.
    for (const ui::ViewPtr& v : std::vector<ui::ViewPtr>(cell->contentView()->subviews()))
        v->removeFromSuperview();
    auto label = std::make_shared<ui::Label>(ui::Rect(120, 20, 120, 30));
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::system(14));
    label->setTextColor(ui::Color::whiteColor());
    label->setText(StringManager::sharedLanguageManager().currentLanguage() == 0 ? "加载中..." : "loading...");
    auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
    spinner->setFrame(ui::Rect(115, 20, 30, 30));
    spinner->startAnimating();
    cell->contentView()->addSubview(label);
    cell->contentView()->addSubview(spinner);
    return cell;
}

void AppRecommendViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&)
{
    cell.setBackgroundColor(ui::Color::clear());
}

// The app's title is the event's name and the tab's category goes with it. The tag must be a
// list's or banner's; a tab button's tag would give an empty category.
void AppRecommendViewController::recordApp(const svc::Promoter& app, int tag)
{
    svc::AppAnalytics::shared().event(app.title, kEventLabel, categoryForTag(tag));
}

void AppRecommendViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    table.deselectRow(indexPath, true);
    auto* list = dynamic_cast<svc::PromoterTableView*>(&table);
    int row = indexPath.row;
    // Leaves out the banner row and the loading row, which have no app behind them.
    if (!list || row < 1 || (size_t)row > list->promoters().size())
        return;
    // Copied before the click is passed on, so the event still has its title if the list changes
    // its apps meanwhile.
    svc::Promoter app = list->promoters()[(size_t)row - 1];
    list->didClickPromoterAtIndex((size_t)row - 1);
    recordApp(app, table.tag());
}

void AppRecommendViewController::downloadAppBtnClicked(ui::Control* sender)
{
    auto* button = dynamic_cast<ui::Button*>(sender);
    if (!button)
        return;
    // Undoes the address written in cellForRow: "110_3" splits at the underscore into list 110 and
    // app index 3. The index already counts from 0 without the banner, so no 1 is taken off here.
    std::string address = button->title(ui::StateDisabled);
    size_t cut = address.find('_');
    if (cut == std::string::npos)
        return;
    int64_t tag = fnd::Json(address.substr(0, cut)).asInt();
    int64_t index = fnd::Json(address.substr(cut + 1)).asInt();
    svc::PromoterTableView* list = listView((int)tag);
    // The list may have changed since the row was filled, so the index is checked against its
    // present size.
    if (!list || index < 0 || (size_t)index >= list->promoters().size())
        return;
    svc::Promoter app = list->promoters()[(size_t)index];
    list->didClickPromoterAtIndex((size_t)index);
    recordApp(app, (int)tag);
}

// --- The wall's callbacks

void AppRecommendViewController::promoterTableDidLoad(svc::PromoterTableView& table,
                                                      const std::vector<svc::Promoter>& newApps)
{
    // A reply without new apps still reloads a filled table, since numberOfRows drops the loading
    // row once the list is fully loaded. With no apps at all there is nothing to draw.
    if (!newApps.empty() || !table.promoters().empty())
        table.reloadData();
    LoadingView::dismiss();
}

void AppRecommendViewController::promoterTableDidFail(svc::PromoterTableView& table, const std::string&)
{
    // Apps already shown stay in place when a later page fails; the error appears only while the
    // list is empty.
    if (!table.promoters().empty())
        table.reloadData();
    else
        LoadingView::showError(kLoadFailed);
}

void AppRecommendViewController::promoterBannerDidLoad(svc::PromoterBannerView& banner)
{
    fprintf(stderr, "app recommendations: banner %s loaded %zu apps\n", banner.slot().c_str(), banner.promoters().size());
}

void AppRecommendViewController::promoterBannerDidFail(svc::PromoterBannerView& banner, const std::string& error)
{
    fprintf(stderr, "app recommendations: banner %s failed: %s\n", banner.slot().c_str(), error.c_str());
}

void AppRecommendViewController::promoterBannerDidClick(svc::PromoterBannerView& banner, size_t index)
{
    // The wall's index is checked against its own list.
    if (index >= banner.promoters().size())
        return;
    // Only records the event. Unlike the row taps, it makes no click call of its own, as the
    // banner is the one reporting the click.
    recordApp(banner.promoters()[index], banner.tag());
}

// --- Back

void AppRecommendViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    // A list may still be loading when the user leaves, and the loading view would otherwise stay
    // up over the next screen.
    LoadingView::dismiss();
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}

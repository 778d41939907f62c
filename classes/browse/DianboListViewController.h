#pragma once
// The on-demand tab, root of the third tab: a category bar whose first tab
// is the recommendation home (a banner, then sections of two-item rows that
// arrive one after another) and whose other tabs are the service's
// categories, each a list of video sets in two-item rows (portrait or
// landscape pictures) with a sort row, paging by the footer and refresh by
// the header. A tap on an item opens the player on it.
//
// One class split by concern: DianboListViewController.cpp (set-up, the
// category bar and switching, swipes, history, reply routing),
// DianboListViewControllerHome.cpp (the home's base data and section
// chain), DianboListViewControllerList.cpp (a category's list, paging, the
// sort row and its taps, the filter data), DianboListViewControllerRows.cpp
// (how both tables draw), DianboListViewControllerPlay.cpp (the hand-off of
// a tapped item), DianboListViewControllerNib.cpp (the interface file).
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DianboListModel.h"
#include "DianboListTJModel.h"
#include "DianboModel.h"
#include "IPhoneBaseViewController.h"
#include "LanmuFilterModel.h"
#include "Request.h"
#include "ShaixuanModel.h"
#include "ZhuantiBanner.h"
#include "ZrRefreshBaseView.h"
#include "foundation/RunLoop.h"
#include "services/AdBanner.h"
#include "ui/TableView.h"

namespace ui {
class Button;
class ImageView;
class Label;
class ScrollView;
class SwipeGestureRecognizer;
} // namespace ui
class ZrRefreshFooterView;
class ZrRefreshHeaderView;
class WebViewController;

class DianboListViewController : public IPhoneBaseViewController,
                                 public RequestDelegate,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ZrRefreshBaseViewDelegate,
                                 public SpecialBannerDelegate,
                                 public svc::BannerViewDelegate {
public:
    static constexpr const char* kNibName = "DianboListViewController";
    static constexpr const char* kBaseDataTag = "baseData";
    static constexpr const char* kHomeCid = "tuijian";
    static constexpr const char* kHomeTitle = "推荐";
    static constexpr const char* kLanmuCid = "LANMU=1";
    static constexpr double kTabBarHeight = 38;
    static constexpr double kSortRowHeight = 38;
    static constexpr double kTabSwitchSeconds = 0.3;
    static constexpr int kIndicatorTag = 998;
    static constexpr int kSortHotTag = 11;    // "最热", sort type 1
    static constexpr int kSortLatestTag = 10; // "最新", sort type 2
    static constexpr int kArrowTag = 100;
    static constexpr int kBannerViewTag = 100;
    static constexpr int kPageSize = 20;
    // The filter panel: its rows view, a dimension's option strip, an option.
    static constexpr int kRowsViewTag = 101;
    static constexpr int kStripTagBase = 600;
    static constexpr int kOptionTagBase = 800;
    // Home rows.
    static constexpr double kBannerRowHeight = 168;
    static constexpr double kSectionHeaderHeight = 30;

    explicit DianboListViewController(const std::string& nibName = kNibName);
    ~DianboListViewController() override;
    const char* className() const override { return "DianboListViewController"; }
    static void registerNib();

    // --- Set-up, category bar, switching (DianboListViewController.cpp)
    void viewDidLoad() override;
    void loadTabCatData();
    void tabCatScrollViewBtnClicked(ui::Control* sender);
    void handleSwipes(ui::SwipeGestureRecognizer& recognizer);
    void historyBtnClicked(ui::Control* sender);
    void baseLeftButtonClicked(ui::Control* sender) override;
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    void refreshViewBeginRefreshing(ZrRefreshBaseView& refreshView) override;
    // The selected tab's index (0 when none is selected).
    int selectedTabIndex() const;

    // --- The home (DianboListViewControllerHome.cpp)
    void loadBaseData();
    void loadTJSectionData(int i);

    // --- A category's list (DianboListViewControllerList.cpp)
    void loadPageData(bool refresh);
    void loadShaixuanData();
    void loadlanmuFilterArray();
    // The category's first list (state 0, page 1).
    void loadFirstPage();
    void loadShaixuanPageData(bool firstPage);
    void latestHotBtnClicked(ui::Control* sender);

    // --- The filter panel (DianboListViewControllerFilter.cpp)
    void shaixuanBtnClicked(ui::Control* sender);
    // Builds the panel once per category (again while it has no dimensions).
    void initShaixuanView();
    void showShaixuanView();
    void hideShaixuanView();
    void shaixuanViewBtnClicked(ui::Control* sender);
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    ui::View* shaixuanBootView() const;
    // Option j of dimension d's strip (null when there is none).
    ui::Button* optionButton(int dimension, int option) const;
    // Whether the tab model is a column group ("LANMU=1" in any case).
    bool isLanmuGroup() const;
    bool isCategory3() const;

    // --- Banners (DianboListViewControllerAd.cpp)
    void initBotADView();
    void refreshBotAD();
    void initTopADView();
    void refreshTopAD();
    void adViewDidReceiveAd(svc::BannerView& view) override;
    void adViewDidFailToReceiveAd(svc::BannerView& view, const svc::AdError& error) override;
    void adCloseBtnClicked(ui::Control* sender);
    void topadCloseBtnClicked(ui::Control* sender);
    // Appends an ad slot to the category's own list (a row's banner got an ad).
    void cellADViewLoadSuccess();
    static std::string botAdUnitPath();
    static std::string topAdUnitPath();
    bool isBotADViewClosed = false, isTopADViewClosed = false;
    svc::BannerView* bannerView() const { return m_bannerView.get(); }
    svc::BannerView* topbannerView() const { return m_topbannerView.get(); }
    ui::View* adView() const { return m_adView.get(); }
    ui::Button* adCloseBtn() const { return m_adCloseBtn.get(); }
    ui::View* topadView() const { return m_topadView.get(); }
    ui::Button* topadCloseBtn() const { return m_topadCloseBtn.get(); }
    // The top banner's request as last built (it is never loaded).
    const svc::AdRequest& topAdRequest() const { return m_topAdRequest; }

    // --- Tables (DianboListViewControllerRows.cpp)
    int numberOfSections(ui::TableView& table) override;
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    double heightForHeader(ui::TableView& table, int section) override;
    ui::ViewPtr viewForHeader(ui::TableView& table, int section) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewWillBeginDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    // h(t, w): the height of t in the system font 18 wrapped to width w.
    static double titleHeight(const std::string& title, double width);
    // An item row's height from its two titles: base + m, or the cap when
    // m exceeds 44 (m the taller title's height, whole points).
    static double pairRowHeight(const std::string& left, const std::string& right, double width, double base);

    // --- Hand-off (DianboListViewControllerPlay.cpp)
    void recomCellBtnClicked(ui::Control* sender);
    void listCellBtnClicked(ui::Control* sender);
    void tjlistCellBtnClicked(ui::Control* sender);
    void doClick(int section, int index);
    void OnSpecialBannerTouchedByIndex(int index, ZhuantiBanner& view) override;

    // --- State (read by tests as well)
    std::vector<DianboModelPtr> baseData;
    DianboModelPtr _model;
    std::unordered_map<std::string, double> cellLineDict;
    std::string loadPageDataTimestamp, loadShaixuanDataTimestamp, loadTJSectionDataTimestamp;
    std::vector<std::vector<DianboListTJModelPtr>> allTjDataArr;
    std::vector<DianboListTJItemListModelPtr> allTJItemListDataArr;
    int viewStatus = 0;
    int nowPage = 1, totalPage = 1;
    std::string curUrl;
    bool isRefresh = false;
    int curShowType = 0;
    std::vector<DianboListModelPtr> dataArray;
    DianboListModelPtr recomModel;
    std::vector<LanmuFilterModelPtr> lanmuFilterArray;
    std::string shaixuanDataUrl;
    std::vector<ShaixuanModelPtr> shaixuanArray;
    int shaixuanRetryCnt = 0;
    std::vector<std::string> shaixuanKeywordArray;
    double srcTableViewHeight = 0;
    double srcDataTableViewH = 0, srcDataTableViewY = 0;
    bool isTableViewScrolling = false;
    double lastOffsetY = 0;
    // The last filter pick: dimension and option, -1 while none.
    int i1 = -1, i2 = -1;
    bool isShowingWeidu = false;
    double srcShaixunViewHeight = 0;

    // --- Views
    ui::TableView* tjTableView() const { return m_tjTableView.lock().get(); }
    ui::TableView* dataTableView() const { return m_dataTableView.lock().get(); }
    ui::ScrollView* tabCatScrollView() const { return m_tabCatScrollView.lock().get(); }
    ui::ImageView* tabCatSlideImgView() const { return m_tabCatSlideImgView.get(); }
    ui::ScrollView* lanmuFilterScrollView() const { return m_lanmuFilterScrollView.lock().get(); }
    ui::Label* emptyResultLabel() const { return m_emptyResultLabel.lock().get(); }
    ui::Button* shaixunBtn() const { return m_shaixunBtn.get(); }
    ui::Button* historyButton() const { return m_historyBtn.get(); }
    ZrRefreshHeaderView* headerView() const { return _headerView.get(); }
    ZrRefreshFooterView* footerView() const { return _footerView.get(); }
    ZrRefreshHeaderView* tjHeaderView() const { return _tj_headerView.get(); }
    ZrRefreshFooterView* tjFooterView() const { return _tj_footerView.get(); }
    ui::Button* tabButton(int index) const;
    ui::Button* sortButton(int tag) const;
    WebViewController* webViewController() const { return m_webViewController.get(); }

private:
    friend struct DianboListViewControllerNib;
    std::shared_ptr<DianboListViewController> self();
    // Points: S, the status-bar allowance before system version 7.0.
    static double statusAllowance();
    // The list table without and with the sort row.
    void placeListWithoutSortRow();
    void placeListWithSortRow();
    void buildTabBar();
    // Tab-bar and sort-row buttons: the title measured in the system font 17
    // within 280 by 100 by character, white, the pattern when selected.
    std::shared_ptr<ui::Button> makeBarButton(const std::string& title, double x, double* width);
    void scrollTabBarTo(int index);
    void cancelListRequests();
    void showBusy();
    void dismissOwnBusy();
    void homeBaseReply(const fnd::Json& json);
    void homeSectionReply(const std::string& tag, const fnd::Json& json);
    void listPageReply(const fnd::Json& json);
    void shaixuanDataReply(const fnd::Json& json);
    void buildSortRow();
    void rebuildShaixunBtn();
    std::shared_ptr<ui::TableViewCell> homeCell(ui::TableView& table, const ui::IndexPath& indexPath);
    std::shared_ptr<ui::TableViewCell> listCell(ui::TableView& table, const ui::IndexPath& indexPath);
    double listItemRowHeight(int row);
    // The item rows of the list table: its section 1 with the big item,
    // its only section without.
    bool isListItemSection(int section) const;
    // A row cell from its interface file, its tap buttons wired.
    template <class Cell>
    std::shared_ptr<Cell> makeCell(ui::TableView& table, const char* nibName,
                                   void (DianboListViewController::*action)(ui::Control*));
    std::function<void(ui::Control&)> action(void (DianboListViewController::*method)(ui::Control*));
    void hideSortRow();
    void deselectAllOptions();
    // The list table under the open panel, or back at its rest.
    void placeListForPanel(bool open);
    void removeShaixuanView();
    svc::AdRequest adRequest() const;
    // The points the bottom banner on show takes from the list's bottom.
    double bottomBannerShare() const;
    void hideBanners();

    std::weak_ptr<ui::TableView> m_tjTableView, m_dataTableView;
    std::weak_ptr<ui::ScrollView> m_tabCatScrollView, m_lanmuFilterScrollView;
    std::weak_ptr<ui::Label> m_emptyResultLabel;
    std::shared_ptr<ui::ImageView> m_tabCatSlideImgView;
    std::shared_ptr<ui::ImageView> m_topLine, m_bottomLine;
    std::shared_ptr<ui::Button> m_historyBtn, m_shaixunBtn;
    std::shared_ptr<ZrRefreshHeaderView> _headerView, _tj_headerView;
    std::shared_ptr<ZrRefreshFooterView> _footerView, _tj_footerView;
    std::vector<std::shared_ptr<ui::Button>> m_tabButtons;
    std::shared_ptr<WebViewController> m_webViewController;
    // The request of loadPageDataTimestamp asks the column group's own
    // address (its reply lists sub-columns).
    bool m_pageIsLanmuRoot = false;
    bool m_shaixuanViewInit = false;
    std::shared_ptr<svc::BannerView> m_bannerView, m_topbannerView;
    std::shared_ptr<ui::View> m_adView, m_adInView, m_topadView, m_topadInView;
    std::shared_ptr<ui::Button> m_adCloseBtn, m_topadCloseBtn;
    svc::AdRequest m_topAdRequest;
    std::shared_ptr<ui::View> m_shaixuanBootView, m_shaixuanView;
    unsigned long m_busyShow = 0;
    // A person's scroll has taken the filter button's touches.
    bool m_scrollTookFilter = false;
};

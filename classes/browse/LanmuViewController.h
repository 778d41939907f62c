#pragma once
// The programme-columns tab, root of the second tab: a scrolling strip of
// column tabs, under the tab on show its columns with their latest
// episodes (local pages of 10, looked up two at a time), a banner row for
// a big-image item, a filter panel whose dimensions narrow the list through
// a paged filtered query (server pages of 20), pull-to-refresh and
// load-more, a favourite toggle per row, the play-history button and
// swipes between tabs. A tap on a column opens its episodes in the player.
//
// One class split by concern: LanmuViewController.cpp (set-up, the tab
// strip, swipes, the filter panel's views), LanmuViewControllerData.cpp
// (requests, replies, paging, the filter rules),
// LanmuViewControllerRows.cpp (rows, the banner row, opening a column,
// favourites, play history), LanmuViewControllerNib.cpp (the interface
// file "LanmuViewController").
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DianboListModel.h"
#include "IPhoneBaseViewController.h"
#include "Request.h"
#include "ShaixuanModel.h"
#include "ZhuantiBanner.h"
#include "ZrRefreshBaseView.h"
#include "ui/TableView.h"

namespace ui {
class Button;
class ImageView;
class Label;
class ScrollView;
} // namespace ui
class ZrRefreshFooterView;
class ZrRefreshHeaderView;

class LanmuViewController : public IPhoneBaseViewController,
                            public RequestDelegate,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public ZrRefreshBaseViewDelegate,
                            public SpecialBannerDelegate {
public:
    static constexpr const char* kNibName = "LanmuViewController";
    // Rows of a local page, items of a server page of the filtered query.
    static constexpr int kLocalPage = 10;
    static constexpr int kServerPage = 20;
    static constexpr double kBannerRowHeight = 186;
    static constexpr double kRowHeight = 99;
    static constexpr double kStripHeight = 38;
    static constexpr double kStripWidth = 269;
    static constexpr double kOptionRowHeight = 28;
    static constexpr double kTabMoveSeconds = 0.3;
    // A drag of the filtered list this far hides (down) or shows (up) the panel.
    static constexpr double kPanelDragDistance = 50;
    static constexpr int kTabStripTag = 200;
    static constexpr int kPanelContentTag = 101;
    static constexpr int kFirstOptionStripTag = 200;
    static constexpr int kFirstOptionTag = 500;
    static constexpr int kBannerTag = 100;
    static constexpr int kMovingUnderlineTag = 1199;
    static constexpr const char* kBannerReuseId = "zstableview_banner";

    // Where the request chain stands.
    enum ViewStatus : int {
        kStatusList = 0,         // the tab's list requested
        kStatusFilterFirst = 1,  // a filtered first page requested
        kStatusFilterMore = 2,   // a further filtered page requested
        kStatusLookupFirst = 3,  // first lookup of a pair, unfiltered
        kStatusLookupSecond = 4, // second lookup, unfiltered (rest)
        kStatusFilterLookupFirst = 5,
        kStatusFilterLookupSecond = 6, // rest of a filtered list
    };
    static bool isFilteredFamily(int status) { return status == 1 || status == 2 || status == 5 || status == 6; }

    struct TopTab {
        std::string title;
        std::string listUrl;
    };

    explicit LanmuViewController(const std::string& nibName = kNibName);
    ~LanmuViewController() override;
    const char* className() const override { return "LanmuViewController"; }
    static void registerNib();

    // --- Set-up, strip, panel (LanmuViewController.cpp)
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void initLanmuTopViewShaixuan();
    void lanmuTobTabViewClicked(ui::Control* sender);
    void handleSwipes(bool left);
    void initLanmuShaiXuan();
    void shaixuanBtnClicked(ui::Control* sender);
    void showShaixuanView();
    void hideShaixuanView();

    // --- Data (LanmuViewControllerData.cpp)
    void loadShaixuanTopTabBarData();
    void loadShaixuanWeidu();
    void loadShaixuanPageData(bool firstPage);
    void loadPageData();
    void shaixuanViewBtnClicked(ui::Control* sender);
    void defaultShaixuanWeidu();
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    void refreshViewBeginRefreshing(ZrRefreshBaseView& refreshView) override;
    void shoucangDataChanged();
    // The filter text of the chosen options ("&key=value" each, escaped).
    std::string filterText() const;

    // --- Rows (LanmuViewControllerRows.cpp)
    int numberOfRows(ui::TableView& table, int section) override;
    double heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewWillBeginDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void OnSpecialBannerTouchedByIndex(int index, ZhuantiBanner& view) override;
    void favBtnClicked(ui::Control* sender);
    void historyBtnClicked(ui::Control* sender);

    // --- State (read by tests as well)
    std::vector<TopTab> lanmuTobTabArray;
    int topTabBarIndex = -3;
    std::string shaixuanDataUrl;
    std::string currentFilterUrl;
    std::vector<ShaixuanModelPtr> shaixuanArray;
    std::vector<std::string> shaixuanKeywordArray;
    std::vector<DianboListModelPtr> pageDataArray;
    std::vector<DianboListModelPtr> pageVSetDataArray;
    std::vector<DianboListModelPtr> pageRecomDataArray;
    int viewStatus = kStatusList;
    int nowPage = 0;
    int totalPage = 0;
    // The server page of 20 asked for last (1, 2, 3, ...).
    int serverPage = 0;
    std::string curUrl;
    std::string loadShaixuanTopBarDataTimestamp;
    std::string loadFilterWeiduDataTimestamp;
    std::string loadPageDataTimestamp;
    bool isShaixuan = false;
    bool isShowingWeidu = false;
    bool isShaixuanViewInit = false;
    bool isFirstLoadWeidu = true;
    bool isNotRefresh = true;
    double shaixuanViewHeight = 0;
    double hei = 0;

    // --- Views
    ui::View* rootView() const { return m_rootView.lock().get(); }
    ui::View* lanmuTobTabView() const { return m_lanmuTobTabView.lock().get(); }
    ui::TableView* dataTableview() const { return m_dataTableview.lock().get(); }
    ui::Label* emptyResultLabel() const { return m_emptyResultLabel.lock().get(); }
    ui::Button* shaixuanBtn() const { return m_shaixuanBtn.lock().get(); }
    ui::Label* shaixuanBtnTitleLabel() const { return m_shaixuanBtnTitleLabel.lock().get(); }
    ui::ImageView* shaixuanBtnArrowImg() const { return m_shaixuanBtnArrowImg.lock().get(); }
    ui::View* shaixuanBootView() const { return m_shaixuanBootView.lock().get(); }
    ui::ImageView* shaixuanBootBgImg() const { return m_shaixuanBootBgImg.lock().get(); }
    ui::View* shaixuanView() const { return m_shaixuanView.get(); }
    ui::ScrollView* tabStrip() const { return m_tabStrip.get(); }
    ui::ImageView* xiahuaAnimateImg() const { return m_xiahuaAnimateImg.get(); }
    const std::vector<std::shared_ptr<ui::Button>>& tabButtons() const { return lanmuTobTabBtnArray; }
    const std::vector<std::shared_ptr<ui::ImageView>>& tabUnderlines() const { return lanmuTobTabXiahuaArray; }
    ui::Button* tabButton(int k) const;
    // Option o of dimension d in the panel, or null.
    ui::Button* optionButton(int d, int o) const;
    ui::ScrollView* optionStrip(int d) const;
    ZrRefreshHeaderView* refreshHeader() const { return _headerView.get(); }
    ZrRefreshFooterView* refreshFooter() const { return _footerView.get(); }
    ui::Button* historyButton() const { return m_historyBtn.get(); }
    // The list item a row shows (row 0 is the banner while there is one).
    DianboListModelPtr itemForRow(int row) const;
    bool hasBannerRow() const { return !pageRecomDataArray.empty(); }

private:
    friend struct LanmuViewControllerNib;
    std::shared_ptr<LanmuViewController> self();
    template <class Method>
    std::function<void(ui::Control&)> action(Method method)
    {
        std::weak_ptr<LanmuViewController> weak = self();
        return [weak, method](ui::Control& sender) {
            if (auto s = weak.lock())
                ((*s).*method)(&sender);
        };
    }

    // Data steps of opening tab k.
    void openTabData(int k);
    void scrollStripToTab(int k);
    void lookupPage(int e, int status);
    void handleTabList(const fnd::Json& json);
    void handleFilteredPage(const fnd::Json& json, bool failed);
    void handleLookup(const fnd::Json& json);
    void handleDimensions(const fnd::Json& json);
    // The filter rules for option o of dimension d.
    void applyFilterRule(int d, int o);
    void showTopTabsUnselected();
    void setFilterEnabled(bool on);
    void setTableHidden(bool hidden);
    void reloadTable();
    std::string newListTag();
    void showBusy();
    void dismissOwnBusy();
    // The tab on show's title ("" when none).
    std::string currentTabTitle() const;

    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::View> m_lanmuTobTabView;
    std::weak_ptr<ui::TableView> m_dataTableview;
    std::weak_ptr<ui::Label> m_emptyResultLabel;
    std::weak_ptr<ui::Button> m_shaixuanBtn;
    std::weak_ptr<ui::Label> m_shaixuanBtnTitleLabel;
    std::weak_ptr<ui::ImageView> m_shaixuanBtnArrowImg;
    std::weak_ptr<ui::View> m_shaixuanBootView;
    std::weak_ptr<ui::ImageView> m_shaixuanBootBgImg;
    std::weak_ptr<ui::Button> defaultShaixuanWeiduBtn1, defaultShaixuanWeiduBtn2, defaultShaixuanWeiduBtn3;

    std::shared_ptr<ui::View> m_shaixuanView;
    std::shared_ptr<ui::ScrollView> m_tabStrip;
    std::shared_ptr<ui::ImageView> m_xiahuaAnimateImg;
    std::vector<std::shared_ptr<ui::Button>> lanmuTobTabBtnArray;
    std::vector<std::shared_ptr<ui::ImageView>> lanmuTobTabXiahuaArray;
    std::shared_ptr<ZrRefreshHeaderView> _headerView;
    std::shared_ptr<ZrRefreshFooterView> _footerView;
    std::shared_ptr<ui::Button> m_historyBtn;
    double m_dragStartY = 0;
    unsigned long m_busyShow = 0;
};

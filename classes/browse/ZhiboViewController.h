#pragma once
// The live tab, root of the first tab: the channels in three groups, each
// on a page of a horizontally paged container (0 the broadcaster's own
// channels, 1 satellite, 2 local), with what each channel shows now, a
// letter strip that filters the satellite and local pages, pull-to-refresh,
// a refresh on the server clock's tick, title buttons (app recommendations,
// gala page, play history) and a bottom banner. A tap on a channel opens
// the player on it.
//
// One class split by concern: ZhiboViewController.cpp (set-up, layout, tab
// switching, title buttons, the letter strip's questions),
// ZhiboViewControllerData.cpp (the requests and their replies, now-playing,
// the periodic refresh, letters and the letter filter),
// ZhiboViewControllerRows.cpp (the tables' rows and selection),
// ZhiboViewControllerAd.cpp (the banner), ZhiboViewControllerNib.cpp (the
// interface file "ZhiboViewController").
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IPhoneBaseViewController.h"
#include "LetterView.h"
#include "Request.h"
#include "ZhiboModel.h"
#include "ZrRefreshBaseView.h"
#include "foundation/Dates.h"
#include "foundation/RunLoop.h"
#include "services/AdBanner.h"
#include "ui/TableView.h"

namespace ui {
class Button;
class ScrollView;
} // namespace ui
class ZrRefreshHeaderView;

class ZhiboViewController : public IPhoneBaseViewController,
                            public RequestDelegate,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public LetterViewDelegate,
                            public ZrRefreshBaseViewDelegate,
                            public svc::BannerViewDelegate {
public:
    static constexpr int kTabCount = 3;
    // Tables are found in the container by tag: kFirstTableTag + tab.
    static constexpr int kFirstTableTag = 10;
    // The bar at the bottom of the screen that hosts the banner.
    static constexpr int kBottomBarTag = 110;
    static constexpr double kRowHeight = 105;
    static constexpr double kBannerHeight = 50;
    static constexpr double kTabAnimationSeconds = 0.3;
    static constexpr double kBannerDelaySeconds = 1.0;
    static constexpr double kBannerCloseSeconds = 0.5;
    // Request tags of the index and the three lists.
    static constexpr const char* kBaseDataTag = "baseData";
    static constexpr const char* kListTags[kTabCount] = {"zaduData", "weishiData", "difangData"};
    // The groups' names as the player and the analytics get them.
    static constexpr const char* kGroupNames[kTabCount] = {"Zadu频道", "卫视频道", "地方频道"};
    // User default: the own channels' list address, for the screens that
    // play a channel outside the live tab.
    static constexpr const char* kZaduUrlKey = "zaduUrl";

    explicit ZhiboViewController(const std::string& nibName = "ZhiboViewController");
    ~ZhiboViewController() override;
    const char* className() const override { return "ZhiboViewController"; }
    // The interface file "ZhiboViewController" (registered with the screen).
    static void registerNib();

    // --- Set-up and layout (ZhiboViewController.cpp)
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void setViewFrame();
    void initAllTableView();
    void initTitleButtons();
    // Tab captions from the string table, then the shown letters.
    void languageChanged() override;
    // A tap on the top bar: the current tab's table back to its top.
    void baseTopButtonClicked(ui::Control* sender) override;

    // --- Tab switching and title buttons
    void tabBtnClicked(ui::Control* sender);
    void historyBtnClicked(ui::Control* sender);
    void titleAppBtnClicked(ui::Control* sender);
    void titleGavroAppBtnClicked(ui::Control* sender);

    // --- Data (ZhiboViewControllerData.cpp)
    void loadBaseData();
    void loadPindaoData(const std::string& tag, const std::string& url);
    void loadCurrentPindaoData();
    void loadNowEpgData(const std::string& tag);
    void preLoadNowEpgData(const std::vector<ZhiboModelPtr>& list, int type);
    void refreshImgTime();
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    void refreshViewBeginRefreshing(ZrRefreshBaseView& refreshView) override;
    // The shown letters: "letter_all", then the current tab's letters
    // sorted; the strip reloads.
    void rebuildLetters();

    // --- The tables (ZhiboViewControllerRows.cpp); all three answer from
    // the current tab.
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override { return kRowHeight; }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    // The address of a channel's live still, stamped with the last refresh.
    std::string autoImgUrl(const ZhiboModel& channel) const;

    // --- The letter strip's questions
    int letterCount() override;
    std::string letterTextForShow(int i) override;
    ui::Font letterFontForShow(int i) override;
    ui::Color letterColorForShow(int i) override;
    double letterHeightForShow(int i) override;
    bool answersLetterIndexUpdating() const override { return true; }
    void letterIndexUpdating(int i) override;

    // --- Banner (ZhiboViewControllerAd.cpp)
    void initADView();
    void refreshAD();
    void adCloseBtnClicked(ui::Control* sender);
    void adViewDidReceiveAd(svc::BannerView& view) override;
    void adViewDidFailToReceiveAd(svc::BannerView& view, const svc::AdError& error) override;
    // "/<account code>/tesk_qiro/": the ad units' prefix and the "pr" extra.
    static std::string adUnitPrefix();
    static std::string adUnitPath();

    // --- State (read by tests as well)
    int currentTabIndex = 0;
    std::vector<ZhiboModelPtr> zaduArray, weishiArray, difangArray;
    std::string zaduUrl, weishiUrl, difangUrl;
    std::string nowEpgUrl;
    fnd::Date lastRefreshTime;
    std::vector<std::string> weishiLetterArray, difangLetterArray;
    std::vector<ZhiboModelPtr> weishiFilterArray, difangFilterArray;
    bool weishiIsFilter = false, difangIsFilter = false;
    std::vector<std::string> letterArray{"All"};

    // The full list of a tab (an empty one for another number).
    std::vector<ZhiboModelPtr>& listOf(int tab);
    // The rows a tab shows: its filter list while filtered, else its list.
    const std::vector<ZhiboModelPtr>& rowSource(int tab);
    const std::string& listUrlOf(int tab) const;

    // --- Views
    ui::View* rootView() const { return m_rootView.lock().get(); }
    ui::View* tabChannelView() const { return m_tabChannelView.lock().get(); }
    ui::Button* tabButton(int tab) const;
    ui::ScrollView* containerView() const;
    ui::TableView* tableView(int tab) const;
    ZrRefreshHeaderView* refreshHeader(int tab) const;
    LetterView* letterView() const { return m_letterView.get(); }
    ui::View* bottomBar() const;
    ui::Button* appButton() const { return m_titleAppBtn.get(); }
    ui::Button* gavroButton() const { return m_titleGavroBtn.get(); }
    ui::Button* historyButton() const { return m_historyBtn.get(); }
    ui::View* adView() const { return m_adView.get(); }
    ui::View* adInView() const { return m_adInView.get(); }
    ui::Button* adCloseBtn() const { return m_adCloseBtn.get(); }
    svc::BannerView* bannerView() const { return m_bannerView.get(); }
    bool isBannerClosed() const { return m_bannerClosed; }

private:
    friend struct ZhiboViewControllerNib;
    std::shared_ptr<ZhiboViewController> self();
    // Every table of the container gets that height.
    void setTablesHeight(double height);
    void reloadCurrentTable();
    // The busy indicator shown by this screen, and its dismissal: a reply
    // takes down only an indicator this screen put up (another screen's,
    // shown while this one refreshes behind it, stays).
    void showBusy();
    void dismissOwnBusy();
    // A reply's common end: the current table reloads, its header ends
    // refreshing, paging comes back, this screen's indicator goes.
    void finishReply();
    void setPaging(bool on);
    void applyNowPlaying(const std::string& tag, const fnd::Json& json);
    void pushScreen(const std::shared_ptr<ui::ViewController>& screen);

    // The nib's views (held by the view tree).
    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::View> m_tabChannelView;
    std::weak_ptr<ui::Button> m_tabButtons[kTabCount];
    std::weak_ptr<ui::ScrollView> m_containerView;
    // Made in code.
    std::vector<std::shared_ptr<ZrRefreshHeaderView>> _refreshHeaderArray;
    std::shared_ptr<LetterView> m_letterView;
    std::shared_ptr<ui::Button> m_titleAppBtn, m_titleGavroBtn, m_historyBtn;
    std::shared_ptr<ui::View> m_adView, m_adInView;
    std::shared_ptr<ui::Button> m_adCloseBtn;
    std::shared_ptr<svc::BannerView> m_bannerView;
    fnd::Timer m_adTimer;
    bool m_bannerClosed = false;
    unsigned long m_busyShow = 0;
    // Held while a now-playing reply is applied.
    std::recursive_mutex m_lock;
};

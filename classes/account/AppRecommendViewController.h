#pragma once
// The app recommendations: two tabs (popular apps, the maker's own apps),
// each a list of the promotion wall loaded page by page, with a rotating
// banner of promoted apps as its first row and a download button on every
// app's row. Taps go back to the wall (which opens the app's address and
// reports the click) and are recorded as events. Made from the interface
// file "AppRecommendViewController"; the centre menu and the live tab push
// it.
#include <memory>
#include <string>
#include <vector>

#include "IPhoneBaseViewController.h"
#include "services/PromoterBanner.h"
#include "services/PromoterTableView.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"

namespace ui {
class Button;
class ImageView;
} // namespace ui

class AppRecommendViewController : public IPhoneBaseViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public svc::PromoterTableDelegate,
                                   public svc::PromoterBannerDelegate {
public:
    static constexpr const char* kNibName = "AppRecommendViewController";
    static constexpr int kTabCount = 2;
    static constexpr int kFirstTabTag = 120;
    static constexpr int kFirstListTag = 110;
    static constexpr double kBannerHeight = 130;
    static constexpr double kRowHeight = 70;
    static constexpr double kBannerInterval = 10;
    static constexpr double kPointerDuration = 0.3;
    // How near the end of a list a scroll asks for the next page.
    static constexpr double kLoadMoreMargin = 30;
    static constexpr const char* kEventLabel = "精品推荐";

    explicit AppRecommendViewController(const std::string& nibName = kNibName);
    ~AppRecommendViewController() override;
    const char* className() const override { return "AppRecommendViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    // Nothing changes with the language here.
    void languageChanged() override {}
    void baseLeftButtonClicked(ui::Control* sender) override;

    // The tab buttons and the two lists.
    void initTabButton();
    void tabButtonClicked(ui::Control* sender);
    void downloadAppBtnClicked(ui::Control* sender);

    // The pager (tabs by swipe) and the lists (the next page near the end).
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;

    // The lists.
    int numberOfSections(ui::TableView& table) override { return 1; }
    int numberOfRows(ui::TableView& table, int section) override;
    double heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // The wall's callbacks.
    void promoterTableDidLoad(svc::PromoterTableView& table, const std::vector<svc::Promoter>& newApps) override;
    void promoterTableDidFail(svc::PromoterTableView& table, const std::string& error) override;
    void promoterBannerDidLoad(svc::PromoterBannerView& banner) override;
    void promoterBannerDidFail(svc::PromoterBannerView& banner, const std::string& error) override;
    void promoterBannerDidClick(svc::PromoterBannerView& banner, size_t index) override;

    // The analytics category of a list or banner tag (110, 111); "" else.
    static std::string categoryForTag(int tag);
    // The wall slots of a tab (0, 1), from the settings.
    static std::string listSlot(int tab);
    static std::string bannerSlot(int tab);

    // Views.
    ui::View* bootView() const { return m_bootView.lock().get(); }
    ui::ScrollView* tabScrollView() const { return m_tabScrollView.lock().get(); }
    ui::ImageView* angleView() const { return m_angleView.lock().get(); }
    ui::ScrollView* contentScrollView() const { return m_contentScrollView.lock().get(); }
    // The list of a tag (110, 111), or null.
    svc::PromoterTableView* listView(int tag) const;
    ui::Button* tabButton(int tag) const;

private:
    friend struct AppRecommendViewControllerNib;
    void recordApp(const svc::Promoter& app, int tag);

    std::weak_ptr<ui::View> m_bootView;
    std::weak_ptr<ui::ScrollView> m_tabScrollView;
    std::weak_ptr<ui::ImageView> m_angleView;
    std::weak_ptr<ui::ScrollView> m_contentScrollView;
    // Every banner made (one per banner cell), let go of when the screen goes.
    std::vector<std::weak_ptr<svc::PromoterBannerView>> m_banners;
};

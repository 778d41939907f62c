#pragma once
// My favourites in two tabs: live channels as a table of channel rows
// showing what each broadcasts now (one lookup per shown row and
// appearance), and on-demand sets as a two-column grid of posters. The
// tabs switch by their buttons or by swiping; a tap plays a favourite; edit
// mode deletes single favourites or clears the tab on show. While open,
// the screen follows "shoucangDidChangeNotification", whose notification
// carries "<kind>_add_<id>" or "<kind>_del_<id>" as its userInfo text.
// Made from the interface file "ShoucangViewController"; opened by the
// centre menu at page level 2.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FavModel.h"
#include "IPhoneBaseViewController.h"
#include "Request.h"
#include "ScreenFactory.h"
#include "foundation/RunLoop.h"
#include "ui/AlertView.h"
#include "ui/GridView.h"
#include "ui/TableView.h"

namespace fnd {
struct Notification;
}
namespace ui {
class Label;
class SwipeGestureRecognizer;
} // namespace ui

class ShoucangViewController : public IPhoneBaseViewController,
                               public YemianLevelSettable,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::GridViewDataSource,
                               public ui::AlertViewDelegate,
                               public RequestDelegate {
public:
    static constexpr const char* kNibName = "ShoucangViewController";
    // Pushed from the centre menu.
    static constexpr int kLevelFromCenter = 2;
    static constexpr double kLiveRowHeight = 105;
    static constexpr double kSlideDuration = 0.5;
    static constexpr double kPlayerLockDuration = 1.0;
    static constexpr int kClearAlertTag = 0;
    static constexpr const char* kSelectedColor = "#009ce5";

    explicit ShoucangViewController(const std::string& nibName = kNibName);
    ~ShoucangViewController() override;
    const char* className() const override { return "ShoucangViewController"; }
    static void registerNib();

    // 2: swipe-back on, back button shown, tab bar hidden while the screen
    // shows; any other level hides the back button.
    void setYemianLevel(int level) override { yemianLevel = level; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void languageChanged() override;
    void baseLeftButtonClicked(ui::Control* sender) override;

    // The store read on a background queue; its end on the main loop.
    void getFavData();
    void shoucangDataChanged(const fnd::Notification& notification);
    void loadNowEpgData(const std::string& channelId);
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;

    void shoucangTabBtnClicked(ui::Control* sender);
    void handleSwipeFrom(ui::SwipeGestureRecognizer& recognizer);
    void editBtnClicked(ui::Control* sender);
    void shoucangCancelBtnClicked(ui::Control* sender);
    void shoucangClearBtnClicked(ui::Control* sender);
    void deleteZhiboshouBtnClicked(ui::Control* sender);
    void deleteVideoSetBtnClicked(ui::Control* sender);
    void contentBtnClicked(ui::Control* sender);
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // The live table.
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override { return kLiveRowHeight; }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    // The set grid.
    int numberOfCells(ui::GridView& grid) override { return (int)videoSetsDataArray.size(); }
    int numberOfColumns(ui::GridView&) override { return 2; }
    std::shared_ptr<ui::GridViewCell> cellAt(ui::GridView& grid, int index) override;
    double heightForCell(ui::GridView& grid, int index) override;
    static double tileHeight(const FavModel& fav);

    // The seconds on air of a now-playing reply's programme ("s", "e" on
    // the server clock's day, read in UTC): nullopt keeps the durations.
    struct OnAir {
        int now = 0, total = 0;
    };
    static std::optional<OnAir> onAirOf(const std::string& s, const std::string& e);

    // State.
    std::vector<FavModel> zhiboShoucangDataArray; // live channels, newest first
    std::vector<FavModel> videoSetsDataArray;     // sets, newest first
    int nowTabFlag = 0;                           // 0 live, 1 sets
    bool ISEDING = false;
    bool playerLocked() const { return m_playerLocked; }
    std::string nowRefreshTimeStamp;
    bool firstAppear = true;
    int yemianLevel = 0;
    // Tags of the now-playing lookups in flight, each with the stored id of
    // the favourite it asks for.
    const std::map<std::string, std::string>& nowPlayingTags() const { return m_nowPlayingTags; }

    // Views.
    ui::View* rootView() const { return m_rootView.lock().get(); }
    ui::Button* channelTabBtn() const { return m_channelTabBtn.lock().get(); }
    ui::Button* videoSetTabBtn() const { return m_videoSetTabBtn.lock().get(); }
    ui::View* zhiboShoucangView() const { return m_zhiboShoucangView.lock().get(); }
    ui::TableView* zhiboShoucangTableView() const { return m_zhiboShoucangTableView.lock().get(); }
    ui::View* emptyZhiboView() const { return m_emptyZhiboView.lock().get(); }
    ui::View* videoSetView() const { return m_videoSetView.lock().get(); }
    ui::View* emptySetView() const { return m_emptySetView.lock().get(); }
    ui::Label* shoucangEmptyLabel() const { return m_shoucangEmptyLabel.lock().get(); }
    ui::GridView* tmQuiltView() const { return m_tmQuiltView.get(); }
    ui::Button* editBtn() const { return m_editBtn.get(); }
    ui::Button* shoucangCancelBtn() const { return m_shoucangCancelBtn.get(); }
    ui::Button* shoucangClearBtn() const { return m_shoucangClearBtn.get(); }

private:
    friend struct ShoucangViewControllerNib;
    std::shared_ptr<ShoucangViewController> self();
    template <class Method>
    std::function<void(ui::Control&)> action(Method method);
    void installFavs(std::vector<FavModel> zhibo, std::vector<FavModel> sets);
    void reloadLists();
    void playerUnlockFuc();
    void cancelNowPlaying();

    bool m_playerLocked = false;
    fnd::Timer m_unlockTimer;
    std::map<std::string, std::string> m_nowPlayingTags;
    std::shared_ptr<ui::GridView> m_tmQuiltView;
    std::shared_ptr<ui::Button> m_editBtn, m_shoucangCancelBtn, m_shoucangClearBtn;
    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::Button> m_channelTabBtn, m_videoSetTabBtn;
    std::weak_ptr<ui::View> m_zhiboShoucangView, m_emptyZhiboView, m_videoSetView, m_emptySetView;
    std::weak_ptr<ui::TableView> m_zhiboShoucangTableView;
    std::weak_ptr<ui::Label> m_shoucangEmptyLabel, m_emptySetLabel;
};

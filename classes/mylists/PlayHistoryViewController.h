#pragma once
// What the viewer played: the three live channels watched last, each with
// the programme it shows now (one lookup for all of them), then the set
// episodes and the single videos. A tap plays an entry again (on-demand
// entries resume where they stopped); edit mode deletes single entries or
// clears every history table. While open, the screen follows
// "kPlayHistoryChanged", whose notification carries the video id as its
// userInfo text. Made from the interface file "PlayHistoryViewController";
// opened by the centre menu and the tabs' history buttons.
#include <memory>
#include <string>
#include <vector>

#include "IPhoneBaseViewController.h"
#include "PlayHistoryModel.h"
#include "Request.h"
#include "ScreenFactory.h"
#include "foundation/Json.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"

namespace fnd {
struct Notification;
}
namespace ui {
class Label;
}

class PlayHistoryViewController : public IPhoneBaseViewController,
                                  public FromTagSettable,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ui::AlertViewDelegate,
                                  public RequestDelegate {
public:
    static constexpr const char* kNibName = "PlayHistoryViewController";
    static constexpr double kRowHeight = 65;
    static constexpr double kHeaderHeight = 30;
    static constexpr int kClearAlertTag = 0;
    static constexpr const char* kWch = "播放历史";

    explicit PlayHistoryViewController(const std::string& nibName = kNibName);
    ~PlayHistoryViewController() override;
    const char* className() const override { return "PlayHistoryViewController"; }
    static void registerNib();

    // Which screen opened it: 0 live tab, 1 columns, 2 on demand, 3 centre
    // menu. Kept; read nowhere.
    void setFromTag(int tag) override { m_fromTag = tag; }
    int fromTag() const { return m_fromTag; }

    void viewDidLoad() override;
    void languageChanged() override;
    void baseLeftButtonClicked(ui::Control* sender) override;

    // The store read on a background queue, and its end on the main loop.
    void initHistoryData();
    void getDataThreadEnd();
    void historyChanged(const fnd::Notification& notification);
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    void adjustView();

    void editBtnClick(ui::Control* sender);
    void editCancelBtnClicked(ui::Control* sender);
    void editClearBtnClicked(ui::Control* sender);
    void deleteBtnClicked(ui::Control* sender);
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // The table.
    int numberOfSections(ui::TableView& table) override { return sectionNum; }
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    double heightForHeader(ui::TableView&, int) override { return kHeaderHeight; }
    ui::ViewPtr viewForHeader(ui::TableView& table, int section) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // The address of the one now-playing lookup for the live rows.
    std::string nowPlayingAddress() const;
    // Whether a section holds the live rows.
    bool isLiveSection(int section) const;

    // State.
    std::vector<PlayHistoryModel> historyDataArray;        // episodes, then single videos
    std::vector<PlayHistoryModel> historyChannelDataArray; // live channels, latest first
    std::vector<fnd::Json> historyZhiboDataArray;          // now-playing entry of live row i
    int sectionNum = 0;
    int zhiboArrayCount = 0;
    int isEditing = 0;
    std::string loadEpgDataTimestamp;

    // Views.
    ui::Button* editBtn() const { return m_editBtn.get(); }
    ui::Button* editCancelBtn() const { return m_editCancelBtn.get(); }
    ui::Button* editClearBtn() const { return m_editClearBtn.get(); }
    ui::View* rootView() const { return m_rootView.lock().get(); }
    ui::TableView* dataTableView() const { return m_dataTableView.lock().get(); }
    ui::View* emptyView() const { return m_emptyView.lock().get(); }
    ui::Label* emptyLabel() const { return m_emptyLabel.lock().get(); }

private:
    friend struct PlayHistoryViewControllerNib;
    std::shared_ptr<PlayHistoryViewController> self();
    // The now-playing entry of live row r, when there is one and it is an
    // object.
    const fnd::Json* zhiboEntry(size_t row) const;
    void playLive(size_t row);
    void playDianbo(size_t row);

    int m_fromTag = 0;
    std::shared_ptr<ui::Button> m_editBtn, m_editCancelBtn, m_editClearBtn;
    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::TableView> m_dataTableView;
    std::weak_ptr<ui::View> m_emptyView;
    std::weak_ptr<ui::Label> m_emptyLabel;
};

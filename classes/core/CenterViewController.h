#pragma once
// The centre menu, the fourth tab: six rows that open the account screen,
// the favourites, the play history, the programme reminders, the settings
// and the app recommendations. Each row pushes its screen on the tab's
// navigation controller, hides the tab bar and records an event with the
// application tracker of the video analytics service.
// The layout comes from the interface file "CenterViewController".
#include <array>
#include <memory>
#include <string>

#include "IPhoneBaseViewController.h"

namespace ui {
class ScrollView;
}

class CenterViewController : public IPhoneBaseViewController {
public:
    // The rows, top to bottom.
    enum Row { AccountManage = 0, MyCollection, PlayHistory, LiveSubscribe, Set, AppRecom, kRowCount };
    // What a row opens and records.
    struct RowInfo {
        const char* titleKey; // string-table key of its title
        const char* nibName;  // the screen it pushes (interface file name)
        const char* action;   // the analytics event's action
    };
    static const RowInfo& rowInfo(Row row);
    // The label and category of every event.
    static constexpr const char* kEventLabel = "我的qiro";
    static constexpr const char* kEventCategory = "";

    explicit CenterViewController(const std::string& nibName = "CenterViewController");
    const char* className() const override { return "CenterViewController"; }
    // Registers the interface file "CenterViewController" (at start-up).
    static void registerNib();

    void viewDidLoad() override;
    // The top bar's title and the rows' titles from the string table.
    void languageChanged() override;

    // The rows' tap actions (the sender is ignored).
    void clickAccountManage(ui::Control* sender) { openRow(AccountManage); }
    void clickMyCollection(ui::Control* sender) { openRow(MyCollection); }
    void clickPlayHistory(ui::Control* sender) { openRow(PlayHistory); }
    void clickLiveSubscribe(ui::Control* sender) { openRow(LiveSubscribe); }
    void clickSet(ui::Control* sender) { openRow(Set); }
    void clickAppRecom(ui::Control* sender) { openRow(AppRecom); }

    // Views of the interface file (null while the view is not loaded).
    ui::View* rootView() const { return m_rootView.lock().get(); }
    ui::ScrollView* containerSView() const;
    ui::View* rowView(Row row) const { return m_rows[row].view.lock().get(); }
    ui::Label* rowTitleLabel(Row row) const { return m_rows[row].title.lock().get(); }
    ui::ImageView* rowImg(Row row) const { return m_rows[row].img.lock().get(); }
    ui::View* accountMannageView() const { return rowView(AccountManage); }
    ui::View* myCollectionView() const { return rowView(MyCollection); }
    ui::View* playHistoryView() const { return rowView(PlayHistory); }
    ui::View* liveSubscribeView() const { return rowView(LiveSubscribe); }
    ui::View* setView() const { return rowView(Set); }
    ui::View* appRecomView() const { return rowView(AppRecom); }
    using ui::ViewController::setView;

private:
    // Pushes the row's screen (set up as the row says), hides the tab bar
    // and records the row's event. Nothing when the screen cannot be made.
    void openRow(Row row);

    struct RowOutlets {
        std::weak_ptr<ui::View> view;
        std::weak_ptr<ui::Label> title;
        std::weak_ptr<ui::ImageView> img;
    };
    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::View> m_containerSView;
    std::array<RowOutlets, kRowCount> m_rows;
};

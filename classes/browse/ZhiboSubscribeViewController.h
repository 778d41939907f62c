#pragma once
// The programme reminders of the "my" menu in three sections, on air,
// upcoming and past, each a table in a panel with its head, stacked in a
// scroll view. The first read of the store runs on a background queue. An
// edit mode deletes single reminders or all of them; a tap on any reminder
// plays its channel live. While open, the screen follows "kOrderChanged",
// whose notification carries the reminder id as its userInfo text.
// Made from the interface file "ZhiboSubscribeViewController".
#include <memory>
#include <string>
#include <vector>

#include "IPhoneBaseViewController.h"
#include "LiveOrderModel.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"

namespace fnd {
struct Notification;
}
namespace ui {
class Label;
class ScrollView;
} // namespace ui

class ZhiboSubscribeViewController : public IPhoneBaseViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public ui::AlertViewDelegate {
public:
    static constexpr const char* kNibName = "ZhiboSubscribeViewController";
    static constexpr double kRowHeight = 62;
    // The tag of the delete-all confirmation.
    static constexpr int kClearAlertTag = 1;
    // The sections top to bottom.
    enum Section { Living = 0, Subscribe, Past, kSectionCount };

    explicit ZhiboSubscribeViewController(const std::string& nibName = kNibName);
    ~ZhiboSubscribeViewController() override;
    const char* className() const override { return "ZhiboSubscribeViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    void languageChanged() override;
    void initView();
    // The three lists from the store, split by status in store order.
    static void splitOrders(const std::vector<LiveOrderModel>& orders, std::vector<LiveOrderModel>* upcoming,
                            std::vector<LiveOrderModel>* living, std::vector<LiveOrderModel>* past);
    // Reads the reminders on the background queue and installs them.
    void getOrderData();
    void orderChanged(const fnd::Notification& notification);
    // The sections' frames, the empty view and the content size.
    void adjustViewRect();

    void editBtnClicked(ui::Control* sender);
    void editCancelBtnClicked(ui::Control* sender);
    void editClearBtnClicked(ui::Control* sender);
    void deleteBtnClicked(ui::Control* sender);
    void baseLeftButtonClicked(ui::Control* sender) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // The tables.
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    double heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override { return kRowHeight; }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // Height of a section's table for n rows: 53 for one, 62 each else.
    static double tableHeight(size_t rows);

    // State.
    std::vector<LiveOrderModel> subscribeDataArray; // upcoming (status 0)
    std::vector<LiveOrderModel> livingDataArray;    // on air (status 1)
    std::vector<LiveOrderModel> pastDataArray;      // past (any other)
    int isEditing = 0;
    bool allEmpty() const;

    // Views.
    ui::Button* editBtn() const { return m_editBtn.get(); }
    ui::Button* editCancelBtn() const { return m_editCancelBtn.get(); }
    ui::Button* editClearBtn() const { return m_editClearBtn.get(); }
    ui::View* rootView() const { return m_rootView.lock().get(); }
    ui::ScrollView* containerView() const;
    ui::View* emptyView() const { return m_emptyView.lock().get(); }
    ui::Label* emptyLabel() const { return m_emptyLabel.lock().get(); }
    struct SectionViews {
        std::weak_ptr<ui::View> panel;     // livingView, subscribeView, pastView
        std::weak_ptr<ui::View> head;      // livingTopView ...
        std::weak_ptr<ui::Label> title;    // livingTitleLabel ...
        std::weak_ptr<ui::Label> hint;     // livingLabel ...
        std::weak_ptr<ui::TableView> table; // livingTableView ...
    };
    ui::View* panel(Section s) const { return m_sections[s].panel.lock().get(); }
    ui::View* head(Section s) const { return m_sections[s].head.lock().get(); }
    ui::Label* titleLabel(Section s) const { return m_sections[s].title.lock().get(); }
    ui::Label* hintLabel(Section s) const { return m_sections[s].hint.lock().get(); }
    ui::TableView* table(Section s) const { return m_sections[s].table.lock().get(); }

private:
    friend struct ZhiboSubscribeViewControllerNib;
    std::vector<LiveOrderModel>& listOf(Section s);
    // The section a table shows; kSectionCount for none.
    Section sectionOf(const ui::TableView& table) const;
    // Installs read lists, then reloads and lays out.
    void installOrders(std::vector<LiveOrderModel> upcoming, std::vector<LiveOrderModel> living,
                       std::vector<LiveOrderModel> past);
    void reloadTables();
    // Reload, layout and the edit buttons after the lists changed.
    void listsChanged();
    // The edit buttons as the lists and the mode say: none while the lists
    // are empty (edit mode ends with them), else edit, or clear and cancel
    // in edit mode.
    void updateEditButtons();
    void setEditing(bool on);

    std::shared_ptr<ui::Button> m_editBtn, m_editCancelBtn, m_editClearBtn;
    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::ScrollView> m_containerView;
    std::weak_ptr<ui::View> m_emptyView;
    std::weak_ptr<ui::Label> m_emptyLabel;
    SectionViews m_sections[kSectionCount];
    unsigned long m_busyShow = 0;
};

#pragma once
// The promotion wall's list view: a table view that loads the promoted
// apps of one slot page by page (PromoterList). The screen that shows it
// is its data source and delegate as for any table, and hears of each
// page (loaded or failed) through the load delegate, on the main loop.
#include <string>
#include <vector>

#include "services/PromoterList.h"
#include "ui/TableView.h"

namespace ui {
class ViewController;
}

namespace svc {

class PromoterTableView;

// Not owned; clear it before the delegate goes.
class PromoterTableDelegate {
public:
    virtual ~PromoterTableDelegate() = default;
    virtual void promoterTableDidLoad(PromoterTableView& table, const std::vector<Promoter>& newApps) {}
    virtual void promoterTableDidFail(PromoterTableView& table, const std::string& error) {}
};

class PromoterTableView : public ui::TableView, private PromoterListDelegate {
public:
    // screen: the controller that shows the list (not owned; recorded).
    PromoterTableView(const ui::Rect& frame, ui::TableViewStyle style, std::string slot, ui::ViewController* screen);
    ~PromoterTableView() override;
    const char* className() const override { return "PromoterTableView"; }

    PromoterTableDelegate* loadDelegate() const { return m_loadDelegate; }
    void setLoadDelegate(PromoterTableDelegate* d) { m_loadDelegate = d; }
    ui::ViewController* screen() const { return m_screen; }
    const std::string& slot() const { return m_list.slot(); }

    void startLoading() { m_list.startLoading(); }
    void requestMorePromoter() { m_list.requestMorePromoter(); }
    const std::vector<Promoter>& promoters() const { return m_list.promoters(); }
    bool isAllLoaded() const { return m_list.isAllLoaded(); }
    bool isLoading() const { return m_list.isLoading(); }
    // Opens the app's address (http(s) only) and reports the click; false
    // for an index beyond the loaded apps.
    bool didClickPromoterAtIndex(size_t index) { return m_list.didClickPromoterAtIndex(index); }

private:
    void promoterListDidLoad(PromoterList& list, const std::vector<Promoter>& newApps) override;
    void promoterListDidFail(PromoterList& list, const std::string& error) override;

    PromoterList m_list;
    ui::ViewController* m_screen;
    PromoterTableDelegate* m_loadDelegate = nullptr;
};

} // namespace svc

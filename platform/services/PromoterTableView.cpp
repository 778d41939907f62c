/*
 * Passes page loads and failures from its own PromoterList on to the load delegate; paging and
 * stored apps stay in the list.
 */
#include "services/PromoterTableView.h"

namespace svc {

PromoterTableView::PromoterTableView(const ui::Rect& frame, ui::TableViewStyle style, std::string slot,
                                     ui::ViewController* screen)
    : ui::TableView(frame, style), m_list(std::move(slot)), m_screen(screen)
{
    m_list.setDelegate(this);
}

PromoterTableView::~PromoterTableView()
{
    // m_list still exists here; its own destructor runs afterwards and cancels a running load.
    m_list.setDelegate(nullptr);
}

void PromoterTableView::promoterListDidLoad(PromoterList&, const std::vector<Promoter>& newApps)
{
    if (m_loadDelegate)
        m_loadDelegate->promoterTableDidLoad(*this, newApps);
}

void PromoterTableView::promoterListDidFail(PromoterList&, const std::string& error)
{
    if (m_loadDelegate)
        m_loadDelegate->promoterTableDidFail(*this, error);
}

} // namespace svc

#pragma once
// The pull-to-refresh header: it sits 65 points above a list's content,
// turns its arrow while the list is pulled past it, starts a refresh when
// let go there, and shows when any header last finished one.
#include <memory>
#include <optional>

#include "ZrRefreshBaseView.h"
#include "foundation/Dates.h"

// User default: when any header last finished a refresh (one for all).
inline constexpr const char* kZrRefreshHeaderDateKey = "ZrRefreshHeaderView";

class ZrRefreshHeaderView : public ZrRefreshBaseView {
public:
    // A new header with an empty frame, in state 2.
    static std::shared_ptr<ZrRefreshHeaderView> header();
    ZrRefreshHeaderView();
    const char* className() const override { return "ZrRefreshHeaderView"; }

    // Also places the header at (0, −65, list width, 65) and reads the
    // time of the last refresh.
    void setScrollView(const std::shared_ptr<ui::ScrollView>& scrollView) override;
    double validY() const override { return 0; }
    int viewType() const override { return kViewTypeHeader; }

    const std::optional<fnd::Date>& lastUpdateTime() const { return m_lastUpdateTime; }
    // Stores it, saves it for every header and shows it.
    void setLastUpdateTime(fnd::Date date);

protected:
    void stateDidChange(int oldState, int newState) override;

private:
    void updateTimeLabel();
    std::optional<fnd::Date> m_lastUpdateTime;
};

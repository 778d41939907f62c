/*
 * Places a 65-point strip above a list's content and moves its text, arrow and top inset with the
 * refresh state. The time of the last finished refresh lives in the user defaults under one shared
 * key: it is read when the header joins a list and written when a refresh returns to normal. Both
 * paths end in updateTimeLabel.
 */
#include "ZrRefreshHeaderView.h"

#include <cmath>

#include "StringManager.h"
#include "foundation/Format.h"
#include "foundation/UserDefaults.h"
#include "ui/Animation.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"

std::shared_ptr<ZrRefreshHeaderView> ZrRefreshHeaderView::header()
{
    return std::make_shared<ZrRefreshHeaderView>();
}

ZrRefreshHeaderView::ZrRefreshHeaderView()
{
    // The stored state starts at 0, so this counts as a change and runs stateDidChange. It has to
    // stand in this constructor, since the base class has no stateDidChange of its own to run.
    setState(ZrRefreshStateNormal);
}

void ZrRefreshHeaderView::setScrollView(const std::shared_ptr<ui::ScrollView>& scrollView)
{
    ZrRefreshBaseView::setScrollView(scrollView);
    if (!scrollView)
        return;
    setFrame(ui::Rect(0, -kViewHeight, scrollView->frame().width(), kViewHeight));
    m_lastUpdateTime = fnd::UserDefaults::standard().date(kZrRefreshHeaderDateKey);
    updateTimeLabel();
}

void ZrRefreshHeaderView::setLastUpdateTime(fnd::Date date)
{
    m_lastUpdateTime = date;
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    defaults.setDate(kZrRefreshHeaderDateKey, date);
    defaults.synchronize();
    updateTimeLabel();
}

void ZrRefreshHeaderView::updateTimeLabel()
{
    auto label = lastUpdateTimeLabel();
    // Without a saved time the label keeps the text it has.
    if (!m_lastUpdateTime || !label)
        return;
    std::string when = fnd::formatDate(*m_lastUpdateTime, "MM/dd/yyyy HH:mm", fnd::deviceTimeZone());
    std::string title = StringManager::sharedLanguageManager().stringWithLanguageKey("pulltorefresh_tableview_update_time");
    label->setText(fnd::format("%@：%@", title, when));
}

void ZrRefreshHeaderView::stateDidChange(int oldState, int newState)
{
    switch (newState) {
    case ZrRefreshStatePulling:
        showResting("pulltorefresh_tableview_release", M_PI, true);
        break;
    case ZrRefreshStateNormal:
        // Going from 3 to 2 stamps the time; a pull that is let go too early (1 to 2) leaves it
        // alone.
        if (oldState == ZrRefreshStateRefreshing)
            setLastUpdateTime(fnd::Date::now());
        showResting("pulltorefresh_tableview_pull_down", 0, true);
        break;
    case ZrRefreshStateRefreshing:
        setStatusText("pulltorefresh_tableview_loading");
        // The strip lies from −65 to 0, so inset and offset of 65 together hold it in view.
        ui::animate(kStateAnimationDuration, [&] {
            setScrollInset(true, kViewHeight);
            setScrollOffset(ui::Point(0, -kViewHeight));
        });
        break;
    default:
        break;
    }
}

/*
 * Keeps a 65-point strip under a list's content and gives it the text, arrow and bottom inset of
 * its state. Joining a scroll view starts a watch on its content size, and a change of that size
 * places the strip again. State changes come through the base class's setState, which ends in
 * stateDidChange here.
 */
#include "ZrRefreshFooterView.h"

#include <algorithm>
#include <cmath>

#include "ui/Animation.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"

std::shared_ptr<ZrRefreshFooterView> ZrRefreshFooterView::footer()
{
    return std::make_shared<ZrRefreshFooterView>();
}

ZrRefreshFooterView::ZrRefreshFooterView()
{
    setState(ZrRefreshStateNormal);
    // No time line under the content.
    forgetLastUpdateTimeLabel();
}

void ZrRefreshFooterView::setScrollView(const std::shared_ptr<ui::ScrollView>& scrollView)
{
    // The base call goes first: it drops the registrations on the previous scroll view, and
    // observe then works on the new one.
    ZrRefreshBaseView::setScrollView(scrollView);
    observe("contentSize");
    place();
}

double ZrRefreshFooterView::validY() const
{
    auto sv = scrollView();
    if (!sv)
        return 0;
    double h = sv->frame().height();
    // Content of 1000 in a list of 600 gives 400; content of 300 gives 0, never a negative offset.
    return std::max(sv->contentSize().height, h) - h;
}

void ZrRefreshFooterView::place()
{
    auto sv = scrollView();
    if (!sv)
        return;
    double h = sv->frame().height();
    setFrame(ui::Rect(0, std::max(sv->contentSize().height, h), sv->frame().width(), kViewHeight));
    // The status line takes the arrow's height, as there is no time line.
    if (auto status = statusLabel())
        status->setCenter(ui::Point(status->center().x, 32.5));
}

void ZrRefreshFooterView::observeValueForKeyPath(const std::string& keyPath)
{
    if (keyPath == "contentSize") {
        place();
        return;
    }
    ZrRefreshBaseView::observeValueForKeyPath(keyPath);
}

void ZrRefreshFooterView::stateDidChange(int oldState, int newState)
{
    switch (newState) {
    case ZrRefreshStatePulling:
        showResting("pulltorefresh_tableview_release_up", 0, false);
        break;
    case ZrRefreshStateNormal:
        showResting("pulltorefresh_tableview_pull_up", M_PI, false);
        break;
    case ZrRefreshStateRefreshing: {
        setStatusText("pulltorefresh_tableview_loading_more");
        auto sv = scrollView();
        if (!sv)
            break;
        // Short content needs a larger inset, as the strip sits at the list's bottom: content 300
        // in a list of 600 gives 600 − 300 + 65 = 365, with offset 65. For content of 1000 the
        // inset is just 65.
        double inset = frame().y() - sv->contentSize().height + kViewHeight;
        double offset = validY() + kViewHeight;
        ui::animate(kStateAnimationDuration, [&] {
            setScrollInset(false, inset);
            setScrollOffset(ui::Point(0, offset));
        });
        break;
    }
    case ZrRefreshStateAllLoaded:
        // The insets stay: the footer stays visible under the content.
        setStatusText("pulltorefresh_tableview_load_all");
        break;
    default:
        break;
    }
}

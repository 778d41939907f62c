/*
 * The common part of a pull-to-refresh view that lives inside a scroll view and watches its
 * content offset. Dragging past a threshold moves the state from normal to pulling, and letting go
 * there starts the refresh and calls the owner, who finishes it with endRefreshing or
 * endRefreshingAllLoaded. Each change goes through setState, which updates the arrow and spinner
 * and then calls stateDidChange. The direction and the starting edge come from viewType() and
 * validY().
 */
#include "ZrRefreshBaseView.h"

#include <algorithm>

#include "StringManager.h"
#include "ui/ActivityIndicator.h"
#include "ui/Animation.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"

namespace {

// The spot the arrow (and the spinner) are centred on, from the middle.
constexpr double kArrowOffsetX = -100;
constexpr double kArrowCentreY = 32.5;
constexpr double kStatusTop = 5;

std::shared_ptr<ui::Label> makeLabel(double fontSize)
{
    auto label = std::make_shared<ui::Label>();
    label->setFont(ui::Font::boldSystem(fontSize));
    label->setTextColor(ui::Color::rgb255(150, 150, 150, 1));
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setAutoresizingMask(ui::FlexibleWidth);
    return label;
}

} // namespace

ZrRefreshBaseView::ZrRefreshBaseView()
{
    setAutoresizingMask(ui::FlexibleWidth);
    setBackgroundColor(ui::Color::clear());

    auto lastUpdate = makeLabel(12);
    auto status = makeLabel(13);
    auto arrow = std::make_shared<ui::ImageView>(ui::Image::named(kArrowImage));
    arrow->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    auto activity = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
    // The spinner takes the arrow's bounds and resizing mask, and layoutParts gives both one
    // centre, so they swap in place.
    activity->setBounds(arrow->bounds());
    activity->setAutoresizingMask(arrow->autoresizingMask());
    for (const ui::ViewPtr& v : {ui::ViewPtr(lastUpdate), ui::ViewPtr(status), ui::ViewPtr(arrow), ui::ViewPtr(activity)})
        addSubview(v);
    m_lastUpdateTimeLabel = lastUpdate;
    m_statusLabel = status;
    m_arrowImage = arrow;
    m_activityView = activity;
}

ZrRefreshBaseView::~ZrRefreshBaseView()
{
    // Takes the observer off a scroll view that outlives this view.
    stopObserving();
}

// For a view that shows no update time: once the label is gone, layoutParts simply passes over it.
void ZrRefreshBaseView::forgetLastUpdateTimeLabel()
{
    if (auto label = lastUpdateTimeLabel())
        label->removeFromSuperview();
    m_lastUpdateTimeLabel.reset();
}

void ZrRefreshBaseView::setFrame(const ui::Rect& frame)
{
    // The height asked for is ignored; the view always has kViewHeight, on which the pull
    // threshold is built.
    ui::View::setFrame(ui::Rect(frame.x(), frame.y(), frame.width(), kViewHeight));
    auto status = statusLabel();
    // The parts are laid out once, at the first frame with a width: after that the status label
    // sits at kStatusTop, and the resizing masks follow later widths.
    if (frame.width() != 0 && status && status->frame().y() != kStatusTop)
        layoutParts(frame.width());
}

void ZrRefreshBaseView::layoutParts(double width)
{
    if (auto status = statusLabel())
        status->setFrame(ui::Rect(0, kStatusTop, width, 20));
    if (auto lastUpdate = lastUpdateTimeLabel())
        lastUpdate->setFrame(ui::Rect(0, 30, width, 20));
    // At a width of 320 the centre is (160 - 100, 32.5) = (60, 32.5), left of the centred texts.
    ui::Point centre(width / 2 + kArrowOffsetX, kArrowCentreY);
    if (auto arrow = arrowImage())
        arrow->setCenter(centre);
    if (auto activity = activityView())
        activity->setCenter(centre);
}

void ZrRefreshBaseView::setScrollView(const std::shared_ptr<ui::ScrollView>& scrollView)
{
    // The old scroll view is let go before the new one is stored. A null scrollView just detaches
    // the watch.
    stopObserving();
    m_scrollView = scrollView;
    if (!scrollView)
        return;
    scrollView->addSubview(pointer());
    observe("contentOffset");
}

void ZrRefreshBaseView::observe(const std::string& keyPath)
{
    auto sv = scrollView();
    if (!sv)
        return;
    m_observed = sv;
    // The callback holds the view weakly, so the scroll view does not keep it alive and a late
    // change finds nothing to call. The raw this serves as the key for removeObserver. The view
    // must already be owned by a shared_ptr, so this cannot run from the constructor.
    std::weak_ptr<ui::View> self = weak_from_this();
    sv->addObserver(this, keyPath, [self](ui::View&, const ui::PropertyChange& change) {
        if (auto v = self.lock())
            static_cast<ZrRefreshBaseView*>(v.get())->observeValueForKeyPath(change.key);
    });
}

void ZrRefreshBaseView::stopObserving()
{
    if (auto observed = m_observed.lock())
        observed->removeObserver(this);
    m_observed.reset();
}

void ZrRefreshBaseView::willMoveToSuperview(ui::View* newSuperview)
{
    // Leaving the scroll view's tree (or moving elsewhere) ends the watch.
    if (!newSuperview || newSuperview != m_observed.lock().get())
        stopObserving();
}

void ZrRefreshBaseView::observeValueForKeyPath(const std::string& keyPath)
{
    if (keyPath != "contentOffset")
        return;
    // A view that is disabled, hidden or practically transparent does not react to pulling.
    if (!isUserInteractionEnabled() || isHidden() || alpha() <= 0.01)
        return;
    // While refreshing, offset changes are ignored; the refresh ends only through a call to
    // setState.
    if (m_state == ZrRefreshStateRefreshing)
        return;
    auto sv = scrollView();
    if (!sv)
        return;
    // viewType() gives the pull its direction, so one comparison serves both ends of a list: with
    // -1, an offset of -20 counts as 20.
    double offset = sv->contentOffset().y * viewType();
    if (offset <= validY())
        return;
    if (sv->isDragging()) {
        // The view counts as pulled once its full height lies past validY(). Exactly on the
        // threshold is not enough, and dragging back to it returns to normal.
        double threshold = validY() + kViewHeight;
        if (m_state == ZrRefreshStatePulling && offset <= threshold)
            setState(ZrRefreshStateNormal);
        else if (m_state == ZrRefreshStateNormal && offset > threshold)
            setState(ZrRefreshStatePulling);
    } else if (m_state == ZrRefreshStatePulling) {
        setState(ZrRefreshStateRefreshing);
    }
}

void ZrRefreshBaseView::setState(int state)
{
    // Setting the same state again does nothing, so a repeated call cannot notify the owner twice
    // once the state is recorded.
    if (state == m_state)
        return;
    auto arrow = arrowImage();
    auto activity = activityView();
    switch (state) {
    // Neither branch of observeValueForKeyPath leaves this state, so pulling stays off until
    // setState is given another one.
    case ZrRefreshStateAllLoaded:
        if (arrow)
            arrow->setHidden(true);
        if (activity)
            activity->setHidden(true);
        break;
    case ZrRefreshStateRefreshing: {
        if (activity) {
            activity->setHidden(false);
            activity->startAnimating();
        }
        if (arrow) {
            arrow->setHidden(true);
            // The arrow is turned back while hidden, so it reappears upright.
            arrow->setTransform(ui::Transform::identity());
        }
        // The owner may end the refresh from in here; the state below is
        // still recorded afterwards, as the owner's callbacks expect.
        auto keep = pointer();
        if (m_delegate)
            m_delegate->refreshViewBeginRefreshing(*this);
        if (m_beginRefreshingBlock) {
            // Called through a copy, because the owner may replace m_beginRefreshingBlock while it
            // runs.
            BeginRefreshingBlock block = m_beginRefreshingBlock;
            block(*this);
        }
        break;
    }
    case ZrRefreshStateNormal:
        if (arrow)
            arrow->setHidden(false);
        if (activity)
            activity->stopAnimating();
        break;
    default:
        break;
    }
    // Both states are recorded before stateDidChange, so code there can rely on m_state being the
    // new one.
    m_oldState = m_state;
    m_state = state;
    stateDidChange(m_oldState, state);
}

void ZrRefreshBaseView::endRefreshing()
{
    setState(ZrRefreshStateNormal);
}

void ZrRefreshBaseView::endRefreshingAllLoaded(bool allLoaded)
{
    setState(allLoaded ? ZrRefreshStateAllLoaded : ZrRefreshStateNormal);
}

void ZrRefreshBaseView::setStatusText(const std::string& key)
{
    if (auto status = statusLabel())
        status->setText(StringManager::sharedLanguageManager().stringWithLanguageKey(key));
}

void ZrRefreshBaseView::setScrollInset(bool top, double value)
{
    auto sv = scrollView();
    if (!sv)
        return;
    // Only the chosen edge changes; the other insets keep what the list's screen gave them.
    ui::EdgeInsets inset = sv->contentInset();
    (top ? inset.top : inset.bottom) = value;
    sv->setContentInset(inset);
    // A list at rest outside its new edges settles back inside them, as the
    // platform's lists do when their insets change.
    if (!sv->isDragging() && !sv->isDecelerating()) {
        ui::Point p = sv->contentOffset();
        ui::Point lo = sv->minimumContentOffset(), hi = sv->maximumContentOffset();
        ui::Point rest(p.x, std::clamp(p.y, lo.y, hi.y));
        // Written only when it differs, since each write may reach the contentOffset observers.
        if (!(rest == p))
            sv->setContentOffset(rest);
    }
}

void ZrRefreshBaseView::setScrollOffset(ui::Point offset)
{
    auto sv = scrollView();
    if (!sv)
        return;
    // A running scroll is stopped first, or it could carry the list away from the new offset.
    sv->stopScrolling();
    sv->setContentOffset(offset);
}

void ZrRefreshBaseView::showResting(const std::string& textKey, double arrowTurn, bool topInset)
{
    setStatusText(textKey);
    // The text changes at once, while the arrow's turn and the closing of the inset are animated
    // together. The block captures by reference, so it relies on being run before ui::animate
    // returns.
    ui::animate(kStateAnimationDuration, [&] {
        if (auto arrow = arrowImage())
            arrow->setTransform(ui::Transform::rotation(arrowTurn));
        setScrollInset(topInset, 0);
    });
}

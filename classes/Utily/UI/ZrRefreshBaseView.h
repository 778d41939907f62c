#pragma once
// What the pull-to-refresh header and the load-more footer share: a 65-point
// strip attached to a list's scroll view that follows its content offset
// and runs a four-state machine (pulling, normal, refreshing, all loaded).
// Letting go beyond the threshold starts a refresh: the delegate and the
// block hear it, and the owner ends it with endRefreshing.
#include <functional>
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {
class ActivityIndicator;
class ImageView;
class Label;
class ScrollView;
} // namespace ui

class ZrRefreshBaseView;

// States as stored.
enum ZrRefreshState : int {
    ZrRefreshStatePulling = 1,
    ZrRefreshStateNormal = 2,
    ZrRefreshStateRefreshing = 3,
    ZrRefreshStateAllLoaded = 4,
};

class ZrRefreshBaseViewDelegate {
public:
    virtual ~ZrRefreshBaseViewDelegate() = default;
    // Sent when a refresh begins, before the view records the state.
    virtual void refreshViewBeginRefreshing(ZrRefreshBaseView& refreshView) {}
};

class ZrRefreshBaseView : public ui::View {
public:
    static constexpr double kViewHeight = 65;
    // Header −1 (it sits above the content), footer 1 (below it).
    static constexpr int kViewTypeHeader = -1;
    static constexpr int kViewTypeFooter = 1;
    static constexpr double kStateAnimationDuration = 0.2;
    static constexpr const char* kArrowImage = "ZrRefresh.bundle/arrow.png";

    using BeginRefreshingBlock = std::function<void(ZrRefreshBaseView&)>;

    ~ZrRefreshBaseView() override;
    const char* className() const override { return "ZrRefreshBaseView"; }

    // Stops following the previous scroll view, joins this one as a subview
    // and follows its content offset (subclasses also place themselves).
    virtual void setScrollView(const std::shared_ptr<ui::ScrollView>& scrollView);
    std::shared_ptr<ui::ScrollView> scrollView() const { return m_scrollView.lock(); }

    // Not owned; clear it before the delegate goes.
    ZrRefreshBaseViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZrRefreshBaseViewDelegate* d) { m_delegate = d; }
    const BeginRefreshingBlock& beginRefreshingBlock() const { return m_beginRefreshingBlock; }
    void setBeginRefreshingBlock(BeginRefreshingBlock block) { m_beginRefreshingBlock = std::move(block); }

    int state() const { return m_state; }
    // Nothing when the state is the current one; otherwise the common step
    // (arrow, spinner, and for a refresh the delegate and the block), then
    // the state is recorded and the subclass moves its text and inset.
    void setState(int state);
    void endRefreshing();
    void endRefreshingAllLoaded(bool allLoaded);

    // The offset (signed by viewType) below which scrolling changes nothing.
    virtual double validY() const = 0;
    virtual int viewType() const = 0;

    // The height stays 65; the first frame with a width lays out the labels,
    // the arrow and the spinner.
    void setFrame(const ui::Rect& frame) override;

    std::shared_ptr<ui::Label> statusLabel() const { return m_statusLabel.lock(); }
    std::shared_ptr<ui::Label> lastUpdateTimeLabel() const { return m_lastUpdateTimeLabel.lock(); }
    std::shared_ptr<ui::ImageView> arrowImage() const { return m_arrowImage.lock(); }
    std::shared_ptr<ui::ActivityIndicator> activityView() const { return m_activityView.lock(); }

    void willMoveToSuperview(ui::View* newSuperview) override;

protected:
    ZrRefreshBaseView();
    // What the subclass does once the new state is recorded.
    virtual void stateDidChange(int oldState, int newState) = 0;
    // A change of an observed key of the scroll view.
    virtual void observeValueForKeyPath(const std::string& keyPath);
    // Follows a key of the scroll view; undone by stopObserving.
    void observe(const std::string& keyPath);
    // Drops every registration on the scroll view followed now, if it lives.
    void stopObserving();
    // The status text from the string table.
    void setStatusText(const std::string& key);
    // Changes one inset of the scroll view (the others kept) and, when the
    // list is at rest, brings its offset back within the new edges.
    void setScrollInset(bool top, double value);
    // The status text, then over 0.2 s the arrow turned to radians and the
    // list's top (or bottom) inset back to 0.
    void showResting(const std::string& textKey, double arrowTurn, bool topInset);
    // Moves the list to an offset, ending a bounce or deceleration first
    // (the motion would otherwise carry on from there).
    void setScrollOffset(ui::Point offset);
    void forgetLastUpdateTimeLabel();

private:
    void layoutParts(double width);

    std::weak_ptr<ui::ScrollView> m_scrollView;
    // The scroll view whose keys this view follows (weak: either may go first).
    std::weak_ptr<ui::ScrollView> m_observed;
    ZrRefreshBaseViewDelegate* m_delegate = nullptr;
    BeginRefreshingBlock m_beginRefreshingBlock;
    std::weak_ptr<ui::Label> m_lastUpdateTimeLabel;
    std::weak_ptr<ui::Label> m_statusLabel;
    std::weak_ptr<ui::ImageView> m_arrowImage;
    std::weak_ptr<ui::ActivityIndicator> m_activityView;
    int m_state = 0;
    int m_oldState = 0;
};

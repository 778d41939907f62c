#pragma once
// The topic banner: a horizontally paged strip of network images that
// loops both ways, advances on its own on a timer, shows the current item's
// title on a translucent band with a page indicator, and reports taps and
// page changes to its delegate. The owner makes it with make(), sets it up
// once and calls destroy() before dropping it; a running timer keeps the
// banner alive until then, and a banner left without a superview stops
// itself on its next tick.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/ScrollView.h"

class ZhuantiBanner;

class SpecialBannerDelegate {
public:
    virtual ~SpecialBannerDelegate() = default;
    // sender is always nullptr.
    virtual void OnSpecialBannerTouched(ui::View* sender) {}
    virtual void OnSpecialBannerTouchedByIndex(int index, ZhuantiBanner& view) {}
    virtual void OnSpecialBannerPageChange(int index, ZhuantiBanner& view) {}
};

class ZhuantiBanner : public ui::View, public ui::ScrollViewDelegate {
public:
    static constexpr const char* kPlaceholderImage = "d-640x360";
    static constexpr const char* kBandImage = "lanmu－jiemu－bg";
    static constexpr const char* kDotImage = "lanmu－lunbo-huadongxianshi－2";
    static constexpr const char* kCurrentDotImage = "lanmu－lunbo-huadongxianshi－1";
    // The page control's style value (image dots).
    static constexpr int kPageControlStyle = 5;
    // From the last page the strip jumps back to page 1 this long after the move.
    static constexpr double kFirstPageDelay = 0.5;

    explicit ZhuantiBanner(const ui::Rect& frame);
    ~ZhuantiBanner() override;
    const char* className() const override { return "ZhuantiBanner"; }
    static std::shared_ptr<ZhuantiBanner> make(const ui::Rect& frame)
    {
        return std::make_shared<ZhuantiBanner>(frame);
    }

    // The set-up: one page per image address (a single image does not
    // scroll). names: a name per item (may be empty); contentUrls: kept,
    // never used; pageCtrlStyle 0 to 3 (2 right-aligned dots, 3 left);
    // autoScroll with interval seconds; data: an array of objects whose
    // "title" captions the item; from 1 moves the title down. Setting up
    // again with the same addresses in the same order changes nothing.
    void initBillBordWithImageUrl(const std::vector<std::string>& imageUrls, const std::vector<std::string>& names,
                                  const std::vector<std::string>& contentUrls, int pageCtrlStyle, bool autoScroll,
                                  double interval, const fnd::Json& data, int from);
    void setPageControlHide(bool hide);
    // Not owned: the banner may outlive its owner while its timer runs.
    void setDelegate(std::weak_ptr<SpecialBannerDelegate> delegate) { m_delegate = std::move(delegate); }
    // Stops the timer and clears the delegates.
    void destroy();

    // --- parts and state, for the owner's layout and for tests
    ui::ScrollView& scrollView() const { return *m_scrollView; }
    ui::ImageView& band() const { return *m_pageCtlBack; }
    ui::PageControl& pageControl() const { return *m_pageControl; }
    ui::Label& titleLabel() const { return *m_labelNameLabel; }
    ui::Label& nameLabel() const { return *m_labelContentName; }
    // Page k's view once made (a button holding the image view), else nullptr.
    ui::Button* pageView(int k) const;
    ui::ImageView* pageImageView(int k) const;
    // The page images: [last, all in order, first].
    const std::vector<std::string>& pageImages() const { return m_pImageNameList; }
    int numberOfPages() const { return kNumberOfPages; }
    int numberOfItems() const { return (int)m_imageUrlArray.size(); }
    double timeInterval() const { return m_timeInterval; }
    bool isTimerRunning() const { return m_timer.isValid(); }
    // The page nearest to the offset.
    int nearestPage() const;

    // --- the scroll view's delegate
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

private:
    void loadScrollViewWithPage(int page);
    void imageViewTouched();
    void timerFunc();
    void startTimer();
    void stopTimer();
    void setFisitPageAfterAnimatedCompleyed();
    void showItem(int item);
    std::shared_ptr<SpecialBannerDelegate> delegate() const { return m_delegate.lock(); }

    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ui::ImageView> m_pageCtlBack;
    std::shared_ptr<ui::PageControl> m_pageControl;
    std::shared_ptr<ui::Label> m_labelNameLabel;
    std::shared_ptr<ui::Label> m_labelContentName;
    ui::Rect m_madeTitleFrame, m_madeNameFrame, m_madePageControlFrame;

    std::vector<std::string> m_imageUrlArray;
    std::vector<std::string> m_pImageNameList;
    std::vector<std::string> m_contentNameArray;
    std::vector<std::string> m_contentUrlArray;
    fnd::Json m_dataArray = fnd::Json::array();
    int kNumberOfPages = 0;
    std::vector<std::shared_ptr<ui::Button>> m_imageViewArray;
    double m_timeInterval = 0;
    fnd::Timer m_timer;
    fnd::Timer m_firstPageJump;
    int m_initType = 0;
    std::weak_ptr<SpecialBannerDelegate> m_delegate;
};

#pragma once
// The launch-ad screen that covers the fresh tab frame at start-up: the
// splash picture, a display ad in the upper part with a countdown while it
// shows, or the service's launch picture when no ad comes. It leaves 5 s
// after its view loaded, or six countdown ticks after an ad arrived, and
// then posts kLoadingViewDismissed once, on which the start-up goes on.
#include <map>
#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "services/AdBanner.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
} // namespace ui

// Posted (no object, no user information) once the screen has left.
inline constexpr const char* kLoadingViewDismissed = "kLoadingViewDismissed";
// User default: the address of the service's launch picture (written by the
// start-up when the launch-picture request answers).
inline constexpr const char* kLoadingImgKey = "loading_img";
// Setting: the ad network's account code of the ad unit.
inline constexpr const char* kSettingAdAccountCode = "ad_account_code";

class IPhoneLoadingViewController : public ui::ViewController, public svc::BannerViewDelegate {
public:
    static constexpr const char* kNibName = "IPhoneLoadingViewController";
    // Seconds the screen waits for an ad before it leaves.
    static constexpr double kDismissDelay = 5.0;
    static constexpr double kCountdownInterval = 1.0;
    // The countdown shows 5 down to 0; the tick after 0 ends it.
    static constexpr int kCountdownFrom = 5;
    static constexpr double kLeaveDuration = 0.5;
    static constexpr double kPassDuration = 0.4;
    static constexpr double kAdWidth = 320;
    static constexpr double kAdHeight = 380;

    IPhoneLoadingViewController();
    ~IPhoneLoadingViewController() override;
    const char* className() const override { return "IPhoneLoadingViewController"; }

    // Whether the start-up shows the screen: always.
    static bool checkNeedShow() { return true; }
    // Registers the interface file "IPhoneLoadingViewController".
    static void registerNib();
    // "/<code>/tesk_qiro/iphone/qidongtu" and the request's extra parameters
    // "pr" "/<code>/tesk_qiro/", "p1" "", "p2" "", the code being the setting.
    static std::string adUnitPath();
    static std::map<std::string, std::string> adParameters();

    void viewDidLoad() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }

    // Creates the banner when it is in no view and asks for an ad on the
    // next turn of the main loop.
    void initADView();
    // Asks for an ad while the banner is in a view.
    void refreshAD();
    // One countdown tick.
    void daojishi();
    // Leaves once: cancels the scheduled dismissal and the countdown, slides
    // out to the left over 0.5 s, then posts kLoadingViewDismissed.
    void dismissLoadingView();
    // The interface file's close control: leaves as dismissLoadingView does.
    void closeBtnClicked();
    // A skip: leaves at once, sliding out by the screen's width over 0.4 s,
    // then posts kLoadingViewDismissed; the timers are cancelled.
    void passButtonClicked();

    // The banner's delegate.
    void adViewDidReceiveAd(svc::BannerView& view) override;
    void adViewDidFailToReceiveAd(svc::BannerView& view, const svc::AdError& error) override;
    void adViewWillPresentScreen(svc::BannerView& view) override;
    void adViewWillDismissScreen(svc::BannerView& view) override;
    void adViewDidDismissScreen(svc::BannerView& view) override;

    // The interface file's views (held weakly: the view tree owns them).
    std::shared_ptr<ui::View> rootView() const { return m_rootView.lock(); }
    std::shared_ptr<ui::ImageView> imgView() const { return m_imgView.lock(); }
    std::shared_ptr<ui::ImageView> rootImgView() const { return m_rootImgView.lock(); }
    std::shared_ptr<ui::View> adTimeView() const { return m_adTimeView.lock(); }
    std::shared_ptr<ui::Label> adTimeLabel() const { return m_adTimeLabel.lock(); }
    std::shared_ptr<ui::Button> closeBtn() const { return m_closeBtn.lock(); }
    std::shared_ptr<ui::ImageView> imgClose() const { return m_imgClose.lock(); }

    svc::BannerView* bannerView() const { return m_bannerView.get(); }
    int adCount() const { return m_adCount; }
    bool isDismissing() const { return m_dismissing; }
    bool isDismissScheduled() const { return m_dismissTimer.isValid(); }
    bool isCountingDown() const { return m_adTimer.isValid(); }

private:
    // Slides the view to x over seconds, then ends the screen.
    void leave(double x, double seconds);
    void finishLeaving();
    void cancelTimers();
    std::weak_ptr<IPhoneLoadingViewController> weakSelf();

    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::ImageView> m_imgView;
    std::weak_ptr<ui::ImageView> m_rootImgView;
    std::weak_ptr<ui::View> m_adTimeView;
    std::weak_ptr<ui::Label> m_adTimeLabel;
    std::weak_ptr<ui::Button> m_closeBtn;
    std::weak_ptr<ui::ImageView> m_imgClose;

    std::shared_ptr<svc::BannerView> m_bannerView;
    fnd::Timer m_adTimer;
    fnd::Timer m_dismissTimer;
    int m_adCount = 0;
    bool m_dismissing = false;
    bool m_posted = false;
};

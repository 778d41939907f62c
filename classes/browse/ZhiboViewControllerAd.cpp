// The live tab's bottom banner: asked for once, a second after set-up; a
// received ad shows in the bottom bar over the last 50 points of the
// tables, a failure leaves the tables their whole height, and the close
// button slides it away for good.
#include "AppDelegate.h"
#include "BrowseAds.h"
#include "IPhoneLoadingViewController.h"
#include "ZhiboViewController.h"
#include "foundation/Settings.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

std::string ZhiboViewController::adUnitPrefix()
{
    return browse::adUnitPrefix();
}

// Extends the shared prefix, so the unit path has the form "/<account
// code>/tesk_qiro/iphone/zhiboshouye_yedibanner".
std::string ZhiboViewController::adUnitPath()
{
    return adUnitPrefix() + "iphone/zhiboshouye_yedibanner";
}

void ZhiboViewController::initADView()
{
    // The banner gets its superview further down, so a repeated call stops here instead of
    // building a second set of views and scheduling another request.
    if (m_bannerView && m_bannerView->superview())
        return;
    double W = ui::Screen::main().bounds().width();
    m_bannerView = std::make_shared<svc::BannerView>(svc::kAdSizeBanner, ui::Point(0, 0));
    m_adView = std::make_shared<ui::View>(ui::Rect(0, 0, W, kBannerHeight));
    m_adInView = std::make_shared<ui::View>(ui::Rect(0, 0, W, kBannerHeight));
    // Starts 40 points left of the banner's right edge and is 50 wide, so the touch area reaches
    // 10 points past the ad.
    m_adCloseBtn = std::make_shared<ui::Button>(ui::Rect(m_bannerView->frame().width() - 40, -3, 50, 50));
    m_adCloseBtn->setImage(ui::Image::named("1banner_btn_close.png"), ui::StateNormal);
    m_adCloseBtn->setTitle("", ui::StateNormal);
    m_adCloseBtn->setBackgroundColor(ui::Color::clear());
    m_adCloseBtn->titleLabel()->setFont(ui::Font::system(16));
    // The button and the timer are held by this controller; a strong capture in their callbacks
    // would keep it alive through itself.
    std::weak_ptr<ZhiboViewController> weak = self();
    m_adCloseBtn->addTarget(
        this,
        [weak](ui::Control& sender) {
            if (auto s = weak.lock())
                s->adCloseBtnClicked(&sender);
        },
        ui::TouchUpInside);
    // The button goes in after m_adInView, which later takes the banner, so it lies above the ad
    // and gets the taps on its corner.
    m_adView->addSubview(m_adInView);
    m_adView->addSubview(m_adCloseBtn);

    m_bannerView->setAdUnitID(adUnitPath());
    std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window();
    m_bannerView->setRootViewController(window ? window->rootViewController() : nullptr);
    m_bannerView->setDelegate(this);
    m_adInView->addSubview(m_bannerView);

    // Drops a request still waiting from an earlier set-up, so one delayed call at most is
    // pending. m_adView is not in the bottom bar yet; it is put there when an ad arrives.
    m_adTimer.invalidate();
    m_adTimer = fnd::RunLoop::main().postAfter(
        kBannerDelaySeconds,
        [weak] {
            if (auto s = weak.lock())
                s->refreshAD();
        },
        this);
}

void ZhiboViewController::refreshAD()
{
    if (!m_bannerView || !m_bannerView->superview())
        return;
    svc::AdRequest request = svc::AdRequest::request();
    request.setAdditionalParameters({{"pr", adUnitPrefix()}, {"p1", ""}, {"p2", ""}});
    m_bannerView->loadRequest(request);
}

void ZhiboViewController::adViewDidReceiveAd(svc::BannerView& view)
{
    // Once closed the banner stays away, whatever arrives later.
    if (&view != m_bannerView.get() || m_bannerClosed)
        return;
    if (ui::View* bar = bottomBar()) {
        bar->addSubview(m_adView);
        bar->setHidden(false);
    }
    // Computed from the container's height, not the tables' own, so repeated ads do not shrink
    // them further: a 427-point container gives 377 each time.
    if (ui::ScrollView* container = containerView())
        setTablesHeight(container->frame().height() - kBannerHeight);
}

void ZhiboViewController::adViewDidFailToReceiveAd(svc::BannerView& view, const svc::AdError&)
{
    if (&view != m_bannerView.get())
        return;
    // Hides the bar but leaves m_adView where it is; a later ad shows the bar again.
    if (ui::View* bar = bottomBar())
        bar->setHidden(true);
    if (ui::ScrollView* container = containerView())
        setTablesHeight(container->frame().height());
}

void ZhiboViewController::adCloseBtnClicked(ui::Control*)
{
    // Set before the slide starts, so an ad arriving during the animation cannot put the banner
    // back.
    m_bannerClosed = true;
    double H = ui::Screen::main().bounds().height();
    std::weak_ptr<ui::View> ad = m_adView;
    // The tables grow back to the container's full height in the same animation that moves the ad
    // down by its y position.
    ui::animate(
        kBannerCloseSeconds,
        [this, H] {
            ui::Rect f = m_adView->frame();
            m_adView->setFrame(ui::Rect(f.x(), H, f.width(), f.height()));
            if (ui::ScrollView* container = containerView())
                setTablesHeight(container->frame().height());
        },
        [ad](bool) {
            if (auto v = ad.lock())
                v->setHidden(true);
        });
}

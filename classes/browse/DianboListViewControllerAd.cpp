// The on-demand tab's banners: a bottom banner under the category list,
// set up again with every list page and closed for good by its button; a
// top banner over the filter panel, set up with every filter-data reply
// but never asked (its request is built and not loaded); and an ad slot
// appended to the list when a row's own banner has received an ad.
#include "AppDelegate.h"
#include "BrowseAds.h"
#include "DianboListViewController.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

// Every layout sum here uses this height, while the bottom ad view takes its own from
// svc::kAdSizeBanner. The two have to agree for the banner to end flush with the list's bottom.
constexpr double kBannerHeight = 50;
constexpr double kAdDelaySeconds = 1.0;

// The controller handed to the banners as their root; null while the app has no window.
ui::ViewController* windowRoot()
{
    std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window();
    return window ? window->rootViewController() : nullptr;
}

} // namespace

std::string DianboListViewController::botAdUnitPath()
{
    return browse::adUnitPrefix() + "iphone/dianboerjiye_yedibanner";
}

std::string DianboListViewController::topAdUnitPath()
{
    return browse::adUnitPrefix() + "iphone/dianboerjiye_shuaixuanbanner";
}

// Shared by both banners. Without a tab model the extras are built from an empty ad id, so a
// request can be made before _model is set.
svc::AdRequest DianboListViewController::adRequest() const
{
    svc::AdRequest request = svc::AdRequest::request();
    request.setAdditionalParameters(browse::adExtras(_model ? _model->adId : std::nullopt));
    return request;
}

// Prepares the banner and leaves the loading to refreshBotAD a second later. The banner object is
// reused while it still sits in a view; one that was never placed, or was taken out of its view,
// is replaced by a new one.
void DianboListViewController::initBotADView()
{
    if (!m_bannerView || !m_bannerView->superview())
        m_bannerView = std::make_shared<svc::BannerView>(svc::kAdSizeBanner, ui::Point(0, 0));
    m_bannerView->removeFromSuperview();
    m_bannerView->setAdUnitID(botAdUnitPath());
    m_bannerView->setRootViewController(windowRoot());
    m_bannerView->setDelegate(this);
    m_adInView->addSubview(m_bannerView);
    ui::Rect f = m_adView->frame();
    // A banner on show stays at the list's bottom; a new ad places it again.
    if (!bottomBannerShare())
        m_adView->setFrame(ui::Rect(0, 100, f.width(), f.height()));
    // The delayed block holds the controller weakly: if the tab is gone within the second, nothing
    // is loaded.
    std::weak_ptr<DianboListViewController> weak = self();
    fnd::RunLoop::main().postAfter(
        kAdDelaySeconds,
        [weak] {
            if (auto s = weak.lock())
                s->refreshBotAD();
        },
        this);
}

void DianboListViewController::refreshBotAD()
{
    // A load due after the close would bring the closed banner back.
    if (isBotADViewClosed || !m_bannerView)
        return;
    m_bannerView->loadRequest(adRequest());
}

// Builds a fresh container, inner view and close button on each call, but keeps the banner object
// while it has a superview and moves it into the new inner view. The container joins the filter
// panel only in adViewDidReceiveAd.
void DianboListViewController::initTopADView()
{
    double W = ui::Screen::main().bounds().width();
    if (!m_topbannerView || !m_topbannerView->superview())
        m_topbannerView = std::make_shared<svc::BannerView>(svc::kAdSizeBanner, ui::Point(0, 0));
    m_topadView = std::make_shared<ui::View>(ui::Rect(0, 0, W, kBannerHeight));
    m_topadInView = std::make_shared<ui::View>(ui::Rect(0, 0, W, kBannerHeight));
    // Right-aligned to the banner, not to the screen: a banner 320 wide puts the button at x 270,
    // ending at 320.
    m_topadCloseBtn = std::make_shared<ui::Button>(
        ui::Rect(m_topbannerView->frame().width() - 50, -3, 50, 50));
    m_topadCloseBtn->setImage(ui::Image::named("1banner_btn_close.png"), ui::StateNormal);
    m_topadCloseBtn->setTitle("", ui::StateNormal);
    m_topadCloseBtn->titleLabel()->setFont(ui::Font::system(16));
    m_topadCloseBtn->setBackgroundColor(ui::Color::clear());
    m_topadCloseBtn->addTarget(this, action(&DianboListViewController::topadCloseBtnClicked), ui::TouchUpInside);
    m_topadView->addSubview(m_topadInView);
    m_topadView->addSubview(m_topadCloseBtn);
    m_topbannerView->removeFromSuperview();
    m_topbannerView->setAdUnitID(topAdUnitPath());
    m_topbannerView->setRootViewController(windowRoot());
    m_topbannerView->setDelegate(this);
    m_topadInView->addSubview(m_topbannerView);
    m_topadView->setFrame(ui::Rect(0, 0, W, kBannerHeight));
    std::weak_ptr<DianboListViewController> weak = self();
    fnd::RunLoop::main().postAfter(
        kAdDelaySeconds,
        [weak] {
            if (auto s = weak.lock())
                s->refreshTopAD();
        },
        this);
}

void DianboListViewController::refreshTopAD()
{
    // Built as the bottom one's and kept, not loaded: this banner is never
    // asked.
    m_topAdRequest = adRequest();
}

// Delegate of both banners, told apart by address. An ad for a banner that has since been replaced
// matches neither and is dropped.
void DianboListViewController::adViewDidReceiveAd(svc::BannerView& view)
{
    if (&view == m_bannerView.get()) {
        // A load begun before the close can still answer after it.
        if (isBotADViewClosed)
            return;
        // The list's bottom without a banner, wherever the panel has put
        // its top: each page's new ad lands on the same place.
        ui::TableView* list = dataTableView();
        ui::Rect t = list->frame();
        // Read before the view is unhidden, since the share depends on that. A list at y 38,
        // height 400, with no banner gives bottom 438: the ad goes to y 388 and the list shrinks
        // to 350. The next ad finds 388 + 50 = 438 again.
        double bottom = t.maxY() + bottomBannerShare();
        m_adView->setHidden(false);
        m_adView->setFrame(
            ui::Rect(0, bottom - kBannerHeight, svc::kAdSizeBanner.width, svc::kAdSizeBanner.height));
        list->setFrame(ui::Rect(t.x(), t.y(), t.width(), bottom - kBannerHeight - t.y()));
        return;
    }
    if (&view != m_topbannerView.get() || isTopADViewClosed || !m_shaixuanBootView || !m_topadView)
        return;
    m_topadView->removeFromSuperview();
    ui::Rect c = m_shaixuanBootView->frame();
    // Measured from the panel's stored height, not its current one, so a repeated ad doesn't make
    // it taller: 120 becomes 170 each time.
    m_shaixuanBootView->setFrame(ui::Rect(c.x(), c.y(), c.width(), srcShaixunViewHeight + kBannerHeight));
    ui::Rect r = m_shaixuanView->frame();
    m_shaixuanView->setFrame(ui::Rect(r.x(), kBannerHeight, r.width(), r.height()));
    ui::TableView* list = dataTableView();
    ui::Rect t = list->frame();
    list->setFrame(ui::Rect(t.x(), t.y() + kBannerHeight, t.width(), t.height()));
    m_shaixuanBootView->addSubview(m_topadView);
}

// Hidden, closed or not yet created all count as 0. The closed flag matters during the closing
// animation, when the view is still visible.
double DianboListViewController::bottomBannerShare() const
{
    return m_adView && !m_adView->isHidden() && !isBotADViewClosed ? kBannerHeight : 0;
}

// A failed load leaves the layout as it is; the next initBotADView asks again.
void DianboListViewController::adViewDidFailToReceiveAd(svc::BannerView&, const svc::AdError&) {}

void DianboListViewController::adCloseBtnClicked(ui::Control*)
{
    // Taken before the flag is set, because afterwards it would be 0 and the list would not get
    // its 50 points back.
    double share = bottomBannerShare();
    isBotADViewClosed = true;
    double H = ui::Screen::main().bounds().height(), W = ui::Screen::main().bounds().width();
    std::weak_ptr<ui::View> ad = m_adView;
    ui::animate(
        0.5,
        [this, H, W, share] {
            ui::Rect f = m_adView->frame();
            m_adView->setFrame(ui::Rect(f.x(), H, f.width(), f.height()));
            ui::TableView* list = dataTableView();
            ui::Rect t = list->frame();
            list->setFrame(ui::Rect(t.x(), t.y(), W, t.height() + share));
        },
        [ad](bool) {
            // Hidden only once the slide below the screen has ended, and through a weak pointer,
            // as the view may be gone by then.
            if (auto v = ad.lock())
                v->setHidden(true);
        });
}

void DianboListViewController::topadCloseBtnClicked(ui::Control*)
{
    if (m_topadView)
        m_topadView->setHidden(true);
    // From here on adViewDidReceiveAd ignores ads for the top banner.
    isTopADViewClosed = true;
    ui::animate(0.6, [this] {
        if (m_shaixuanBootView) {
            ui::Rect c = m_shaixuanBootView->frame();
            m_shaixuanBootView->setFrame(ui::Rect(c.x(), c.y(), c.width(), srcShaixunViewHeight));
            ui::Rect r = m_shaixuanView->frame();
            m_shaixuanView->setFrame(ui::Rect(r.x(), 0, r.width(), r.height() - kBannerHeight));
        }
        ui::TableView* list = dataTableView();
        ui::Rect t = list->frame();
        list->setFrame(ui::Rect(t.x(), t.y() - kBannerHeight, t.width(), t.height() + kBannerHeight));
    });
}

// Hides without setting the closed flags, so a later ad can show the bottom banner again. The
// list's frame is not touched, yet the bottom share drops to 0, so the list has to be placed anew
// before the next ad is measured against it.
void DianboListViewController::hideBanners()
{
    if (m_adView)
        m_adView->setHidden(true);
    if (m_topadView)
        m_topadView->setHidden(true);
}

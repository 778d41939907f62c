// The player's two display banners: the bottom banner of an on-demand set
// (320 x 50, sliding up over the lower edge of the portrait lists, shown on
// the details tab only, with its own close button) and the small sponsor
// banner beside the details cell's sponsor caption. Each is asked for once,
// a second after set-up, with the play's targeting extras.
#include "AppDelegate.h"
#include "IPhoneLoadingViewController.h"
#include "PlayerViewController.h"
#include "foundation/Format.h"
#include "foundation/Settings.h"
#include "services/AdBanner.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace playerbanners {

// Puts each banner view into its container, sends its request after a delay, and handles the
// outcome as the banner's delegate. Both banners share one request builder and one set of
// callbacks, which tell them apart by address. A superview marks a banner as in use: set-up reuses
// such a view, and the refresh methods load only such a view. When the bottom banner arrives on
// the details tab, the portrait list gives up 50 points of height, and the close button hands them
// back.
constexpr double kLoadDelay = 1.0;
constexpr double kSlideSeconds = 0.5;
constexpr double kBannerHeight = 50;

// "/<account code>/<site>/": the units' prefix, also sent as "pr".
std::string unitPrefix()
{
    return "/" + fnd::Settings::get(kSettingAdAccountCode) + "/tesk_qiro/";
}

void setY(ui::View& view, double y)
{
    const ui::Rect f = view.frame();
    view.setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
}

void setHeight(ui::View& view, double h)
{
    const ui::Rect f = view.frame();
    view.setFrame(ui::Rect(f.x(), f.y(), f.width(), h));
}

} // namespace playerbanners

std::string PlayerViewController::botAdUnitPath()
{
    return playerbanners::unitPrefix() + "iphone/dianbochuangkouxiangqingye_yedibanner";
}

std::string PlayerViewController::logoAdUnitPath()
{
    return playerbanners::unitPrefix() + "iphone/dianbochuangkouxiangqingye_lanmuzanzhu";
}

// The delegate is this player as a raw pointer, so it has to be cleared before the player goes;
// titleLeftBtnClicked and the end of botAdCloseBtnClicked both do that. Without a window the root
// controller is null.
void PlayerViewController::setUpBanner(svc::BannerView& banner, const std::string& unit)
{
    banner.setAdUnitID(unit);
    std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window();
    banner.setRootViewController(window ? window->rootViewController() : nullptr);
    banner.setDelegate(this);
}

void PlayerViewController::initBotADView()
{
    if (!_model || _model->playType != kPlayTypeDianbo)
        return;
    isBotAdLoad = false;
    // A banner still in a view is set up again in place; one that the close button took out of its
    // container is replaced by a new one.
    if (!botBannerView || !botBannerView->superview())
        botBannerView = std::make_shared<svc::BannerView>(ui::Rect(0, 0, 320, playerbanners::kBannerHeight));
    setUpBanner(*botBannerView, botAdUnitPath());
    botAdInView->addSubview(botBannerView);
    // Parked just below the screen, so the later slide starts out of sight.
    playerbanners::setY(*botAdView, ui::Screen::main().bounds().height());
    performAfter(Delayed::BotAdLoad, playerbanners::kLoadDelay, [this] { refreshBotAD(); });
}

void PlayerViewController::initLogoADView()
{
    isLogoAdLoad = false;
    if (!logoBannerView || !logoBannerView->superview())
        logoBannerView = std::make_shared<svc::BannerView>(ui::Rect(0, 3, 90, 14));
    setUpBanner(*logoBannerView, logoAdUnitPath());
    // The 14-point banner starts 3 points down in a container 20 points high, which leaves 3
    // points below it as well.
    logoAdView = std::make_shared<ui::View>(ui::Rect(0, 0, 90, 20));
    logoAdView->addSubview(logoBannerView);
    performAfter(Delayed::LogoAdLoad, playerbanners::kLoadDelay, [this] { refreshLogoAD(); });
}

// "p1" is sent even without a record, then as empty text, while "p2" is left out unless the set
// has an id.
svc::AdRequest PlayerViewController::bannerRequest() const
{
    std::map<std::string, std::string> extras = {{"pr", playerbanners::unitPrefix()},
                                                 {"p1", _model ? _model->adId : std::string()}};
    if (_model && !_model->dianboSetId.empty())
        extras["p2"] = _model->dianboSetId;
    svc::AdRequest request = svc::AdRequest::request();
    request.setAdditionalParameters(std::move(extras));
    return request;
}

// The banner may have been closed during the delay; it then has no superview and nothing is asked
// for.
void PlayerViewController::refreshBotAD()
{
    if (botBannerView && botBannerView->superview())
        botBannerView->loadRequest(bannerRequest());
}

void PlayerViewController::refreshLogoAD()
{
    if (logoBannerView && logoBannerView->superview())
        logoBannerView->loadRequest(bannerRequest());
}

void PlayerViewController::adViewDidReceiveAd(svc::BannerView& view)
{
    if (m_closed)
        return;
    if (&view == logoBannerView.get()) {
        isLogoAdLoad = true;
        dianboTableView->reloadData();
        return;
    }
    // A banner that has since been replaced matches neither member and changes nothing.
    if (&view != botBannerView.get())
        return;
    isBotAdLoad = true;
    // The full height is read from the live guide's table, not from dianboTableView, whose own
    // height may already be 50 short from an earlier arrival; measured from itself, the list would
    // shrink again with each ad.
    const double guide = zhiboEPGTableView->frame().height();
    const bool details = dianboTabXiangqingBtn->isSelected();
    botAdView->setHidden(!details);
    playerbanners::setHeight(*dianboTableView, details ? guide - playerbanners::kBannerHeight : guide);
    const double H = ui::Screen::main().bounds().height();
    playerbanners::setY(*botAdView, H);
    // Below system 7 the same place is reached as H - 20 - 50 - the bar.
    const double y = H - 70 - bottomTitleView->frame().height();
    std::shared_ptr<ui::View> ad = botAdView;
    ui::animate(playerbanners::kSlideSeconds, [ad, y] { playerbanners::setY(*ad, y); });
}

// A failure is only logged: the load flags and the list's height stay as they were, and no new
// request is made here.
void PlayerViewController::adViewDidFailToReceiveAd(svc::BannerView&, const svc::AdError& error)
{
    fprintf(stderr, "%s\n", fnd::format("error is %@", error.message).c_str());
}

// The ad's page is presented from the window's root controller, so the player's view steps behind
// it here and comes forward again in adViewWillDismissScreen.
void PlayerViewController::adViewWillPresentScreen(svc::BannerView&)
{
    if (std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window())
        if (isViewLoaded())
            window->sendSubviewToBack(view().get());
}

void PlayerViewController::adViewWillDismissScreen(svc::BannerView&)
{
    if (std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window())
        if (isViewLoaded())
            window->bringSubviewToFront(view().get());
}

void PlayerViewController::botAdCloseBtnClicked()
{
    // A closed banner gives its strip back for good: the details tab no
    // longer makes room for it.
    isBotAdLoad = false;
    const double H = ui::Screen::main().bounds().height();
    std::shared_ptr<ui::View> ad = botAdView;
    std::shared_ptr<ui::TableView> list = dianboTableView;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::animate(
        playerbanners::kSlideSeconds,
        [ad, list, H] {
            playerbanners::setY(*ad, H);
            playerbanners::setHeight(*list, list->frame().height() + playerbanners::kBannerHeight);
        },
        [weak, ad](bool) {
            // The player may be gone when the slide ends. The container is held by the capture and
            // is hidden either way; the banner is reached only through a live player.
            auto alive = std::static_pointer_cast<PlayerViewController>(weak.lock());
            if (alive && alive->botBannerView) {
                alive->botBannerView->setDelegate(nullptr);
                alive->botBannerView->removeFromSuperview();
            }
            ad->setAlpha(0);
            ad->setHidden(true);
        });
}

/*
 * Shows the start-up splash, tries to fill it with a banner ad, and announces when it has gone.
 * Loading the view starts a dismiss timer and asks for the ad in a later turn of the main loop. An
 * ad that arrives cancels that timer and starts a visible countdown; a failure leaves the timer to
 * end the splash. The timers and both buttons all come to leave, which slides the view out once,
 * and finishLeaving then takes everything down and posts kLoadingViewDismissed.
 */
#include "IPhoneLoadingViewController.h"

#include <cstdio>

#include "AppUtily.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

// The splash picture made for the 4-inch screen at its full resolution.
bool isTallRetinaMode()
{
    return ui::Screen::main().currentMode().size == ui::Size(640, 1136);
}

// Falls back to the first window while none is key yet, and gives null when there are no windows
// at all.
ui::Window* mainWindow()
{
    ui::Application& app = ui::Application::shared();
    if (app.keyWindow())
        return app.keyWindow();
    return app.windows().empty() ? nullptr : app.windows().front();
}

std::string accountCode()
{
    return fnd::Settings::get(kSettingAdAccountCode);
}

// Views from the interface file may be absent, so null entries are skipped and callers can pass
// them unchecked.
void setHidden(std::initializer_list<ui::ViewPtr> views, bool hidden)
{
    for (const ui::ViewPtr& v : views)
        if (v)
            v->setHidden(hidden);
}

} // namespace

IPhoneLoadingViewController::IPhoneLoadingViewController() : ui::ViewController(kNibName) {}

IPhoneLoadingViewController::~IPhoneLoadingViewController()
{
    cancelTimers();
    // The banner knows this object by a bare pointer and can outlive it in the view tree, so the
    // link has to be cut here.
    if (m_bannerView)
        m_bannerView->setDelegate(nullptr);
}

std::string IPhoneLoadingViewController::adUnitPath()
{
    return "/" + accountCode() + "/tesk_qiro/iphone/qidongtu";
}

// Read anew for every request, whereas adUnitPath is read only when a banner is created.
std::map<std::string, std::string> IPhoneLoadingViewController::adParameters()
{
    return {{"pr", "/" + accountCode() + "/tesk_qiro/"}, {"p1", ""}, {"p2", ""}};
}

std::weak_ptr<IPhoneLoadingViewController> IPhoneLoadingViewController::weakSelf()
{
    return std::static_pointer_cast<IPhoneLoadingViewController>(shared_from_this());
}

void IPhoneLoadingViewController::viewDidLoad()
{
    m_adCount = 0;
    double H = ui::Screen::main().bounds().height();
    auto img = imgView();
    auto root = rootView();
    auto splash = rootImgView();

    // The launch picture stored at an earlier start, through the disk cache.
    if (img)
        img->setImageUrl(fnd::UserDefaults::standard().text(kLoadingImgKey));

    // Before 7.0 the status bar takes the top 20 points.
    bool underStatusBar = !AppUtily::isSystemVersionAtLeast("7.0");
    // On a 480-point screen before 7.0 this gives top 20 and height 460; from 7.0 it gives 0 and
    // 480.
    double top = underStatusBar ? 20 : 0, height = underStatusBar ? H - 20 : H;
    if (root)
        root->setFrame(ui::Rect(0, top, root->frame().width(), height));
    if (splash) {
        splash->setFrame(ui::Rect(0, top, img ? img->frame().width() : splash->frame().width(), height));
        splash->setImage(AppUtily::loadBundleImage(isTallRetinaMode() ? "Default-568h.png" : "Default.png"));
    }
    if (img)
        img->setFrame(ui::Rect(0, 0, img->frame().width(), kAdHeight));

    std::weak_ptr<IPhoneLoadingViewController> self = weakSelf();
    // Started before the ad is requested, so the splash ends even if no answer ever comes.
    m_dismissTimer = fnd::RunLoop::main().postAfter(kDismissDelay, [self] {
        if (auto s = self.lock())
            s->dismissLoadingView();
    });

    // These wait for the ad's answer: success shows the root view and the countdown, failure shows
    // the stored picture. The splash picture is not in the list.
    setHidden({img, closeBtn(), imgClose(), adTimeView(), root}, true);
    initADView();
}

void IPhoneLoadingViewController::initADView()
{
    // A banner still in the view tree is kept and merely asked to load again; one that was taken
    // out is replaced.
    if (!m_bannerView || !m_bannerView->superview()) {
        double W = ui::Screen::main().bounds().width();
        m_bannerView = std::make_shared<svc::BannerView>(ui::Rect((W - kAdWidth) / 2, 0, kAdWidth, kAdHeight));
        m_bannerView->setAdUnitID(adUnitPath());
        ui::Window* window = mainWindow();
        m_bannerView->setRootViewController(window ? window->rootViewController() : nullptr);
        m_bannerView->setDelegate(this);
        if (auto root = rootView())
            root->addSubview(m_bannerView);
    }
    std::weak_ptr<IPhoneLoadingViewController> self = weakSelf();
    // The request goes out after the current call has finished. The banner can be gone by then,
    // which is why refreshAD checks it again.
    fnd::RunLoop::main().post([self] {
        if (auto s = self.lock())
            s->refreshAD();
    });
}

void IPhoneLoadingViewController::refreshAD()
{
    if (!m_bannerView || !m_bannerView->superview())
        return;
    svc::AdRequest request = svc::AdRequest::request();
    request.setAdditionalParameters(adParameters());
    m_bannerView->loadRequest(request);
}

void IPhoneLoadingViewController::adViewDidReceiveAd(svc::BannerView& view)
{
    // An ad that comes during the slide-out would show the root view again and start a countdown
    // that leave has already cancelled.
    if (m_dismissing)
        return;
    // From here the countdown decides when the splash ends; the plain timer could otherwise cut
    // the ad short.
    m_dismissTimer.invalidate();
    auto root = rootView();
    auto img = imgView();
    if (root) {
        root->setHidden(false);
        ui::Rect f = root->frame();
        root->setFrame(ui::Rect(320, f.y(), f.width(), f.height()));
    }
    // With a duration of 0 the views take their end places at once: the picture ends at x -320,
    // off to the left, and the root view at 0.
    ui::animate(0, [&] {
        if (img) {
            ui::Rect f = img->frame();
            img->setFrame(ui::Rect(-320, f.y(), f.width(), f.height()));
        }
        if (root) {
            ui::Rect f = root->frame();
            root->setFrame(ui::Rect(0, f.y(), f.width(), f.height()));
        }
    });
    setHidden({closeBtn(), imgClose()}, true);
    setHidden({adTimeView(), root}, false);
    if (auto label = adTimeLabel())
        label->setText(fnd::format("%d", kCountdownFrom));
    // If another ad comes in, the old timer must stop first, or two would raise m_adCount and the
    // countdown would run double.
    m_adTimer.invalidate();
    std::weak_ptr<IPhoneLoadingViewController> self = weakSelf();
    m_adTimer = fnd::RunLoop::main().scheduleRepeating(kCountdownInterval, [self] {
        if (auto s = self.lock())
            s->daojishi();
    });
}

// Cancels nothing, so whichever timer is running still ends the splash.
void IPhoneLoadingViewController::adViewDidFailToReceiveAd(svc::BannerView& view, const svc::AdError& error)
{
    fprintf(stderr, "%s\n", fnd::format("error is %@", error.message).c_str());
    if (auto img = imgView())
        img->setHidden(false);
}

void IPhoneLoadingViewController::daojishi()
{
    // The label starts at kCountdownFrom and the splash leaves one tick after 0. Were it 5, ticks
    // 1 to 5 would show 4 down to 0 and tick 6 would dismiss.
    m_adCount++;
    if (m_adCount > kCountdownFrom) {
        m_adTimer.invalidate();
        dismissLoadingView();
        return;
    }
    if (auto label = adTimeLabel())
        label->setText(fnd::format("%d", kCountdownFrom - m_adCount));
}

void IPhoneLoadingViewController::cancelTimers()
{
    m_dismissTimer.invalidate();
    m_adTimer.invalidate();
}

void IPhoneLoadingViewController::dismissLoadingView()
{
    leave(-320, kLeaveDuration);
}

void IPhoneLoadingViewController::closeBtnClicked()
{
    m_adTimer.invalidate();
    dismissLoadingView();
}

// Slides by the real screen width and in its own time, but shares the once-only guard and the
// clean-up with the other exits.
void IPhoneLoadingViewController::passButtonClicked()
{
    leave(-ui::Screen::main().bounds().width(), kPassDuration);
}

void IPhoneLoadingViewController::leave(double x, double seconds)
{
    // Whichever way it leaves first, it leaves once and posts once.
    if (m_dismissing)
        return;
    m_dismissing = true;
    cancelTimers();
    setHidden({closeBtn(), imgClose(), adTimeView()}, true);
    ui::ViewPtr v = view();
    // The completion may come after the controller is gone; then finishLeaving does not run and no
    // notification is posted.
    std::weak_ptr<IPhoneLoadingViewController> self = weakSelf();
    ui::animate(
        seconds,
        [&] {
            ui::Rect f = v->frame();
            v->setFrame(ui::Rect(x, f.y(), f.width(), f.height()));
        },
        [self](bool) {
            if (auto s = self.lock())
                s->finishLeaving();
        });
}

void IPhoneLoadingViewController::finishLeaving()
{
    if (m_posted)
        return;
    m_posted = true;
    if (m_bannerView) {
        // The delegate goes first, so that taking the banner down cannot call back into this
        // object.
        m_bannerView->setDelegate(nullptr);
        m_bannerView->removeFromSuperview();
        m_bannerView.reset();
    }
    // Without the check, view() would load the interface again just to remove it.
    if (isViewLoaded())
        view()->removeFromSuperview();
    // It never shows again, though the start-up keeps it: the whole-screen
    // splash and the launch picture need not stay decoded.
    if (auto splash = rootImgView())
        splash->setImage(ui::Image());
    if (auto img = imgView())
        img->setImage(ui::Image());
    // Posted last, so listeners find the splash already off the window, and no member is touched
    // afterwards should one of them release this object.
    fnd::NotificationCenter::defaultCenter().post(kLoadingViewDismissed);
}

void IPhoneLoadingViewController::adViewWillPresentScreen(svc::BannerView& view)
{
    // Behind the tab frame while the ad's page shows.
    ui::ViewPtr v = this->view();
    // Without a superview there is no order to change. The countdown is not paused while the ad's
    // page is open.
    if (ui::View* sup = v->superview())
        sup->sendSubviewToBack(v.get());
}

void IPhoneLoadingViewController::adViewWillDismissScreen(svc::BannerView& view)
{
    // Shows the status bar whatever the ad's page did with it, then undoes the move to the back
    // made in adViewWillPresentScreen.
    ui::Application::shared().setStatusBarHidden(false);
    ui::ViewPtr v = this->view();
    if (ui::View* sup = v->superview())
        sup->bringSubviewToFront(v.get());
}

void IPhoneLoadingViewController::adViewDidDismissScreen(svc::BannerView& view) {}

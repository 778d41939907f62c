/*
 * Wraps a screen's own content in the common frame and runs what that frame offers: going back,
 * search and language refresh. Loading the view builds the bar, lays the picture behind
 * everything, then hooks up the swipe and the language observer. Taps and swipes end in the same
 * virtual back method, so a subclass overrides one place for both. Handlers hold the screen weakly
 * and do nothing once it is gone, while "this" serves as the key under which they are registered
 * and removed. The search overlay is a separate controller whose view is put straight into this
 * screen's view, so this code also handles its appearance and removal.
 */
#include "IPhoneBaseViewController.h"

#include "AppUtily.h"
#include "IPhoneMainViewController.h"
#include "ScreenFactory.h"
#include "StringManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/Button.h"
#include "ui/GestureRecognizer.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

std::atomic<bool> STATUSBAR_HIDDEN{false};

namespace {

constexpr const char* kHighlightedTitleColor = "#009ce5";

bool fromSeven()
{
    return AppUtily::isSystemVersionAtLeast("7.0");
}

// shared_from_this needs an object already owned by a shared_ptr, so this works from viewDidLoad
// onwards but not in a constructor. The cast is unchecked: T must be a class the object really
// has.
template <class T>
std::weak_ptr<T> weakOf(T* self)
{
    return std::static_pointer_cast<T>(self->shared_from_this());
}

} // namespace

IPhoneBaseViewController::IPhoneBaseViewController(const std::string& nibName) : ui::ViewController(nibName) {}

IPhoneBaseViewController::~IPhoneBaseViewController()
{
    // Registrations are keyed by this address, so they must go before another object can be given
    // it.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

// From 7.0 the bar is 20 points taller and its buttons sit 20 lower, because views then reach
// under the status bar. The 32-point back button spans 25 to 57 of 60, and 5 to 37 of 40 before.
// Change this together with topButtonY.
double IPhoneBaseViewController::topBarHeight()
{
    return fromSeven() ? 60 : 40;
}

double IPhoneBaseViewController::topButtonY()
{
    return fromSeven() ? 25 : 5;
}

void IPhoneBaseViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // Null when the screen is not inside a navigation stack.
    if (ui::NavigationController* nav = navigationController())
        nav->setNavigationBarHidden(true, false);
    ui::Application::shared().setStatusBarHidden(false, false);

    buildTopBar();

    ui::Rect b = ui::Screen::main().bounds();
    auto background = std::make_shared<ui::ImageView>(ui::Rect(0, fromSeven() ? 30 : 10, b.width(), b.height()));
    background->setImage(ui::Image::named("bg.png"));
    view()->addSubview(background);
    // It was added after the interface file's views and the top bar, and would cover them if it
    // stayed in front.
    view()->sendSubviewToBack(background.get());

    // The view keeps the recognizer and the recognizer keeps its handler, so a strong capture here
    // would close a ring and the screen would never be freed.
    std::weak_ptr<IPhoneBaseViewController> weak = weakOf(this);
    auto swipe = std::make_shared<ui::SwipeGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto self = weak.lock())
            self->handleSwipes(static_cast<ui::SwipeGestureRecognizer&>(g));
    });
    swipe->direction = ui::SwipeRight;
    view()->addGestureRecognizer(swipe);

    // A view loaded again after a memory warning observes once.
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(this, kLanguageDidChangeNotification);
    // Registered after buildTopBar, so the back button exists by the time a notification can
    // arrive.
    center.addObserver(this, kLanguageDidChangeNotification, [weak](const fnd::Notification&) {
        if (auto self = weak.lock())
            self->languageChanged();
    });
}

// The order of adding is the stacking order: the bar-wide button goes in before the back and
// search buttons, which therefore get their own taps while the rest of the bar goes to
// baseTopButtonClicked.
void IPhoneBaseViewController::buildTopBar()
{
    ui::Rect b = ui::Screen::main().bounds();
    double W = b.width(), y = topButtonY();
    ui::Rect barFrame(0, 0, W, topBarHeight());
    std::weak_ptr<IPhoneBaseViewController> weak = weakOf(this);
    // Turns a method into a tap handler. Calling a virtual method through a member pointer still
    // picks the override, so a subclass's baseLeftButtonClicked runs although the base class is
    // named here.
    auto action = [weak](void (IPhoneBaseViewController::*method)(ui::Control*)) {
        return [weak, method](ui::Control& sender) {
            if (auto self = weak.lock())
                ((*self).*method)(&sender);
        };
    };

    m_baseTopView = std::make_shared<ui::View>(barFrame);
    m_baseTopView->setBackgroundColor(ui::Color::clear());

    auto background = std::make_shared<ui::ImageView>(barFrame);
    background->setImage(ui::Image::named("common_head_bg.png"));
    m_baseTopView->addSubview(background);

    auto topButton = std::make_shared<ui::Button>(barFrame);
    topButton->setBackgroundColor(ui::Color::clear());
    topButton->addTarget(this, action(&IPhoneBaseViewController::baseTopButtonClicked), ui::TouchUpInside);
    m_baseTopView->addSubview(topButton);

    m_baseLeftButton = std::make_shared<ui::Button>(ui::Rect(3, y, 67, 32));
    m_baseLeftButton->setBackgroundColor(ui::Color::clear());
    m_baseLeftButton->setBackgroundImage(ui::Image::named("fan-hui-1-.png"), ui::StateNormal);
    m_baseLeftButton->setBackgroundImage(ui::Image::named("fan-hui-2-.png"), ui::StateHighlighted);
    m_baseLeftButton->setTitle(StringManager::sharedLanguageManager().stringWithLanguageKey("title_back"));
    m_baseLeftButton->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    m_baseLeftButton->setTitleColor(AppUtily::hex2RGB(kHighlightedTitleColor), ui::StateHighlighted);
    m_baseLeftButton->titleLabel()->setFont(ui::Font::system(16));
    m_baseLeftButton->addTarget(this, action(&IPhoneBaseViewController::baseLeftButtonClicked), ui::TouchUpInside);
    m_baseTopView->addSubview(m_baseLeftButton);

    // The shift by 10 lines the title up with the buttons: from 7.0 its middle is at 10 + 30 = 40
    // and the back button's at 25 + 16 = 41; before, they are at 20 and 21. The label spans the
    // bar above the back button, so it must not take touches itself.
    m_baseTitleLabel = std::make_shared<ui::Label>(ui::Rect(0, fromSeven() ? 10 : 0, W, barFrame.height()));
    m_baseTitleLabel->setFont(ui::Font::system(22));
    m_baseTitleLabel->setTextColor(ui::Color::whiteColor());
    m_baseTitleLabel->setTextAlignment(ui::TextAlignment::Center);
    m_baseTitleLabel->setBackgroundColor(ui::Color::clear());
    m_baseTopView->addSubview(m_baseTitleLabel);

    m_baseRightButton = std::make_shared<ui::Button>(ui::Rect(W - 50, y, 47, 37));
    m_baseRightButton->setBackgroundColor(ui::Color::clear());
    m_baseRightButton->addTarget(this, action(&IPhoneBaseViewController::baseRightButtonClick), ui::TouchUpInside);
    // The icon is a button inside the search button and takes the touches that land on it, so both
    // need the same action.
    auto icon = std::make_shared<ui::Button>(ui::Rect(10.5, -2, 30, 30));
    icon->setImage(ui::Image::named("lanmu－sousuo－1.png"), ui::StateNormal);
    icon->setImage(ui::Image::named("lanmu－sousuo－2.png"), ui::StateHighlighted);
    icon->addTarget(this, action(&IPhoneBaseViewController::baseRightButtonClick), ui::TouchUpInside);
    m_baseRightButton->addSubview(icon);
    m_baseTopView->addSubview(m_baseRightButton);

    view()->addSubview(m_baseTopView);
}

void IPhoneBaseViewController::languageChanged()
{
    // The button is null until the view loads, and a subclass or caller may come here earlier.
    if (m_baseLeftButton)
        m_baseLeftButton->setTitle(StringManager::sharedLanguageManager().stringWithLanguageKey("title_back"),
                                   ui::StateNormal);
}

void IPhoneBaseViewController::baseLeftButtonClicked(ui::Control*)
{
    // This also ends observations a subclass registered under the same pointer. A screen that
    // stays alive afterwards hears no language change until its view loads again.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    IPhoneMainViewController::showTabBar(true);
}

void IPhoneBaseViewController::handleSwipes(ui::SwipeGestureRecognizer& recognizer)
{
    // The direction is a set of bits, so it is tested with a mask. The call is virtual, so the
    // subclass's own way of leaving runs as if the button had been tapped.
    if ((recognizer.direction & ui::SwipeRight) && m_bBackByGesture)
        baseLeftButtonClicked(m_baseLeftButton.get());
}

void IPhoneBaseViewController::removeSearchOverlay()
{
    ui::View& root = *view();
    // A copy, because removeFromSuperview changes the view's own list while the loop is running.
    std::vector<ui::ViewPtr> subviews = root.subviews();
    for (const ui::ViewPtr& v : subviews)
        if (v->tag() == kSearchBackdropTag)
            v->removeFromSuperview();
    // Asking for view() would load one that does not exist yet, hence isViewLoaded first. The
    // controller itself is kept; baseRightButtonClick replaces it.
    if (m_baseSearchViewController && m_baseSearchViewController->isViewLoaded())
        m_baseSearchViewController->view()->removeFromSuperview();
}

void IPhoneBaseViewController::baseRightButtonClick(ui::Control*)
{
    // Made before anything is removed, so when the factory has no such screen an open overlay
    // stays as it is.
    std::shared_ptr<ui::ViewController> search = ScreenFactory::make("SearchViewController");
    if (!search)
        return;
    // A second tap would stack a second backdrop that closing the overlay
    // never removes: the old backdrop and overlay go first.
    removeSearchOverlay();

    ui::View& root = *view();
    auto backdrop = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 1136));
    backdrop->setBackgroundColor(ui::Color::black());
    backdrop->setAlpha(0.5);
    backdrop->setTag(kSearchBackdropTag);
    root.addSubview(backdrop);

    m_baseSearchViewController = search;
    ui::Rect b = ui::Screen::main().bounds();
    ui::ViewPtr overlay = search->view();
    // From 7.0 the overlay starts below the 20-point status bar and loses the same 20 in height,
    // so its bottom still meets the screen's: 20 + 548 = 568.
    overlay->setFrame(fromSeven() ? ui::Rect(0, 20, b.width(), b.height() - 20) : ui::Rect(0, 0, b.width(), b.height()));
    // The overlay is no child of this screen: its appearance is told here.
    search->beginAppearanceTransition(true, false);
    root.addSubview(overlay);
    // A search screen without this interface gives null and is left alone. The stored flag is read
    // before showTabBar(false) below, so the overlay learns the state from before it opened.
    if (auto* settable = dynamic_cast<TabBarIsShowingSettable*>(search.get()))
        settable->setTabBarIsShowing(fnd::UserDefaults::standard().boolValue(kTabBarIsShowingKey));
    root.bringSubviewToFront(overlay.get());
    IPhoneMainViewController::showTabBar(false);
    // Pairs with beginAppearanceTransition: the view must already be in place when the appearance
    // is reported as finished.
    search->endAppearanceTransition();
}

void IPhoneBaseViewController::didReceiveMemoryWarning()
{
    ui::ViewController::didReceiveMemoryWarning();
    if (!m_baseSearchViewController)
        return;
    // An overlay on the screen still needs its controller to answer its controls, so only one
    // whose view is unloaded or has no superview is dropped.
    bool open = m_baseSearchViewController->isViewLoaded() && m_baseSearchViewController->view()->superview();
    if (!open)
        m_baseSearchViewController.reset();
}

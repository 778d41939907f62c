/*
 * Replaces the platform's tab bar with a custom one and keeps its buttons, highlight and content
 * frames in step with the selected tab. Loading the view hides the platform bar, builds the custom
 * bar from the controllers present at that moment and selects the first tab; later taps take the
 * same path through selectedTab. The buttons are found again through their tags: a tab button's
 * tag is its tab index, and fixed tags mark the icon and label inside it. Each label also stores
 * its own text key, so a language change can re-title the bar without another table.
 */
#include "IPhoneMainViewController.h"

#include "IPhoneBaseViewController.h"

#include "AppDelegate.h"
#include "AppUtily.h"
#include "LoadingView.h"
#include "StringManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/Animation.h"
#include "ui/Bars.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

// What one tab button shows: the string table key of its label, its two pictures and the icon's
// distance from the button's top.
struct TabLook {
    const char* key;
    const char* normal;
    const char* selected;
    double iconTop;
};

// Tabs 0 to 3; further buttons have an empty label and no icon.
const TabLook kTabs[] = {
    {"bottombar_zhibo", "bottom_tab_zhibo_n.png", "bottom_tab_zhibo_s.png", 8},
    {"bottombar_lanmu", "xdh－fenlei－1@2x.png", "xdh－fenlei－2@2x.png", 0},
    {"bottombar_dianbo", "bottom_tab_dianbo_n.png", "bottom_tab_dianbo_s.png", 8},
    {"bottombar_center", "bottom_tab_my_n.png", "bottom_tab_my_s.png", 8},
};
constexpr double kSpareIconTop = 8;
constexpr const char* kSelectedTitleColor = "#009ce5";

ui::Rect screenBounds()
{
    return ui::Screen::main().bounds();
}

// The custom bar is a plain view, so this test does not match it; code that walks the subviews has
// to treat that bar separately.
bool isPlatformTabBar(const ui::View& v)
{
    return dynamic_cast<const ui::TabBar*>(&v) != nullptr;
}

// Tab buttons carry tags 0 to 4, so a search for 10 or 11 cannot stop at the tab button itself.
// The result is null when the tag is absent or belongs to another kind of view, which callers
// check.
ui::Button* part(ui::Button& tab, int tag)
{
    return dynamic_cast<ui::Button*>(tab.viewWithTag(tag));
}

} // namespace

IPhoneMainViewController::IPhoneMainViewController() = default;

bool IPhoneMainViewController::prefersStatusBarHidden() const
{
    return STATUSBAR_HIDDEN.load();
}

IPhoneMainViewController::~IPhoneMainViewController()
{
    // The observer added in viewDidLoad captures a bare this, so it must be gone before the object
    // is.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

void IPhoneMainViewController::setView(ui::ViewPtr v)
{
    if (v)
        ui::TabBarController::setView(std::move(v));
}

bool IPhoneMainViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const
{
    if (AppDelegate::sharedInstance().isPlaying())
        return false;
    return o == ui::OrientationPortrait;
}

void IPhoneMainViewController::viewDidLoad()
{
    ui::TabBarController::viewDidLoad();
    // This has to run before customTabBar: it gives every subview except the platform bar the
    // content frame, and would stretch the custom bar too if that were already in the view.
    hideRealTabBar();
    customTabBar();
    fnd::NotificationCenter::defaultCenter().addObserver(this, kLanguageDidChangeNotification,
                                                         [this](const fnd::Notification&) { languageChanged(); });
    languageChanged();
}

void IPhoneMainViewController::hideRealTabBar()
{
    ui::Rect b = screenBounds();
    ui::View& root = *view();
    root.setBackgroundColor(ui::Color::clear());
    for (const ui::ViewPtr& sub : root.subviews()) {
        sub->setBackgroundColor(ui::Color::clear());
        // On a 480-point-high screen the content becomes 432 points high, which leaves the bottom
        // 48 for the custom bar.
        if (isPlatformTabBar(*sub))
            sub->setHidden(true);
        else
            sub->setFrame(ui::Rect(0, 0, b.width(), b.height() - kBarHeight));
    }
}

std::shared_ptr<ui::Button> IPhoneMainViewController::makeTabButton(int index)
{
    auto button = std::make_shared<ui::Button>(ui::Rect(kButtonWidth * index, 0, kButtonWidth, kBarHeight));
    // selectedTab reads this tag back as the tab index, so it must match the button's place among
    // the controllers.
    button->setTag(index);
    button->setBackgroundColor(ui::Color::clear());
    // The button belongs to this controller, so its handler holds only a weak pointer; a strong
    // one would keep the controller alive through its own button.
    std::weak_ptr<ViewController> weak = weak_from_this();
    button->addTarget(
        this,
        [weak](ui::Control& sender) {
            if (auto self = std::static_pointer_cast<IPhoneMainViewController>(weak.lock()))
                self->selectedTab(static_cast<ui::Button&>(sender));
        },
        ui::TouchUpInside);

    const TabLook* look = index < (int)std::size(kTabs) ? &kTabs[index] : nullptr;
    // Icon and label are buttons for the sake of their normal and selected states. With
    // interaction off, a touch on them goes to the tab button around them.
    auto icon = std::make_shared<ui::Button>();
    icon->setTag(kIconTag);
    icon->setUserInteractionEnabled(false);
    ui::Image normal = look ? ui::Image::named(look->normal) : ui::Image();
    if (look) {
        icon->setImage(normal, ui::StateNormal);
        icon->setImage(ui::Image::named(look->selected), ui::StateSelected);
    }
    // Half the picture's size, centred across the button.
    ui::Size s = normal.isNull() ? ui::Size(0, 0) : normal.size();
    // A picture of 60 by 50, for example, gets a 30 by 25 frame at x (80 - 30) / 2 = 25. A missing
    // picture gives an empty frame in the middle.
    icon->setFrame(ui::Rect((kButtonWidth - s.width / 2) / 2, look ? look->iconTop : kSpareIconTop, s.width / 2,
                            s.height / 2));
    button->addSubview(icon);

    auto label = std::make_shared<ui::Button>(ui::Rect(0, 31, kButtonWidth, 15));
    label->setTag(kLabelTag);
    label->setUserInteractionEnabled(false);
    label->titleLabel()->setFont(ui::Font::system(14));
    label->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    label->setTitleColor(AppUtily::hex2RGB(kSelectedTitleColor), ui::StateSelected);
    // The label keeps its text key as its disabled title (a state it never
    // enters) and shows the key's text.
    std::string key = look ? look->key : "";
    label->setTitle(key, ui::StateDisabled);
    label->setTitle(StringManager::sharedLanguageManager().stringWithLanguageKey(key), ui::StateNormal);
    button->addSubview(label);
    return button;
}

void IPhoneMainViewController::customTabBar()
{
    ui::Rect b = screenBounds();
    double W = b.width(), H = b.height();
    m_bar = std::make_shared<ui::View>(ui::Rect(0, H - kBarHeight, W, kBarHeight));
    m_bar->setTag(kCustomTabBarTag);
    m_bar->setBackgroundColor(ui::Color::clear());

    auto background = std::make_shared<ui::ImageView>(ui::Rect(0, 0, W, kBarHeight));
    background->setImage(AppUtily::loadBundleImage("bottom_tab_bg.png"));
    background->setBackgroundColor(ui::Color::clear());
    m_bar->addSubview(background);

    m_slideBg = std::make_shared<ui::ImageView>();
    m_slideBg->setImage(AppUtily::loadBundleImage("bottom_tab_selected_bg.png"));
    // The highlight is added before the buttons so that it slides behind their icons and labels.
    m_bar->addSubview(m_slideBg);

    // With no controllers or more than five, five buttons are built: seven controllers leave two
    // without a button, and none gives five buttons that do nothing when tapped. The count is
    // therefore at least 1, which the uses of m_buttons[0] below rely on.
    size_t count = viewControllers().size();
    if (count == 0 || count > 5)
        count = 5;
    m_buttons.clear();
    for (size_t i = 0; i < count; i++) {
        m_buttons.push_back(makeTabButton((int)i));
        m_bar->addSubview(m_buttons.back());
    }
    // Placed without animation, so the highlight starts under the first tab instead of sliding in
    // from an empty frame.
    m_slideBg->setFrame(m_buttons[0]->frame());

    // From 7.0 a translucent dark toolbar shows instead of the picture.
    if (AppUtily::isSystemVersionAtLeast("7.0")) {
        auto toolbar = std::make_shared<ui::Toolbar>(ui::Rect(0, 0, W, kBarHeight));
        toolbar->setBackgroundColor(ui::Color::clear());
        toolbar->setBarTintColor(ui::Color::white(0, 0.8));
        toolbar->setTranslucent(true);
        toolbar->layer().setCornerRadius(0);
        toolbar->setClipsToBounds(true);
        // Index 0 puts the toolbar behind the highlight and the buttons, which would otherwise be
        // covered by it.
        m_bar->insertSubview(toolbar, 0);
        background->setAlpha(0);
    }

    view()->addSubview(m_bar);
    view()->bringSubviewToFront(m_bar.get());
    // Comes last because selectedTab needs the buttons and the highlight to exist.
    selectedTab(*m_buttons[0]);
}

void IPhoneMainViewController::selectedTab(ui::Button& button)
{
    int index = button.tag();
    // A spare button (no controller behind it) would select a missing tab.
    if (index < 0 || index >= (int)viewControllers().size())
        return;
    LoadingView::dismiss();
    // Clearing every button first leaves exactly one tab marked, whichever was selected before.
    for (auto& b : m_buttons) {
        if (ui::Button* icon = part(*b, kIconTag))
            icon->setSelected(false);
        if (ui::Button* label = part(*b, kLabelTag))
            label->setSelected(false);
    }
    if (ui::Button* icon = part(button, kIconTag))
        icon->setSelected(true);
    if (ui::Button* label = part(button, kLabelTag))
        label->setSelected(true);
    // The index changes before the delegate is told, so selectedViewController already answers the
    // new tab. Tapping the current tab again also reaches the delegate.
    setSelectedIndex(index);
    if (delegate)
        if (ui::ViewController* selected = selectedViewController())
            delegate->didSelectViewController(*this, *selected);
    ui::Rect target = button.frame();
    // The block refers to the local target, so it has to run before this method returns.
    ui::animate(kSlideDuration, [&] { m_slideBg->setFrame(target); });
}

void IPhoneMainViewController::languageChanged()
{
    StringManager& strings = StringManager::sharedLanguageManager();
    // The disabled title holds the key and is not overwritten here, so the lookup works again
    // after any number of language changes.
    for (auto& b : m_buttons)
        if (ui::Button* label = part(*b, kLabelTag))
            label->setTitle(strings.stringWithLanguageKey(label->title(ui::StateDisabled)), ui::StateNormal);
}

void IPhoneMainViewController::makeTabBarHidden(bool hide)
{
    ui::Rect b = screenBounds();
    double W = b.width(), H = b.height();
    ui::View& root = *view();
    root.setBackgroundColor(ui::Color::clear());
    fnd::UserDefaults::standard().setText(kTabBarIsShowingKey, hide ? "NO" : "YES");
    for (const ui::ViewPtr& sub : root.subviews()) {
        // The custom bar keeps its own height and is moved separately below; the content frame
        // would stretch it.
        if (sub == m_bar)
            continue;
        // The platform bar is hidden again when asked to hide, but showing does not bring it back,
        // since the custom bar stands in its place.
        if (isPlatformTabBar(*sub)) {
            if (hide)
                sub->setHidden(true);
            continue;
        }
        sub->setFrame(ui::Rect(0, 0, W, hide ? H : H - kBarHeight));
    }
    if (!m_bar)
        return;
    ui::View* bar = m_bar.get();
    // On a 480-point-high screen the bar slides from y 432 to y 960, well past the bottom edge;
    // showing brings it back to 432.
    if (hide)
        ui::animate(kHideDuration, [&] { bar->setFrame(ui::Rect(0, 2 * H, W, kBarHeight)); });
    else
        ui::animate(kShowDuration, [&] { bar->setFrame(ui::Rect(0, H - kBarHeight, W, kBarHeight)); });
}

void IPhoneMainViewController::showTabBar(bool show)
{
    // When there is no window or its root is another controller, nothing moves and the stored user
    // default keeps its value.
    std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window();
    if (!window)
        return;
    if (auto* frame = dynamic_cast<IPhoneMainViewController*>(window->rootViewController()))
        frame->makeTabBarHidden(!show);
}

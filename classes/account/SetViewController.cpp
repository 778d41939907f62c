/*
 * Shows the settings page and carries out its switches, entries and cache clearing.
 * SetViewControllerNib builds the views and connects the buttons; viewDidLoad then fills them from
 * the saved settings and the cache size, and sets the texts. Switch taps go through flip, which
 * keeps the button and UserDefaults in step. Clearing passes from the tap to an alert, on to a
 * detached thread, and back to the main loop before any view is touched. The row buttons also
 * report their taps to analytics.
 */
#include "SetViewController.h"

#include <cstdio>
#include <thread>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "CacheManager.h"
#include "IPhoneGuideViewController.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "ScreenFactory.h"
#include "StringManager.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "services/Analytics.h"
#include "ViewParts.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace {

// Rows, separators and labels are derived from this height, but the groups' y positions in build
// are plain numbers. A new height means moving the groups as well.
constexpr double kRowHeight = 50;

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

// The category comes second here but goes third to event, after the label shared by the whole
// page.
void record(const std::string& action, const std::string& category)
{
    svc::AppAnalytics::shared().event(action, SetViewController::kEventLabel, category);
}

// Touches are switched off because many of these labels lie on top of a row-sized button, which
// must still receive the tap.
std::shared_ptr<ui::Label> rowLabel(const ui::Rect& frame, double size, const ui::Color& color)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(ui::Font::system(size));
    l->setTextColor(color);
    l->setBackgroundColor(ui::Color::clear());
    l->setUserInteractionEnabled(false);
    return l;
}

// A group of rows on a dark rounded panel, with lines between the rows.
std::shared_ptr<ui::View> rowGroup(const ui::Rect& frame, int rows)
{
    auto group = std::make_shared<ui::View>(frame);
    group->setBackgroundColor(ui::Color::rgba(1, 1, 1, 0.06));
    group->layer().setCornerRadius(6);
    // Starts at 1 so that lines stand only between rows: three rows give lines at y 50 and 100, a
    // single row gives none.
    for (int r = 1; r < rows; r++) {
        auto line = std::make_shared<ui::View>(ui::Rect(10, kRowHeight * r, frame.width() - 20, 1));
        line->setBackgroundColor(ui::Color::rgba(1, 1, 1, 0.08));
        line->setUserInteractionEnabled(false);
        group->addSubview(line);
    }
    return group;
}

// Takes the top of the row: 10 points above and below the 30-point picture centre it in a 50-point
// row. The x position is fixed, so on a 320-point screen, where the group is 300 wide, the switch
// ends at 285.
std::shared_ptr<ui::Button> switchButton(double y)
{
    auto b = std::make_shared<ui::Button>(ui::Rect(233, y + 10, 52, 30));
    b->setBackgroundImage(ui::Image::named("set_switch_off.png"), ui::StateNormal);
    b->setBackgroundImage(ui::Image::named("set_switch_on.png"), ui::StateSelected);
    // The combined state needs its own entry so that a switch that is on keeps its "on" picture
    // while pressed.
    b->setBackgroundImage(ui::Image::named("set_switch_on.png"), ui::StateSelected | ui::StateHighlighted);
    return b;
}

// A button the size of a row, with an arrow at its right end.
std::shared_ptr<ui::Button> entryButton(double y, double width)
{
    auto b = std::make_shared<ui::Button>(ui::Rect(0, y, width, kRowHeight));
    // A one-point image of plain colour serves as the pressed background of the whole row.
    b->setBackgroundImage(ui::Image::withColor(ui::Color::rgba(0, 0.61, 0.9, 0.25), ui::Size(1, 1)),
                          ui::StateHighlighted);
    // The arrow is centred in the row (15 + 20 + 15 = 50) and ends 12 points before the right
    // edge.
    auto arrow = std::make_shared<ui::ImageView>(ui::Rect(width - 24, 15, 12, 20));
    arrow->setImage(ui::Image::named("set_arrow.png"));
    arrow->setUserInteractionEnabled(false);
    b->addSubview(arrow);
    return b;
}

using viewparts::screenAction;

} // namespace

// The interface file: the body under the bar with a scroll view of the
// switches (push, auto-play next, one-key share), the language row, the
// cache row, and the entries (feedback, help, about).
struct SetViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width(), groupW = W - 20;
        ui::Color light = ui::Color::white(0.9), grey = ui::Color::white(0.55);
        auto view = std::make_shared<ui::View>(screen);
        // The height is reduced by the 60-point offset, so the body ends at the foot of the
        // screen. initView sets the frame again once the real bar is known.
        auto root = std::make_shared<ui::View>(ui::Rect(0, 60, W, screen.height() - 60));
        auto container = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, screen.height() - 60));
        container->alwaysBounceVertical = true;
        root->addSubview(container);
        view->addSubview(root);

        auto setView1 = rowGroup(ui::Rect(10, 15, groupW, 3 * kRowHeight), 3);
        auto tuisongLabel = rowLabel(ui::Rect(15, 0, 200, 34), 16, light);
        auto tuisongTimeLabel = rowLabel(ui::Rect(15, 30, 200, 16), 11, grey);
        auto autoNextLabel = rowLabel(ui::Rect(15, kRowHeight, 200, kRowHeight), 16, light);
        auto yijianLabel = rowLabel(ui::Rect(15, 2 * kRowHeight, 200, kRowHeight), 16, light);
        // Replaces the 34-point frame given above, so the push title fills its row like the other
        // switch titles.
        tuisongLabel->setFrame(ui::Rect(15, 0, 200, kRowHeight));
        auto tuisongBtn = switchButton(0), autoNextBtn = switchButton(kRowHeight), yijianBtn = switchButton(2 * kRowHeight);
        for (ui::ViewPtr v : std::vector<ui::ViewPtr>{tuisongLabel, tuisongTimeLabel, autoNextLabel, yijianLabel,
                                                      tuisongBtn, autoNextBtn, yijianBtn})
            setView1->addSubview(v);
        container->addSubview(setView1);

        auto languageRow = rowGroup(ui::Rect(10, 180, groupW, kRowHeight), 1);
        // The label is made by a lambda called on the spot. Its text is in both languages and is
        // not touched by languageChanged.
        languageRow->addSubview([&] {
            auto l = rowLabel(ui::Rect(15, 0, 120, kRowHeight), 16, light);
            l->setText("语言 Language");
            return l;
        }());
        // Both buttons are placed from the right edge. In a 300-point group they cover 150 to 216
        // and 222 to 288, with a gap of 6 between them.
        auto chinese = std::make_shared<ui::Button>(ui::Rect(groupW - 150, 10, 66, 30));
        auto english = std::make_shared<ui::Button>(ui::Rect(groupW - 78, 10, 66, 30));
        for (auto [b, title] : {std::pair{chinese, "中文"}, std::pair{english, "English"}}) {
            b->setTitle(title, ui::StateNormal);
            b->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
            b->titleLabel()->setFont(ui::Font::system(14));
            b->layer().setCornerRadius(4);
            languageRow->addSubview(b);
        }
        container->addSubview(languageRow);

        auto cacheRow = rowGroup(ui::Rect(10, 245, groupW, kRowHeight), 1);
        auto clear = entryButton(0, groupW);
        // Added before the two labels so that they are drawn over it, while the whole row stays
        // tappable.
        cacheRow->addSubview(clear);
        cacheRow->addSubview([&] {
            auto l = rowLabel(ui::Rect(15, 0, 150, kRowHeight), 16, light);
            l->setText("清除缓存");
            return l;
        }());
        // Ends 30 points before the right edge, clear of the arrow that begins at 24.
        auto cacheSize = rowLabel(ui::Rect(groupW - 130, 0, 100, kRowHeight), 15, grey);
        cacheSize->setTextAlignment(ui::TextAlignment::Right);
        cacheRow->addSubview(cacheSize);
        container->addSubview(cacheRow);

        // Groups are 15 points apart: the first ends at 15 + 150 = 165, the next cover 180 to 230
        // and 245 to 295, and this one covers 310 to 460.
        auto setView2 = rowGroup(ui::Rect(10, 310, groupW, 3 * kRowHeight), 3);
        auto fankuiBtn = entryButton(0, groupW), helpBtn = entryButton(kRowHeight, groupW),
             aboutBtn = entryButton(2 * kRowHeight, groupW);
        auto fankuiLabel = rowLabel(ui::Rect(15, 0, 200, kRowHeight), 16, light);
        auto helpLabel = rowLabel(ui::Rect(15, kRowHeight, 200, kRowHeight), 16, light);
        auto aboutLabel = rowLabel(ui::Rect(15, 2 * kRowHeight, 200, kRowHeight), 16, light);
        for (ui::ViewPtr v : std::vector<ui::ViewPtr>{fankuiBtn, helpBtn, aboutBtn, fankuiLabel, helpLabel, aboutLabel})
            setView2->addSubview(v);
        container->addSubview(setView2);

        // Only a SetViewController gets the members and the tap handlers; for another owner the
        // bare view tree is returned.
        if (auto* page = dynamic_cast<SetViewController*>(owner)) {
            page->setView(view);
            page->m_rootView = root;
            page->m_containerView = container;
            page->m_tuisongLabel = tuisongLabel;
            page->m_autoNextLabel = autoNextLabel;
            page->m_yijianLabel = yijianLabel;
            page->m_fankuiLabel = fankuiLabel;
            page->m_helpLabel = helpLabel;
            page->m_aboutQiroLabel = aboutLabel;
            page->m_cacheSizeLabel = cacheSize;
            page->m_tuisongBtn = tuisongBtn;
            page->m_autoNextBtn = autoNextBtn;
            page->m_yijianBtn = yijianBtn;
            page->m_fankuiBtn = fankuiBtn;
            page->m_helpBtn = helpBtn;
            page->m_aboutQiroBtn = aboutBtn;
            page->m_chineseBtn = chinese;
            page->m_englishBtn = english;
            page->m_clearCacheBtn = clear;
            using S = SetViewController;
            // The handlers share one signature, so a single loop connects them. A new button needs
            // an entry here as well as its member above.
            const std::pair<ui::Button*, void (S::*)(ui::Control*)> wiring[] = {
                {tuisongBtn.get(), &S::clickTuisong}, {autoNextBtn.get(), &S::clickAutoNext},
                {yijianBtn.get(), &S::clickYijian},   {fankuiBtn.get(), &S::clickFankui},
                {helpBtn.get(), &S::clickHelp},       {aboutBtn.get(), &S::clickAboutQiro},
                {chinese.get(), &S::clickChinese},    {english.get(), &S::clickEnglish},
                {clear.get(), &S::clickClearCache},
            };
            for (const auto& [button, method] : wiring)
                button->addTarget(page, screenAction(page, method), ui::TouchUpInside);
        }
        return ui::NibObjects{view};
    }
};

void SetViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &SetViewControllerNib::build);
}

SetViewController::SetViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

SetViewController::~SetViewController()
{
    // The clear-cache alert keeps a plain pointer to this screen as its delegate. It may still be
    // up when the screen goes, so the pointer is taken back here.
    for (const auto& alert : ui::AlertView::visibleAlerts())
        if (alert->delegate == this)
            alert->delegate = nullptr;
}

ui::ScrollView* SetViewController::containerView() const
{
    // The member is a weak reference, so the plain pointer is good only while the view tree holds
    // the scroll view, and it is null once that is gone.
    return m_containerView.lock().get();
}

// Gives the size in units of 1048576 bytes with one decimal: 1572864 bytes become "1.5M" and 0
// becomes "0.0M".
std::string SetViewController::cacheSizeText(long long bytes)
{
    // Single precision, as the size has always been shown.
    float megabytes = (float)bytes * (1.0f / 1048576.0f);
    // Ample room: the largest long long gives 13 digits before the decimal point.
    char out[64];
    snprintf(out, sizeof out, "%.1fM", (double)megabytes);
    return out;
}

// --- Set-up

void SetViewController::viewDidLoad()
{
    // The base runs first because initView uses the bar and its buttons unchecked.
    IPhoneBaseViewController::viewDidLoad();
    initView();
    languageChanged();
}

// Brings the freshly built views in line with the bar, the current language, the cache and the
// saved switches. Every view it uses must already exist.
void SetViewController::initView()
{
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width(), H = screen.height();
    ui::Rect bar = baseTopView()->frame();
    rootView()->setFrame(ui::Rect(0, bar.maxY(), W, AppUtily::isSystemVersionAtLeast("7.0") ? H : H - 10));

    baseRightButton()->setHidden(true);
    baseRightButton()->setImage(ui::Image(), ui::StateNormal);
    // With its image removed, the left button shows just the "back" title that languageChanged
    // sets.
    baseLeftButton()->setImage(ui::Image(), ui::StateNormal);
    baseLeftButton()->setEnabled(true);

    // Language 0 counts as Chinese; any other value marks the English button.
    bool chinese = StringManager::sharedLanguageManager().currentLanguage() == 0;
    ui::Color current = AppUtily::hex2RGB(kCurrentLanguageColor);
    languageChineseBtn()->setBackgroundColor(chinese ? current : ui::Color::clear());
    languageEnglishBtn()->setBackgroundColor(chinese ? ui::Color::clear() : current);

    // Measured once, when the view loads. Afterwards only clearCacheThreadEnd changes this label.
    cacheSizeLabel()->setText(cacheSizeText(CacheManager::cacheSize()));

    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    // The same keys are written by flip, so the page opens as the switches were last left.
    tuisongBtn()->setSelected(defaults.boolValue(kSettingPushKey));
    autoNextBtn()->setSelected(defaults.boolValue(kSettingAutoPlayNextKey));
    yijianBtn()->setSelected(defaults.boolValue(kSettingShareKey));

    ui::ScrollView& container = *containerView();
    ui::Rect f = container.frame();
    container.setFrame(ui::Rect(0, 0, f.width(), f.height()));
    // The last group ends at 460, so a content height of 520 leaves 60 points free below it.
    container.setContentSize(ui::Size(W, 520));
}

void SetViewController::languageChanged()
{
    IPhoneBaseViewController::languageChanged();
    // The labels exist only after the view is loaded. An earlier language change loses nothing,
    // since viewDidLoad calls this method again.
    if (!isViewLoaded())
        return;
    baseTitleLabel()->setText(text("center_set"));
    baseLeftButton()->setTitle(text("back"), ui::StateNormal);
    tuisongLabel()->setText(text("set_tuisong"));
    autoNextLabel()->setText(text("set_autoNext"));
    yijianLabel()->setText(text("set_yijian"));
    fankuiLabel()->setText(text("set_fankui"));
    helpLabel()->setText(text("set_help"));
    aboutQiroLabel()->setText(text("set_about_Qiro"));
}

// --- The switches

bool SetViewController::flip(const char* key, ui::Button& button)
{
    // The saved value decides, not the look of the button. With false stored, the button becomes
    // selected, true is saved and true is returned, so a button that had drifted is put right by
    // the next tap.
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    bool on = !defaults.boolValue(key);
    button.setSelected(on);
    defaults.setBool(key, on);
    return on;
}

void SetViewController::clickTuisong(ui::Control*)
{
    // flip saves the new value first; its result then decides whether to register or unregister
    // for notifications.
    bool on = flip(kSettingPushKey, *tuisongBtn());
    if (on)
        AppDelegate::sharedInstance().registerNotification();
    else
        AppDelegate::sharedInstance().unRegisterNotification();
    record("推送设置", on ? "on" : "off");
}

void SetViewController::clickAutoNext(ui::Control*)
{
    bool on = flip(kSettingAutoPlayNextKey, *autoNextBtn());
    record("自动播放", on ? "on" : "off");
}

void SetViewController::clickYijian(ui::Control*)
{
    bool on = flip(kSettingShareKey, *yijianBtn());
    svc::AppAnalytics::shared().event(on ? "on" : "off", kEventLabel, "一键分享");
}

// --- The entries

void SetViewController::pushSideScreen(const char* nibName)
{
    // Both the screen and the navigation controller are checked before the tab bar is hidden, so a
    // failed push leaves the bar in place.
    std::shared_ptr<ui::ViewController> screen = ScreenFactory::make(nibName);
    ui::NavigationController* nav = navigationController();
    if (!screen || !nav)
        return;
    IPhoneMainViewController::showTabBar(false);
    nav->pushViewController(screen, true);
}

void SetViewController::clickFankui(ui::Control*)
{
    record("用户意见反馈", "");
    pushSideScreen("YijianViewController");
}

void SetViewController::clickAboutQiro(ui::Control*)
{
    record("关于qiro", "");
    pushSideScreen("AboutQiroViewController");
}

void SetViewController::clickHelp(ui::Control*)
{
    record("帮助", "");
    // The guide is laid over the whole window instead of being pushed, so it needs no navigation
    // controller. Without a window, only the event is recorded.
    std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window();
    if (!window)
        return;
    // A guide opened again replaces the one kept.
    iphoneGuideViewController = std::make_shared<IPhoneGuideViewController>();
    // The window is given just the view; the member keeps its controller alive until another guide
    // replaces it or baseLeftButtonClicked drops it.
    window->addSubview(iphoneGuideViewController->view());
}

void SetViewController::clickChinese(ui::Control*)
{
    record("中文", "语言设置");
}

void SetViewController::clickEnglish(ui::Control*)
{
    record("英文", "语言设置");
}

// --- Clearing the cache

void SetViewController::clickClearCache(ui::Control*)
{
    record("清除缓存", "");
    // Nothing is cleared yet. The answer arrives in clickedButtonAtIndex, which knows this alert
    // by its tag.
    AppUtily::showOKCancelAlertView(kClearAlertTag, this, text("edit_clear_prompt"));
}

void SetViewController::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    // Only button 1 of the clear alert goes on; another button or another alert leaves the cache
    // alone.
    if (alert.tag != kClearAlertTag || index != 1)
        return;
    LoadingView::showLoading();
    // Input on this view stays off until clearCacheThreadEnd, so a second clearing cannot be
    // started from it meanwhile.
    view()->setUserInteractionEnabled(false);
    // A weak reference lets the screen go away while the thread works, without being kept alive by
    // it. shared_from_this requires that the screen is owned by a shared_ptr.
    std::weak_ptr<SetViewController> self = std::static_pointer_cast<SetViewController>(shared_from_this());
    // The loop counts the clearing as pending work until its end is posted.
    std::shared_ptr<void> pending = fnd::RunLoop::main().holdExternalWork();
    // The thread's copy of pending is released only after clearCacheThreadFun has returned, and so
    // after the end has been posted. The function is static and uses no member of the screen
    // directly.
    std::thread([self, pending] { clearCacheThreadFun(self); }).detach();
}

void SetViewController::clearCacheThreadFun(std::weak_ptr<SetViewController> screen)
{
    // Runs on the worker thread, so the main loop stays free while the files are removed.
    CacheManager::clearCache();
    // The screen is touched only on the main loop.
    fnd::RunLoop::main().performOnMain(
        [screen] {
            if (auto self = screen.lock())
                self->clearCacheThreadEnd();
        },
        true);
}

// Runs on the main loop and undoes the two steps taken before the thread started. The label gets a
// fixed "0M"; the cache is not measured again.
void SetViewController::clearCacheThreadEnd()
{
    LoadingView::dismiss();
    view()->setUserInteractionEnabled(true);
    cacheSizeLabel()->setText("0M");
}

// --- Back

void SetViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    iphoneGuideViewController.reset();
    // Popping comes last because it may release the last owner of this screen, so no member should
    // be used after it.
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}

#pragma once
// The tab frame: the window's root controller once the configuration has
// arrived. Its four tabs (live, columns, on-demand, the centre menu) sit
// behind a bar of its own: the platform's tab bar is hidden and a custom
// bar of 80-point buttons with a sliding selection highlight takes its
// place at the bottom. Screens that need the whole window hide and show
// that bar through showTabBar.
#include <memory>
#include <vector>

#include "ui/TabBarController.h"

namespace ui {
class Button;
class ImageView;
} // namespace ui

// The custom bar's tag among the frame's views.
inline constexpr int kCustomTabBarTag = 100001;
// User default: "YES" after the bar was last shown, "NO" after it was last
// hidden; absent before the first showTabBar.
inline constexpr const char* kTabBarIsShowingKey = "TAB_BAR_ISSHOWING";

class IPhoneMainViewController : public ui::TabBarController {
public:
    static constexpr double kBarHeight = 48;
    static constexpr double kButtonWidth = 80;
    // Inside each tab button: the icon and the label (both buttons that
    // take no touches; selected with their tab).
    static constexpr int kIconTag = 10;
    static constexpr int kLabelTag = 11;
    // Slides of the bar and of the highlight.
    static constexpr double kHideDuration = 0.5;
    static constexpr double kShowDuration = 0.2;
    static constexpr double kSlideDuration = 0.2;

    IPhoneMainViewController();
    ~IPhoneMainViewController() override;
    const char* className() const override { return "IPhoneMainViewController"; }
    // The window's root answers the player's wish (STATUSBAR_HIDDEN).
    bool prefersStatusBarHidden() const override;

    // Shows (yes) or hides the bar of the window's tab frame; nothing while
    // the window has no tab frame as its root (before the configuration).
    static void showTabBar(bool show);
    // Hides (yes) or shows the custom bar: the content fills the window or
    // ends 48 points above its bottom at once, then the bar slides.
    void makeTabBarHidden(bool hide);
    // A tab button's action: dismisses the busy indicator, selects the
    // button's icon and label, its tab and slides the highlight under it.
    // A button with no tab behind it does nothing.
    void selectedTab(ui::Button& button);
    // Re-titles the tab labels from their text keys.
    void languageChanged();
    // The two building steps of viewDidLoad.
    void hideRealTabBar();
    void customTabBar();

    // The tab buttons (index = tab), the highlight and the custom bar.
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return m_buttons; }
    ui::ImageView* slideBg() const { return m_slideBg.get(); }
    ui::View* customBar() const { return m_bar.get(); }

    void viewDidLoad() override;
    // A request to set no view is ignored: the frame is never unloaded.
    void setView(ui::ViewPtr v) override;
    void didReceiveMemoryWarning() override {}
    // No orientation while a player shows; else portrait only.
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override;
    unsigned supportedInterfaceOrientations() const override { return ui::MaskAllButUpsideDown; }
    bool shouldAutorotate() const override { return false; }
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }

private:
    std::shared_ptr<ui::Button> makeTabButton(int index);

    std::vector<std::shared_ptr<ui::Button>> m_buttons;
    std::shared_ptr<ui::ImageView> m_slideBg;
    std::shared_ptr<ui::View> m_bar;
};

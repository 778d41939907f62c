#pragma once
// The base of nearly every full screen: a top bar with a back button, a
// title and a search button, a background picture, swipe-right to go back,
// a language refresh hook, the search overlay that the search button opens,
// and the application's rotation and status-bar rules. Subclasses load
// their own interface file; the base adds its views around what it holds.
#include <atomic>
#include <memory>
#include <string>

#include "ui/ViewController.h"

namespace ui {
class Button;
class Control;
class ImageView;
class Label;
class SwipeGestureRecognizer;
} // namespace ui

// Yes while the player screen hides the status bar (the player sets it).
extern std::atomic<bool> STATUSBAR_HIDDEN;

// The tag of the dark backdrop under the search overlay.
inline constexpr int kSearchBackdropTag = 1910;

class IPhoneBaseViewController : public ui::ViewController {
public:
    explicit IPhoneBaseViewController(const std::string& nibName = "");
    ~IPhoneBaseViewController() override;
    const char* className() const override { return "IPhoneBaseViewController"; }

    // Swipe-right goes back (yes from the start).
    bool bBackByGesture() const { return m_bBackByGesture; }
    void setBBackByGesture(bool on) { m_bBackByGesture = on; }
    // Set by the browsing screens to their tab number; kept, not read.
    int baseSearchView() const { return m_baseSearchView; }
    void setBaseSearchView(int tab) { m_baseSearchView = tab; }
    // The top bar and its parts (null before the view loads).
    ui::View* baseTopView() const { return m_baseTopView.get(); }
    ui::Button* baseLeftButton() const { return m_baseLeftButton.get(); }
    ui::Button* baseRightButton() const { return m_baseRightButton.get(); }
    ui::Label* baseTitleLabel() const { return m_baseTitleLabel.get(); }
    // The search overlay opened last (null when none).
    ui::ViewController* baseSearchViewController() const { return m_baseSearchViewController.get(); }

    // Re-titles the back button; subclasses replace it with their own texts.
    virtual void languageChanged();
    // Ends every notification observation of the screen and shows the tab
    // bar. Overrides call this first, then pop themselves.
    virtual void baseLeftButtonClicked(ui::Control* sender);
    // A tap on the top bar; nothing here.
    virtual void baseTopButtonClicked(ui::Control* sender) {}
    // A right swipe goes back like the back button while bBackByGesture.
    void handleSwipes(ui::SwipeGestureRecognizer& recognizer);
    // Opens the search overlay over a dark backdrop and hides the tab bar;
    // an overlay still open goes first.
    void baseRightButtonClick(ui::Control* sender);

    void viewDidLoad() override;
    // Drops a closed search overlay.
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const override
    {
        return o == ui::OrientationPortrait;
    }
    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override { return ui::MaskPortrait; }
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }
    bool prefersStatusBarHidden() const override { return STATUSBAR_HIDDEN.load(); }

    // Points: the top bar's height and the y of its buttons, before and
    // from system version 7.0.
    static double topBarHeight();
    static double topButtonY();

private:
    void buildTopBar();
    void removeSearchOverlay();

    bool m_bBackByGesture = true;
    int m_baseSearchView = 0;
    std::shared_ptr<ui::View> m_baseTopView;
    std::shared_ptr<ui::Button> m_baseLeftButton;
    std::shared_ptr<ui::Button> m_baseRightButton;
    std::shared_ptr<ui::Label> m_baseTitleLabel;
    std::shared_ptr<ui::ViewController> m_baseSearchViewController;
};

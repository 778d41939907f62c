#pragma once
// A screen's controller: its view (built by a nib builder or plainly, on
// first use), the life cycle (did load once; will/did appear and disappear,
// driven by the window, containers and presentation), memory warnings,
// rotation and status-bar questions, children and modal presentation.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

class NavigationController;
class TabBarController;

// A plain view whose layout the owner supplies (containers use it).
class ControllerView : public View {
public:
    using View::View;
    std::function<void(View&)> onLayout;
    void layoutSubviews() override
    {
        if (onLayout)
            onLayout(*this);
    }
};

struct TabBarItem {
    std::string title;
    Image image;
    Image selectedImage;
    int tag = 0;
    std::string badgeValue;
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    // Push and presentation animations take this long on the run loop.
    static constexpr double kTransitionDuration = 0.35;

    explicit ViewController(std::string nibName = "");
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;
    virtual const char* className() const { return "ViewController"; }

    // --- view
    // Loads the view on first use: loadView, then viewDidLoad (once).
    ViewPtr view();
    bool isViewLoaded() const { return m_view != nullptr; }
    // A view set here counts as loaded (viewDidLoad is not called for it).
    virtual void setView(ViewPtr v);
    // The nib builder of nibName() when one is registered (it sets the view
    // through the owner's outlets, or its first top-level view is taken),
    // else a plain view the size of the main screen's application frame.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewDidUnload() {}
    // The default drops a loaded view that is not in a window (then
    // viewDidUnload); it is built again on next use.
    virtual void didReceiveMemoryWarning();
    const std::string& nibName() const { return m_nibName; }
    const std::string& title() const { return m_title; }
    virtual void setTitle(const std::string& t) { m_title = t; }
    TabBarItem& tabBarItem() { return m_tabBarItem; }
    bool hidesBottomBarWhenPushed = false;
    // Recorded: whether scroll views under the bars get their insets
    // adjusted (nothing here adjusts them).
    bool automaticallyAdjustsScrollViewInsets = true;

    // --- appearance, driven by windows and containers
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Between did-appear and will-disappear.
    bool isVisible() const { return m_appearance == Appearance::Shown; }
    int appearCount() const { return m_appearCount; }

    // --- rotation and status bar
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return MaskAllButUpsideDown; }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const { return o == OrientationPortrait; }
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) {}
    InterfaceOrientation interfaceOrientation() const { return Application::shared().statusBarOrientation(); }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    // Applies this controller's preferences to the status bar.
    void setNeedsStatusBarAppearanceUpdate();

    // --- containment
    ViewController* parentViewController() const { return m_parent; }
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    // The child whose appearance follows this controller's (containers).
    virtual ViewController* childForAppearance() const { return nullptr; }

    // --- modal presentation: the presented view covers the window; the
    // completion runs when the transition ends (after kTransitionDuration
    // on the run loop when animated, else on the next turn).
    void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presented, or this controller when it
    // was presented.
    void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    ViewController* presentedViewController() const { return m_presented.get(); }
    ViewController* presentingViewController() const { return m_presenting; }

    Responder* nextResponder() const override;
    // didReceiveMemoryWarning for this controller, its children and what it presented.
    void memoryWarningTree();

private:
    // finish after kTransitionDuration on the run loop, or now.
    void runTransition(bool animated, const std::function<void()>& finish);
    enum class Appearance { Hidden, Appearing, Shown, Disappearing };
    std::string m_nibName;
    std::string m_title;
    ViewPtr m_view;
    bool m_didLoad = false;
    Appearance m_appearance = Appearance::Hidden;
    int m_appearCount = 0;
    bool m_pendingAnimated = false;
    TabBarItem m_tabBarItem;
    ViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting = nullptr;
};

} // namespace ui

#pragma once
// A stack of controllers with a navigation bar. The top controller's view
// fills the content area (below the bar, or everything while the bar is
// hidden). An animated push or pop finishes its appearance calls after
// kTransitionDuration on the run loop.
#include "ui/Bars.h"
#include "ui/ViewController.h"

namespace ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
    virtual void didShowViewController(NavigationController& nav, ViewController& vc, bool animated) {}
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;
    const char* className() const override { return "NavigationController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> stack, bool animated = false);
    ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    // The top, or what it presented.
    ViewController* visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    // Empty when vc is not in the stack.
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc, bool animated);

    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    NavigationBar* navigationBar();
    NavigationControllerDelegate* delegate = nullptr;
    // An animated transition has not finished.
    bool isTransitioning() const { return m_transitioning; }

    void loadView() override;
    ViewController* childForAppearance() const override { return topViewController(); }

private:
    void show(std::shared_ptr<ViewController> from, bool animated);
    void layoutContent();
    void finishTransition();
    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<View> m_content;
    bool m_barHidden = false;
    bool m_transitioning = false;
    std::function<void()> m_pendingFinish;
};

} // namespace ui

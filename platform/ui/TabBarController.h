#pragma once
// Controllers side by side behind a tab bar. The controller's view holds
// two subviews: the content view (the selected controller's view inside)
// and the TabBar at the bottom.
#include "ui/Bars.h"
#include "ui/ViewController.h"

namespace ui {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController& tabs, ViewController& vc) { return true; }
    virtual void didSelectViewController(TabBarController& tabs, ViewController& vc) {}
};

class TabBarController : public ViewController {
public:
    TabBarController();
    const char* className() const override { return "TabBarController"; }

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_controllers; }
    // The selection stays when it is still in range, else goes to 0.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    // -1 when there are no controllers.
    int selectedIndex() const { return m_selected; }
    // Out of range: ignored. The delegate is not asked (a tab tap asks it).
    void setSelectedIndex(int index);
    ViewController* selectedViewController() const;
    void setSelectedViewController(const ViewController* vc);
    TabBar* tabBar();
    TabBarControllerDelegate* delegate = nullptr;

    void loadView() override;
    ViewController* childForAppearance() const override { return selectedViewController(); }

private:
    void showSelected(ViewController* previous);
    void tabTapped(int index);
    std::vector<std::shared_ptr<ViewController>> m_controllers;
    int m_selected = -1;
    std::shared_ptr<TabBar> m_tabBar;
    std::shared_ptr<View> m_content;
};

} // namespace ui

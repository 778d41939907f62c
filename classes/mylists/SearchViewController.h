#pragma once
// Stand-in until search and the personal lists are built: the search
// overlay. Only what the application core uses: creation with the
// interface file "SearchViewController", the tab-bar flag, hiding the tab
// bar when it has appeared, and its close action.
#include <string>
#include <vector>

#include "ScreenFactory.h"
#include "ui/ViewController.h"

namespace ui {
class Control;
}

class SearchViewController : public ui::ViewController, public TabBarIsShowingSettable {
public:
    explicit SearchViewController(const std::string& nibName = "SearchViewController") : ui::ViewController(nibName) {}
    const char* className() const override { return "SearchViewController"; }
    // Registers its interface file (a close button over a dark page).
    static void registerNib();

    // Stored; read nowhere.
    void setTabBarIsShowing(bool showing) override { m_tabBarIsShowing = showing; }
    bool tabBarIsShowing() const { return m_tabBarIsShowing; }

    // Hides the tab bar.
    void viewDidAppear(bool animated) override;
    // Cancels the overlay's requests, dismisses the busy indicator, removes
    // the backdrop (tag 1910) and its own view, and shows the tab bar.
    void cancelSearchBtnClicked(ui::Control* sender);

private:
    bool m_tabBarIsShowing = false;
    std::vector<std::string> m_requestTags; // the overlay's requests in flight
};

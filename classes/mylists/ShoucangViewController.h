#pragma once
// Stand-in until search and the personal lists are built: the favourites
// screen. Only what the application core uses: creation with the interface
// file "ShoucangViewController", the page level and the back action.
#include <atomic>
#include <string>

#include "StandInScreens.h"

class ShoucangViewController : public PushedStandInScreen, public YemianLevelSettable {
public:
    // Pushed from the centre menu.
    static constexpr int kLevelFromCenter = 2;

    explicit ShoucangViewController(const std::string& nibName = "ShoucangViewController") : PushedStandInScreen(nibName) {}
    const char* className() const override { return "ShoucangViewController"; }

    // 2: swipe-back on, back button shown, tab bar hidden while the screen
    // shows; any other level hides the back button.
    void setYemianLevel(int level) override { m_yemianLevel = level; }
    int yemianLevel() const { return m_yemianLevel.load(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::atomic<int> m_yemianLevel{0};
};

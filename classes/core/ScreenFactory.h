#pragma once
// Screens of the subsystems above the core (browsing tabs, search and
// personal lists, accounts and side screens), made by their interface-file
// name. Each of those subsystems registers its screens at start-up, so the
// core opens them (the centre menu's rows, the search overlay, the tabs)
// without knowing their classes.
#include <functional>
#include <memory>
#include <string>

namespace ui {
class ViewController;
}

class ScreenFactory {
public:
    using Maker = std::function<std::shared_ptr<ui::ViewController>()>;

    ScreenFactory() = delete;
    // A later registration of a name replaces the earlier one.
    static void registerScreen(const std::string& nibName, Maker maker);
    static void unregisterScreen(const std::string& nibName);
    static bool hasScreen(const std::string& nibName);
    // A new screen, created with its interface file; null when no maker is
    // registered under the name (or it made none).
    static std::shared_ptr<ui::ViewController> make(const std::string& nibName);
};

// What the core sets on the screens it opens, before they show.
// The page level of a personal list (2: pushed from the centre menu).
class YemianLevelSettable {
public:
    virtual ~YemianLevelSettable() = default;
    virtual void setYemianLevel(int level) = 0;
};

// Which screen opened the play history (3: the centre menu).
class FromTagSettable {
public:
    virtual ~FromTagSettable() = default;
    virtual void setFromTag(int tag) = 0;
};

// The search overlay learns whether the tab bar showed when it opened.
class TabBarIsShowingSettable {
public:
    virtual ~TabBarIsShowingSettable() = default;
    virtual void setTabBarIsShowing(bool showing) = 0;
};

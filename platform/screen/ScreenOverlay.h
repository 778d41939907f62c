#pragma once
// What the phone itself draws over the application's windows: the status
// bar, the keyboard while a text input is edited, and the newest alert or
// action sheet with its buttons (the platform records alerts; here they get
// their look). Built afresh for each picture, upright in the interface's
// orientation, in window points.
#include <memory>
#include <string>

#include "ui/AlertView.h"
#include "ui/View.h"

namespace ui {

class ScreenOverlay {
public:
    // The overlay for a main screen of this size (window points); nullptr
    // when nothing shows over the windows.
    ViewPtr build(Size screen);
    // What the overlay shows depends on, in one text: the same text, the
    // same overlay (the time to the minute, the bars, the keyboard, the
    // alert shown).
    static std::string stateKey();
    ViewPtr root() const { return m_root; }

    // Where a touch at a window point lands on the last overlay built.
    enum class Hit {
        None,        // the windows below take it
        Blocked,     // the keyboard, or an alert's backdrop: nothing happens
        AlertButton, // a button of the showing alert
    };
    struct Target {
        Hit hit = Hit::None;
        std::weak_ptr<AlertView> alert;
        int button = -1;
    };
    Target hitAt(Point windowPoint) const;

    // Tags of the alert's buttons: kButtonTagBase + the button's index.
    static constexpr int kButtonTagBase = 7000;

private:
    ViewPtr m_root;
    View* m_keyboard = nullptr;
    View* m_alertBackdrop = nullptr;
    std::weak_ptr<AlertView> m_alert;
};

} // namespace ui

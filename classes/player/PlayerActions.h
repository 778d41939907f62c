#pragma once
// Target-actions of the player's views: an action reaches the player only
// while it lives (a view may outlive its player in a slide-out).
#include <functional>
#include <memory>

#include "PlayerViewController.h"
#include "ui/Button.h"

namespace playeractions {

using Act = std::function<void(PlayerViewController&, ui::Control&)>;

inline void wire(ui::Control& control, PlayerViewController* owner, Act act, unsigned events = ui::TouchUpInside)
{
    if (!owner)
        return;
    std::weak_ptr<ui::ViewController> weak = owner->weak_from_this();
    control.addTarget(
        owner,
        [weak, act](ui::Control& sender) {
            if (auto alive = std::dynamic_pointer_cast<PlayerViewController>(weak.lock()))
                act(*alive, sender);
        },
        events);
}

inline void wire(ui::Control& control, PlayerViewController* owner, void (PlayerViewController::*action)())
{
    wire(control, owner, [action](PlayerViewController& p, ui::Control&) { (p.*action)(); });
}

// An action that takes the button tapped.
inline void wire(ui::Button& button, PlayerViewController* owner, void (PlayerViewController::*action)(ui::Button&))
{
    wire(button, owner, [action](PlayerViewController& p, ui::Control& c) { (p.*action)(static_cast<ui::Button&>(c)); });
}

} // namespace playeractions

#pragma once
// The look the account and sharing screens' interface files share: labels,
// text fields, the wide blue buttons and clear tap areas, and wiring a
// button to a screen's action without the button keeping the screen alive.
#include <memory>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace account {

inline std::shared_ptr<ui::Label> label(const ui::Rect& r, const ui::Font& font, const ui::Color& color)
{
    auto l = std::make_shared<ui::Label>(r);
    l->setFont(font);
    l->setTextColor(color);
    l->setBackgroundColor(ui::Color::clear());
    return l;
}

inline std::shared_ptr<ui::TextField> field(const ui::Rect& r)
{
    auto f = std::make_shared<ui::TextField>(r);
    f->setBackgroundColor(ui::Color::whiteColor());
    f->layer().setCornerRadius(4);
    // The rounded style keeps the text an inner margin off the edges.
    f->borderStyle = ui::TextBorderStyle::RoundedRect;
    f->font = ui::Font::system(16);
    return f;
}

inline std::shared_ptr<ui::Button> wideButton(const ui::Rect& r)
{
    auto b = std::make_shared<ui::Button>(r);
    b->setBackgroundColor(ui::Color::rgb255(0x00, 0x9c, 0xe5));
    b->setTitleColor(ui::Color::whiteColor());
    b->setTitleColor(ui::Color::white(0.8), ui::StateDisabled);
    b->titleLabel()->setFont(ui::Font::boldSystem(17));
    b->layer().setCornerRadius(4);
    return b;
}

inline std::shared_ptr<ui::Button> clearButton(const ui::Rect& r)
{
    auto b = std::make_shared<ui::Button>(r);
    b->setBackgroundColor(ui::Color::clear());
    return b;
}

// Sends touch-up-inside to (owner->*action)(sender) while the owner lives.
template <class Owner>
void wire(ui::Button& button, Owner* owner, void (Owner::*action)(ui::Control*))
{
    if (!owner)
        return;
    std::weak_ptr<ui::ViewController> weak = owner->weak_from_this();
    button.addTarget(
        owner,
        [weak, action](ui::Control& sender) {
            if (auto self = std::dynamic_pointer_cast<Owner>(weak.lock()))
                ((*self).*action)(&sender);
        },
        ui::TouchUpInside);
}

} // namespace account

#pragma once
// View parts that screens of every tab make the same way, and the callbacks
// that reach a screen only while it still lives.
#include <functional>
#include <memory>
#include <utility>

#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/TextView.h"
#include "ui/ViewController.h"

namespace viewparts {

// A text view used for display only: no editing, no touches.
inline std::shared_ptr<ui::TextView> textDisplay(const ui::Rect& frame, const ui::Font& font, const ui::Color& colour)
{
    auto t = std::make_shared<ui::TextView>(frame);
    t->editable = false;
    t->selectable = false;
    t->setScrollEnabled(false);
    t->setUserInteractionEnabled(false);
    t->font = font;
    t->textColor = colour;
    t->setBackgroundColor(ui::Color::clear());
    return t;
}

// A picture that fills its frame and is cut at its edges.
inline std::shared_ptr<ui::ImageView> filledPicture(const ui::Rect& frame)
{
    auto v = std::make_shared<ui::ImageView>(frame);
    v->setContentMode(ui::ContentMode::ScaleAspectFill);
    v->setClipsToBounds(true);
    return v;
}

// The title bar's back button: the arrow pictures, white 16-pt title.
inline std::shared_ptr<ui::Button> backButton(const ui::Rect& frame)
{
    auto back = std::make_shared<ui::Button>(frame);
    back->setBackgroundImage(ui::Image::named("fan-hui-1-.png"), ui::StateNormal);
    back->setBackgroundImage(ui::Image::named("fan-hui-2-.png"), ui::StateHighlighted);
    back->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    back->titleLabel()->setFont(ui::Font::system(16));
    return back;
}

// A title bar on the heads' background picture.
inline std::shared_ptr<ui::View> headBar(const ui::Rect& frame)
{
    auto bar = std::make_shared<ui::View>(frame);
    auto background = std::make_shared<ui::ImageView>(bar->bounds());
    background->setImage(ui::Image::named("common_head_bg.png"));
    bar->addSubview(background);
    return bar;
}

// A callback calling screen->method(...) while the screen lives; a screen
// already gone is not called (replies and timers may outlive it).
template <class Screen, class... Args>
std::function<void(Args...)> whileAlive(Screen* screen, void (Screen::*method)(Args...))
{
    auto weak = screen->weak_from_this();
    return [weak, method](Args... args) {
        if (auto self = std::dynamic_pointer_cast<Screen>(weak.lock()))
            ((*self).*method)(std::forward<Args>(args)...);
    };
}

// A control target calling screen->method(&sender) while the screen lives
// (the view may outlive its controller for an animation).
template <class Screen>
std::function<void(ui::Control&)> screenAction(Screen* screen, void (Screen::*method)(ui::Control*))
{
    auto weak = screen->weak_from_this();
    return [weak, method](ui::Control& sender) {
        if (auto self = std::dynamic_pointer_cast<Screen>(weak.lock()))
            ((*self).*method)(&sender);
    };
}

} // namespace viewparts

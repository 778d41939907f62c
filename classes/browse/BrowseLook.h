#pragma once
// Small view-making helpers the browsing tabs' cells share.
#include <memory>
#include <string>

#include "AppUtily.h"
#include "ViewParts.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextView.h"

namespace browse {

// A colour from "#RRGGBB" text.
inline ui::Color hexColor(const std::string& text)
{
    HexColor c = AppUtily::hex2RGB(text);
    return ui::Color::rgba(c.red, c.green, c.blue);
}

// A one-line label on a clear background.
inline std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const ui::Font& font, const ui::Color& color)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(font);
    l->setTextColor(color);
    l->setBackgroundColor(ui::Color::clear());
    return l;
}

using viewparts::filledPicture;
using viewparts::textDisplay;

// One half of a two-item set row: a panel holding the picture, an order
// badge and the title; the tap button covering the panel is made here and
// added on top by the cell once its own parts are in.
struct SetHalf {
    std::shared_ptr<ui::View> view;
    std::shared_ptr<ui::ImageView> image;
    std::shared_ptr<ui::Button> order;
    std::shared_ptr<ui::TextView> title;
    std::shared_ptr<ui::Button> button;
};

inline SetHalf makeSetHalf(ui::View& content, const ui::Rect& frame, const ui::Rect& picture, const ui::Rect& title)
{
    SetHalf h;
    h.view = std::make_shared<ui::View>(frame);
    h.view->setBackgroundColor(hexColor("#1e1e1e"));
    h.image = filledPicture(picture);
    h.view->addSubview(h.image);
    h.order = std::make_shared<ui::Button>(ui::Rect(0, 0, 24, 20));
    h.order->setBackgroundColor(hexColor("#009ce5"));
    h.order->titleLabel()->setFont(ui::Font::boldSystem(12));
    h.order->setUserInteractionEnabled(false);
    h.view->addSubview(h.order);
    h.title = textDisplay(title, ui::Font::system(14), ui::Color::whiteColor());
    h.view->addSubview(h.title);
    h.button = std::make_shared<ui::Button>(ui::Rect(0, 0, frame.width(), frame.height()));
    h.button->setBackgroundColor(ui::Color::clear());
    content.addSubview(h.view);
    return h;
}

} // namespace browse

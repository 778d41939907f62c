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

// Makes half (1 or 2) of a two-item cell and keeps its parts in the cell's
// members of that half.
template <class Cell>
void makeCellHalf(Cell& cell, int half, const ui::Rect& frame, const ui::Rect& picture, const ui::Rect& title)
{
    SetHalf h = makeSetHalf(*cell.contentView(), frame, picture, title);
    (half == 1 ? cell.view1 : cell.view2) = h.view;
    (half == 1 ? cell.imgView1 : cell.imgView2) = h.image;
    (half == 1 ? cell.orderBtn1 : cell.orderBtn2) = h.order;
    (half == 1 ? cell.titleLabel1 : cell.titleLabel2) = h.title;
    (half == 1 ? cell.bgBtn1 : cell.bgBtn2) = h.button;
}

// Puts the tap button of a two-item cell's half on top of its panel.
template <class Cell>
void raiseCellHalfButton(Cell& cell, int half)
{
    (half == 1 ? cell.view1 : cell.view2)->addSubview(half == 1 ? cell.bgBtn1 : cell.bgBtn2);
}

} // namespace browse

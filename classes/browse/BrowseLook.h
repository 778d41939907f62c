#pragma once
// Small view-making helpers the browsing tabs' cells share.
#include <memory>
#include <string>

#include "AppUtily.h"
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

// A text view used for display only: no editing, no touches.
inline std::shared_ptr<ui::TextView> makeTextDisplay(const ui::Rect& frame, const ui::Font& font,
                                                     const ui::Color& color)
{
    auto t = std::make_shared<ui::TextView>(frame);
    t->editable = false;
    t->selectable = false;
    t->setScrollEnabled(false);
    t->setUserInteractionEnabled(false);
    t->font = font;
    t->textColor = color;
    t->setBackgroundColor(ui::Color::clear());
    return t;
}

inline std::shared_ptr<ui::ImageView> makeImageView(const ui::Rect& frame)
{
    auto v = std::make_shared<ui::ImageView>(frame);
    v->setContentMode(ui::ContentMode::ScaleAspectFill);
    v->setClipsToBounds(true);
    return v;
}

} // namespace browse

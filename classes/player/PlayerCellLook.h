#pragma once
// View makers the player's list cells share (their interface files are
// built in code): clear labels, display-only text views, list buttons.
#include <memory>
#include <string>

#include "AppUtily.h"
#include "ViewParts.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

namespace playercells {

inline std::shared_ptr<ui::Label> label(const ui::Rect& frame, const ui::Font& font, const ui::Color& colour)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(font);
    l->setTextColor(colour);
    l->setBackgroundColor(ui::Color::clear());
    return l;
}

using viewparts::textDisplay;

inline std::shared_ptr<ui::Button> clearButton(const ui::Rect& frame)
{
    auto b = std::make_shared<ui::Button>(frame);
    b->setBackgroundColor(ui::Color::clear());
    return b;
}

inline std::shared_ptr<ui::ImageView> picture(const ui::Rect& frame)
{
    return viewparts::filledPicture(frame);
}

// A nib cell of the player: named by its class, clear, no selection look
// (the lists mark their rows themselves).
template <class Cell>
std::shared_ptr<Cell> makeCell(double width, double height)
{
    auto cell = std::make_shared<Cell>(ui::TableViewCellStyle::Default, Cell::kNibName);
    cell->setFrame(ui::Rect(0, 0, width, height));
    cell->setBackgroundColor(ui::Color::clear());
    cell->contentView()->setBackgroundColor(ui::Color::clear());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

inline ui::Color hex(const std::string& text)
{
    return AppUtily::hex2RGB(text);
}

} // namespace playercells

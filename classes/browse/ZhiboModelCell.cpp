/*
 * Lays out one channel row in code, with fixed frames for a width of 320, and hands the cell over
 * as the nib's only object. The on-air bar is not made here, so a new cell has none until
 * setProgressView() is called.
 */
#include "ZhiboModelCell.h"

#include "BrowseLook.h"

ZhiboModelCell::ZhiboModelCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
}

ui::NibObjects ZhiboModelCell::buildNib(ui::Responder*)
{
    using browse::hexColor;
    auto cell = std::make_shared<ZhiboModelCell>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    cell->setBackgroundColor(ui::Color::clear());
    ui::View* content = cell->contentView();
    content->setBackgroundColor(ui::Color::clear());

    // Added first, so it lies behind all the other parts. It covers 2 to 103 of the row's 105
    // points, which leaves a gap of 4 between the panels of neighbouring rows.
    auto panel = std::make_shared<ui::View>(ui::Rect(5, 2, 310, 101));
    panel->setTag(kBackgroundTag);
    panel->setBackgroundColor(hexColor("#1e1e1e"));
    content->addSubview(panel);

    cell->thumbImageView = browse::filledPicture(ui::Rect(10, 8, 120, 90));
    content->addSubview(cell->thumbImageView);
    cell->logoImageView = std::make_shared<ui::ImageView>(ui::Rect(135, 8, 60, 24));
    cell->logoImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    content->addSubview(cell->logoImageView);
    cell->titleLabel = browse::makeLabel(ui::Rect(200, 10, 110, 20), ui::Font::boldSystem(16), ui::Color::whiteColor());
    content->addSubview(cell->titleLabel);
    cell->livingTextView = browse::textDisplay(ui::Rect(131, 38, 184, 54), ui::Font::system(14),
                                                   ui::Color::lightGray());
    content->addSubview(cell->livingTextView);
    // Covers the right end of the title, from x 276, and is added last so that it lies on top once
    // it is shown.
    cell->deleteBtn = std::make_shared<ui::Button>(ui::Rect(276, 2, 40, 40));
    cell->deleteBtn->setTitle("×");
    cell->deleteBtn->setTitleColor(hexColor("#e5483c"));
    cell->deleteBtn->titleLabel()->setFont(ui::Font::boldSystem(24));
    cell->deleteBtn->setHidden(true);
    content->addSubview(cell->deleteBtn);
    return ui::NibObjects{cell};
}

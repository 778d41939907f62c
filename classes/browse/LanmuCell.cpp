/*
 * Creates the row's views in code and lays out the episode title by its measured height. The
 * constructor leaves the view pointers null, so showLatestTitle needs a cell that came from
 * buildNib.
 */
#include "LanmuCell.h"

#include "AppUtily.h"
#include "BrowseLook.h"

LanmuCell::LanmuCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
}

ui::NibObjects LanmuCell::buildNib(ui::Responder*)
{
    using browse::hexColor;
    auto cell = std::make_shared<LanmuCell>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    cell->setBackgroundColor(hexColor("#1e1e1e"));
    ui::View* content = cell->contentView();
    content->setBackgroundColor(ui::Color::clear());

    cell->contentImageView = browse::filledPicture(ui::Rect(5, 5, 146, 89));
    cell->contentImageView->setBackgroundColor(hexColor("272727"));
    cell->contentBtn = std::make_shared<ui::Button>(ui::Rect(5, 5, 146, 89));
    cell->contentBtn->setBackgroundColor(ui::Color::clear());
    cell->titleLbel = browse::makeLabel(ui::Rect(156, 8, 120, 22), ui::Font::boldSystem(16), ui::Color::whiteColor());
    cell->titleTextView = browse::makeLabel(ui::Rect(156, 38, kTitleWidth, kOneLineHeight),
                                            ui::Font::system(kTitleFontSize), ui::Color::lightGray());
    cell->titleTextView->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    cell->lastTimeLbel = browse::makeLabel(ui::Rect(156, 76, 100, 16), ui::Font::system(11), ui::Color::gray());
    cell->descTextView = browse::makeLabel(ui::Rect(156, 60, 156, 30), ui::Font::system(12), ui::Color::gray());
    cell->favBtn = std::make_shared<ui::Button>(ui::Rect(284, 8, 28, 28));
    cell->favBtn->setImage(ui::Image::named("lanmu_fav_n.png"), ui::StateNormal);
    cell->favBtn->setImage(ui::Image::named("lanmu_fav_s.png"), ui::StateSelected);
    // Only shows the favourite state. Touches in its 28 by 28 square go to favBtn2, whose 48 by 44
    // area surrounds it.
    cell->favBtn->setUserInteractionEnabled(false);
    cell->favBtn2 = std::make_shared<ui::Button>(ui::Rect(272, 0, 48, 44));
    cell->favBtn2->setBackgroundColor(ui::Color::clear());
    // The order is the stacking order: contentBtn has to lie over the picture and favBtn2 over
    // favBtn to receive the touches.
    for (auto v : std::initializer_list<ui::ViewPtr>{cell->contentImageView, cell->contentBtn, cell->titleLbel,
                                                     cell->titleTextView, cell->lastTimeLbel, cell->descTextView,
                                                     cell->favBtn, cell->favBtn2})
        content->addSubview(v);
    return ui::NibObjects{cell};
}

void LanmuCell::showLatestTitle(const std::string& lastedTitle)
{
    titleTextView->setHidden(false);
    double h = AppUtily::heightForString(lastedTitle, kTitleFontSize, kTitleWidth);
    // A height of 22 still counts as one line. At 23 the label grows to 44 and ends at y 82,
    // across the time label at 76 and the description at 60, which is why both are hidden below.
    // Both branches set line count and frame, so a reused cell keeps nothing from its last row.
    if (needsTwoLines(h)) {
        titleTextView->setNumberOfLines(2);
        titleTextView->setFrame(ui::Rect(156, 38, kTitleWidth, 2 * kOneLineHeight));
    } else {
        titleTextView->setNumberOfLines(1);
        titleTextView->setFrame(ui::Rect(156, 38, kTitleWidth, kOneLineHeight));
    }
    lastTimeLbel->setHidden(true);
    descTextView->setHidden(true);
    titleTextView->setText(lastedTitle);
}

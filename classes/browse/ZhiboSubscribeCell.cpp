/*
 * Lays out one reminder row in code, with fixed frames for a width of 320, and hands the cell over
 * as the nib's only object. Texts stay unset and the delete button stays hidden until the screen
 * fills the row.
 */
#include "ZhiboSubscribeCell.h"

#include "BrowseLook.h"

ZhiboSubscribeCell::ZhiboSubscribeCell(ui::TableViewCellStyle style, const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier)
{
}

ui::NibObjects ZhiboSubscribeCell::buildNib(ui::Responder*)
{
    using browse::hexColor;
    auto cell = std::make_shared<ZhiboSubscribeCell>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    cell->setBackgroundColor(hexColor("#1e1e1e"));
    ui::View* content = cell->contentView();
    content->setBackgroundColor(ui::Color::clear());

    cell->tvStationNameLabel = browse::makeLabel(ui::Rect(15, 8, 150, 20), ui::Font::boldSystem(16),
                                                 ui::Color::whiteColor());
    cell->timeLabel = browse::makeLabel(ui::Rect(170, 8, 100, 20), ui::Font::system(14), hexColor("#009ce5"));
    cell->timeLabel->setTextAlignment(ui::TextAlignment::Right);
    cell->contentNameLabel = browse::makeLabel(ui::Rect(15, 33, 250, 20), ui::Font::system(14), ui::Color::lightGray());
    // Shares its centre, (292, 31), with the larger play button, which is half the row's height.
    cell->playBtnImg = std::make_shared<ui::ImageView>(ui::Rect(281, 20, 22, 22));
    cell->playBtnImg->setImageNamed("zhibo_play.png");
    cell->playBtn = std::make_shared<ui::Button>(ui::Rect(272, 11, 40, 40));
    cell->playBtn->setBackgroundColor(ui::Color::clear());
    // Only a mark: a tap on it plays the row, as one anywhere else on it.
    cell->playBtn->setUserInteractionEnabled(false);
    // A plain pointer, because the cell holds the button: a shared pointer in the handler would
    // close a cycle and keep the cell alive for good.
    ZhiboSubscribeCell* raw = cell.get();
    cell->playBtn->addTarget(raw, [raw](ui::Control& c) { raw->playBtnClicked(c); }, ui::TouchUpInside);
    cell->lineImg = std::make_shared<ui::ImageView>(ui::Rect(10, kHeight - 1, 300, 1));
    cell->lineImg->setBackgroundColor(hexColor("#393939"));
    // Has the same frame as the play button, so the two share one spot at the row's right end.
    cell->deleteBtn = std::make_shared<ui::Button>(ui::Rect(272, 11, 40, 40));
    cell->deleteBtn->setTitle("×");
    cell->deleteBtn->setTitleColor(hexColor("#e5483c"));
    cell->deleteBtn->titleLabel()->setFont(ui::Font::boldSystem(24));
    cell->deleteBtn->setHidden(true);
    // The order is the stacking order: the delete button comes last and so lies over the play mark
    // in edit mode.
    for (auto v : std::initializer_list<ui::ViewPtr>{cell->tvStationNameLabel, cell->timeLabel, cell->contentNameLabel,
                                                     cell->playBtnImg, cell->playBtn, cell->lineImg, cell->deleteBtn})
        content->addSubview(v);
    return ui::NibObjects{cell};
}

/*
 * Builds one history row in code, with fixed frames for a width of 320, and returns it as the
 * content of an interface file. The texts are left empty and the delete button has no action here;
 * the screen supplies both whenever it configures a row.
 */
#include "PlayHistoryCell.h"

#include "BrowseLook.h"

PlayHistoryCell::PlayHistoryCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}

ui::NibObjects PlayHistoryCell::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<PlayHistoryCell>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    cell->setBackgroundColor(ui::Color::clear());
    ui::View* content = cell->contentView();
    content->setBackgroundColor(ui::Color::clear());

    // Ends at x 38, left of the labels at 45, so edit mode can show it without moving anything.
    cell->deleteBtn = std::make_shared<ui::Button>(ui::Rect(8, 18, 30, 30));
    cell->deleteBtn->setBackgroundImage(ui::Image::named("6shoucang-button-delete2@2x.png"), ui::StateNormal);
    cell->deleteBtn->setTitle("×");
    cell->deleteBtn->setTitleColor(browse::hexColor("#e5483c"));
    cell->deleteBtn->titleLabel()->setFont(ui::Font::boldSystem(22));
    cell->deleteBtn->setHidden(true);
    content->addSubview(cell->deleteBtn);

    cell->cellContentTitleLabel =
        browse::makeLabel(ui::Rect(45, 8, 220, 26), ui::Font::system(18), ui::Color::whiteColor());
    content->addSubview(cell->cellContentTitleLabel);
    cell->cellLastTimeLabel = browse::makeLabel(ui::Rect(45, 35, 220, 20), ui::Font::system(14), ui::Color::lightGray());
    content->addSubview(cell->cellLastTimeLabel);

    cell->cellPlayBtn = std::make_shared<ui::Button>(ui::Rect(270, 15, 36, 36));
    cell->cellPlayBtn->setImage(ui::Image::named("bofanglishi-button-play@2x.png"), ui::StateNormal);
    // With touches off, a tap on the play picture is left to the row, whose selection starts
    // playback.
    cell->cellPlayBtn->setUserInteractionEnabled(false);
    content->addSubview(cell->cellPlayBtn);

    // Takes the last point of the row (64 + 1 = 65, kHeight) and runs from the labels' left edge
    // to 320.
    cell->cellLineImg = std::make_shared<ui::ImageView>(ui::Rect(45, 64, 275, 1));
    cell->cellLineImg->setImage(ui::Image::named("line"));
    cell->cellLineImg->setBackgroundColor(browse::hexColor("#333333"));
    content->addSubview(cell->cellLineImg);
    return ui::NibObjects{cell};
}

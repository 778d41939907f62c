/*
 * Builds the view trees of two guide rows in code at fixed design sizes, 240 by 48 and 320 by 46,
 * and hands back the finished cell as the nib's one object. Subviews go in from back to front, so
 * the order of the addSubview calls decides what hides what and who gets the touch. Views to be
 * filled later are kept in the cell's fields, while the separator lines and the underlay are held
 * by the content view alone.
 */
#include "PlayerGuideCells.h"

#include "PlayerCellLook.h"

using namespace playercells;

ui::NibObjects ZhiboFullEPGListCell::buildNib(ui::Responder*)
{
    auto cell = makeCell<ZhiboFullEPGListCell>(240, 48);
    ui::View* content = cell->contentView();
    // The marked row lets the blue under its cover show through.
    auto underlay = std::make_shared<ui::View>(ui::Rect(0, 0, 240, 48));
    underlay->setBackgroundColor(hex("#009ce5"));
    underlay->setUserInteractionEnabled(false);
    content->addSubview(underlay);
    // Same rectangle as the underlay and added after it, so the blue stays hidden until this
    // cover's look is changed.
    cell->tmpView = std::make_shared<ui::View>(ui::Rect(0, 0, 240, 48));
    cell->tmpView->setBackgroundColor(ui::Color::rgb255(0x14, 0x14, 0x14));
    cell->tmpView->setUserInteractionEnabled(false);
    content->addSubview(cell->tmpView);
    auto line = std::make_shared<ui::View>(ui::Rect(0, 47, 240, 1));
    line->setBackgroundColor(hex("#2a2a2a"));
    line->setUserInteractionEnabled(false);
    content->addSubview(line);
    cell->cellLabel = label(ui::Rect(10, 0, 180, 48), ui::Font::system(14), ui::Color::whiteColor());
    cell->cellLabel->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    content->addSubview(cell->cellLabel);
    cell->statusImgView = std::make_shared<ui::ImageView>(ui::Rect(196, 12, 36, 24));
    content->addSubview(cell->statusImgView);
    // Added last so that it lies over the texts and the image and takes the tap across the whole
    // row.
    cell->cellBtn = clearButton(ui::Rect(0, 0, 240, 48));
    content->addSubview(cell->cellBtn);
    return ui::NibObjects{cell};
}

ui::NibObjects EPGListCell::buildNib(ui::Responder*)
{
    auto cell = makeCell<EPGListCell>(320, 46);
    ui::View* content = cell->contentView();
    // The button goes in first here, because its selected image is the row's marked ground and
    // must be painted behind the texts.
    cell->bgBtn = clearButton(ui::Rect(0, 0, 320, 46));
    cell->bgBtn->setBackgroundImage(AppUtily::createImageWithColor(ui::Color::rgb255(0x1b, 0x33, 0x42)),
                                    ui::StateSelected);
    content->addSubview(cell->bgBtn);
    auto line = std::make_shared<ui::View>(ui::Rect(10, 45, 300, 1));
    line->setBackgroundColor(hex("#2a2a2a"));
    line->setUserInteractionEnabled(false);
    content->addSubview(line);
    cell->pointBtn = clearButton(ui::Rect(12, 19, 8, 8));
    cell->pointBtn->setBackgroundImage(AppUtily::createImageWithColor(hex("#5a5a5a")), ui::StateNormal);
    cell->pointBtn->setBackgroundImage(AppUtily::createImageWithColor(hex("#009ce5")), ui::StateSelected);
    // Half of the 8 point side turns the square into a disc; the clipping is needed because the
    // colour comes from a background image with square corners.
    cell->pointBtn->layer().setCornerRadius(4);
    cell->pointBtn->setClipsToBounds(true);
    // A button only for its two state images: with touches off, a tap on the point is left to
    // bgBtn beneath.
    cell->pointBtn->setUserInteractionEnabled(false);
    content->addSubview(cell->pointBtn);
    cell->timeLabel = label(ui::Rect(28, 0, 50, 46), ui::Font::system(14), hex("#9a9a9a"));
    content->addSubview(cell->timeLabel);
    cell->titleLabel = label(ui::Rect(80, 0, 190, 46), ui::Font::system(15), ui::Color::whiteColor());
    cell->titleLabel->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    content->addSubview(cell->titleLabel);
    cell->statusImageView = std::make_shared<ui::ImageView>(ui::Rect(276, 11, 36, 24));
    content->addSubview(cell->statusImageView);
    return ui::NibObjects{cell};
}

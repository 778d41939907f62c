/*
 * Lays out a channel row and a recommendation row for the full-screen side list. In both, a panel
 * 200 wide at x 60 carries the visible parts, so their coordinates count from the panel's corner
 * and moving the panel moves them together. Content view and panel are painted in the same colour.
 * The cells come back without texts or pictures, which whoever uses the row has to set.
 */
#include "PlayerLiveCells.h"

#include "PlayerCellLook.h"

using namespace playercells;

ui::NibObjects ZhiboPindaoCell::buildNib(ui::Responder*)
{
    auto cell = makeCell<ZhiboPindaoCell>(320, 97);
    // The panel stands left of the row's middle; the row's own ground is
    // the panel's colour so that nothing of the video shows beside it.
    cell->contentView()->setBackgroundColor(hex("#1e1e1e"));
    cell->bgView = std::make_shared<ui::View>(ui::Rect(60, 0, 200, 97));
    cell->bgView->setBackgroundColor(hex("#1e1e1e"));
    cell->bgView->setUserInteractionEnabled(false);
    cell->contentView()->addSubview(cell->bgView);
    // Leaves an even margin of 4 in the row: 4 + 89 ends at 93 of 97.
    cell->thumbImageView = picture(ui::Rect(4, 4, 118, 89));
    cell->bgView->addSubview(cell->thumbImageView);
    cell->logoImageView = std::make_shared<ui::ImageView>(ui::Rect(128, 14, 66, 36));
    cell->logoImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    cell->bgView->addSubview(cell->logoImageView);
    // Shares the logo's middle: 128 + 66 / 2 and 124 + 74 / 2 are both 161. The logo ends at y 50,
    // so two lines fit below it from 52.
    cell->nameLabel = label(ui::Rect(124, 52, 74, 36), ui::Font::system(13), ui::Color::whiteColor());
    cell->nameLabel->setTextAlignment(ui::TextAlignment::Center);
    cell->nameLabel->setNumberOfLines(2);
    cell->bgView->addSubview(cell->nameLabel);
    return ui::NibObjects{cell};
}

ui::NibObjects PlayerZhiboTJCell::buildNib(ui::Responder*)
{
    auto cell = makeCell<PlayerZhiboTJCell>(320, 120);
    cell->contentView()->setBackgroundColor(hex("#1e1e1e"));
    cell->view1 = std::make_shared<ui::View>(ui::Rect(60, 0, 200, 120));
    cell->view1->setBackgroundColor(hex("#1e1e1e"));
    cell->contentView()->addSubview(cell->view1);
    cell->imgView1 = picture(ui::Rect(4, 4, 112, 70));
    cell->view1->addSubview(cell->imgView1);
    cell->titleLabel1 = label(ui::Rect(122, 4, 74, 70), ui::Font::system(14), ui::Color::whiteColor());
    cell->titleLabel1->setNumberOfLines(3);
    cell->view1->addSubview(cell->titleLabel1);
    // Starts where the picture ends, 4 + 70 = 74, and spans the panel's full width under both
    // picture and title.
    cell->extraView1 = textDisplay(ui::Rect(0, 74, 200, 44), ui::Font::system(12), hex("#9a9a9a"));
    cell->view1->addSubview(cell->extraView1);
    // Sits on the picture's top left corner, so it has to be added after the picture. It starts
    // hidden and must be shown explicitly for the rows that need it.
    cell->orderBtn1 = clearButton(ui::Rect(4, 4, 24, 18));
    cell->orderBtn1->setHidden(true);
    cell->orderBtn1->setUserInteractionEnabled(false);
    cell->view1->addSubview(cell->orderBtn1);
    // The row's selection takes the tap.
    cell->bgBtn1 = clearButton(ui::Rect(0, 0, 200, 120));
    cell->bgBtn1->setUserInteractionEnabled(false);
    cell->view1->addSubview(cell->bgBtn1);
    return ui::NibObjects{cell};
}

#pragma once
// The guide rows of the player: the full-screen side list's row
// (ZhiboFullEPGListCell: start and title, the state image, a button over
// the row, a cover that lightens on the marked row) and the portrait day
// list's row (EPGListCell: a point, time, title and state image over a
// button under the whole row). The player's lists fill them; the cells
// only hold their views. Made from the nibs of their class names.
#include <memory>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"

class ZhiboFullEPGListCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "ZhiboFullEPGListCell";
    using ui::TableViewCell::TableViewCell;
    const char* className() const override { return "ZhiboFullEPGListCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::Button> cellBtn;
    std::shared_ptr<ui::Label> cellLabel;
    std::shared_ptr<ui::ImageView> statusImgView;
    std::shared_ptr<ui::View> tmpView;
};

class EPGListCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "EPGListCell";
    using ui::TableViewCell::TableViewCell;
    const char* className() const override { return "EPGListCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::Button> pointBtn;
    std::shared_ptr<ui::Button> bgBtn;
    std::shared_ptr<ui::Label> timeLabel;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::ImageView> statusImageView;
};

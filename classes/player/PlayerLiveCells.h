#pragma once
// The rows of the full-screen live side list besides the guide: a channel
// (ZhiboPindaoCell: its live still, logo and name on a panel) and a live
// recommendation (PlayerZhiboTJCell: picture, title and the line under
// it). A tap on either goes to the row's selection, so their buttons take
// no touches. Made from the nibs of their class names.
#include <memory>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

class ZhiboPindaoCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "ZhiboPindaoCell";
    using ui::TableViewCell::TableViewCell;
    const char* className() const override { return "ZhiboPindaoCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::ImageView> thumbImageView;
    std::shared_ptr<ui::ImageView> logoImageView;
    // The channel's name under its logo: a logo picture may be missing.
    std::shared_ptr<ui::Label> nameLabel;
    std::shared_ptr<ui::View> bgView;
};

class PlayerZhiboTJCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "PlayerZhiboTJCell";
    using ui::TableViewCell::TableViewCell;
    const char* className() const override { return "PlayerZhiboTJCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::View> view1;
    std::shared_ptr<ui::Button> bgBtn1;
    std::shared_ptr<ui::Button> orderBtn1;
    std::shared_ptr<ui::Label> titleLabel1;
    std::shared_ptr<ui::ImageView> imgView1;
    std::shared_ptr<ui::TextView> extraView1;
};

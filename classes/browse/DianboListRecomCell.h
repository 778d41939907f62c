#pragma once
// The big recommended set at the head of a category's own list: one wide
// picture with the set's order, title and a caption (the brief on
// DianboListRecomCell_LAND, the set's kind on DianboListRecomCell_PORT).
// Made from the nibs of the same names.
#include <memory>
#include <string>

#include "DianboListModel.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

class DianboListRecomCell : public ui::TableViewCell {
public:
    static constexpr const char* kPlaceholder = "d-584x368.png";
    std::shared_ptr<ui::Button> bgBtn;
    std::shared_ptr<ui::Button> orderBtn;
    std::shared_ptr<ui::TextView> titleLabel;
    std::shared_ptr<ui::ImageView> imgView;
    std::shared_ptr<ui::Label> extraLabe;
    std::shared_ptr<ui::ImageView> imageView; // not touched by the set-up

    // The tap button gets tag; with scrolling only the placeholder shows.
    void setData(int tag, const DianboListModel& item, bool scrolling);

protected:
    DianboListRecomCell(const std::string& reuseIdentifier, double pictureHeight);
    virtual std::string caption(const DianboListModel& item) const = 0;
};

class DianboListRecomCell_LAND : public DianboListRecomCell {
public:
    static constexpr const char* kNibName = "DianboListRecomCell_LAND";
    DianboListRecomCell_LAND();
    const char* className() const override { return "DianboListRecomCell_LAND"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

protected:
    std::string caption(const DianboListModel& item) const override { return item.extra; }
};

class DianboListRecomCell_PORT : public DianboListRecomCell {
public:
    static constexpr const char* kNibName = "DianboListRecomCell_PORT";
    DianboListRecomCell_PORT();
    const char* className() const override { return "DianboListRecomCell_PORT"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

protected:
    std::string caption(const DianboListModel& item) const override { return item.vsetType; }
};

#pragma once
// The rows of the search overlay, each made from the interface file of its
// own name (the reuse identifier is the same name); the overlay fills and
// wires them.
//  - SearchChannalCell: two hot keywords, left and right; each half's
//    button tells the delegate which keyword was tapped.
//  - SearchHistoryCell: one history keyword; in edit mode a delete button.
//  - SearchVideoSetCell: two sets side by side, image and title each.
//  - SearchVideoCell: one video with its image, source logo, text and length.
#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"

class SearchChannelCellDelegate;

class SearchChannalCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "SearchChannalCell";
    SearchChannalCell();
    const char* className() const override { return "SearchChannalCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    // Tell the delegate of the keyword of that half.
    void clickLeftBtn(ui::Control* sender);
    void clickRightBtn(ui::Control* sender);

    std::shared_ptr<ui::Label> tvStationNameLabel1, tvStationNameLabel2;
    std::shared_ptr<ui::View> line1, line2;
    std::shared_ptr<ui::Button> leftBtn, rightBtn;
    SearchChannelCellDelegate* delegate = nullptr; // not owned
};

class SearchHistoryCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "SearchHistoryCell";
    static constexpr double kLabelX = 35;
    static constexpr double kEditLabelX = 60;
    SearchHistoryCell();
    const char* className() const override { return "SearchHistoryCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::Label> tvStationNameLabel;
    std::shared_ptr<ui::ImageView> deleteStatusImg;
    std::shared_ptr<ui::Button> deleteBtn, notSelectBtn;
};

class SearchVideoSetCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "SearchVideoSetCell";
    SearchVideoSetCell();
    const char* className() const override { return "SearchVideoSetCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::View> leftView, rightView;
    std::shared_ptr<ui::ImageView> leftContentImg, rightContentImg;
    std::shared_ptr<ui::Label> leftContentDescLabel, rightContentDescLabel;
    std::shared_ptr<ui::Label> leftContentTitleLabel, rightContentTitleLabel; // not used
    std::shared_ptr<ui::Button> btn1, btn2;
};

class SearchVideoCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "SearchVideoCell";
    SearchVideoCell();
    const char* className() const override { return "SearchVideoCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::ImageView> tvLogImg, contentImg;
    std::shared_ptr<ui::Label> contentDescLabel, timeLen;
};

/*
 * Builds and fills the single wide row at the head of a category's list. The shared constructor
 * lays out the parts from the picture height alone, and the two subclasses supply that height,
 * their nib name and the caption text. buildNib makes a cell once, and setData then refills the
 * same parts whenever the row is reused.
 */
#include "DianboListRecomCell.h"

#include "BrowseLook.h"

namespace {

// The rows are as tall as the picture, the title's height and 5 points
// (the screen computes it); the picture ends 4 points above the title.
constexpr double kLandPicture = 194;
constexpr double kPortPicture = 178;

} // namespace

// The vertical positions follow from pictureHeight: with 194 the cell is 228 high and the panel
// 224, the dark strip and caption run from 172 to 194, and the title starts at 196.
DianboListRecomCell::DianboListRecomCell(const std::string& reuseIdentifier, double pictureHeight)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier)
{
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setFrame(ui::Rect(0, 0, 320, pictureHeight + 4 + 30));
    ui::View& content = *contentView();
    auto panel = std::make_shared<ui::View>(ui::Rect(5, 0, 310, pictureHeight + 4 + 26));
    panel->setBackgroundColor(browse::hexColor("#1e1e1e"));
    content.addSubview(panel);
    imgView = browse::filledPicture(ui::Rect(0, 0, 310, pictureHeight));
    panel->addSubview(imgView);
    imageView = std::make_shared<ui::ImageView>(ui::Rect(0, pictureHeight - 22, 310, 22));
    imageView->setBackgroundColor(ui::Color::white(0, 0.6));
    panel->addSubview(imageView);
    extraLabe = browse::makeLabel(ui::Rect(6, pictureHeight - 22, 298, 22), ui::Font::system(13),
                                  ui::Color::whiteColor());
    panel->addSubview(extraLabe);
    orderBtn = std::make_shared<ui::Button>(ui::Rect(0, 0, 24, 20));
    orderBtn->setBackgroundColor(browse::hexColor("#009ce5"));
    orderBtn->titleLabel()->setFont(ui::Font::boldSystem(12));
    // The order badge is a button just for its look; it takes no touches of its own.
    orderBtn->setUserInteractionEnabled(false);
    panel->addSubview(orderBtn);
    titleLabel = browse::textDisplay(ui::Rect(0, pictureHeight + 2, 310, 26), ui::Font::system(16),
                                         ui::Color::whiteColor());
    panel->addSubview(titleLabel);
    // Added last so that it lies over the other parts and a tap anywhere on the panel reaches it.
    // A part added after it would cover it.
    bgBtn = std::make_shared<ui::Button>(panel->bounds());
    bgBtn->setBackgroundColor(ui::Color::clear());
    bgBtn->setExclusiveTouch(true);
    panel->addSubview(bgBtn);
}

void DianboListRecomCell::setData(int tag, const DianboListModel& item, bool scrolling)
{
    bgBtn->setTag(tag);
    orderBtn->setTitle(std::to_string(item.order), ui::StateNormal);
    titleLabel->setText(item.title);
    ui::Image placeholder = ui::Image::named(kPlaceholder);
    // No address is asked for while scrolling, so the row must be filled again with scrolling
    // false before its real picture can appear.
    if (scrolling)
        imgView->setImage(placeholder);
    else
        imgView->setImageUrl(item.imgUrl, placeholder);
    extraLabe->setText(caption(item));
}

DianboListRecomCell_LAND::DianboListRecomCell_LAND() : DianboListRecomCell(kNibName, kLandPicture) {}

ui::NibObjects DianboListRecomCell_LAND::buildNib(ui::Responder*)
{
    return ui::NibObjects{std::make_shared<DianboListRecomCell_LAND>()};
}

DianboListRecomCell_PORT::DianboListRecomCell_PORT() : DianboListRecomCell(kNibName, kPortPicture) {}

ui::NibObjects DianboListRecomCell_PORT::buildNib(ui::Responder*)
{
    return ui::NibObjects{std::make_shared<DianboListRecomCell_PORT>()};
}

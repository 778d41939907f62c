/*
 * Builds and fills the two-item rows of the recommendation home. setDataForTJSection hides both
 * halves and lets fillHalf show those that have an entry, with showKind adding what differs
 * between landscape and portrait. In buildNib each half is made in a fixed order: makeHalf for the
 * shared parts, then the cell's own labels, then finishHalf. The parts must exist before the first
 * fill, which uses them unchecked.
 */
#include "DianboListTJCell.h"

#include "BrowseLook.h"
#include "foundation/ListItems.h"

DianboListTJCell::DianboListTJCell(const std::string& reuseIdentifier, std::string placeholder)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier), m_placeholder(std::move(placeholder))
{
    setBackgroundColor(ui::Color::clear());
    contentView()->setBackgroundColor(ui::Color::clear());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void DianboListTJCell::setDataForTJSection(int index, const std::vector<DianboListTJModelPtr>& array, bool scrolling,
                                           const std::string&)
{
    // A reused row keeps nothing of its former entries.
    view1->setHidden(true);
    view2->setHidden(true);
    if (index >= 0 && index < (int)array.size())
        fillHalf(1, *fnd::itemAt(array, index), index, scrolling);
    // With 5 entries and index 4, the left half shows entry 4 and the right one stays hidden,
    // since 5 is past the end. The test for index >= 0 is needed here too: with -1, index + 1
    // would be 0 and the right half would show the first entry.
    if (index >= 0 && index + 1 < (int)array.size())
        fillHalf(2, *fnd::itemAt(array, index + 1), index + 1, scrolling);
}

void DianboListTJCell::fillHalf(int half, const DianboListTJModel& item, int position, bool scrolling)
{
    auto& view = half == 1 ? view1 : view2;
    auto& order = half == 1 ? orderBtn1 : orderBtn2;
    auto& title = half == 1 ? titleLabel1 : titleLabel2;
    auto& image = half == 1 ? imgView1 : imgView2;
    auto& button = half == 1 ? bgBtn1 : bgBtn2;
    view->setHidden(false);
    // The badge is blanked, so the entry's order field does not appear in these rows.
    order->setTitle("", ui::StateNormal);
    title->setText(item.title);
    ui::Image placeholder = ui::Image::named(m_placeholder);
    if (scrolling)
        image->setImage(placeholder);
    else
        image->setImageUrl(item.imgUrl, placeholder);
    // The tag is the position in the array passed in, not the entry's order field, so a tap
    // handler can look the entry up in that same array.
    button->setTag(position);
    showKind(half, item);
}

void DianboListTJCell::makeHalf(int half, const ui::Rect& frame, const ui::Rect& picture, const ui::Rect& title)
{
    browse::makeCellHalf(*this, half, frame, picture, title);
}

void DianboListTJCell::finishHalf(int half)
{
    // Has to follow the subclass's own addSubview calls, or those labels would lie over the tap
    // button.
    browse::raiseCellHalfButton(*this, half);
}

// --- landscape

DianboListTJCell_LAND::DianboListTJCell_LAND() : DianboListTJCell(kNibName, kPlaceholder) {}

ui::NibObjects DianboListTJCell_LAND::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<DianboListTJCell_LAND>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    for (int half = 1; half <= 2; ++half) {
        // Two halves of 150 at 5 and 165 span 5 to 155 and 165 to 315, which leaves margins of 5
        // and a gap of 10 in the 320 points.
        double x = half == 1 ? 5 : 165;
        cell->makeHalf(half, ui::Rect(x, 0, 150, kHeight - 4), ui::Rect(0, 0, 150, 94), ui::Rect(0, 94, 150, 46));
        ui::View* view = (half == 1 ? cell->view1 : cell->view2).get();
        // Sits in the picture's lower right corner: 96 + 54 = 150 and 74 + 20 = 94, the picture's
        // own width and height.
        auto type = browse::makeLabel(ui::Rect(96, 74, 54, 20), ui::Font::system(12), ui::Color::whiteColor());
        type->setBackgroundColor(ui::Color::white(0, 0.6));
        type->setTextAlignment(ui::TextAlignment::Center);
        view->addSubview(type);
        // Overlaps the lower part of the title's box, which runs from 94 to 140; showKind keeps
        // this text empty.
        auto extra = browse::textDisplay(ui::Rect(0, 118, 150, 22), ui::Font::system(12), ui::Color::lightGray());
        view->addSubview(extra);
        (half == 1 ? cell->typeLabel1 : cell->typeLabel2) = type;
        (half == 1 ? cell->extraView1 : cell->extraView2) = extra;
        cell->finishHalf(half);
    }
    return ui::NibObjects{cell};
}

void DianboListTJCell_LAND::showKind(int half, const DianboListTJModel& item)
{
    (half == 1 ? extraView1 : extraView2)->setText("");
    (half == 1 ? typeLabel1 : typeLabel2)->setText(item.vsetType);
}

// --- portrait

DianboListTJCell_PORT::DianboListTJCell_PORT() : DianboListTJCell(kNibName, kPlaceholder) {}

ui::NibObjects DianboListTJCell_PORT::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<DianboListTJCell_PORT>();
    cell->setFrame(ui::Rect(0, 0, 320, kHeight));
    for (int half = 1; half <= 2; ++half) {
        // Halves of 147 at 8 and 165 span 8 to 155 and 165 to 312, so the margins are 8 and the
        // gap is again 10.
        double x = half == 1 ? 8 : 165;
        cell->makeHalf(half, ui::Rect(x, 0, 147, kHeight - 4), ui::Rect(0, 0, 147, 186), ui::Rect(0, 186, 147, 44));
        ui::View* view = (half == 1 ? cell->view1 : cell->view2).get();
        // Covers the lowest 20 points of the picture, 166 to 186. It is added before the kind
        // text, which would otherwise be hidden behind it.
        auto bg = std::make_shared<ui::ImageView>(ui::Rect(0, 166, 147, 20));
        bg->setBackgroundColor(ui::Color::white(0, 0.6));
        view->addSubview(bg);
        auto kind = browse::makeLabel(ui::Rect(4, 166, 139, 20), ui::Font::system(12), ui::Color::whiteColor());
        view->addSubview(kind);
        (half == 1 ? cell->labelBg1 : cell->labelBg2) = bg;
        (half == 1 ? cell->extraView1 : cell->extraView2) = kind;
        cell->finishHalf(half);
    }
    return ui::NibObjects{cell};
}

void DianboListTJCell_PORT::showKind(int half, const DianboListTJModel& item)
{
    (half == 1 ? extraView1 : extraView2)->setText(item.vsetType);
}

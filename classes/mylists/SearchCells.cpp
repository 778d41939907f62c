/*
 * Builds the search overlay's rows in code, one builder per cell type. Each builder makes the
 * cell, clears its look, places subviews at fixed positions for a 320-point width and returns the
 * cell. Subviews are added from back to front, so the transparent buttons come after what they
 * must cover. Only the two-keyword cell connects its own buttons, passing taps to its delegate;
 * the other buttons get no target here.
 */
#include "SearchCells.h"

#include "BrowseLook.h"
#include "SearchViewController.h"

namespace {

// Clears both the cell and its content view, since either one's background would hide what lies
// behind the row.
void clearCell(ui::TableViewCell& cell, double height)
{
    cell.setFrame(ui::Rect(0, 0, 320, height));
    cell.setBackgroundColor(ui::Color::clear());
    cell.contentView()->setBackgroundColor(ui::Color::clear());
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

std::shared_ptr<ui::View> searchLine(const ui::Rect& frame)
{
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(browse::hexColor("#333333"));
    return v;
}

// A transparent button that takes taps over an area while the labels or images under it stay
// visible. It must be added after them to lie on top.
std::shared_ptr<ui::Button> coverButton(const ui::Rect& frame)
{
    auto b = std::make_shared<ui::Button>(frame);
    b->setBackgroundColor(ui::Color::clear());
    return b;
}

} // namespace

SearchChannalCell::SearchChannalCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kNibName) {}

// The keyword is read from the label at the moment of the tap, so a reused cell reports what it
// shows now. Without a delegate the tap does nothing; the pointer is not owned, so it must not
// outlive its target.
void SearchChannalCell::clickLeftBtn(ui::Control* sender)
{
    if (delegate)
        delegate->leftBtnClick(sender, tvStationNameLabel1->text());
}

void SearchChannalCell::clickRightBtn(ui::Control* sender)
{
    if (delegate)
        delegate->rightBtnClick(sender, tvStationNameLabel2->text());
}

ui::NibObjects SearchChannalCell::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<SearchChannalCell>();
    clearCell(*cell, SearchViewController::kHotRowHeight);
    ui::View* content = cell->contentView();
    cell->tvStationNameLabel1 = browse::makeLabel(ui::Rect(20, 0, 130, 44), ui::Font::system(16), ui::Color::whiteColor());
    cell->tvStationNameLabel2 = browse::makeLabel(ui::Rect(180, 0, 130, 44), ui::Font::system(16), ui::Color::whiteColor());
    cell->line1 = searchLine(ui::Rect(10, 43, 300, 1));
    cell->line1->setHidden(true);
    cell->line2 = searchLine(ui::Rect(160, 10, 1, 24));
    // The left button covers x 0 to 160 and the right one 161 to 320; the point between them
    // belongs to the divider line2.
    cell->leftBtn = coverButton(ui::Rect(0, 0, 160, 44));
    cell->rightBtn = coverButton(ui::Rect(161, 0, 159, 44));
    for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{cell->tvStationNameLabel1, cell->tvStationNameLabel2,
                                                                   cell->line1, cell->line2, cell->leftBtn,
                                                                   cell->rightBtn})
        content->addSubview(v);
    // The cell owns the buttons and the buttons keep these handlers. A strong pointer captured
    // here would form a cycle, and the cell would never be freed.
    std::weak_ptr<SearchChannalCell> weak = cell;
    cell->leftBtn->addTarget(
        cell.get(),
        [weak](ui::Control& sender) {
            if (auto c = weak.lock())
                c->clickLeftBtn(&sender);
        },
        ui::TouchUpInside);
    cell->rightBtn->addTarget(
        cell.get(),
        [weak](ui::Control& sender) {
            if (auto c = weak.lock())
                c->clickRightBtn(&sender);
        },
        ui::TouchUpInside);
    return ui::NibObjects{cell};
}

SearchHistoryCell::SearchHistoryCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kNibName) {}

ui::NibObjects SearchHistoryCell::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<SearchHistoryCell>();
    clearCell(*cell, SearchViewController::kHistoryRowHeight);
    ui::View* content = cell->contentView();
    // The edit controls start hidden, so a new cell is in its normal state with the label at
    // kLabelX.
    cell->notSelectBtn = coverButton(ui::Rect(0, 0, 55, 44));
    cell->notSelectBtn->setHidden(true);
    cell->deleteStatusImg = std::make_shared<ui::ImageView>(ui::Rect(20, 12, 20, 20));
    cell->deleteStatusImg->setImage(ui::Image::named("sousuo-shanchu.png"));
    cell->deleteStatusImg->setHidden(true);
    cell->deleteBtn = coverButton(ui::Rect(10, 0, 40, 44));
    cell->deleteBtn->setHidden(true);
    cell->tvStationNameLabel =
        browse::makeLabel(ui::Rect(kLabelX, 0, 250, 44), ui::Font::system(16), ui::Color::lightGray());
    // deleteBtn spans x 10 to 50 and overlaps the label, which starts at 35, so it goes in last to
    // receive the taps there. notSelectBtn goes in first and stays beneath the others.
    for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{cell->notSelectBtn, cell->deleteStatusImg,
                                                                   cell->tvStationNameLabel, cell->deleteBtn})
        content->addSubview(v);
    content->addSubview(searchLine(ui::Rect(10, 43, 300, 1)));
    return ui::NibObjects{cell};
}

SearchVideoSetCell::SearchVideoSetCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kNibName) {}

ui::NibObjects SearchVideoSetCell::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<SearchVideoSetCell>();
    clearCell(*cell, 140);
    ui::View* content = cell->contentView();
    // Builds one half and stores its views through the pointers, since the cell's fields are still
    // empty. Inner frames are relative to the half, so both calls share them: x = 8 gives 8 to
    // 158, x = 162 gives 162 to 312. The title starts at the same place as the description and
    // stays hidden so the texts don't overlap.
    auto half = [&](double x, std::shared_ptr<ui::View>* view, std::shared_ptr<ui::ImageView>* img,
                    std::shared_ptr<ui::Label>* desc, std::shared_ptr<ui::Label>* title) {
        *view = std::make_shared<ui::View>(ui::Rect(x, 0, 150, 140));
        *img = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 145, 82));
        *desc = browse::makeLabel(ui::Rect(6, 88, 138, 46), ui::Font::system(14), ui::Color::whiteColor());
        (*desc)->setNumberOfLines(2);
        *title = browse::makeLabel(ui::Rect(6, 88, 138, 20), ui::Font::system(14), ui::Color::whiteColor());
        (*title)->setHidden(true);
        (*view)->addSubview(*img);
        (*view)->addSubview(*desc);
        (*view)->addSubview(*title);
        content->addSubview(*view);
    };
    half(8, &cell->leftView, &cell->leftContentImg, &cell->leftContentDescLabel, &cell->leftContentTitleLabel);
    half(162, &cell->rightView, &cell->rightContentImg, &cell->rightContentDescLabel, &cell->rightContentTitleLabel);
    // btn1 is a child of the content view, so its frame uses cell coordinates and hiding leftView
    // does not hide it.
    cell->btn1 = coverButton(ui::Rect(8, 0, 150, 120));
    content->addSubview(cell->btn1);
    cell->btn2 = coverButton(ui::Rect(162, 0, 150, 120));
    cell->rightView->addSubview(cell->btn2);
    // btn2 is a child of rightView, so its frame must start at 0. Left at x = 162 it would lie
    // outside the 150-point half, at 324 in the cell.
    cell->btn2->setFrame(ui::Rect(0, 0, 150, 120));
    return ui::NibObjects{cell};
}

SearchVideoCell::SearchVideoCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kNibName) {}

ui::NibObjects SearchVideoCell::buildNib(ui::Responder*)
{
    auto cell = std::make_shared<SearchVideoCell>();
    clearCell(*cell, SearchViewController::kResultRowHeight);
    ui::View* content = cell->contentView();
    cell->contentImg = std::make_shared<ui::ImageView>(ui::Rect(12, 8, 140, 88));
    // The right column starts 8 points after the image, which ends at 152. Downwards it holds the
    // logo (8 to 28), the text (30 to 78) and the length (80 to 98), all above the line at 104.
    cell->tvLogImg = std::make_shared<ui::ImageView>(ui::Rect(160, 8, 40, 20));
    cell->contentDescLabel = browse::makeLabel(ui::Rect(160, 30, 150, 48), ui::Font::system(14), ui::Color::whiteColor());
    cell->contentDescLabel->setNumberOfLines(2);
    cell->timeLen = browse::makeLabel(ui::Rect(160, 80, 120, 18), ui::Font::system(13), ui::Color::lightGray());
    for (const ui::ViewPtr& v :
         std::initializer_list<ui::ViewPtr>{cell->contentImg, cell->tvLogImg, cell->contentDescLabel, cell->timeLen})
        content->addSubview(v);
    content->addSubview(searchLine(ui::Rect(12, 104, 296, 1)));
    return ui::NibObjects{cell};
}

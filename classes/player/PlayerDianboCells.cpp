/*
 * Builds three kinds of episode row in code and fills the one that holds four episodes. Each
 * builder makes a cell of fixed size, adds its controls and keeps them in the cell's members, so
 * that they can be reached after the cell is returned. The row of four gets its titles, tags and
 * marks from setData, which clears the previous state first and so can be called again on the same
 * cell.
 */
#include "PlayerDianboCells.h"

#include "PlayerCellLook.h"
#include "StringManager.h"
#include "foundation/Format.h"

using namespace playercells;

namespace {

const ui::Color kPlayingBlue = ui::Color::rgb255(0x00, 0x9c, 0xe5);

} // namespace

ui::NibObjects DianboFullXuanjiListCell::buildNib(ui::Responder*)
{
    auto cell = makeCell<DianboFullXuanjiListCell>(240, 47);
    ui::View* content = cell->contentView();
    cell->cellBtn = clearButton(ui::Rect(0, 0, 240, 47));
    // Only the selected state has a picture; otherwise the clear button lets the list's background
    // show through.
    cell->cellBtn->setBackgroundImage(AppUtily::createImageWithColor(ui::Color::rgb255(0x0b, 0x4a, 0x6b)),
                                      ui::StateSelected);
    content->addSubview(cell->cellBtn);
    auto line = std::make_shared<ui::View>(ui::Rect(0, 46, 240, 1));
    line->setBackgroundColor(hex("#2a2a2a"));
    // The line lies over the bottom point of the button, so it has to let touches through.
    line->setUserInteractionEnabled(false);
    content->addSubview(line);
    cell->cellTextView = label(ui::Rect(12, 0, 216, 47), ui::Font::system(14), ui::Color::whiteColor());
    cell->cellTextView->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    // Added after the button, so that the text is drawn above the selected background.
    content->addSubview(cell->cellTextView);
    return ui::NibObjects{cell};
}

ui::NibObjects DianboXuanjiCell::buildNib(ui::Responder*)
{
    auto cell = makeCell<DianboXuanjiCell>(320, 50);
    cell->itemBtn = std::make_shared<ui::Button>(ui::Rect(10, 3, 300, 44));
    cell->itemBtn->setBackgroundColor(ui::Color::rgb255(0x22, 0x22, 0x22));
    cell->itemBtn->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    cell->itemBtn->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    cell->itemBtn->setTitleColor(kPlayingBlue, ui::StateSelected);
    cell->itemBtn->titleLabel()->setFont(ui::Font::system(15));
    cell->itemBtn->titleLabel()->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    // The row's selection takes the tap.
    cell->itemBtn->setUserInteractionEnabled(false);
    cell->contentView()->addSubview(cell->itemBtn);
    return ui::NibObjects{cell};
}

ui::NibObjects DianboXuanjiJujiCell::buildNib(ui::Responder*)
{
    auto cell = makeCell<DianboXuanjiJujiCell>(320, 45);
    // Pointers to the cell's own members, so that the loop can fill them. The order is left to
    // right and has to match the array in setData, or episodes would appear out of sequence.
    std::shared_ptr<ui::Button>* outlets[] = {&cell->btn1, &cell->btn2, &cell->btn3, &cell->btn4};
    for (int k = 0; k < 4; k++) {
        // The buttons start at 8, 85, 162 and 239, with gaps of 4; the last ends at 312, which
        // leaves the same margin of 8 on the right.
        auto b = std::make_shared<ui::Button>(ui::Rect(8 + 77 * k, 4, 73, 37));
        b->setBackgroundColor(ui::Color::rgb255(0x22, 0x22, 0x22));
        b->setBackgroundImage(AppUtily::createImageWithColor(kPlayingBlue), ui::StateSelected);
        b->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        b->setTitleColor(ui::Color::whiteColor(), ui::StateSelected);
        b->titleLabel()->setFont(ui::Font::system(14));
        cell->contentView()->addSubview(b);
        *outlets[k] = b;
    }
    return ui::NibObjects{cell};
}

void DianboXuanjiJujiCell::setData(int index, const std::vector<DianboSetModelPtr>& data,
                                   const DianboSetModelPtr& current)
{
    ui::Button* buttons[] = {btn1.get(), btn2.get(), btn3.get(), btn4.get()};
    // All four are reset first, because the loop below reaches only buttons that have an episode,
    // and a reused cell would otherwise show old ones.
    for (ui::Button* b : buttons) {
        b->setHidden(true);
        b->setSelected(false);
    }
    const bool chinese = StringManager::sharedLanguageManager().getCurrentLanguage() == 0;
    // index is the position of the row's first episode, not the row number. With 10 episodes and
    // index 8, two buttons show 9 and 10 and the other two stay hidden.
    for (int k = 0; k < 4 && index + k < (int)data.size(); k++) {
        const int i = index + k;
        ui::Button* b = buttons[k];
        b->setHidden(false);
        // The tag is the zero-based position in data, while the title counts from one.
        b->setTag(i);
        b->setTitle(fnd::format(chinese ? "第%d集" : "%d", i + 1), ui::StateNormal);
        // Episodes are matched by vid and not by object, so the mark survives a list that was
        // parsed anew. A null entry or no current episode leaves the button unmarked.
        b->setSelected(data[(size_t)i] && current && data[(size_t)i]->vid == current->vid);
    }
}

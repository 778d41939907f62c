#pragma once
// A row of the play history: the title, the second line (what a live
// channel shows now, or how long a video was watched), the separator line
// and the delete button of edit mode. Made from the interface file
// "PlayHistoryCell"; the screen fills and wires it.
#include <memory>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"

class PlayHistoryCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "PlayHistoryCell";
    static constexpr const char* kReuseIdentifier = "PlayHistoryCell";
    static constexpr double kHeight = 65;

    PlayHistoryCell();
    const char* className() const override { return "PlayHistoryCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::Label> cellContentTitleLabel;
    std::shared_ptr<ui::Label> cellLastTimeLabel;
    std::shared_ptr<ui::ImageView> cellLineImg;
    std::shared_ptr<ui::Button> cellPlayBtn; // shown, used by nobody
    std::shared_ptr<ui::Button> deleteBtn;
};

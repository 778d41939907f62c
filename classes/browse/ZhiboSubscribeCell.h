#pragma once
// The row of the reminders screen: channel, start time and programme of one
// reminder, a play mark for reminders on air, a separator and the delete
// button of edit mode. The screen fills and wires it; playing a reminder is
// the screen's row selection. Made from the nib "ZhiboSubscribeCell".
#include <memory>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"

class ZhiboSubscribeCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "ZhiboSubscribeCell";
    static constexpr const char* kReuseIdentifier = "ZhiboSubscribeCell";
    static constexpr double kHeight = 62;

    explicit ZhiboSubscribeCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                const std::string& reuseIdentifier = kReuseIdentifier);
    const char* className() const override { return "ZhiboSubscribeCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::Label> tvStationNameLabel;
    std::shared_ptr<ui::Label> timeLabel;
    std::shared_ptr<ui::Label> contentNameLabel;
    std::shared_ptr<ui::Button> playBtn;
    std::shared_ptr<ui::ImageView> lineImg;
    std::shared_ptr<ui::ImageView> playBtnImg;
    std::shared_ptr<ui::Button> deleteBtn;

    // What the nib wires to playBtn: nothing happens.
    void playBtnClicked(ui::Control& sender) {}
};

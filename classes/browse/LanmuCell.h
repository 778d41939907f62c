#pragma once
// The row of the programme-columns list: the latest episode's picture, the
// column's title, the latest episode's title on one or two lines and the
// favourite buttons. The list fills it; the cell lays out the latest
// title by its height. Made from the nib "LanmuCell".
#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"

class LanmuCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "LanmuCell";
    static constexpr const char* kReuseIdentifier = "LanmuCell";
    static constexpr double kHeight = 99;
    // The latest title: 14 pt wrapped to 156; one line up to this height.
    static constexpr double kTitleFontSize = 14;
    static constexpr double kTitleWidth = 156;
    static constexpr double kOneLineHeight = 22;

    explicit LanmuCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                       const std::string& reuseIdentifier = kReuseIdentifier);
    const char* className() const override { return "LanmuCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::ImageView> contentImageView;
    std::shared_ptr<ui::Label> titleLbel;
    std::shared_ptr<ui::Label> titleTextView;
    std::shared_ptr<ui::Label> lastTimeLbel;
    std::shared_ptr<ui::Label> descTextView;
    std::shared_ptr<ui::Button> favBtn;
    std::shared_ptr<ui::Button> favBtn2;
    std::shared_ptr<ui::Button> contentBtn;

    // Shows the latest title: taller than one line → two lines at
    // (156, 38, 156, 44), else one line at (156, 38, 156, 22); the time and
    // description labels are hidden.
    void showLatestTitle(const std::string& lastedTitle);
    // Whether a text of this measured height takes two lines.
    static bool needsTwoLines(double height) { return height > kOneLineHeight; }
};

#pragma once
// The episode rows of the player: the full-screen side list's row
// (DianboFullXuanjiListCell: the title over a button across the row), the
// portrait list's row (DianboXuanjiCell: one titled button that takes no
// touches, as the row's selection handles the tap) and the portrait grid's
// row of four numbered buttons (DianboXuanjiJujiCell). Made from the nibs
// of their class names.
#include <memory>
#include <vector>

#include "DianboSetModel.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"

class DianboFullXuanjiListCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "DianboFullXuanjiListCell";
    using ui::TableViewCell::TableViewCell;
    const char* className() const override { return "DianboFullXuanjiListCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::Button> cellBtn;
    std::shared_ptr<ui::Label> cellTextView;
};

class DianboXuanjiCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "DianboXuanjiCell";
    using ui::TableViewCell::TableViewCell;
    const char* className() const override { return "DianboXuanjiCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::Button> itemBtn;
};

class DianboXuanjiJujiCell : public ui::TableViewCell {
public:
    static constexpr const char* kNibName = "DianboXuanjiJujiCell";
    using ui::TableViewCell::TableViewCell;
    const char* className() const override { return "DianboXuanjiJujiCell"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::Button> btn1, btn2, btn3, btn4;

    // Episodes index .. index + 3 of data on the four buttons (tagged with
    // their index, titled by number, the playing one selected); buttons
    // past the list's end hide. The caller asks only for rows that hold an
    // episode.
    void setData(int index, const std::vector<DianboSetModelPtr>& data, const DianboSetModelPtr& current);
};

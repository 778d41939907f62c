#pragma once
// The two-item rows of the on-demand recommendation home: landscape
// pictures (sections of type 1, 3, 4 and 6) and portrait posters (type 2).
// Each half shows one entry's picture, title and kind text; its tap button
// carries the entry's position in the section as its tag. Made from the
// nibs of the same names.
#include <memory>
#include <string>
#include <vector>

#include "DianboListTJModel.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

class DianboListTJCell : public ui::TableViewCell {
public:
    std::shared_ptr<ui::View> view1, view2;
    std::shared_ptr<ui::Button> bgBtn1, bgBtn2;
    std::shared_ptr<ui::Button> orderBtn1, orderBtn2;
    std::shared_ptr<ui::TextView> titleLabel1, titleLabel2;
    std::shared_ptr<ui::ImageView> imgView1, imgView2;

    // Shows array[index] in the left half and array[index + 1] in the right
    // one; a half without an entry stays hidden. With scrolling only the
    // placeholder is shown and no picture is asked for. The ad id is not
    // used.
    void setDataForTJSection(int index, const std::vector<DianboListTJModelPtr>& array, bool scrolling,
                             const std::string& adId);

protected:
    DianboListTJCell(const std::string& reuseIdentifier, std::string placeholder);
    // The kind text of half (1 or 2).
    virtual void showKind(int half, const DianboListTJModel& item) = 0;
    // Makes the parts of one half common to both cells, in view order; the
    // subclass adds its own between the picture and the tap button.
    void makeHalf(int half, const ui::Rect& frame, const ui::Rect& picture, const ui::Rect& title);
    // Puts the tap button on top of half.
    void finishHalf(int half);

private:
    void fillHalf(int half, const DianboListTJModel& item, int position, bool scrolling);
    std::string m_placeholder;
};

class DianboListTJCell_LAND : public DianboListTJCell {
public:
    static constexpr const char* kNibName = "DianboListTJCell_LAND";
    static constexpr const char* kPlaceholder = "d-288x180.png";
    static constexpr double kHeight = 144;
    DianboListTJCell_LAND();
    const char* className() const override { return "DianboListTJCell_LAND"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::TextView> extraView1, extraView2; // emptied
    std::shared_ptr<ui::Label> typeLabel1, typeLabel2;    // the entry's kind

protected:
    void showKind(int half, const DianboListTJModel& item) override;
};

class DianboListTJCell_PORT : public DianboListTJCell {
public:
    static constexpr const char* kNibName = "DianboListTJCell_PORT";
    static constexpr const char* kPlaceholder = "d-288x364.png";
    static constexpr double kHeight = 233;
    DianboListTJCell_PORT();
    const char* className() const override { return "DianboListTJCell_PORT"; }
    static ui::NibObjects buildNib(ui::Responder* owner);

    std::shared_ptr<ui::ImageView> labelBg1, labelBg2; // under the kind text
    std::shared_ptr<ui::Label> extraView1, extraView2; // the entry's kind

protected:
    void showKind(int half, const DianboListTJModel& item) override;
};

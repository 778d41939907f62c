#pragma once
// The on-demand tab's two-item set rows as other lists use them: the
// browsing tabs build them from the interface files "DianboListCell_PORT"
// (portrait pictures) and "DianboListCell_LAND" (landscape pictures). A
// list that reuses them (the player's recommended sets) moves the halves,
// wires the tap buttons and fills the row; nothing else.
#include <memory>
#include <string>
#include <vector>

#include "DianboListModel.h"
#include "ui/Button.h"
#include "ui/TableViewCell.h"

class DianboListCell : public ui::TableViewCell {
public:
    static constexpr const char* kPortNibName = "DianboListCell_PORT";
    static constexpr const char* kLandNibName = "DianboListCell_LAND";

    using ui::TableViewCell::TableViewCell;

    // The halves and their tap buttons.
    std::shared_ptr<ui::View> view1, view2;
    std::shared_ptr<ui::Button> bgBtn1, bgBtn2;

    // array[index] in the left half (bgBtn1 tagged index) and array[index
    // + 1] in the right one (bgBtn2 tagged index + 1); a half without an
    // item hides. scrolling: placeholders only. showType is not used.
    virtual void setData(int index, const std::vector<DianboListModelPtr>& array, int showType, bool scrolling,
                         const std::string& adId) = 0;
};

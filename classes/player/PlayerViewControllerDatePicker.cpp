// The past-episodes date sheet of a column: the date strip opens it over the
// portrait lists, its confirm button asks for that day's episodes.
#include "AppDelegate.h"
#include "PlayerAddresses.h"
#include "PlayerViewController.h"
#include "foundation/Dates.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/Label.h"

namespace {

void moveToY(ui::View* v, double y)
{
    if (!v)
        return;
    const ui::Rect f = v->frame();
    v->setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
}

} // namespace

void PlayerViewController::timePromptViewBtnClicked()
{
    timePickerView->setHidden(false);
    ui::View* sheet = timePickerView->viewWithTag(100);
    ui::View* bar = timePickerView->viewWithTag(101);
    ui::View* strip = timePickerView->viewWithTag(102);
    if (!sheet)
        return;
    const double rootH = view()->frame().height();
    moveToY(sheet, rootH - sheet->frame().height());
    // Only the heights of the screens differ: the sheet sits on the bottom
    // edge, the bar on top of it.
    const bool tall = isFourInchScreen();
    if (tall) {
        if (bar)
            moveToY(bar, sheet->frame().y() - bar->frame().height() / 2);
        if (isSystemBefore7())
            moveToY(strip, 203);
    } else if (isSystemBefore7()) {
        moveToY(sheet, rootH - sheet->frame().height() + 8);
        moveToY(strip, 199);
    } else {
        moveToY(sheet, rootH - sheet->frame().height() - 12);
        moveToY(strip, 190);
    }
}

void PlayerViewController::timePickerViewOKBtnClicked()
{
    const fnd::Date day = dateTimePicker->date();
    const std::string compact = fnd::formatDate(day, "yyyyMMdd", "");
    // The set's page id is a query value like the dates beside it.
    const std::string url = AppDelegate::sharedInstance().urlByTag("lmlist_url").value_or("") +
                            "&id=" + queryValue(_model->vsetPageid) + "&st=" + compact + "&et=" + compact;
    requestDianboTimeListData(url);
    timePromtViewLabel->setText(fnd::formatDate(day, "yyyy-MM-dd", ""));
    timePickerView->setHidden(true);
}

void PlayerViewController::timePickerViewCloseBtnClicked()
{
    timePickerView->setHidden(true);
    if (_model->dianboJingxuanDatas.empty())
        dianboTabBtnClicked(*dianboTabXuanjiBtn);
}

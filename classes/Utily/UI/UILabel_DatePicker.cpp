#include "UILabel_DatePicker.h"

#include <cstring>

#include "AppUtily.h"
#include "ui/Label.h"

bool isInsideDatePicker(const ui::Label& label)
{
    for (const ui::View* v = label.superview(); v; v = v->superview()) {
        const char* kind = v->className();
        if (!std::strcmp(kind, "DatePicker") || !std::strcmp(kind, "DatePickerWeekMonthDayView") ||
            !std::strcmp(kind, "DatePickerContentView"))
            return true;
    }
    return false;
}

void installDatePickerLabelColour()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The version is read at each drawing: it is the system's, and a test
    // may pretend another.
    ui::Label::setTextColorFilter([](const ui::Label& label, const ui::Color& colour) {
        if (AppUtily::isSystemVersionAtLeast("7.0") && isInsideDatePicker(label))
            return ui::Color::whiteColor();
        return colour;
    });
}

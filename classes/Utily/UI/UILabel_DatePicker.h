#pragma once
// Labels inside a date picker are drawn white from system 7.0 on (the
// picker's sheet is dark there); every other label keeps its colour.
namespace ui {
class Label;
}

// Installs the rule for every label of the application; once is enough,
// more calls change nothing.
void installDatePickerLabelColour();
// Whether the label sits inside a date picker or one of its inner views.
bool isInsideDatePicker(const ui::Label& label);

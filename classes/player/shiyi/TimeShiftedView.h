#pragma once
// The time-shift bar of a live channel: the player shows, hides and lays
// it out with its other bars. Its ruler, guide band and slider come with
// the time-shift work.
#include "ui/View.h"

class TimeShiftedView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "TimeShiftedView"; }
};

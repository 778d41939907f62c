#pragma once
// The time-shift bar of a live channel: the player shows, hides and lays
// it out with its other bars. Its ruler, guide band and slider come with
// the time-shift work; until then the calls the player makes do nothing.
#include <string>

#include "ui/View.h"

class TimeShiftedView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "TimeShiftedView"; }

    // The server time has been read once.
    bool firstIsOK() const { return false; }
    // Reads the server time again.
    void getNetCurTime() {}
    // The player plays (or not).
    void setPlayerPlaying(bool) {}
    // The address of the copyright slate played between programmes.
    std::string getDianPianUrl() const { return ""; }
    // Plays the next programme after the slate.
    void doNextEpg() {}
    // Cancels the bar's own requests.
    void cancelAllRequest() {}
    // The bar's final clean-up.
    void clearn() {}
};

#pragma once
// What the time-shift bar asks of the player that shows it. All on the
// main loop.
#include <string>

class ChangeVideoDelegate {
public:
    virtual ~ChangeVideoDelegate() = default;
    // The viewer starts a time-shift interaction: the player stops its own
    // pending live requests and records the action.
    virtual void startTimeShift() = 0;
    // A time-shift or copyright-slate address to play.
    virtual void playChannel(const std::string& url) = 0;
    // A seek begins: playback pauses until the new address arrives.
    virtual void pausePlayer() = 0;
    // YES: the viewer touches the bar (no auto-hide); NO: the touch ended
    // (auto-hide again).
    virtual void cnacelHidePlayControl(bool cancel) = 0;
};

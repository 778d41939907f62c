// A pause that holds, the way a person gets one. A player that ran dry
// plays again by itself when its pictures come back, paused or not; paused
// with its pictures ready, it stays paused. On a busy machine a video may
// run dry between the look and the click: the person sees it play on and
// pauses again.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "PlayerViewController.h"
#include "foundation/RunLoop.h"
#include "media/MoviePlayer.h"
#include "ui/Animation.h"

namespace browsertest {

// Runs the test's loop until the condition holds or the seconds pass.
using RunUntil = std::function<bool(const std::function<bool()>&, double)>;

// Pauses `player` with `clickPause` (which brings its button up first if
// it must) once the video plays with its pictures ready. Returns an empty
// string when the pause held, else what went wrong.
inline std::string pauseThatHolds(media::MoviePlayer& player, const std::function<void()>& clickPause,
                                  const RunUntil& until, int attempts = 3)
{
    const int bothReady = media::kLoadStatePlayable | media::kLoadStatePlaythroughOK;
    auto ready = [&] { return player.loadState() == bothReady; };
    auto paused = [&] { return player.playbackState() == media::PlaybackState::Paused; };
    // The player's changes reach its owner as posted notices, and the one
    // that plays a video that ran dry again may still be on its way when
    // its pictures are ready: what is posted now runs after it.
    auto noticesDelivered = [&] {
        auto through = std::make_shared<bool>(false);
        fnd::RunLoop::main().post([through] { *through = true; });
        return until([through] { return *through; }, 30);
    };
    std::string why;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (!until([&] { return player.playbackState() == media::PlaybackState::Playing && ready(); }, 60))
            return "the video never played with its pictures ready";
        const int stalls = player.stats().stalls;
        clickPause();
        if (!until(paused, 30))
            return "the click on pause did not pause the video";
        if (until(ready, 30) && noticesDelivered() && paused())
            return "";
        why = "the video played on after its pause (" + std::to_string(player.stats().stalls - stalls) +
              " times run dry since the click)";
    }
    return why;
}

// Clicks the player's pause button with its bars up and still. They slide
// in for 0.3 s after a tap on the picture and away six seconds later; a
// click that lands while they move, or once they have gone, reaches the
// picture, which only shows or hides them. The bars are held for the click
// and go away six seconds after it, as after a tap.
inline void clickPauseOnStillBars(PlayerViewController& p, const std::function<void()>& tapPicture,
                                  const std::function<void(const ui::View&)>& clickOn, const RunUntil& until)
{
    auto still = [] { return ui::pendingAnimationCount() == 0; };
    p.cnacelHidePlayControl(true);
    if (!until(still, 30)) {
        ADD_FAILURE() << "the bars never came to rest";
        return;
    }
    if (p.controlView->isHidden()) {
        tapPicture();
        if (!until([&] { return !p.controlView->isHidden() && !p.pauseBtn->isHidden() && still(); }, 30)) {
            ADD_FAILURE() << "a tap on the picture did not bring the bars";
            return;
        }
        p.cnacelHidePlayControl(true);
    }
    clickOn(*p.pauseBtn);
    p.cnacelHidePlayControl(false);
}

} // namespace browsertest

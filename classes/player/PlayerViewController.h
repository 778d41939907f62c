#pragma once
// A minimal stand-in for the player screen, until playback control and the
// player screen are built: only the record it plays, its answer to
// "p2p_notification" and its full close, as the application delegate and
// its engine driver use them. Main loop.
#include <memory>
#include <string>
#include <vector>

#include "PlayerModel.h"

namespace fnd {
struct Notification;
}

class PlayerViewController {
public:
    // A live record (play type 1) observes "p2p_notification" at once.
    explicit PlayerViewController(PlayerModelPtr model);
    ~PlayerViewController();
    PlayerViewController(const PlayerViewController&) = delete;
    PlayerViewController& operator=(const PlayerViewController&) = delete;

    PlayerModelPtr _model;

    // Plays the local playlist address the notification carries, or falls
    // back to a content-delivery stream without one. The stand-in records
    // what it would play: the address, or "" for a fall-back.
    void p2pPlayNotification(const fnd::Notification& notification);
    std::vector<std::string> p2pPlays;

    // Closes the player ("fromAppDelegate" or a button): the delegate's
    // isPlaying goes NO, the record's chosen stream key empties, the
    // observers go, and a live record's channel is closed in the engine.
    void titleLeftBtnClicked(const std::string& sender);
};

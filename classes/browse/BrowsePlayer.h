#pragma once
// What the browsing screens share about the player: whether it is on
// screen (a tap on a list item does nothing then), and the hand-off of a
// filled record to the application delegate's play entry.
#include "PlayerModel.h"

namespace browse {

// The presented player's view sits in a superview.
bool isPlayerOnScreen();
// Opens the player for the record through the play entry.
void openPlayer(PlayerModelPtr model);

// What a live play needs of the channel chosen.
struct LiveChannel {
    std::string channelId, p2pUrl, liveUrl, title, shareUrl;
    std::string listUrl; // the channel list the player's channel panel loads
    std::string group;   // the channel group the player shows
};
// The record of a live play (type 1) of the channel.
PlayerModelPtr liveChannelRecord(const LiveChannel& channel);

} // namespace browse

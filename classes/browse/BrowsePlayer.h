#pragma once
// What the browsing screens share about the player: whether it is on
// screen (a tap on a list item does nothing then), and the hand-off of a
// filled record to the application delegate's play entry.
#include "PlayerModel.h"

namespace browse {

// The presented player's view sits in a superview.
bool isPlayerOnScreen();
// Opens the player for the record.
void openPlayer(PlayerModelPtr model);

} // namespace browse

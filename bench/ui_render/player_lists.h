#pragma once
// The player's longest lists opened and scrolled end to end on the real
// player object (player_lists.cpp); prints its figures.
void playerListsBench();

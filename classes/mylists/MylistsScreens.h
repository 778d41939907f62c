#pragma once
// Registers the search overlay and the personal lists by interface-file
// name (their nib builders and their makers in ScreenFactory). Called once
// at start-up.
void registerMylistsScreens();

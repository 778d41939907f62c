#pragma once
// Registers the browsing tabs' screens by interface-file name (their nib
// builders and their makers in ScreenFactory). Called once at start-up.
void registerBrowseScreens();

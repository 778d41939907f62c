#pragma once
// Registers the account and side screens by interface-file name (their nib
// builders and their makers in ScreenFactory). Called once at start-up.
void registerAccountScreens();

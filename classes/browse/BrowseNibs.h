#pragma once
// Registers the interface files of the browsing tabs' cells by name
// ("ZhiboModelCell", "DianboListCell_PORT", "DianboListCell_LAND",
// "DianboListTJCell_LAND", "DianboListTJCell_PORT",
// "ZhiboSubscribeCell", "LanmuCell"). registerBrowseScreens() calls it at
// start-up; calling it again changes nothing.
void registerBrowseNibs();

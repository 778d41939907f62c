#pragma once
// Registers the interface files of the browsing tabs' cells by name
// ("ZhiboModelCell", "DianboListTJCell_LAND", "DianboListTJCell_PORT",
// "ZhiboSubscribeCell", "LanmuCell"). Start-up calls it once, before the
// first screen; calling it again changes nothing.
void registerBrowseNibs();

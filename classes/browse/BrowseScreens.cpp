#include "BrowseScreens.h"

#include "BrowseNibs.h"
#include "DianboListViewController.h"
#include "LanmuViewController.h"
#include "StandInScreens.h"
#include "ZhiboSubscribeViewController.h"
#include "ZhiboViewController.h"

void registerBrowseScreens()
{
    // The cells' interface files come with the screens that use them.
    registerBrowseNibs();
    registerStandInScreen<ZhiboViewController>("ZhiboViewController");
    registerStandInScreen<LanmuViewController>("LanmuViewController");
    registerStandInScreen<DianboListViewController>("DianboListViewController");
    registerStandInScreen<ZhiboSubscribeViewController>("ZhiboSubscribeViewController");
}

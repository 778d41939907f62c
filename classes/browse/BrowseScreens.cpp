#include "BrowseScreens.h"

#include "DianboListViewController.h"
#include "LanmuViewController.h"
#include "StandInScreens.h"
#include "ZhiboSubscribeViewController.h"
#include "ZhiboViewController.h"

void registerBrowseScreens()
{
    registerStandInScreen<ZhiboViewController>("ZhiboViewController");
    registerStandInScreen<LanmuViewController>("LanmuViewController");
    registerStandInScreen<DianboListViewController>("DianboListViewController");
    registerStandInScreen<ZhiboSubscribeViewController>("ZhiboSubscribeViewController");
}

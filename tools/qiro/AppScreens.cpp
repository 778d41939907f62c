/*
 * Gathers the registration of the screens into one call: three helpers cover the browsing, list
 * and account groups, and four controllers register their own nibs here.
 */
#include "AppScreens.h"

#include "AccountScreens.h"
#include "BrowseScreens.h"
#include "CenterViewController.h"
#include "IPhoneGuideViewController.h"
#include "IPhoneLoadingViewController.h"
#include "MylistsScreens.h"
#include "PlayerViewController.h"

void registerApplicationScreens()
{
    registerBrowseScreens();
    registerMylistsScreens();
    registerAccountScreens();
    CenterViewController::registerNib();
    IPhoneLoadingViewController::registerNib();
    IPhoneGuideViewController::registerNib();
    PlayerViewController::registerNib();
}

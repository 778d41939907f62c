#include "AppScreens.h"

#include "AccountScreens.h"
#include "BrowseScreens.h"
#include "CenterViewController.h"
#include "MylistsScreens.h"

void registerApplicationScreens()
{
    registerBrowseScreens();
    registerMylistsScreens();
    registerAccountScreens();
    CenterViewController::registerNib();
}

#include "MylistsScreens.h"

#include "IPhoneMainViewController.h"
#include "PlayHistoryViewController.h"
#include "SearchViewController.h"
#include "ShoucangViewController.h"
#include "ui/Button.h"

void ShoucangViewController::viewDidLoad()
{
    PushedStandInScreen::viewDidLoad();
    bool fromCenter = m_yemianLevel == kLevelFromCenter;
    setBBackByGesture(fromCenter);
    baseLeftButton()->setHidden(!fromCenter);
}

void ShoucangViewController::viewWillAppear(bool animated)
{
    PushedStandInScreen::viewWillAppear(animated);
    if (m_yemianLevel == kLevelFromCenter)
        IPhoneMainViewController::showTabBar(false);
}

void registerMylistsScreens()
{
    SearchViewController::registerNib();
    ScreenFactory::registerScreen("SearchViewController", [] { return std::make_shared<SearchViewController>(); });
    registerStandInScreen<ShoucangViewController>("ShoucangViewController");
    registerStandInScreen<PlayHistoryViewController>("PlayHistoryViewController");
}

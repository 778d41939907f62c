#include "AccountScreens.h"

#include "AppRecommendViewController.h"
#include "LoginViewController.h"
#include "SetViewController.h"

void registerAccountScreens()
{
    registerStandInScreen<LoginViewController>("LoginViewController");
    registerStandInScreen<SetViewController>("SetViewController");
    registerStandInScreen<AppRecommendViewController>("AppRecommendViewController");
}

/*
 * Fills two start-up tables for the account screens, both keyed by interface-file name: the nib
 * builder that makes a screen's views, and the ScreenFactory maker that makes the screen object. A
 * screen that is to be made by name needs its line in the list below.
 */
#include "AccountScreens.h"

#include "AboutQiroViewController.h"
#include "AppRecommendViewController.h"
#include "LoginViewController.h"
#include "RegisterEmailViewController.h"
#include "RegisterPhoneViewController.h"
#include "RegisterSMSViewController.h"
#include "ScreenFactory.h"
#include "SetViewController.h"
#include "ShareViewController.h"
#include "WebViewController.h"
#include "YijianViewController.h"

namespace {

// The maker captures nothing and returns a new screen at every call, so no screen is shared
// between callers. Screen must have a static registerNib() and a constructor that works without
// arguments.
template <class Screen>
void registerScreen(const char* nibName)
{
    Screen::registerNib();
    ScreenFactory::registerScreen(nibName, [] { return std::make_shared<Screen>(); });
}

} // namespace

void registerAccountScreens()
{
    registerScreen<LoginViewController>(LoginViewController::kNibName);
    registerScreen<RegisterPhoneViewController>(RegisterPhoneViewController::kNibName);
    registerScreen<RegisterPhoneViewControllerStep2>(RegisterPhoneViewControllerStep2::kNibName);
    registerScreen<RegisterEmailViewController>(RegisterEmailViewController::kNibName);
    registerScreen<RegisterSMSViewController>(RegisterSMSViewController::kNibName);
    registerScreen<SetViewController>(SetViewController::kNibName);
    registerScreen<AboutQiroViewController>(AboutQiroViewController::kNibName);
    registerScreen<YijianViewController>(YijianViewController::kNibName);
    registerScreen<AppRecommendViewController>(AppRecommendViewController::kNibName);
    registerScreen<WebViewController>(WebViewController::kNibName);
    registerScreen<ShareViewController>(ShareViewController::kNibName);
}

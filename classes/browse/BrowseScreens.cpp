/*
 * Enters the browsing screens in two registries: each class registers its own nib, and
 * ScreenFactory receives a function that makes the screen. The cells' builders are registered
 * first.
 */
#include "BrowseScreens.h"

#include "BrowseNibs.h"
#include "DianboListViewController.h"
#include "GavroWebViewController.h"
#include "LanmuViewController.h"
#include "ScreenFactory.h"
#include "ZhiboSubscribeViewController.h"
#include "ZhiboViewController.h"

namespace {

// The maker captures nothing and returns a new Screen on each call, so callers never share an
// instance.
template <class Screen>
void registerScreen(const char* nibName)
{
    Screen::registerNib();
    ScreenFactory::registerScreen(nibName, [] { return std::make_shared<Screen>(); });
}

} // namespace

void registerBrowseScreens()
{
    // The cells' interface files come with the screens that use them.
    registerBrowseNibs();
    registerScreen<ZhiboViewController>("ZhiboViewController");
    registerScreen<ZhiboSubscribeViewController>(ZhiboSubscribeViewController::kNibName);
    registerScreen<GavroWebViewController>(GavroWebViewController::kNibName);
    registerScreen<LanmuViewController>(LanmuViewController::kNibName);
    registerScreen<DianboListViewController>(DianboListViewController::kNibName);
}

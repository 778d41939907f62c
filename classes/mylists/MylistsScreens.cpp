/*
 * Ties each interface-file name to a nib builder and to a maker that creates a new controller on
 * every call, so other code can open these screens by name without including their classes.
 */
#include "MylistsScreens.h"

#include "PlayHistoryViewController.h"
#include "ScreenFactory.h"
#include "SearchViewController.h"
#include "ShoucangViewController.h"

void registerMylistsScreens()
{
    SearchViewController::registerNib();
    ScreenFactory::registerScreen("SearchViewController", [] { return std::make_shared<SearchViewController>(); });
    ShoucangViewController::registerNib();
    ScreenFactory::registerScreen(ShoucangViewController::kNibName,
                                  [] { return std::make_shared<ShoucangViewController>(); });
    PlayHistoryViewController::registerNib();
    ScreenFactory::registerScreen(PlayHistoryViewController::kNibName,
                                  [] { return std::make_shared<PlayHistoryViewController>(); });
}

#include "BrowsePlayer.h"

#include "AppDelegate.h"
#include "PlayerViewController.h"

namespace browse {

bool isPlayerOnScreen()
{
    return AppDelegate::sharedInstance().playViewController() != nullptr && AppDelegate::sharedInstance().isPlaying();
}

void openPlayer(PlayerModelPtr model)
{
    // Until the application delegate has its play entry: the player
    // object is made and presented with the record, as that entry does.
    AppDelegate& app = AppDelegate::sharedInstance();
    if (std::shared_ptr<PlayerViewController> old = app.playViewController())
        old->titleLeftBtnClicked("fromAppDelegate");
    app.setIsPlaying(true);
    app.setPlayViewController(std::make_shared<PlayerViewController>(std::move(model)));
}

} // namespace browse

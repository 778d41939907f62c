#include "BrowsePlayer.h"

#include "AppDelegate.h"
#include "PlayerViewController.h"
#include "ui/Window.h"

namespace browse {

bool isPlayerOnScreen()
{
    std::shared_ptr<PlayerViewController> player = AppDelegate::sharedInstance().playViewController();
    return player && player->isViewLoaded() && player->view()->superview();
}

void openPlayer(PlayerModelPtr model)
{
    // Until the application delegate has its play entry: the old player
    // closes and a new one is made with the record and put on the window,
    // as that entry does.
    AppDelegate& app = AppDelegate::sharedInstance();
    std::shared_ptr<ui::Window> window = app.window();
    if (!window)
        return;
    if (std::shared_ptr<PlayerViewController> old = app.playViewController()) {
        old->titleLeftBtnClicked("fromAppDelegate");
        if (old->isViewLoaded())
            old->view()->removeFromSuperview();
    }
    app.setIsPlaying(true);
    auto player = std::make_shared<PlayerViewController>(std::move(model));
    app.setPlayViewController(player);
    window->addSubview(player->view());
}

PlayerModelPtr liveChannelRecord(const LiveChannel& channel)
{
    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeZhibo;
    model->channelId = channel.channelId;
    model->p2pUrl = channel.p2pUrl;
    model->zhiboLiveUrl = channel.liveUrl;
    model->zhiboTitle = channel.title;
    model->pindaoUrl = channel.listUrl;
    model->zhiboShareUrl = channel.shareUrl;
    model->zhiboChannel = channel.group;
    return model;
}

} // namespace browse

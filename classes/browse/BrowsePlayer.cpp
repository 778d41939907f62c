/*
 * Reads the player's on-screen state from the application delegate, copies a channel's fields into
 * a new play record, and passes records on to the delegate.
 */
#include "BrowsePlayer.h"

#include "AppDelegate.h"
#include "PlayerViewController.h"

namespace browse {

bool isPlayerOnScreen()
{
    // The loaded check comes before view(), because asking a view controller for its view can
    // itself load it.
    std::shared_ptr<PlayerViewController> player = AppDelegate::sharedInstance().playViewController();
    return player && player->isViewLoaded() && player->view()->superview();
}

void openPlayer(PlayerModelPtr model)
{
    // The caller's pointer is moved along, not copied.
    AppDelegate::sharedInstance().play(std::move(model));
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

#include "PlayerViewController.h"

#include "AppDelegate.h"
#include "foundation/NotificationCenter.h"

PlayerViewController::PlayerViewController(PlayerModelPtr model) : _model(std::move(model))
{
    if (_model && _model->playType == kPlayTypeZhibo)
        fnd::NotificationCenter::defaultCenter().addObserver(
            this, kP2PNotification, [this](const fnd::Notification& n) { p2pPlayNotification(n); });
}

PlayerViewController::~PlayerViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

void PlayerViewController::p2pPlayNotification(const fnd::Notification& notification)
{
    p2pPlays.push_back(AppDelegate::p2pNotificationUrl(notification).value_or(""));
}

void PlayerViewController::titleLeftBtnClicked(const std::string& sender)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    app.setIsPlaying(false);
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (!_model)
        return;
    _model->defaultStreamKey.clear();
    if (_model->playType != kPlayTypeDianbo)
        app.stopP2PChannel(_model->p2pUrl);
}

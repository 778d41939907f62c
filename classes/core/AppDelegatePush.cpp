// Reminders and push messages: push registration with the device token
// handed to the push server, and the two kinds of notification that lead
// into the player: a programme reminder (a local notification) and a push
// message naming an on-demand set or a live channel.
#include <cstdio>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "PlayerModel.h"
#include "StringManager.h"
#include "foundation/Format.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "services/LocalNotifications.h"
#include "services/PushService.h"
#include "ui/Application.h"

namespace {

constexpr int kPushTypes = 7; // badge, sound and alert
constexpr int kPushIdSet = 1;
constexpr int kPushIdLive = 2;

void logLine(const std::string& text)
{
    fprintf(stderr, "%s\n", text.c_str());
}

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

// {"token": token, "did": did}; either left out when empty.
fnd::Json pushSetting(const std::string& token, const std::string& did)
{
    fnd::Json setting = fnd::Json::object();
    if (!token.empty())
        setting.set("token", token);
    if (!did.empty())
        setting.set("did", did);
    return setting;
}

// Reads the scheduled list and hands the same list back, so the set of reminders is meant to come
// out unchanged.
void keepScheduledNotifications()
{
    svc::LocalNotifications& notifications = svc::LocalNotifications::shared();
    notifications.setScheduled(notifications.scheduled());
}

} // namespace

void AppDelegate::registerNotification()
{
    svc::PushService::shared().registerForRemoteNotifications(kPushTypes);
}

void AppDelegate::unRegisterNotification()
{
    svc::PushService::shared().unregisterForRemoteNotifications();
}

// Reduces the service's description of the token to its bare characters by dropping angle brackets
// and spaces: "<0a1b 2c3d>" becomes "0a1b2c3d".
std::string AppDelegate::tokenText(const std::string& tokenBytes)
{
    std::string out;
    for (char c : svc::PushService::describeToken(tokenBytes))
        if (c != '<' && c != '>' && c != ' ')
            out += c;
    return out;
}

// First step of the push registration: stores the new token, then asks the push server for an id.
// The answer comes back through clientRegisterRSP, which binds the two.
void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& tokenBytes)
{
    std::string token = tokenText(tokenBytes);
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    fnd::Json stored = defaults.dictionary(kPushSettingKey);
    // pushSetting builds a fresh object, so the stored did has to be passed along or it would be
    // lost. This write also has to come before clientRegister, because clientRegisterRSP reads the
    // token back from the defaults.
    defaults.set(kPushSettingKey, pushSetting(token, stored["did"].asText()));
    if (token.empty())
        return;
    webClient = std::make_shared<dorWebClient>();
    webClient->setDelegate(sharedPointer());
    webClient->clientRegister();
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error)
{
    logLine("注册推送失败");
    logLine(fnd::format("Error in registration. Error: %@", error));
}

// Second step: settles which id to use, stores it beside the token and sends both to the server.
// The result code is not consulted; only an empty id in data selects the stored one.
void AppDelegate::clientRegisterRSP(int result, const fnd::Json& data)
{
    logLine("+++step2===+++");
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    fnd::Json stored = defaults.dictionary(kPushSettingKey);
    std::string token = stored["token"].asText();
    // A failed registration brings no id: the device keeps the one it has.
    std::string did = data["id"].asText();
    if (did.empty())
        did = stored["did"].asText();
    defaults.set(kPushSettingKey, pushSetting(token, did));
    webClient = std::make_shared<dorWebClient>();
    webClient->setDelegate(sharedPointer());
    webClient->bindPushPushToken(token, did);
}

void AppDelegate::bindPushPushTokenRSP(int result, const fnd::Json& data)
{
    logLine(fnd::format("==bind push token:%@==", data.dump()));
}

void AppDelegate::didReceiveLocalNotification(const svc::LocalNotification& notification)
{
    ui::Application& application = ui::Application::shared();
    // This reminder counts as seen, so the badge drops by one but not below zero: 3 becomes 2, and
    // 0 stays 0.
    application.setApplicationIconBadgeNumber(std::max(0, notification.applicationIconBadgeNumber - 1));
    // Only the order id is taken from the notification; the channel and its addresses come from
    // the stored order.
    LiveOrderModel order = LiveOrderModel::readLivingOrderById(notification.userInfo["orderId"].asText());
    // A reminder deleted since it was scheduled has nothing to play.
    if (order.orderId.empty()) {
        orderedModel.reset();
        return;
    }
    // Kept in the member because both ways on read it there: playOrderedModel at once, or the
    // alert first.
    orderedModel = order;
    // When the application is not active the order is played without the reminder question; play
    // may still ask about the cellular network.
    if (application.state() != ui::ApplicationState::Active) {
        setIsPlayOrderAlertShow(false);
        playOrderedModel();
        return;
    }
    setIsPlayOrderAlertShow(true);
    showPlayOrderAlert();
}

void AppDelegate::showPlayOrderAlert()
{
    if (!orderedModel)
        return;
    AppUtily::showCustomOkCancelAlertView(kAlertPlayOrder, this, LiveOrderModel::orderMessage(*orderedModel),
                                          text("order_action"), text("order_action_cancel"));
}

// Copies the order's channel fields into a live player record. With noShowAnimated set, doPlay
// uses a duration of 0 instead of the 0.6 second slide.
std::shared_ptr<PlayerModel> AppDelegate::playerModelForOrder(const LiveOrderModel& order)
{
    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeZhibo;
    model->channelId = order.channelId;
    model->p2pUrl = order.p2pUrl;
    model->zhiboShareUrl = order.shareUrl;
    model->zhiboLiveUrl = order.url;
    model->zhiboTitle = order.channelName;
    model->pindaoUrl = fnd::UserDefaults::standard().text(kZaduUrlKey);
    model->zhiboChannel = kZaduChannelName;
    model->noShowAnimated = true;
    return model;
}

void AppDelegate::playOrderedModel()
{
    // Played once: a later dismissal of the launch ad does not play it again.
    std::optional<LiveOrderModel> order = std::move(orderedModel);
    // Moving from an optional leaves it engaged with a moved-from order, so the explicit reset is
    // what marks it as taken.
    orderedModel.reset();
    if (!order || order->orderId.empty())
        return;
    play(playerModelForOrder(*order));
}

void AppDelegate::didReceiveRemoteNotification(const fnd::Json& payload)
{
    logLine(fnd::format("dicuserInfo %@ ", payload.dump()));
    // Stored before the state check, since handleRemoteNotification takes the payload from this
    // member and not as an argument.
    remoteNotificationDict = payload;
    std::string message = payload["aps"]["alert"].asText();
    if (ui::Application::shared().state() != ui::ApplicationState::Active) {
        handleRemoteNotification();
    } else if (payload["id"].asInt() != 0) {
        // A non-zero id names something to play, so the viewer is asked first and the payload
        // stays in remoteNotificationDict meanwhile.
        setIsPlayOrderAlertShow(true);
        AppUtily::showCustomOkCancelAlertView(kAlertPush, this, message, text("order_action"),
                                              text("order_action_cancel"));
    } else {
        // With id 0 there is nothing to open: the message is shown with a single button and no
        // delegate.
        AppUtily::showOKAlertView(0, nullptr, message);
    }
    keepScheduledNotifications();
}

// Turns the kept payload into a player record: id 2 plays url as a live channel, id 1 opens it as
// an on-demand set. With another id or an unusable url nothing plays, but the payload and the
// badge are still cleared.
void AppDelegate::handleRemoteNotification()
{
    // A local copy, so the values in use do not depend on the member, which is emptied at the end.
    fnd::Json payload = remoteNotificationDict;
    int64_t id = payload["id"].asInt();
    std::string url = payload["url"].asText();
    std::string message = payload["aps"]["alert"].asText();
    logLine(fnd::format("===remote notif:%@==", payload.dump()));
    // The code goes into the engine's commands and into query texts: one
    // that could end a value or start another field plays nothing.
    bool usable = isSendableChannelId(url);
    if (id == kPushIdLive && usable) {
        auto model = std::make_shared<PlayerModel>();
        model->playType = kPlayTypeZhibo;
        model->channelId = url;
        model->p2pUrl = fnd::format("pa://wumb_p2p_hd%@", url);
        model->zhiboLiveUrl = fnd::Settings::get(fnd::kSettingLiveUrlServer) +
                              fnd::format("/api/getLiveUrlCommonApi.do?channel=%@&type=iphone", model->p2pUrl);
        model->zhiboTitle = message;
        model->zhiboChannel = kZaduChannelName;
        model->noShowAnimated = true;
        play(model);
    } else if (id == kPushIdSet && usable) {
        // The address must already carry a query, because the parameters are joined with "&". For
        // list L and url 77 the set address is L&vsid=77&em=01&n=10000; the second address differs
        // only in em=02.
        std::string list = urlByTag("vlist_url").value_or("");
        auto model = std::make_shared<PlayerModel>();
        model->playType = kPlayTypeDianbo;
        model->dianboSetId = url;
        model->dianboSetUrl = fnd::format("%@&vsid=%@&em=01&n=10000", list, url);
        model->dianboJingxuanUrl = fnd::format("%@&vsid=%@&em=02&n=10000", list, url);
        model->setImage = kSetImageFromDetails;
        model->dianboCate = message;
        model->showListModel = 0;
        model->columnSo = 0;
        model->noShowAnimated = true;
        play(model);
    }
    remoteNotificationDict = fnd::Json();
    ui::Application::shared().setApplicationIconBadgeNumber(0);
}

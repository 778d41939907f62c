// Reminders and push messages: the device token handed to the push server,
// a failed registration that keeps the device id, reminders fired while
// active (alert 11) or opened from the background, launches from a
// reminder or a push, and push payloads of each kind.
#include "StartupTest.h"

namespace {

// The record of the player presented now, as "field=value" texts for the
// fields the notifications fill.
std::vector<std::string> liveFields(const PlayerModel& m)
{
    // The texts are compared as a whole list, so their order and spelling must match orderFields
    // and kLiveCctv5. A field added here has to be added there too.
    return {"playType=" + std::to_string(m.playType), "channelId=" + m.channelId, "p2pUrl=" + m.p2pUrl,
            "zhiboLiveUrl=" + m.zhiboLiveUrl, "zhiboTitle=" + m.zhiboTitle, "pindaoUrl=" + m.pindaoUrl,
            "zhiboShareUrl=" + m.zhiboShareUrl, "zhiboChannel=" + m.zhiboChannel,
            std::string("noShowAnimated=") + (m.noShowAnimated ? "YES" : "NO")};
}

// The record expected from a stored reminder: its url becomes zhiboLiveUrl and its channelName
// becomes zhiboTitle. The pindaoUrl does not come from the reminder, so the caller passes it in.
std::vector<std::string> orderFields(const LiveOrderModel& o, const std::string& zaduUrl)
{
    return {"playType=1", "channelId=" + o.channelId, "p2pUrl=" + o.p2pUrl, "zhiboLiveUrl=" + o.url,
            "zhiboTitle=" + o.channelName, "pindaoUrl=" + zaduUrl, "zhiboShareUrl=" + o.shareUrl,
            "zhiboChannel=Zadu频道", "noShowAnimated=YES"};
}

// The user info carries only the order id. The app has to find the rest in the stored reminders,
// which is why the tests call storeReminder() first, or leave it out to test a missing one.
svc::LocalNotification reminderNotification(const std::string& orderId, int badge = 1)
{
    svc::LocalNotification n;
    n.alertBody = "reminder";
    n.applicationIconBadgeNumber = badge;
    n.userInfo = fnd::Json::object().set("orderId", orderId);
    return n;
}

// The id is a Json value so that a number, a text or nothing can be sent. A null id leaves the key
// out altogether, which is a different payload from one with id 0.
fnd::Json payload(fnd::Json id, const std::string& url, const std::string& alert = "推送消息")
{
    fnd::Json p = fnd::Json::object();
    if (!id.isNull())
        p.set("id", id);
    p.set("url", url).set("aps", fnd::Json::object().set("alert", alert));
    return p;
}

} // namespace

// The bytes run from 7 to 255 in steps of 8. The first four, 7, 15, 23 and 31, give "070f171f",
// which also shows that small values keep their leading zero. Bytes above 127 are covered too: if
// they were printed as negative numbers, the text would be longer than 64.
TEST_F(StartupTest, TokenTextIsLowerCaseHex)
{
    std::string bytes;
    for (int i = 0; i < 32; i++)
        bytes.push_back((char)(i * 8 + 7));
    std::string text = AppDelegate::tokenText(bytes);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.substr(0, 8), "070f171f");
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
}

TEST_F(StartupTest, DeviceTokenGoesToThePushServerWithTheDeviceId)
{
    // The token is stored in upper case before the launch and expected in lower case afterwards,
    // both in the saved setting and in the request.
    ASSERT_EQ(fnd::Settings::set("push_device_token", "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"), 0);
    ASSERT_TRUE(launch()); // a first run registers
    // The subscription carries the device id that registration supplies, so once it is logged the
    // registration is over and the setting can be read.
    ASSERT_TRUE(runUntil([this] { return !m_sim.LogFor("/api/dev/subscribe").empty(); }));
    std::string token = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    fnd::Json setting = fnd::UserDefaults::standard().dictionary(kPushSettingKey);
    EXPECT_EQ(setting["token"].asText(), token);
    // Only the start of the id is compared with a fixed text. The full value read here must then
    // turn up unchanged in the subscription body.
    std::string did = setting["did"].asText();
    EXPECT_EQ(did.rfind("qirosim-dev-", 0), 0u) << did;
    ASSERT_EQ(m_sim.LogFor("/api/dev/register").size(), 1u);
    // The log keeps the request body as text, so it is parsed here, and the result is checked
    // before it is dereferenced.
    auto body = fnd::Json::parse(m_sim.LogFor("/api/dev/subscribe")[0]["body"].asText());
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["cid"].asText(), token);
    EXPECT_EQ((*body)["did"].asText(), did);
}

TEST_F(StartupTest, FailedRegistrationKeepsTheStoredDeviceId)
{
    // The setting holds an id but no token. After the launch it must hold both, so saving the
    // token must not drop the id.
    fnd::UserDefaults::standard().set(kPushSettingKey, fnd::Json::object().set("did", "device-7"));
    // Registration fails for the whole test, so the id in the subscription can only be the stored
    // one.
    ASSERT_TRUE(m_sim.Fault("/api/dev/register", "status", 500, 0, -1));
    ASSERT_TRUE(launch());
    ASSERT_TRUE(runUntil([this] { return !m_sim.LogFor("/api/dev/subscribe").empty(); }));
    fnd::Json setting = fnd::UserDefaults::standard().dictionary(kPushSettingKey);
    EXPECT_EQ(setting["did"].asText(), "device-7");
    // This test sets no token of its own, so only the length is checked: 32 bytes make 64 hex
    // digits.
    EXPECT_EQ(setting["token"].asText().size(), 64u);
    auto body = fnd::Json::parse(m_sim.LogFor("/api/dev/subscribe")[0]["body"].asText());
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["did"].asText(), "device-7");
}

// A returning viewer goes straight to the player. The record is built from the stored order and
// the saved channel list address, and orderedModel is emptied once it has been used.
TEST_F(StartupTest, LaunchFromAReminderPlaysItOnceWithoutTheLaunchAd)
{
    fnd::UserDefaults::standard().setText(kZaduUrlKey, "http://zadu.invalid/channels.json");
    LiveOrderModel order = storeReminder();
    returningViewer();
    LaunchOptions options;
    options.localNotificationUserInfo = fnd::Json::object().set("orderId", order.orderId);
    ASSERT_TRUE(launch(options));
    EXPECT_FALSE(app().iphoneLoadingViewController) << "no launch ad";
    PlayerModelPtr played = presentedModel();
    ASSERT_TRUE(played);
    EXPECT_EQ(liveFields(*played), orderFields(order, "http://zadu.invalid/channels.json"));
    EXPECT_FALSE(app().orderedModel) << "played once";
    run(1);
    // The player is remembered so that it can be compared after the notification is posted by
    // hand. A second play would create another controller, and the pointers would differ.
    std::shared_ptr<PlayerViewController> player = app().playViewController();
    fnd::NotificationCenter::defaultCenter().post(kLoadingViewDismissed);
    run(1);
    EXPECT_EQ(app().playViewController(), player) << "a later dismissal plays nothing again";
}

// The same reminder launch without returningViewer(): the guide of a first run takes precedence
// and the reminder is not played.
TEST_F(StartupTest, FirstRunWithAReminderShowsTheGuideAndPlaysNothing)
{
    LiveOrderModel order = storeReminder();
    LaunchOptions options;
    options.localNotificationUserInfo = fnd::Json::object().set("orderId", order.orderId);
    ASSERT_TRUE(launch(options));
    EXPECT_TRUE(app().iphoneGuideViewController);
    run(2);
    EXPECT_FALSE(app().isPlaying());
}

// Sends the reminder twice, answering Cancel and then OK. The order matters: after OK a player is
// showing, so a later Cancel round could no longer expect isPlaying() to be false.
TEST_F(StartupTest, ReminderWhileActiveAsksFirst)
{
    LiveOrderModel order = storeReminder();
    launchPastLaunchAd();
    for (int ok : {0, 1}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Each round needs a new notification, since pressing a button closes the alert. The badge
        // of 3 must come down to 2 both times.
        svc::LocalNotifications::shared().schedule(reminderNotification(order.orderId, 3));
        ASSERT_TRUE(runUntil([] { return alertWithTag(kAlertPlayOrder) != nullptr; }));
        EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 2);
        EXPECT_TRUE(app().isPlayOrderAlertShow());
        // An alert is recorded as tag, message and buttons, with bars between the parts and commas
        // between the buttons. Button 0 is Cancel and button 1 is OK, so the loop value serves
        // directly as the index for press().
        EXPECT_EQ(alerts().back(), "11|" + LiveOrderModel::orderMessage(order) + "|" + text("order_action_cancel") +
                                       "," + text("order_action"));
        // The expected alert above is built with orderMessage() itself, so this separate check
        // makes sure that the message really names the programme.
        EXPECT_NE(LiveOrderModel::orderMessage(order).find("新闻联播"), std::string::npos);
        ASSERT_TRUE(alertWithTag(kAlertPlayOrder)->press(ok));
        EXPECT_FALSE(app().isPlayOrderAlertShow());
        EXPECT_EQ(app().isPlaying(), ok == 1);
    }
    ASSERT_TRUE(presentedModel());
    EXPECT_EQ(presentedModel()->channelId, order.channelId);
}

// In the background the viewer has already chosen by opening the reminder, so it plays with no
// alert in between.
TEST_F(StartupTest, ReminderOpenedFromTheBackgroundPlaysAtOnce)
{
    LiveOrderModel order = storeReminder();
    launchPastLaunchAd();
    ui::Application& application = ui::Application::shared();
    application.setState(ui::ApplicationState::Background);
    uint64_t id = svc::LocalNotifications::shared().schedule(reminderNotification(order.orderId, 0));
    // The notification is opened only once it is in the delivered list; schedule() returns before
    // that.
    ASSERT_TRUE(runUntil([] { return !svc::LocalNotifications::shared().delivered().empty(); }));
    ASSERT_TRUE(svc::LocalNotifications::shared().open(id));
    EXPECT_EQ(application.applicationIconBadgeNumber(), 0) << "0 - 1 stays 0";
    EXPECT_TRUE(alerts().empty());
    // Checked right after open() with no run, so the player has to be presented within that call.
    ASSERT_TRUE(presentedModel());
    EXPECT_EQ(presentedModel()->channelId, order.channelId);
}

// The order id matches no stored reminder. Nothing may be asked, played or left waiting in
// orderedModel.
TEST_F(StartupTest, ReminderNoLongerStoredPlaysNothing)
{
    launchPastLaunchAd();
    svc::LocalNotifications::shared().schedule(reminderNotification("gone_2026-06-13_20:00:00"));
    // There is no event to wait for when nothing should happen, so a fixed time is allowed for a
    // wrong alert or player to appear.
    run(2);
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(app().isPlaying());
    EXPECT_FALSE(app().orderedModel);
}

// The push is handed over in the launch options. Its url "cctv5" is appended to a fixed prefix to
// make the p2pUrl, and the stored payload is cleared so that it cannot play again.
TEST_F(StartupTest, LaunchFromAPushPlaysItWithoutTheLaunchAd)
{
    returningViewer();
    LaunchOptions options;
    options.remoteNotification = payload(2, "cctv5", "体育频道");
    ASSERT_TRUE(launch(options));
    EXPECT_FALSE(app().iphoneLoadingViewController);
    PlayerModelPtr played = presentedModel();
    ASSERT_TRUE(played);
    EXPECT_EQ(played->p2pUrl, "pa://wumb_p2p_hdcctv5");
    EXPECT_TRUE(app().remoteNotificationDict.isNull());
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
}

// A push received while the application is not active plays at once; the
// record by the payload's id.
struct PushCase {
    std::string name;
    // Kept as Json because the cases include a number, a text and no id at all.
    fnd::Json id;
    std::string url;
    std::vector<std::string> fields; // empty: nothing plays ("{{base}}", "{{vlist}}" filled)
};
// Joins the start-up fixture and its helpers with the case value that GetParam() returns.
class PushPayloadTest : public StartupTest, public ::testing::WithParamInterface<PushCase> {};

// Every case must end without an alert, with no payload left and with a badge of 0, whether or not
// something plays. Only then do the cases part: no player at all, or a record compared field by
// field.
TEST_P(PushPayloadTest, PushOpenedFromOutsidePlaysByItsId)
{
    const PushCase& c = GetParam();
    launchPastLaunchAd();
    ui::Application::shared().setState(ui::ApplicationState::Inactive);
    // Starts from a badge other than 0, so that the 0 expected below proves a reset.
    ui::Application::shared().setApplicationIconBadgeNumber(4);
    app().didReceiveRemoteNotification(payload(c.id, c.url, "标题"));
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(app().remoteNotificationDict.isNull());
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    PlayerModelPtr m = presentedModel();
    // The checks above have already run by this point, so a payload that plays nothing still has
    // to be used up.
    if (c.fields.empty()) {
        EXPECT_FALSE(m);
        return;
    }
    ASSERT_TRUE(m);
    // The list address is known only from the running app. If it is missing, "?" goes into the
    // expected text and the comparison fails with a readable difference.
    std::string vlist = app().urlByTag("vlist_url").value_or("?");
    std::vector<std::string> want;
    // Each text is copied, because the marks are replaced in place and the case itself is const.
    for (std::string f : c.fields) {
        // Replaces each mark until none is left. With a list address V,
        // "dianboSetUrl={{vlist}}&vsid=vs123&em=01&n=10000" becomes
        // "dianboSetUrl=V&vsid=vs123&em=01&n=10000". A value must not contain its own mark, or the
        // loop would never end.
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{{base}}", m_sim.Base()}, {"{{vlist}}", vlist}})
            for (size_t at; (at = f.find(mark)) != std::string::npos;)
                f.replace(at, mark.size(), value);
        want.push_back(f);
    }
    // Live records and sets fill different fields, so the play type picks which list is built. The
    // order has to be the one used in the case's fields.
    std::vector<std::string> got =
        m->playType == kPlayTypeZhibo
            ? liveFields(*m)
            : std::vector<std::string>{"playType=" + std::to_string(m->playType), "dianboSetId=" + m->dianboSetId,
                                       "dianboSetUrl=" + m->dianboSetUrl, "dianboJingxuanUrl=" + m->dianboJingxuanUrl,
                                       "setImage=" + m->setImage, "dianboCate=" + m->dianboCate,
                                       "showListModel=" + std::to_string(m->showListModel),
                                       "columnSo=" + std::to_string(m->columnSo),
                                       std::string("noShowAnimated=") + (m->noShowAnimated ? "YES" : "NO")};
    EXPECT_EQ(got, want);
}

// Shared by the cases with id 2 and id "2", which must give the same record. The code "cctv5"
// appears twice: in p2pUrl, and again in zhiboLiveUrl, where the whole p2pUrl is the channel
// value.
const std::vector<std::string> kLiveCctv5 = {
    "playType=1", "channelId=cctv5", "p2pUrl=pa://wumb_p2p_hdcctv5",
    "zhiboLiveUrl={{base}}/api/getLiveUrlCommonApi.do?channel=pa://wumb_p2p_hdcctv5&type=iphone",
    "zhiboTitle=标题", "pindaoUrl=", "zhiboShareUrl=", "zhiboChannel=Zadu频道", "noShowAnimated=YES"};

// Id 2, as number or text, plays a live channel and id 1 plays a set; 0, 3 or no id plays nothing.
// The last four cases have a playable id but a code that is refused. The code goes into a request
// address, where "x&ClientID=1" would add a field of its own.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PushPayloadTest,
    ::testing::Values(
        PushCase{"LiveById", 2, "cctv5", kLiveCctv5}, PushCase{"LiveByIdText", "2", "cctv5", kLiveCctv5},
        PushCase{"Set", 1, "vs123",
                 {"playType=0", "dianboSetId=vs123", "dianboSetUrl={{vlist}}&vsid=vs123&em=01&n=10000",
                  "dianboJingxuanUrl={{vlist}}&vsid=vs123&em=02&n=10000", "setImage=big_img", "dianboCate=标题",
                  "showListModel=0", "columnSo=0", "noShowAnimated=YES"}},
        PushCase{"PlainMessage", 0, "cctv5", {}}, PushCase{"NoId", fnd::Json(), "cctv5", {}},
        PushCase{"OtherId", 3, "cctv5", {}},
        PushCase{"LiveCodeWithAField", 2, "x&ClientID=1", {}}, PushCase{"LiveCodeWithABlank", 2, "cctv 5", {}},
        PushCase{"SetIdWithAQuery", 1, "vs1&em=09", {}}, PushCase{"EmptyCode", 2, "", {}}),
    [](const auto& info) { return info.param.name; });

// With the app active nothing plays unasked. A payload with id 0 gives an alert with a single
// button and tag 0, while a playable one gives the question with tag 16.
TEST_F(StartupTest, PushWhileActiveAsksFirstOrOnlyShowsItsText)
{
    launchPastLaunchAd();
    // A plain message: its text, no tag, nothing to play.
    app().didReceiveRemoteNotification(payload(0, "", "只是一条消息"));
    EXPECT_EQ(alerts().back(), "0|只是一条消息|" + text("ok"));
    EXPECT_FALSE(app().isPlayOrderAlertShow());

    // Cancel comes first, so that no player is showing when the OK round expects isPlaying() to be
    // false before the press.
    for (int ok : {0, 1}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        app().didReceiveRemoteNotification(payload(2, "cctv5", "体育频道"));
        // Looked up with no run in between: the alert has to be up when
        // didReceiveRemoteNotification returns.
        std::shared_ptr<ui::AlertView> alert = alertWithTag(kAlertPush);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alerts().back(), "16|体育频道|" + text("order_action_cancel") + "," + text("order_action"));
        EXPECT_TRUE(app().isPlayOrderAlertShow());
        EXPECT_FALSE(app().isPlaying());
        ASSERT_TRUE(alert->press(ok));
        EXPECT_FALSE(app().isPlayOrderAlertShow());
        EXPECT_EQ(app().isPlaying(), ok == 1);
    }
}

// Push registration: the token of the settings handed over on a later
// turn, its text form, failures, unregistering, and payloads delivered
// only while registered.
#include "ServicesTest.h"
#include "services/PushService.h"

using svc::PushService;

// The fixture turns the service's three callbacks into lists, so a test can tell a call that never
// came (an empty list) from one that came twice.
class PushTest : public ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        PushService& p = PushService::shared();
        // The service is one shared object, so whatever an earlier test left in it has to go
        // first; the unregistering test counts exactly two records from here.
        p.reset();
        p.onRegistered = [this](const std::string& t) { m_tokens.push_back(t); };
        p.onRegistrationFailed = [this](const std::string& e) { m_errors.push_back(e); };
        p.onRemoteNotification = [this](const fnd::Json& j) { m_payloads.push_back(j); };
    }
    void TearDown() override
    {
        PushService& p = PushService::shared();
        // The callbacks capture this fixture, which is destroyed after the test. Left in place, a
        // later delivery would write into vectors that no longer exist.
        p.onRegistered = nullptr;
        p.onRegistrationFailed = nullptr;
        p.onRemoteNotification = nullptr;
        p.reset();
        ServicesTest::TearDown();
    }
    std::vector<std::string> m_tokens, m_errors;
    std::vector<fnd::Json> m_payloads;
};

TEST_F(PushTest, RegisteringHandsOverTheConfiguredTokenOnALaterTurn)
{
    const int all = svc::NotificationTypeBadge | svc::NotificationTypeSound | svc::NotificationTypeAlert;
    EXPECT_EQ(all, 7);
    PushService::shared().registerForRemoteNotifications(all);
    EXPECT_TRUE(m_tokens.empty()) << "never inside the call";
    EXPECT_EQ(ui::Application::shared().registeredNotificationTypes(), 7);
    run(0.1);
    ASSERT_EQ(m_tokens.size(), 1u);
    // The token is handed over as raw bytes. The 32 bytes give 64 hex digits in the text below,
    // written as eight groups of four bytes.
    ASSERT_EQ(m_tokens[0].size(), 32u);
    std::string text = PushService::describeToken(m_tokens[0]);
    EXPECT_EQ(text, "<5f1d3c2b 4a697887 96a5b4c3 d2e1f00f 1e2d3c4b 5a697887 96a5b4c3 d2e1f0a1>");
    // The application's token text: the description without "<", ">" and spaces.
    std::string stripped;
    for (char ch : text)
        if (ch != '<' && ch != '>' && ch != ' ')
            stripped += ch;
    EXPECT_EQ(stripped, fnd::Settings::get("push_device_token"));
}

TEST_F(PushTest, ATokenThatIsNotHexFailsTheRegistration)
{
    // In turn: nothing at all, an odd number of digits, letters outside the hex range, and hex
    // digits broken by a space.
    for (const char* bad : {"", "abc", "zz11", "5f1d3c2b 4a697887"}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(fnd::Settings::set("push_device_token", bad), 0);
        m_tokens.clear();
        m_errors.clear();
        PushService::shared().registerForRemoteNotifications(7);
        run(0.1);
        EXPECT_TRUE(m_tokens.empty());
        EXPECT_EQ(m_errors.size(), 1u);
    }
}

TEST_F(PushTest, UnregisteringIsRecordedAndStopsTokenAndPayloads)
{
    PushService& p = PushService::shared();
    p.registerForRemoteNotifications(7);
    // Both calls happen in the same turn, so the token is still pending when the registration is
    // withdrawn.
    p.unregisterForRemoteNotifications();
    run(0.1);
    EXPECT_TRUE(m_tokens.empty()) << "the registration was withdrawn before its token came";
    EXPECT_EQ(ui::Application::shared().registeredNotificationTypes(), 0);
    // Unregistering adds a record of its own instead of removing the first, so the order of the
    // calls can be read back.
    ASSERT_EQ(p.records().size(), 2u);
    EXPECT_TRUE(p.records()[0].registered);
    EXPECT_EQ(p.records()[0].types, 7);
    EXPECT_FALSE(p.records()[1].registered);

    fnd::Json payload = fnd::Json::object();
    payload.set("id", "2").set("url", "cctv1").set("aps", fnd::Json::object().set("alert", "新闻联播"));
    EXPECT_FALSE(p.deliverRemoteNotification(payload));
    EXPECT_TRUE(m_payloads.empty());
    p.registerForRemoteNotifications(7);
    EXPECT_TRUE(p.deliverRemoteNotification(payload));
    // One payload, not two: the delivery refused above was dropped, not kept for the next
    // registration. No turn is run in between, so the callback is called inside
    // deliverRemoteNotification.
    ASSERT_EQ(m_payloads.size(), 1u);
    EXPECT_EQ(m_payloads[0]["aps"]["alert"].asText(), "新闻联播");
}

// The Sina Weibo client as the screens make it: the registration of the
// settings, and the stored sign-in it finds.
#include "AccountTest.h"
#include "SinaWeiboTesk.h"

TEST_F(AccountTest, SinaClientTakesTheRegistrationOfTheSettings)
{
    auto client = SinaWeiboTesk::initWithTeskWithDelegate();
    EXPECT_EQ(client->appKey(), "1234567890");
    EXPECT_EQ(client->redirectUri(), "http://");
    EXPECT_FALSE(client->isAuthValid());
    fnd::Json record = fnd::Json::object();
    record.set("AccessTokenKey", "2.00tok")
        .set("ExpirationDateKey", svc::CredentialStore::dateValue(fnd::Date::now().plus(60)))
        .set("UserIDKey", "5000123")
        .set("refresh_token", "");
    svc::CredentialStore::shared().put(svc::SinaWeibo::kRecordName, record);
    EXPECT_TRUE(SinaWeiboTesk::initWithTeskWithDelegate()->isAuthValid());
    m_clock->advance(61);
    EXPECT_FALSE(client->isAuthValid());
}

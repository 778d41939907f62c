// The WeChat and QQ share kits against the simulator's share services:
// what a message carries, the answer recorded, and the checks that keep a
// message from going at all.
#include "ServicesTest.h"
#include "foundation/Digest.h"
#include "services/QQApi.h"
#include "services/WeChatApi.h"

using svc::QQApi;
using svc::WeChatApi;

// Both kits keep their records in static storage that outlives a test. Clearing them here lets
// each test count from sent()[0] and compare exact sizes.
class ShareTest : public ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        WeChatApi::clearRecords();
        QQApi::clearRecords();
    }
};

TEST_F(ShareTest, AWeChatMessageCarriesItsFieldsAndItsAnswerIsRecorded)
{
    // An empty id is refused and does not count as a registration, which is why the first sendReq
    // below is refused too.
    EXPECT_FALSE(WeChatApi::registerApp(""));
    svc::WeChatMessage m;
    m.title = "CCTV-1 新闻联播";
    m.description = "";
    // The length is given in bytes: eight up to the last newline, then six for "-thumb", making
    // 14.
    m.thumbnail = std::string("\x89PNG\r\n\x1a\n-thumb", 14);
    // The "&" and "%20" would come back changed if the link were escaped twice or decoded on its
    // way into the body; it is compared as a whole further down.
    m.videoUrl = "http://example.test/share?id=1&x=%20";
    m.scene = svc::WeChatSceneTimeline;
    EXPECT_FALSE(WeChatApi::sendReq(m)) << "no application id registered";
    ASSERT_TRUE(WeChatApi::registerApp("wxqirosim0000001"));

    // The service answers 0 and a failure gives -1, so -2 can only mean that the callback has not
    // run yet.
    int answer = -2;
    ASSERT_TRUE(WeChatApi::sendReq(m, [&](int code) { answer = code; }));
    ASSERT_TRUE(runUntil([&] { return answer != -2; }));
    EXPECT_EQ(answer, 0);
    // The send refused before registration left no record, so this message is the first.
    ASSERT_EQ(WeChatApi::sent().size(), 1u);
    EXPECT_TRUE(WeChatApi::sent()[0].answered);
    EXPECT_EQ(WeChatApi::sent()[0].errcode, 0);
    EXPECT_EQ(WeChatApi::sent()[0].message.title, m.title);

    auto log = logged("/wechat/sendmsg");
    ASSERT_EQ(log.size(), 1u);
    fnd::Json b = bodyOf(log[0]);
    EXPECT_EQ(b["appid"].asText(), "wxqirosim0000001");
    EXPECT_EQ(b["scene"].asInt(), 1);
    EXPECT_EQ(b["title"].asText(), "CCTV-1 新闻联播");
    EXPECT_EQ(b["description"].asText(), "");
    // The request carries a digest of the thumbnail, so the expected value is worked out from the
    // same 14 bytes.
    EXPECT_EQ(b["thumb_md5"].asText(), fnd::md5Hex(*m.thumbnail));
    EXPECT_EQ(b["video_url"].asText(), m.videoUrl);

    // A chat message without a thumbnail says so.
    m.thumbnail.reset();
    m.scene = svc::WeChatSceneSession;
    ASSERT_TRUE(WeChatApi::sendReq(m));
    // This message has no callback, so its record is watched instead. The size is tested first,
    // which keeps sent()[1] from being read before it exists.
    ASSERT_TRUE(runUntil([&] { return WeChatApi::sent().size() == 2 && WeChatApi::sent()[1].answered; }));
    fnd::Json b2 = bodyOf(logged("/wechat/sendmsg")[1]);
    EXPECT_EQ(b2["thumb_md5"].asText(), "");
    EXPECT_EQ(b2["scene"].asInt(), 0);
}

TEST_F(ShareTest, WeChatSendsNothingWhenItCannot)
{
    ASSERT_TRUE(WeChatApi::registerApp("wx1"));
    // Both switches must be on: an installed application without API support counts as
    // unsupported, and so does a supporting one that is not installed. Only the last row sends.
    struct Case {
        bool installed, supports, sends;
    } cases[] = {{false, true, false}, {true, false, false}, {false, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        WeChatApi::setAppInstalled(c.installed);
        WeChatApi::setAppSupportApi(c.supports);
        EXPECT_EQ(WeChatApi::isAppSupportApi(), c.sends);
        EXPECT_EQ(WeChatApi::sendReq(svc::WeChatMessage()), c.sends) << c.installed << c.supports;
    }
    // Four attempts leave one record and one request, as the three refused ones returned false
    // without being recorded or sent.
    ASSERT_TRUE(runUntil([&] { return WeChatApi::sent().size() == 1 && WeChatApi::sent()[0].answered; }));
    EXPECT_EQ(logged("/wechat/sendmsg").size(), 1u);

    // A failing service is recorded as unanswered-by-the-service (-1).
    ASSERT_TRUE(m_sim.Fault("/wechat/sendmsg", "status", 502));
    int answer = -2;
    // The send itself still returns true. The 502 is known only once the reply is in, so the
    // failure arrives through the callback and the record.
    ASSERT_TRUE(WeChatApi::sendReq(svc::WeChatMessage(), [&](int code) { answer = code; }));
    ASSERT_TRUE(runUntil([&] { return answer != -2; }));
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(WeChatApi::sent().back().errcode, -1);
}

TEST_F(ShareTest, AQZoneMessageCarriesItsFieldsAndTheChecksGateIt)
{
    svc::QZoneMessage m;
    m.url = "http://example.test/s";
    m.title = "CCTV-1";
    m.description = "我正在使用客户端观看";
    // Four bytes written as escapes and five for "-jpeg" make 9.
    m.previewData = std::string("\xFF\xD8\xFF\xE0-jpeg", 9);
    m.flashUrl = m.url;
    m.imageUrls = {"http://example.test/p.png"};
    EXPECT_EQ(QQApi::sendReqToQZone(m), svc::QQApiNotRegistered);

    // Constructing this object is what gives QQApi its application id; the variable itself is not
    // used again.
    svc::TencentOAuth oauth("100000001", nullptr);
    EXPECT_EQ(QQApi::registeredAppId(), "100000001");
    // With all three ways in switched off the message is refused, and turning a single one back on
    // is enough to send it.
    QQApi::setQZoneSSOAvailable(false);
    QQApi::setQQSSOAvailable(false);
    QQApi::setQZoneInstalled(false);
    EXPECT_EQ(QQApi::sendReqToQZone(m), svc::QQApiNotInstalled);
    QQApi::setQZoneInstalled(true); // any one of the three will do

    int ret = -2;
    EXPECT_EQ(QQApi::sendReqToQZone(m, [&](int r) { ret = r; }), svc::QQApiSendSuccess);
    ASSERT_TRUE(runUntil([&] { return ret != -2; }));
    EXPECT_EQ(ret, 0);
    ASSERT_EQ(QQApi::sent().size(), 1u);
    EXPECT_EQ(QQApi::sent()[0].ret, 0);

    auto log = logged("/qq/share/qzone");
    ASSERT_EQ(log.size(), 1u);
    fnd::Json b = bodyOf(log[0]);
    EXPECT_EQ(b["appid"].asText(), "100000001");
    EXPECT_EQ(b["title"].asText(), "CCTV-1");
    EXPECT_EQ(b["description"].asText(), m.description);
    EXPECT_EQ(b["url"].asText(), m.url);
    EXPECT_EQ(b["flash_url"].asText(), m.url);
    ASSERT_EQ(b["image_urls"].size(), 1u);
    EXPECT_EQ(b["image_urls"][0].asText(), "http://example.test/p.png");
    EXPECT_EQ(b["preview_md5"].asText(), fnd::md5Hex(m.previewData));

    // An empty link stays empty.
    m.url.clear();
    m.imageUrls.clear();
    EXPECT_EQ(QQApi::sendReqToQZone(m), svc::QQApiSendSuccess);
    ASSERT_TRUE(runUntil([&] { return QQApi::sent().size() == 2 && QQApi::sent()[1].answered; }));
    fnd::Json b2 = bodyOf(logged("/qq/share/qzone")[1]);
    EXPECT_EQ(b2["url"].asText(), "");
    EXPECT_EQ(b2["image_urls"].size(), 0u);
}

// Opening a live channel against the simulator's JSON service: the set-up
// asks for today's guide and the channel list at once, the stream
// description and the recommendations 0.3 s later (virtual time), each at
// the address the configuration names.
#include <algorithm>

#include "PlayerScreenTest.h"
#include "SimJsonChild.h"
#include "net/HttpClient.h"

class PlayerOpeningTest : public PlayerScreenTest {
protected:
    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        ASSERT_TRUE(m_sim.Ok());
        auto config = fnd::Json::parse(m_sim.Request("GET", "/json/qita/yidongzhupeizhi/index.json").body);
        ASSERT_TRUE(config);
        ASSERT_TRUE(AppDelegate::sharedInstance().configDidArrive(*config));
        m_sim.Request("POST", "/_sim/log/clear");
    }
    void TearDown() override
    {
        PlayerScreenTest::TearDown();
        net::HttpClient::shared().shutdown();
    }
    // The paths of the player's requests the service has seen, in order
    // (the time-shift bar asks for its own, without "client").
    std::vector<std::string> seen()
    {
        std::vector<std::string> paths;
        fnd::Json log = m_sim.Log();
        for (size_t i = 0; i < log.size(); i++) {
            const std::string path = log[i]["path"].asText(), query = log[i]["query"].asText();
            if (path.rfind("/json/shiyi/", 0) == 0 || path.rfind("/img/shiyi/", 0) == 0 ||
                (path == "/json/zhibo/vdn.json" && query.find("client=") == std::string::npos))
                continue;
            paths.push_back(path + "?" + query);
        }
        return paths;
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN, "127.36.0.1"};
};

TEST_F(PlayerOpeningTest, ALiveChannelAsksForItsGuideAndChannelsAtOnceAndItsStreamsAfterAPause)
{
    PlayerModelPtr m = record(kPlayTypeZhibo);
    m->pindaoUrl = m_sim.Url("/json/zhibo/list/weishi.json");
    const double opened = now();
    openPlayer(m);
    ASSERT_TRUE(m_loop.runUntil([&] { return seen().size() >= 2; }, 30));
    EXPECT_LT(now() - opened, 0.3) << "during the set-up";
    // Each pair goes out together; the service may see either first.
    std::vector<std::string> first = seen();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"/json/zhibo/epg.json?v=1&c=ch01&d=20261216",
                                               "/json/zhibo/list/weishi.json?"}));
    ASSERT_TRUE(m_loop.runUntil([&] { return seen().size() >= 4; }, 30));
    EXPECT_NEAR(now() - opened, 0.3, 1e-6) << "the first two replies came at once; the next two after 0.3 s";
    std::vector<std::string> later = seen();
    ASSERT_EQ(later.size(), 4u);
    later.erase(later.begin(), later.begin() + 2);
    std::sort(later.begin(), later.end());
    EXPECT_EQ(later, (std::vector<std::string>{"/json/lanmu/tuijian.json?v=1&channel=ch01&n=100",
                                               "/json/zhibo/vdn.json?channel=cctv-qiro&client=iosapp"}));
}

TEST_F(PlayerOpeningTest, AnEmptyChannelListAddressFailsQuietly)
{
    PlayerModelPtr m = record(kPlayTypeZhibo);
    m->pindaoUrl.clear();
    PlayerViewController& p = openPlayer(m);
    // The guide's request reaches the service; the channel list's fails at
    // once, before the requests of 0.3 s.
    ASSERT_TRUE(m_loop.runUntil([&] { return !seen().empty(); }, 30));
    run(0.2);
    EXPECT_TRUE(ui::AlertView::shownAlerts().empty());
    EXPECT_EQ(seen(), std::vector<std::string>{"/json/zhibo/epg.json?v=1&c=ch01&d=20261216"});
    EXPECT_FALSE(p.zhiboPindaoDataTimeStamp.empty()) << "asked for, and failed";
}

// The engine driver on the real engine in the test's process, on the real
// clock, with the simulator's tracker (127.31.<n>.1), data servers (.2-.4)
// and channel source as processes of their own; the device's "en0" is
// 127.31.<n>.9 and its "pdp_ip0" .10. A live player stand-in shows the
// peer-to-peer stream. The driver brings the channel to a playlist that
// serves the source's segments, on Wi-Fi and after a switch to cellular, and
// goes through each way it fails: a refused area or broadcast right, a
// tracker's channel error, a channel that never gets ready, and an engine
// that cannot start.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "DriverTest.h"
#include "LiveE2EShared.h"
#include "LiveSimProcs.h"
#include "QaxCrc.h"
#include "QaxMiniWebApi.h"
#include "foundation/Settings.h"

using qirotest::CChildProc;

namespace {

std::string Net(int n)
{
    return "127.31." + std::to_string(n);
}

std::string ChannelNumber(const std::string& channel)
{
    return std::to_string(GetCRC32(reinterpret_cast<const unsigned char*>(channel.data()), (unsigned)channel.size()));
}

size_t Collect(char* p, size_t s, size_t n, void* ud)
{
    static_cast<std::string*>(ud)->append(p, s * n);
    return s * n;
}

// A GET as the platform player makes it: the status and body.
long Get(const std::string& url, std::string* body)
{
    body->clear();
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    return status;
}

class DriverEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::Settings::set("crash_handler", "0");
        ui::AlertView::clearRecords();
    }
    void TearDown() override
    {
        app().StopPlaying();
        m_tracker.reset();
        m_channel.reset();
    }

    static AppDelegate& app() { return AppDelegate::sharedInstance(); }

    // The world of net n: the tracker knows the channels; with servers
    // also the data servers of the first, and its source cuts blocks.
    void startWorld(int n, const std::vector<std::string>& channels, bool servers)
    {
        m_net = Net(n);
        m_channelName = channels.front();
        fnd::Settings::set("tracker_host", m_net + ".1");
        fnd::Settings::set("tracker_port", "8002");
        fnd::Device::current().setInterfaceAddress("en0", m_net + ".9");
        fnd::Device::current().setInterfaceAddress("pdp_ip0", m_net + ".10");
        std::string dir = std::string(QIRO_BINARY_DIR) + "/app_driver_" + std::to_string(n) + "_" +
                          std::to_string(getpid());
        m_channel = std::make_unique<qirotest::CSimChannel>(QIRO_SIM, dir);
        if (servers) {
            m_tracker = qirotest::StartTrackerAndServers(QIRO_SIM, m_net, ChannelNumber(m_channelName), *m_channel);
            m_channel->StartSource({"--fast", "--blocks", "8", "--speed", "2", "--kbps", "500"});
            // The first block is with the data servers before the viewer comes.
            qirotest::stSimBlock first = m_channel->WaitBlock(120000);
            ASSERT_NE(first.n, 0u);
            ASSERT_NE(m_channel->Servers()[0].WaitHold(first.n, 120000), 0u);
            return;
        }
        std::vector<std::string> argv = {QIRO_SIM, "live", "cmdserver", "--addr", m_net + ".1", "--port", "8002"};
        for (const std::string& ch : channels) {
            argv.push_back("--channel");
            argv.push_back(ChannelNumber(ch) + "=" + dir + "/track");
        }
        m_tracker = std::make_unique<CChildProc>(argv, qirotest::stChildStop{15000, 0});
        ASSERT_NE(m_tracker->WaitFor("READY", 30000), "");
    }
    // The tracker answers the channel's logins with status.
    void refuse(const std::string& channel, int status)
    {
        std::string ctl = "refuse " + ChannelNumber(channel) + " " + std::to_string(status);
        m_tracker->Send(ctl);
        ASSERT_EQ(m_tracker->WaitFor("OK ", 30000), "OK " + ctl);
    }
    std::shared_ptr<PlayerViewController> present()
    {
        auto model = std::make_shared<PlayerModel>();
        model->playType = kPlayTypeZhibo;
        model->p2pUrl = m_channelName;
        model->defaultStreamKey = kPlayerStreamP2P;
        auto player = std::make_shared<PlayerViewController>(model);
        // What the player's set-up observes, without its view.
        player->addPlayerObservers();
        app().setPlayViewController(player);
        app().setIsPlaying(true);
        return player;
    }
    // Runs the main loop (reading what the processes print) until pred.
    bool runUntil(const std::function<bool()>& pred, double seconds)
    {
        return fnd::RunLoop::main().runUntil(
            [&] {
                if (m_tracker)
                    for (const std::string& l : m_tracker->Available())
                        if (getenv("DRIVER_TRACE"))
                            printf("tracker: %s\n", l.c_str());
                if (m_channel)
                    m_channel->Drain();
                return pred();
            },
            seconds);
    }
    bool startEngine()
    {
        app().startWork();
        return runUntil([] { return app().m_P2POK.load(); }, 90);
    }
    static std::vector<std::string> alerts() { return alertTexts(); }

    // Whether seg is one of the source's segments byte for byte, or an
    // early part of one: the engine may hand the channel's first segment
    // on in parts while its block is still coming (its first bytes, then
    // the rest).
    static bool isSourceOrPart(const std::vector<std::string>& source, const std::string& seg)
    {
        for (const std::string& s : source) {
            if (s == seg)
                return true;
            if (seg.size() < s.size() && seg.size() % 188 == 0 &&
                (s.compare(0, seg.size(), seg) == 0 || s.compare(s.size() - seg.size(), seg.size(), seg) == 0))
                return true;
        }
        return false;
    }

    // Fetches the playlist and every segment it lists; each must be one
    // of the source's segments byte for byte, or an early part of one.
    void expectPlaylistServesTheSource(const std::string& playlist)
    {
        std::string body;
        ASSERT_EQ(Get(playlist, &body), 200) << playlist;
        ASSERT_EQ(body.compare(0, 7, "#EXTM3U"), 0) << body;
        std::string base = playlist.substr(0, playlist.find("/plug_in/"));
        std::vector<std::string> source;
        for (uint32_t s = 1; s < 200; s++) {
            std::string seg = m_channel->Segment(s);
            if (seg.empty())
                break;
            source.push_back(seg);
        }
        int segments = 0;
        size_t at = 0;
        while ((at = body.find("\n/plug_in/M3u8Mod/", at)) != std::string::npos) {
            size_t end = body.find('\n', at + 1);
            std::string target = body.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at++;
            std::string seg;
            if (Get(base + target, &seg) != 200)
                continue; // left the ring meanwhile
            ASSERT_FALSE(seg.empty());
            EXPECT_EQ((unsigned char)seg[0], 0x47) << "a transport stream";
            EXPECT_TRUE(isSourceOrPart(source, seg)) << target << " is no source segment nor part of one";
            segments++;
        }
        EXPECT_GE(segments, 1) << body;
    }

    std::string m_net, m_channelName;
    TempRoot m_root;
    std::unique_ptr<qirotest::CSimChannel> m_channel;
    std::unique_ptr<CChildProc> m_tracker;
    P2PNotifications m_notifications;
    std::vector<std::optional<std::string>>& m_posts = m_notifications.posts;
};

} // namespace

TEST_F(DriverEngineTest, AChannelPlaysOnWifiAndAgainAfterASwitchToCellular)
{
    startWorld(1, {"driver1"}, true);
    auto player = present();
    ASSERT_TRUE(startEngine());
    EXPECT_EQ(app().localIp(), m_net + ".9");
    int port = GetMiniWebPort();
    EXPECT_EQ(app().host(), "http://" + m_net + ".9:" + std::to_string(port)) << "Wi-Fi: the en0 address";

    app().startP2PChannel(m_channelName, true);
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }, 120)) << "the channel got ready";
    std::string playlist = "http://" + m_net + ".9:" + std::to_string(port) +
                           "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + app().clientId() + "&ChannelID=driver1";
    ASSERT_EQ(m_posts, (std::vector<std::optional<std::string>>{playlist}));
    EXPECT_EQ(player->p2pPlays, std::vector<std::string>{playlist});
    expectPlaylistServesTheSource(playlist);

    // Cellular: the engine restarts on pdp_ip0 and the player's channel
    // reopens by itself, announced once more on the loopback address.
    fnd::Reachability monitor("127.0.0.1");
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::Cellular);
    app().reachabilityChanged(fnd::Notification{fnd::kReachabilityChanged, &monitor, fnd::Json()});
    ASSERT_TRUE(runUntil([&] { return m_posts.size() == 2; }, 120));
    EXPECT_EQ(app().localIp(), m_net + ".10");
    port = GetMiniWebPort();
    playlist = "http://127.0.0.1:" + std::to_string(port) +
               "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + app().clientId() + "&ChannelID=driver1";
    ASSERT_EQ(m_posts.back(), playlist);
    expectPlaylistServesTheSource(playlist);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(DriverEngineTest, RefusedAreasAndRightsAreAlertedWithoutAFallBack)
{
    struct Case {
        const char* channel;
        int tracker; // the tracker's login status
        const char* alert;
    } cases[] = {
        {"driver2-area", 3, "节目故障|您所在的地区处于限制播放区域！请选择其它频道观看！|OK"},
        {"driver2-rights", 5, "节目故障|版权限制！请选择其它频道观看！|OK"},
    };
    startWorld(2, {cases[0].channel, cases[1].channel}, false);
    for (const Case& c : cases)
        refuse(c.channel, c.tracker);
    auto player = present();
    ASSERT_TRUE(startEngine());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        ui::AlertView::clearRecords();
        player->_model->p2pUrl = c.channel;
        app().startP2PChannel(c.channel, true);
        ASSERT_TRUE(runUntil([] { return !ui::AlertView::shownAlerts().empty(); }, 60));
        EXPECT_EQ(alerts(), std::vector<std::string>{c.alert});
        EXPECT_TRUE(m_posts.empty()) << "the player stays on the channel";
        EXPECT_FALSE(app().isPollingChannel());
        EXPECT_TRUE(app().m_P2POK.load());
    }
}

TEST_F(DriverEngineTest, AChannelErrorOfTheTrackerFallsBack)
{
    startWorld(3, {"driver3"}, false);
    refuse("driver3", 2);
    auto player = present();
    ASSERT_TRUE(startEngine());
    app().startP2PChannel(m_channelName, true);
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }, 60));
    EXPECT_EQ(m_posts, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(player->p2pPlays, std::vector<std::string>{""});
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(app().m_P2POK.load()) << "the engine itself is fine";
}

TEST_F(DriverEngineTest, AChannelThatNeverGetsReadyFallsBackAfter200Retries)
{
    startWorld(4, {"driver4"}, false); // the tracker knows it, nobody feeds it
    present();
    ASSERT_TRUE(startEngine());
    app().startP2PChannel(m_channelName, true);
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }, 120));
    EXPECT_EQ(m_posts, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_FALSE(app().m_P2POK.load()) << "the next channel restarts the engine";
    EXPECT_TRUE(alerts().empty());
}

TEST_F(DriverEngineTest, AnEngineWithoutItsTrackerFailsToStart)
{
    // Nothing answers on the tracker's address.
    fnd::Settings::set("tracker_host", Net(5) + ".1");
    fnd::Device::current().setInterfaceAddress("en0", Net(5) + ".9");
    m_channelName = "driver5";
    present();
    app().startP2PChannel(m_channelName, true); // the engine is not running: it starts
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }, 120));
    EXPECT_EQ(m_posts, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(app().startResult(), 5);
    EXPECT_EQ(alerts(), std::vector<std::string>{"网络故障|网络初始化错误:1005。服务器正在维护，请稍后重试！|OK"});
    EXPECT_FALSE(app().m_P2POK.load());
    EXPECT_EQ(GetMiniWebRunState(), 0);
}

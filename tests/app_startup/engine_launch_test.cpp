// Whole launches against the real engine in the test's process and the
// simulator's live channel (tracker 127.34.<n>.1, data servers .2-.4, the
// channel's source), with the device's Wi-Fi on .9: a launch from a
// reminder and one from a push message each open the player, whose
// channel the engine gets ready; the movie player plays the engine's
// local playlist. The main loop's virtual clock is moved on no faster than
// real time here, so the engine, a real-time thing, keeps up with it. And
// the main job, scripts/run --fast, as a newcomer runs it.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "LiveE2EShared.h"
#include "LiveSimProcs.h"
#include "QaxCrc.h"
#include "QaxMiniWebApi.h"
#include "QiroShell.h"
#include "StartupTest.h"
#include "media/MoviePlayer.h"

using qirotest::CChildProc;

namespace {

std::string channelNumber(const std::string& channel)
{
    return std::to_string(GetCRC32(reinterpret_cast<const unsigned char*>(channel.data()), (unsigned)channel.size()));
}

bool isPng(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, 8);
    return in.gcount() == 8 && std::string(head + 1, 3) == "PNG";
}

} // namespace

class StartupEngineTest : public StartupTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(fnd::Settings::set("crash_handler", "0"), 0);
        StartupTest::SetUp();
        AppDelegate::setEngineFunctions(P2PEngineFunctions::engine());
    }
    void TearDown() override
    {
        if (std::shared_ptr<PlayerViewController> player = app().playViewController())
            player->titleLeftBtnClicked("fromAppDelegate");
        app().setPlayViewController(nullptr);
        StartupTest::TearDown();
        m_tracker.reset();
        m_channel.reset();
    }

    // The live world of net n for the channel the engine knows by name;
    // its first block is with the data servers before the viewer comes.
    void startChannel(int n, const std::string& name)
    {
        m_net = "127.34." + std::to_string(n);
        m_name = name;
        ASSERT_EQ(fnd::Settings::set("tracker_host", m_net + ".1"), 0);
        ASSERT_EQ(fnd::Settings::set("tracker_port", "8002"), 0);
        fnd::Device::current().setInterfaceAddress("en0", m_net + ".9");
        std::string dir = std::string(QIRO_BINARY_DIR) + "/app_startup_" + std::to_string(n) + "_" +
                          std::to_string(getpid());
        m_channel = std::make_unique<qirotest::CSimChannel>(QIRO_SIM_BIN, dir);
        m_tracker = qirotest::StartTrackerAndServers(QIRO_SIM_BIN, m_net, channelNumber(name), *m_channel);
        m_channel->StartSource({"--fast", "--blocks", "8", "--speed", "2", "--kbps", "500", "--size", "320x180"});
        qirotest::stSimBlock first = m_channel->WaitBlock(120000);
        ASSERT_NE(first.n, 0u);
        ASSERT_NE(m_channel->Servers()[0].WaitHold(first.n, 120000), 0u);
    }

    // Runs the main loop with its virtual clock kept behind real time,
    // until pred holds or seconds of real time have passed.
    bool runPaced(const std::function<bool()>& pred, double seconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((long long)(seconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            if (m_tracker)
                m_tracker->Available();
            if (m_channel)
                m_channel->Drain();
            if (pred())
                return true;
            m_loop.runFor(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return pred();
    }

    // The presented player's channel plays: its playlist address came, and
    // the movie player moved on by seconds while playing.
    void expectChannelPlays(double seconds)
    {
        std::shared_ptr<PlayerViewController> player = app().playViewController();
        ASSERT_TRUE(player);
        ASSERT_TRUE(runPaced([&] { return !player->p2pPlays.empty(); }, 120)) << "the engine got the channel ready";
        std::string playlist = "http://" + m_net + ".9:" + std::to_string(GetMiniWebPort()) +
                               "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + app().clientId() + "&ChannelID=" + m_name;
        ASSERT_EQ(player->p2pPlays, std::vector<std::string>{playlist});
        media::MoviePlayer* movie = player->player.get();
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->contentURL(), playlist);
        double start = -1;
        ASSERT_TRUE(runPaced(
            [&] {
                if (movie->playbackState() != media::PlaybackState::Playing || movie->currentPlaybackTime() <= 0)
                    return false;
                if (start < 0)
                    start = movie->currentPlaybackTime();
                return movie->currentPlaybackTime() - start >= seconds;
            },
            120))
            << "the movie plays";
        EXPECT_GT(movie->stats().framesShown, 0);
    }

    std::string m_net, m_name;
    std::unique_ptr<qirotest::CSimChannel> m_channel;
    std::unique_ptr<CChildProc> m_tracker;
};

TEST_F(StartupEngineTest, ReminderLaunchPlaysTheChannelThroughTheEngine)
{
    startChannel(1, "startup-reminder");
    LiveOrderModel order = storeReminder("startup");
    order.p2pUrl = m_name;
    ASSERT_TRUE(LiveOrderModel::deleteLiveOrder(order));
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(order));
    returningViewer();
    LaunchOptions options;
    options.localNotificationUserInfo = fnd::Json::object().set("orderId", order.orderId);
    applicationMain(options);
    ASSERT_TRUE(runPaced([] { return app().isTabFrameBuilt(); }, 60));
    EXPECT_FALSE(app().iphoneLoadingViewController) << "straight into the player";
    ASSERT_TRUE(presentedModel());
    EXPECT_EQ(presentedModel()->p2pUrl, m_name);
    expectChannelPlays(3);
    picture("engine-reminder-channel");
}

TEST_F(StartupEngineTest, PushLaunchPlaysTheChannelThroughTheEngine)
{
    startChannel(2, "pa://wumb_p2p_hdstartup");
    returningViewer();
    LaunchOptions options;
    options.remoteNotification = fnd::Json::object()
                                     .set("id", 2)
                                     .set("url", "startup")
                                     .set("aps", fnd::Json::object().set("alert", "推送的频道"));
    applicationMain(options);
    ASSERT_TRUE(runPaced([] { return app().isTabFrameBuilt(); }, 60));
    ASSERT_TRUE(presentedModel());
    EXPECT_EQ(presentedModel()->p2pUrl, m_name);
    expectChannelPlays(3);
    picture("engine-push-channel");
}

// The main job as a newcomer runs it: the application on the simulator's
// service and live channel, the channel opened by a tap in the live tab,
// until it has played 10 s, with a picture of each screen it passed.
TEST(MainJob, FastRunPlaysTheChannelAndDrawsEachScreen)
{
    std::string screens = std::string(QIRO_BINARY_DIR) + "/test-artefacts/app_startup/main-job";
    int status = -1;
    std::string out = qirotest::Shell("QIRO_RUN_NET=127.35.1 QIRO_RUN_SIM='" QIRO_SIM_BIN "' QIRO_RUN_SCREENS='" + screens + "' '" +
                                std::string(QIRO_SOURCE_DIR) + "/scripts/run' --fast --build '" +
                                std::string(QIRO_BINARY_DIR) + "' 2>&1",
                            &status);
    printf("%s", out.c_str());
    ASSERT_EQ(status, 0);
    // Its steps, in the order they happen.
    std::vector<std::string> steps = {"run: the phone's screen: open http://127.35.1.9:8170/",
                                      "qiro: the phone's screen in a browser: http://127.35.1.9:8170/",
                                      "the configuration arrived",
                                      "the tab frame is built",
                                      "the launch ad shows",
                                      "picture of the launch-ad screen",
                                      "the launch ad has gone",
                                      "picture of the tab-frame screen",
                                      "the viewer tapped CCTV-1 综合 (cctv-qiro) in the live tab",
                                      "the engine has the channel; its local playlist: http://127.35.1.9:",
                                      "the movie player plays the engine's playlist",
                                      "picture of the channel screen",
                                      "and the phone's screen in a browser:\n    http://127.35.1.9:8170/",
                                      "PLAYED 10 s of the channel",
                                      "run: done"};
    size_t at = 0;
    for (const std::string& step : steps) {
        size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step;
        at = found;
    }
    EXPECT_NE(out.find("/plug_in/M3u8Mod/LiveStream.m3u8?ClientID="), std::string::npos);
    for (const char* name : {"splash", "launch-ad", "tab-frame", "channel"})
        EXPECT_TRUE(isPng(screens + "/" + name + ".png")) << name;
}

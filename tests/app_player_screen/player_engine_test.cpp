// A live player's set-up on the real engine, in the test's process, with
// the simulator's tracker (127.36.7.1), data servers (.2-.4) and channel
// source as processes of their own; the device's "en0" is 127.36.7.9. The
// set-up closes the channel and opens it again without automatic play: the
// engine takes both beacon commands and the channel comes ready, but no
// playlist address is announced.
#include <unistd.h>

#include "LiveE2EShared.h"
#include "PlayerScreenTest.h"
#include "QaxCrc.h"
#include "foundation/Settings.h"

namespace {

const std::string kNet = "127.36.7";
const std::string kChannel = "playerscreen7";

} // namespace

class PlayerEngineTest : public PlayerScreenTest {
protected:
    bool onRealClock() const override { return true; }

    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        fnd::Settings::set("crash_handler", "0");
        fnd::Settings::set("tracker_host", kNet + ".1");
        fnd::Settings::set("tracker_port", "8002");
        fnd::Device::current().setInterfaceAddress("en0", kNet + ".9");
        AppDelegate::setEngineFunctions(recordingEngine());
        m_dir = std::string(QIRO_BINARY_DIR) + "/player_engine_" + std::to_string(getpid());
        m_channel = std::make_unique<qirotest::CSimChannel>(QIRO_SIM_BIN, m_dir);
        const std::string id = std::to_string(
            GetCRC32(reinterpret_cast<const unsigned char*>(kChannel.data()), (unsigned)kChannel.size()));
        m_tracker = qirotest::StartTrackerAndServers(QIRO_SIM_BIN, kNet, id, *m_channel);
        m_channel->StartSource({"--fast", "--blocks", "8", "--speed", "2", "--kbps", "500"});
        qirotest::stSimBlock first = m_channel->WaitBlock(120000);
        ASSERT_NE(first.n, 0u);
        ASSERT_NE(m_channel->Servers()[0].WaitHold(first.n, 120000), 0u);
    }
    void TearDown() override
    {
        PlayerScreenTest::TearDown();
        m_tracker.reset();
        m_channel.reset();
    }

    // The engine's own functions; its text commands and answers are kept.
    P2PEngineFunctions recordingEngine()
    {
        P2PEngineFunctions f = P2PEngineFunctions::engine();
        auto state = f.GetP2PState;
        f.GetP2PState = [this, state](const char* cmd, int len) {
            int answer = state(cmd, len);
            std::lock_guard<std::mutex> g(m_lock);
            m_driverCommands.emplace_back(std::string(cmd, (size_t)len), answer);
            return answer;
        };
        return f;
    }
    std::vector<std::pair<std::string, int>> driverCommands()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_driverCommands;
    }
    bool runUntil(const std::function<bool()>& pred, double seconds)
    {
        return m_loop.runUntil(
            [&] {
                m_tracker->Available();
                m_channel->Drain();
                return pred();
            },
            seconds);
    }

    std::string m_dir;
    std::unique_ptr<qirotest::CSimChannel> m_channel;
    std::unique_ptr<qirotest::CChildProc> m_tracker;
    std::mutex m_lock;
    std::vector<std::pair<std::string, int>> m_driverCommands;
};

TEST_F(PlayerEngineTest, ALiveSetUpReopensTheChannelWithoutAnnouncingIt)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    app.startWork();
    ASSERT_TRUE(runUntil([&] { return app.m_P2POK.load(); }, 90)) << "the engine runs";
    int posts = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(this, kP2PNotification,
                                                         [&](const fnd::Notification&) { posts++; });
    PlayerModelPtr m = record(kPlayTypeZhibo);
    m->p2pUrl = kChannel;
    PlayerViewController& p = openPlayer(m);
    EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamP2P);
    std::vector<std::string> beacon = EngineRecorder::shared().commands();
    ASSERT_EQ(beacon.size(), 2u);
    EXPECT_EQ(beacon[0], "SetGSInfor:state=" + kChannel + "+end");
    EXPECT_EQ(beacon[1].rfind("SetGSInfor:state=" + kChannel + "+beginload&vp=", 0), 0u) << beacon[1];
    EXPECT_EQ(EngineRecorder::shared().answers, (std::vector<int>{0, 0})) << "the engine took both";
    // The driver closed the channel first, then polls it until it is ready.
    ASSERT_TRUE(runUntil([&] { return !app.isPollingChannel(); }, 120)) << "the channel comes ready";
    // (The stream description has no configured address here: its failure
    // alert may be up; the engine's alerts are the channel errors.)
    for (const auto& a : ui::AlertView::shownAlerts())
        EXPECT_TRUE(a->title != "节目故障" && a->title != "网络故障") << "no channel error: " << a->message;
    std::vector<std::pair<std::string, int>> sent = driverCommands();
    auto stop = std::find_if(sent.begin(), sent.end(),
                             [](const auto& c) { return c.first.rfind("StopChannel:", 0) == 0; });
    ASSERT_NE(stop, sent.end());
    EXPECT_NE(stop->first.find("&ChannelID=" + kChannel), std::string::npos);
    auto polls = std::count_if(stop, sent.end(), [](const auto& c) { return c.first.rfind("GetBufferState:", 0) == 0; });
    EXPECT_GT(polls, 0) << "the reopened channel was asked for until ready";
    runUntil([] { return false; }, 2);
    EXPECT_EQ(posts, 0) << "opened without automatic play: no address";
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

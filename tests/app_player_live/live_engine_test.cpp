// A live channel opened in the player plays through the real engine in
// this process: the simulator's tracker (127.37.1.1), its data servers
// (.2-.4) and the channel's source are processes of their own, the device's
// "en0" is 127.37.1.9, and the simulator's JSON service (127.37.0.1) serves
// the player's documents, the content-delivery streams and collects the
// engine's viewing-quality reports. The application runs on the virtual
// clock; while the engine gets the channel ready in real time the clock is
// held, as the engine's own wait would on a phone.
#include <mutex>

#include "LiveE2EShared.h"
#include "LivePlayerTest.h"
#include "QaxCrc.h"

namespace {

const std::string kNet = "127.37.1";

std::string ChannelNumber(const std::string& code)
{
    return std::to_string(GetCRC32(reinterpret_cast<const unsigned char*>(code.data()), (unsigned)code.size()));
}

class LiveEngineTest : public LivePlayerTest {
protected:
    void installEngine() override
    {
        fnd::Settings::set("crash_handler", "0");
        fnd::Settings::set("tracker_host", kNet + ".1");
        fnd::Settings::set("tracker_port", "8002");
        // The engine's reports, geo code and sampling rate come from the simulator.
        const std::string port = std::to_string(m_sim.Port());
        for (const char* host : {"report_host", "geo_host", "samplerate_host"})
            fnd::Settings::set(host, kSimHost);
        for (const char* key : {"report_port", "geo_port", "samplerate_port"})
            fnd::Settings::set(key, port);
        fnd::Device::current().setInterfaceAddress("en0", kNet + ".9");
        m_dir = std::string(QIRO_BINARY_DIR) + "/app_player_live_" + std::to_string(getpid());
        m_channel = std::make_unique<qirotest::CSimChannel>(QIRO_SIM_BIN, m_dir);
        m_tracker = qirotest::StartTrackerAndServers(QIRO_SIM_BIN, kNet, ChannelNumber("cctv-qiro"), *m_channel);
        m_channel->StartSource({"--fast", "--blocks", "8", "--speed", "2", "--kbps", "500"});
        // The first block is with the data servers before the viewer comes.
        qirotest::stSimBlock first = m_channel->WaitBlock(120000);
        ASSERT_NE(first.n, 0u);
        ASSERT_NE(m_channel->Servers()[0].WaitHold(first.n, 120000), 0u);
        AppDelegate::setEngineFunctions(P2PEngineFunctions::engine());
        // The beacon's texts reach the engine and are kept.
        Beacon::setSender([this](const char* bytes, int length) {
            {
                std::lock_guard<std::mutex> g(m_beaconLock);
                m_beaconTexts.emplace_back(bytes, (size_t)length);
            }
            return Beacon::engineSend(bytes, length);
        });
    }
    // The beacon's play and pause texts so far, in order.
    std::vector<std::string> playPauseTexts()
    {
        std::lock_guard<std::mutex> g(m_beaconLock);
        std::vector<std::string> out;
        for (const std::string& t : m_beaconTexts)
            if (t.ends_with("+play") || t.ends_with("+pause"))
                out.push_back(t);
        return out;
    }
    void TearDown() override
    {
        LivePlayerTest::TearDown();
        AppDelegate::sharedInstance().StopPlaying();
        m_tracker.reset();
        m_channel.reset();
    }

    // Reads what the processes print so that no pipe fills up.
    void drain()
    {
        if (m_channel)
            m_channel->Drain();
        if (m_tracker)
            m_tracker->Available();
    }
    // The engine's own answer for the channel's buffer state.
    static int bufferState(const std::string& code)
    {
        std::string command =
            "GetBufferState:ClientID=" + AppDelegate::sharedInstance().clientId() + "&ChannelID=" + code;
        return P2PEngineFunctions::engine().GetP2PState(command.c_str(), (int)command.size());
    }
    // The beacon's reports that carry every pair.
    std::vector<std::string> reports(const std::vector<std::string>& pairs) const
    {
        std::vector<std::string> out;
        for (const std::string& q : queriesOf("/gs.gif")) {
            bool all = true;
            for (const std::string& pair : pairs)
                all = all && ("&" + q + "&").find("&" + pair + "&") != std::string::npos;
            if (all)
                out.push_back(q);
        }
        return out;
    }

    std::mutex m_beaconLock;
    std::vector<std::string> m_beaconTexts;
    std::string m_dir;
    std::unique_ptr<qirotest::CSimChannel> m_channel;
    std::unique_ptr<qirotest::CChildProc> m_tracker;
};

} // namespace

TEST_F(LiveEngineTest, ALiveChannelPlaysThroughTheEngineAndAnUnknownOneFromTheContentNetwork)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamP2P);
    const std::string address = AppDelegate::sharedInstance().p2pPlayUrl("cctv-qiro");
    {
        std::shared_ptr<void> hold = m_loop.holdExternalWork();
        ASSERT_TRUE(waitReal(
            [&] {
                drain();
                return bufferState("cctv-qiro") == 200;
            },
            240000))
            << "the engine got the channel ready";
    }
    ASSERT_TRUE(waitFor([&] { return !p.p2pPlays.empty(); }, 30));
    EXPECT_EQ(p.p2pPlays, std::vector<std::string>{address});
    EXPECT_EQ(p.player->contentURL(), address);
    ASSERT_TRUE(waitFor(
        [&] {
            drain();
            return p.isPlaying && p.player->playbackState() == media::PlaybackState::Playing;
        },
        120))
        << "the channel plays from the engine's local playlist";
    EXPECT_TRUE(p.loadingView->isHidden());
    const double position = p.player->currentPlaybackTime();
    ASSERT_TRUE(waitFor(
        [&] {
            drain();
            return p.player->currentPlaybackTime() >= position + 6;
        },
        120));

    // The engine's report of the start (its first of the play) carries
    // the channel, its network, the viewing path and the device.
    ASSERT_TRUE(waitReal([&] { return !reports({"sn=1"}).empty(); })) << "the start was reported";
    const std::string start = reports({"sn=1"}).front();
    for (const char* pair :
         {"ch=cctv1", "cdn=P2P", "vd=cctv-qiro", "gscm=lvpl", "tg=zhibo_tag",
          "wch=%E7%9B%B4%E6%92%AD~%E5%A4%AE%E8%A7%86~CCTV-1", "ed=Qiro_IOS~5.1.1~wifi~iPhone5%2C2~-~-~P2P_biaoqing~-~-~"})
        EXPECT_NE(("&" + start + "&").find(std::string("&") + pair + "&"), std::string::npos) << pair << " in " << start;

    // Pause and play by the buttons: the engine hears both, in order, and
    // the channel plays on from its local playlist.
    const size_t said = playPauseTexts().size();
    p.pauseBtnClicked();
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused);
    p.playBtnClicked();
    const std::vector<std::string> texts = playPauseTexts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + (long)std::min(said, texts.size()), texts.end()),
              (std::vector<std::string>{"SetGSInfor:state=cctv-qiro+pause", "SetGSInfor:state=cctv-qiro+play"}));
    const double resumed = p.player->currentPlaybackTime();
    ASSERT_TRUE(waitFor(
        [&] {
            drain();
            return p.player->playbackState() == media::PlaybackState::Playing &&
                   p.player->currentPlaybackTime() >= resumed + 2;
        },
        120))
        << "the channel plays on after the pause";

    // The bitrate menu: a content-delivery stream, then the engine's again,
    // which restarts the channel and plays its local playlist once more.
    auto choose = [&](const char* key) {
        ui::Button row;
        row.setTitle(key, ui::StateDisabled);
        p.malvCellBtnClicked(row);
    };
    choose(kPlayerStreamHigh);
    ASSERT_TRUE(waitFor(
        [&] {
            drain();
            return p.player->contentURL() == m_sim.Url("/hls/live/cctv-qiro/high.m3u8") && p.isPlaying;
        },
        120));
    // The channel played from the engine again: the clock held while the
    // engine gets it ready; then the clock moves on no faster than real
    // time, so that on a busy machine the movie player has opened the local
    // playlist before any of the player's time-outs falls due.
    auto playsEngineAgain = [&](size_t announcements) {
        {
            std::shared_ptr<void> hold = m_loop.holdExternalWork();
            if (!waitReal(
                    [&] {
                        drain();
                        return bufferState("cctv-qiro") == 200;
                    },
                    240000))
                return false;
        }
        return waitReal(
            [&] {
                m_loop.runFor(0.001);
                drain();
                return p.p2pPlays.size() >= announcements && p.player->contentURL() == address && p.isPlaying;
            },
            240000);
    };
    choose(kPlayerStreamP2P);
    EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamP2P);
    ASSERT_TRUE(playsEngineAgain(2)) << "the switch to the engine's stream plays its local playlist";

    // The guide's row on air, tapped: the channel restarts on the engine,
    // whose local playlist plays again.
    ASSERT_TRUE(waitFor([&] { return p.todayEPGArray() && p.todayEPGArray()->size() > (size_t)kOnAirIndex; }));
    ui::Button row;
    row.setTag(kOnAirIndex);
    p.zhiboEPGListCellBtnClicked(row);
    EXPECT_EQ(p._model->playType, kPlayTypeZhibo);
    EXPECT_EQ(p._model->zhiboPlayingIndex, kOnAirIndex);
    ASSERT_TRUE(playsEngineAgain(3)) << "the row on air restarts the channel on the engine";

    // The close ends the play: the engine reports it.
    const size_t playReports = reports({"vd=cctv-qiro"}).size();
    closePlayer();
    ASSERT_TRUE(waitReal([&] {
        drain();
        return reports({"vd=cctv-qiro"}).size() > playReports;
    })) << "the play's end was reported";

    // A channel the tracker does not know falls back to the content network.
    PlayerViewController& other = openLive(live("qiro-unknown"));
    ASSERT_TRUE(waitReal(
        [&] {
            drain();
            return !other.p2pPlays.empty();
        },
        120000));
    EXPECT_EQ(other.p2pPlays, std::vector<std::string>{""});
    EXPECT_EQ(other._model->defaultStreamKey, kPlayerStreamHigh);
    EXPECT_EQ(other.player->contentURL(), m_sim.Url("/hls/live/qiro-unknown/high.m3u8"));
    ASSERT_TRUE(waitFor([&] { return other.isPlaying; }, 120));
}

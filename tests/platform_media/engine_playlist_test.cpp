// The movie player on the peer-to-peer engine's local playlist: the
// simulator's tracker (127.24.61.1), three data servers (.2-.4) and the
// channel's source, and qiro-engine (.9), which starts the engine through
// its exported functions and prints the local playlist address once the
// channel plays. The player plays it with the main loop on a virtual clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "LiveE2EShared.h"
#include "MediaTestUtil.h"
#include "QaxCrc.h"
#include "ui/Render.h"
#include "ui/View.h"

using media::MoviePlayer;
using media::PlaybackState;
using mediatest::CRecorder;

namespace {

const std::string kNet = "127.24.61";
const std::string kChannel = "mediaplayer61";
const std::string kClient = "mediaplayer";

class EnginePlaylistTest : public mediatest::PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        m_dir = std::string(QIRO_BINARY_DIR) + "/media_engine_" + std::to_string(getpid());
        m_channel = std::make_unique<qirotest::CSimChannel>(QIRO_SIM_BIN, m_dir);
        std::string id = std::to_string(
            GetCRC32(reinterpret_cast<const unsigned char*>(kChannel.data()), (unsigned)kChannel.size()));
        m_tracker = qirotest::StartTrackerAndServers(QIRO_SIM_BIN, kNet, id, *m_channel);
        qirotest::Shell("mkdir -p '" + m_dir + "/work/WWWROOT'");
        m_channel->StartSource({"--fast", "--blocks", "8", "--speed", "2", "--kbps", "700"});
        m_engine = std::make_unique<qirotest::CChildProc>(
            std::vector<std::string>{QIRO_ENGINE, "--addr", kNet + ".9", "--tracker", kNet + ".1:8002", "--channel",
                                     kChannel, "--client", kClient, "--work-path", m_dir + "/work/"},
            qirotest::stChildStop{30000, 0});
        std::string pl = m_engine->WaitFor("PLAYLIST ", 240000);
        ASSERT_NE(pl, "") << "the channel plays on the engine";
        m_playlist = pl.substr(9);
        // The engine hands a fresh channel's first segment on in parts when
        // its bytes come slowly (a busy machine): the parts are listed as
        // 4 s each, 8 s of the list for the segment's 6 s of pictures. A
        // client of its own looks, as the engine moves each client's list
        // on from what that client was last given.
        const std::string mine = "ClientID=" + kClient;
        std::string probe = m_playlist;
        size_t c = probe.find(mine);
        ASSERT_NE(c, std::string::npos) << probe;
        probe.replace(c, mine.size(), "ClientID=playlistprobe");
        m_firstInParts = qirotest::Shell("curl -s --max-time 30 '" + probe + "'").find("#EXTINF:4,") !=
                         std::string::npos;
    }
    void TearDown() override
    {
        m_engine.reset();
        m_tracker.reset();
        m_channel.reset();
        PlayerTest::TearDown();
    }

    // Reads what the processes print so that no pipe fills up.
    void Drain()
    {
        m_channel->Drain();
        m_tracker->Available();
        m_engine->Available();
    }

    std::string m_dir, m_playlist;
    bool m_firstInParts = false;
    std::unique_ptr<qirotest::CSimChannel> m_channel;
    std::unique_ptr<qirotest::CChildProc> m_tracker, m_engine;
};

} // namespace

TEST_F(EnginePlaylistTest, ThePlayerPlaysTheEnginesLocalPlaylist)
{
    ASSERT_EQ(m_playlist.rfind("http://", 0), 0u) << m_playlist;
    MoviePlayer p;
    CRecorder rec(p);
    p.setMovieSourceType(media::SourceType::Streaming);
    p.setContentURL(m_playlist);
    p.prepareToPlay();
    ASSERT_TRUE(RunUntil([&] { return p.playbackState() == PlaybackState::Playing; }));
    EXPECT_EQ(p.duration(), 0.0) << "a live playlist";
    EXPECT_EQ(p.mediaTypes(), media::kMediaTypeVideo | media::kMediaTypeAudio);
    double start = p.currentPlaybackTime();

    // Twenty seconds of the channel, ten at a time; the clock waits at the
    // live edge for the engine to bring the next segments.
    for (int i = 0; i < 2; i++) {
        PlayFor(10);
        Drain();
    }
    media::MoviePlayer::Stats st = p.stats();
    std::string figures = "from " + std::to_string(start) + ": " + std::to_string(st.framesShown) + " shown, " +
                          std::to_string(st.framesDecoded) + " decoded, " + std::to_string(st.segmentsDecoded) +
                          " segments decoded, " + std::to_string(st.segmentFetches) + " fetched, " +
                          std::to_string(st.segmentsSkipped) + " skipped, " + std::to_string(st.stalls) + " stalls" +
                          (m_firstInParts ? ", the first segment in parts" : "");
    EXPECT_NEAR(p.currentPlaybackTime(), start + 20, 0.041) << figures;
    EXPECT_EQ(st.stalls, 0) << figures;
    // Where the list gives the first segment 2 s more than its pictures
    // last, the picture holds for them.
    int listedBeyond = m_firstInParts ? 2 * 25 : 0;
    EXPECT_GE(st.framesShown, 20 * 25 - 2 - listedBeyond) << figures;
    EXPECT_GE(p.stats().playlistLoads, 2) << "the local playlist is refreshed";
    EXPECT_TRUE(rec.Finishes().empty());

    // The source's test picture is on the rendered view.
    auto v = p.view();
    v->setFrame(ui::Rect(0, 0, 320, 180));
    ui::Image img = ui::render(*v, 2);
    int lit = 0;
    for (int y = 0; y < img.pixelHeight(); y += 9)
        for (int x = 0; x < img.pixelWidth(); x += 9) {
            ui::Color c = img.pixel(x, y);
            lit += c.r + c.g + c.b > 0.3;
        }
    EXPECT_GT(lit, 500);
    EXPECT_EQ(p.naturalWidth(), 640);

    p.stop();
    m_loop.runFor(0.5);
    EXPECT_EQ(rec.Finishes(), std::vector<int>{(int)media::FinishReason::UserExited});
}

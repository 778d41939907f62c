// A live channel outlives its tracker's troubles. The tracker restarts in
// mid-play (the new one holds no key for the engine and drops whatever it
// sends), hangs for 100 s, or loses the engine's key before the channel is
// asked for. The test is the application and a player that fetches every
// segment: playback goes on, or the engine says the channel was dropped
// (502) and a fresh request plays as soon as the tracker answers again.
// Blocks come at the live pace, one every 18 s.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LiveWorld.h"
#include "TestWait.h"

namespace {

using qirotest::CLiveWorld;
using qirotest::NowMs;
using qirotest::stLivePlayer;

const uint64_t kBlockMs = 18000; // three 6-s segments

// The source's blocks at the live pace, made beforehand.
void StartSource(CLiveWorld& w, int blocks)
{
    w.Channel().StartSource({"--fast", "--blocks", std::to_string(blocks), "--speed", "1", "--kbps", "900"});
}

// Plays (a poll every 200 ms) until done says so or ms pass; the number of
// the newest block the source released goes to *pLastBlock.
template <class F>
bool PlayUntil(CLiveWorld& w, stLivePlayer& p, const std::string& client, const std::string& channel, int* pLastBlock,
               uint64_t ms, F done)
{
    uint64_t end = NowMs() + ms;
    while (NowMs() < end) {
        p.Poll(w, client, channel);
        for (const std::string& l : w.Drain())
            if (l.compare(0, 6, "BLOCK ") == 0)
                *pLastBlock = std::max(*pLastBlock, atoi(l.c_str() + 6));
        if (done())
            return true;
        usleep(200000);
    }
    return done();
}

// Asks "GetBufferState:" (reading the processes' output meanwhile) until it
// answers 200: when it did, 0 when it did not within ms.
uint64_t WaitPlaying(CLiveWorld& w, const std::string& client, int ms)
{
    uint64_t at = 0;
    qtest::WaitUntil([&] {
        w.Drain();
        if (w.State(client) == 200)
            at = NowMs();
        return at != 0;
    }, ms);
    return at;
}

// The entries a player of a fresh channel got are the source's segments
// in order, byte for byte; the channel's first segment may come in two.
void ExpectSourceSegments(CLiveWorld& w, const stLivePlayer& p)
{
    EXPECT_GE(qirotest::CheckAgainstSource(w.Channel(), p), (int)p.bytes.size() - 1);
}

// Whether the player got the source's last block.
bool GotTheEnd(CLiveWorld& w, const stLivePlayer& p, int lastBlock, int blocks)
{
    return lastBlock == blocks && !p.bytes.empty() && p.bytes.back() == w.Channel().Segment((uint32_t)blocks * 3);
}

// The tracker's lines about the engine's keys and logins, for a failure's message.
std::string KeyStory(const CLiveWorld& w)
{
    std::string story;
    int n = 0;
    for (const std::string& l : w.TrackerLines())
        if ((l.rfind("KEY ", 0) == 0 || l.rfind("NOKEY ", 0) == 0 || l.rfind("LOGIN ", 0) == 0) && n++ < 40)
            story += "\n  " + l;
    return story;
}

} // namespace

// The tracker is killed during a block and started again at once.
// The engine notices that its requests go unanswered, asks the new tracker
// for a key and logs in again, and fetches the blocks it missed from the
// data servers, which still hold them: the player gets every segment, and
// waits no longer than the outage plus one block.
TEST(LiveOutage, TrackerRestartMidPlayLosesNothing)
{
    const std::string channel = "news50", client = "12";
    const int blocks = 10;
    CLiveWorld w(50, channel, {});
    ASSERT_EQ(w.State(client), 404);
    StartSource(w, blocks);
    ASSERT_NE(WaitPlaying(w, client, 240000), 0u) << "the channel plays";

    stLivePlayer player;
    int lastBlock = 0;
    uint64_t killMs = 0, upMs = 0, reloginMs = 0;
    bool done = PlayUntil(w, player, client, channel, &lastBlock, 900000, [&] {
        // One segment into the fourth block's time: restart.
        if (!killMs && player.bytes.size() >= 9 && NowMs() >= player.fetchedMs.back() + kBlockMs / 3) {
            killMs = NowMs();
            w.KillTracker();
            w.StartTrackerAgain();
            upMs = NowMs();
        }
        if (upMs && !reloginMs && w.TrackerLine("LOGIN " + w.EngineAddr() + " " + w.Id() + " ") >= 0)
            reloginMs = NowMs();
        return GotTheEnd(w, player, lastBlock, blocks);
    });
    for (const std::string& n : w.EngineNotes())
        printf("engine: %s\n", n.c_str());
    ASSERT_NE(killMs, 0u) << "the channel never played three blocks";
    EXPECT_TRUE(done) << "the player never got the last block";
    EXPECT_NE(reloginMs, 0u) << "the engine never logged in at the new tracker";
    // It notices at its next newest-block request (every 15 s), one login
    // tick later; well before 90 s without a keep-alive would drop it.
    EXPECT_LT(reloginMs - upMs, 45000u) << "logged in again well before the drop";
    int nokey = w.TrackerLine("NOKEY " + w.EngineAddr() + " "), key = w.TrackerLine("KEY " + w.EngineAddr() + " ");
    // The new tracker drops what comes under the old key, and the engine
    // asks it for a new one. An outage that lasts past the engine's wait for
    // answers (a slow restart on a busy machine) has the engine asking for
    // the key already while the tracker is down: then nothing comes under
    // the old key, and the first thing the new tracker hears is the key
    // request.
    EXPECT_GE(key, 0) << "the engine asked the new tracker for a key";
    if (nokey >= 0)
        EXPECT_GT(key, nokey) << "after the new tracker dropped the engine's commands under the old key";

    int covered = qirotest::CheckAgainstSource(w.Channel(), player);
    EXPECT_GE(covered, blocks * 3 - 3) << "every segment the data servers held reached the player";
    uint64_t outage = upMs - killMs, stall = player.LongestStallMs(killMs), firstAfter = 0;
    for (uint64_t t : player.fetchedMs)
        if (t > killMs && !firstAfter)
            firstAfter = t;
    EXPECT_LE(stall, outage + kBlockMs) << "the player waited longer than the outage and one block";
    printf("RECOVERY tracker restart: outage %llu ms; logged in again %llu ms after it was back; first new "
           "segment %llu ms after it was back; longest stall %llu ms\n",
           (unsigned long long)outage, (unsigned long long)(reloginMs - upMs),
           (unsigned long long)(firstAfter - upMs), (unsigned long long)stall);
    EXPECT_EQ(w.State(client), 200);
}

// The tracker hangs for 100 s. Past 90 s without its keep-alive the engine
// drops the channel: state queries and playlist requests answer 502 (not
// the old segments) until the application asks again, and once the tracker
// is back, the application's restart of the channel (stop, then state
// queries) plays within one block.
TEST(LiveOutage, TrackerHangingForOneHundredSecondsEndsIn502AndARestartPlays)
{
    const std::string channel = "news51", client = "12";
    const std::string playlist = "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + client + "&ChannelID=" + channel;
    CLiveWorld w(51, channel, {});
    ASSERT_EQ(w.State(client), 404);
    StartSource(w, 14);
    ASSERT_NE(WaitPlaying(w, client, 240000), 0u) << "the channel plays";
    stLivePlayer player;
    int lastBlock = 0;
    ASSERT_TRUE(PlayUntil(w, player, client, channel, &lastBlock, 120000, [&] { return player.bytes.size() >= 6; }));

    uint64_t pauseMs = NowMs(), dropMs = 0;
    w.PauseTracker(true);
    ASSERT_TRUE(PlayUntil(w, player, client, channel, &lastBlock, 150000, [&] {
        int st = w.State(client);
        EXPECT_TRUE(st == 200 || st == 502) << st;
        if (st == 502)
            dropMs = NowMs();
        return dropMs != 0;
    })) << "the channel was never dropped";
    // Given up for good while nobody asks again: the state, and the
    // playlist, whose old segments no longer count.
    int status = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(w.State(client), 502);
        w.Get(playlist, &status);
        EXPECT_EQ(status, 502);
    }
    // The tracker hangs on until 100 s are over.
    ASSERT_TRUE(qtest::WaitUntil([&] {
        w.Drain();
        return NowMs() >= pauseMs + 100000;
    }, 200000));
    EXPECT_EQ(w.State(client), 502);
    w.PauseTracker(false);
    uint64_t resumeMs = NowMs();

    // The application restarts the channel.
    EXPECT_EQ(w.Stop(client), 406) << "nothing was left to release";
    uint64_t playMs = WaitPlaying(w, client, 120000);
    ASSERT_NE(playMs, 0u) << "the fresh request never played";
    EXPECT_LE(playMs - resumeMs, kBlockMs) << "a fresh request plays within one block once the tracker answers";

    // A player of the channel anew gets whole segments in order.
    stLivePlayer again;
    EXPECT_TRUE(PlayUntil(w, again, client, channel, &lastBlock, 120000, [&] { return again.bytes.size() >= 6; }));
    ExpectSourceSegments(w, again);
    printf("RECOVERY tracker hanging 100 s: dropped as 502 %llu ms after it hung; playing again %llu ms after it "
           "was back\n",
           (unsigned long long)(dropMs - pauseMs), (unsigned long long)(playMs - resumeMs));
}

// The tracker restarts before the channel is asked for, so the engine
// still holds the old tracker's key: its login goes unanswered once. The
// engine asks for a new key, logs in with it, and the channel plays.
TEST(LiveOutage, LoginUnansweredOnceGetsANewKeyAndPlays)
{
    const std::string channel = "news52", client = "12";
    CLiveWorld w(52, channel, {});
    ASSERT_TRUE(qtest::WaitUntil([&] {
        w.Drain();
        return w.TrackerLine("KEY " + w.EngineAddr() + " ") >= 0;
    }, 30000)) << "the engine fetched its key at start";
    w.KillTracker();
    w.StartTrackerAgain();
    StartSource(w, 4);

    uint64_t askMs = NowMs();
    ASSERT_EQ(w.State(client), 404);
    uint64_t playMs = WaitPlaying(w, client, 120000);
    ASSERT_NE(playMs, 0u) << "the channel never played";
    w.Drain();
    const std::string engine = w.EngineAddr();
    int nokey = w.TrackerLine("NOKEY " + engine + " 28"), key = w.TrackerLine("KEY " + engine + " "),
        login = w.TrackerLine("LOGIN " + engine + " " + w.Id() + " ");
    EXPECT_GE(nokey, 0) << "the first login (28 bytes) came under a key the tracker does not know" << KeyStory(w);
    EXPECT_GT(key, nokey) << "then a new key" << KeyStory(w);
    EXPECT_GT(login, key) << "then the login" << KeyStory(w);
    EXPECT_EQ(w.TrackerLine("NOKEY " + engine + " 28", nokey + 1), -1) << "one login went unanswered" << KeyStory(w);

    stLivePlayer player;
    int lastBlock = 0;
    EXPECT_TRUE(PlayUntil(w, player, client, channel, &lastBlock, 120000, [&] { return player.bytes.size() >= 3; }));
    ExpectSourceSegments(w, player);
    printf("RECOVERY login unanswered once: playing %llu ms after the channel was asked for\n",
           (unsigned long long)(playMs - askMs));
}

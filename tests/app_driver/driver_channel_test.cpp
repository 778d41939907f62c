// Live channels as the driver opens, polls and closes them on the main
// loop's virtual clock, against a scripted engine: every answer of the
// buffer-state poll, the 200 retries, who is told what, and one poll chain
// whatever starts, stops and restarts come in between.
#include <algorithm>

#include "DriverTest.h"

namespace {

using Posts = std::vector<std::optional<std::string>>;

// Builds the poll command the driver is expected to send. The client id is read at the time of the
// call and changes when the engine restarts, so call this while the id that the command was sent
// under is still in force.
std::string bufferState(const std::string& channel)
{
    return "GetBufferState:ClientID=" + AppDelegate::sharedInstance().clientId() + "&ChannelID=" + channel;
}

} // namespace

// Each test begins with a confirmed, running engine. The scripted engine is one object for the
// whole process and its records are not cleared between tests, which is why the tests compare
// counts with an earlier count or use channel names of their own.
class ChannelTest : public DriverTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since it installs the virtual clock and the scripted
        // functions that startEngine relies on. A failed assertion here keeps the test body from
        // running against a stopped engine.
        DriverTest::SetUp();
        ASSERT_TRUE(startEngine());
    }
    // The buffer-state polls of a channel so far, by any client id.
    static std::vector<ScriptedEngine::Command> polls(const std::string& channel)
    {
        // Matches on the end of the command, because a restart changes the client id in the
        // middle. The size test comes first so that the unsigned subtraction cannot wrap around.
        // The last condition wants the tail to begin at the first '&', so the channel id has to be
        // the whole rest of the command.
        std::vector<ScriptedEngine::Command> out;
        const std::string tail = "&ChannelID=" + channel;
        for (const auto& c : engine().commands("GetBufferState:ClientID="))
            if (c.text.size() > tail.size() && c.text.compare(c.text.size() - tail.size(), tail.size(), tail) == 0 &&
                c.text.find('&') == c.text.size() - tail.size())
                out.push_back(c);
        return out;
    }
    // Lines up one answer per poll; when they run out, each further poll gets then. The default
    // 404 means not ready yet, so answer({}) describes a channel that never opens. Both values are
    // set under the engine's lock, which its command function also takes.
    static void answer(std::deque<int> states, int then = 404)
    {
        std::lock_guard<std::mutex> g(engine().lock());
        engine().bufferStates = std::move(states);
        engine().bufferDefault = then;
    }
    std::string address(const std::string& channel) const
    {
        // The host is the Wi-Fi address the fixture gives the device and the port is the scripted
        // engine's. Like the poll command, this uses the client id of the moment.
        return "http://127.31.0.9:8090/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + app().clientId() +
               "&ChannelID=" + channel;
    }
};

// The answers fall into four groups. 404 and 0 poll again, 200 announces the address, 501 and 504
// show an alert without telling the player, and the others listed make the player fall back.
// Whatever ends the poll, other than 200, is also sent back to the engine as a code.
TEST_F(ChannelTest, EveryAnswerOfThePollReachesTheViewerAsThePlayerNeedsIt)
{
    struct Case {
        const char* channel;
        std::deque<int> answers; // then 404
        size_t polls;
        bool ready;              // the address is announced
        bool fallback;           // announced without one
        const char* alert;       // "" for none
        const char* code;        // "SetGSInfor:code=..." sent, "" for none
    } cases[] = {
        {"ready", {404, 404, 200}, 3, true, false, "", ""},
        {"zero-then-ready", {0, 0, 200}, 3, true, false, "", ""},
        {"area", {404, 501}, 2, false, false, "节目故障|您所在的地区处于限制播放区域！请选择其它频道观看！|OK",
         "SetGSInfor:code=501"},
        {"rights", {504}, 1, false, false, "节目故障|版权限制！请选择其它频道观看！|OK", "SetGSInfor:code=504"},
        {"channel-error", {502}, 1, false, true, "", "SetGSInfor:code=502"},
        {"unknown-channel", {404, 503}, 2, false, true, "", "SetGSInfor:code=503"},
        {"gone", {500}, 1, false, true, "", "SetGSInfor:code=500"},
        {"idle", {700}, 1, false, true, "", "SetGSInfor:code=700"},
        {"stopping", {-1}, 1, false, true, "", "SetGSInfor:code=-1"},
        {"no-server", {300}, 1, false, true, "", "SetGSInfor:code=300"},
        {"bad-command", {302}, 1, false, true, "", "SetGSInfor:code=302"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        ui::AlertView::clearRecords();
        m_posts.posts.clear();
        auto player = present(c.channel);
        answer(c.answers);
        // The engine's command record grows over all cases, so the codes are counted from here.
        size_t codes = engine().count("SetGSInfor:code=");
        double startedAt = now();
        app().startP2PChannel(c.channel, true);
        // Five seconds would hold some 50 polls, so the exact count below also proves that the
        // chain ended with the last answer.
        m_loop.runFor(5);
        auto p = polls(c.channel);
        ASSERT_EQ(p.size(), c.polls);
        // The first poll goes out with the start itself, and the others follow at 0.1 s: for {404,
        // 404, 200} at 0, 0.1 and 0.2.
        for (size_t i = 0; i < p.size(); i++)
            EXPECT_NEAR(p[i].at - startedAt, 0.1 * (double)i, 1e-9) << "poll " << i;
        Posts want;
        if (c.ready)
            want.push_back(address(c.channel));
        if (c.fallback)
            want.push_back(std::nullopt);
        EXPECT_EQ(m_posts.posts, want);
        // The player is new in each case, so its own list starts empty and must match the
        // announcements of this case.
        EXPECT_EQ(player->p2pPlays.size(), want.size()) << "the player heard it";
        EXPECT_EQ(alerts(), *c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
        auto sent = engine().commands("SetGSInfor:code=");
        ASSERT_EQ(sent.size(), codes + (*c.code ? 1 : 0));
        if (*c.code) {
            EXPECT_EQ(sent.back().text, c.code);
        }
        EXPECT_FALSE(app().isPollingChannel());
        EXPECT_EQ(app().p2pUrl(), c.channel);
    }
    // Unlike posts, onMain is not cleared between the cases, so this covers the announcements of
    // the whole table.
    for (bool onMain : m_posts.onMain)
        EXPECT_TRUE(onMain);
}

// Polling on and telling someone are separate decisions. Without a player on its P2P stream a 404
// is not followed by a second poll, yet a 200 at the first poll is still announced if a player is
// there. Without auto-play the polling goes on, but nobody is told about the result.
TEST_F(ChannelTest, WhoIsToldDependsOnThePlayerAndAutoPlay)
{
    struct Case {
        const char* name;
        const char* key; // nullptr: no player presented
        bool autoPlay;
        std::deque<int> answers;
        size_t polls;
        size_t posts;
        size_t alerts;
    } cases[] = {
        {"no player: one step only", nullptr, true, {404}, 1, 0, 0},
        {"no player: ready is not announced", nullptr, true, {200}, 1, 0, 0},
        {"no player: no alert", nullptr, true, {501}, 1, 0, 0},
        {"another stream chosen: one step only", "player_stream_high", true, {404, 200}, 1, 0, 0},
        {"another stream chosen: ready still announced", "player_stream_high", true, {200}, 1, 1, 0},
        {"no auto-play: ready is not announced", kPlayerStreamP2P, false, {404, 200}, 2, 0, 0},
        {"no auto-play: no fall-back", kPlayerStreamP2P, false, {502}, 1, 0, 0},
        {"no auto-play: no alert", kPlayerStreamP2P, false, {504}, 1, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AlertView::clearRecords();
        m_posts.posts.clear();
        // Takes the player of the previous case out of play; present() sets the flag again for the
        // cases that have one.
        app().setIsPlaying(false);
        if (c.key)
            present("x", c.key);
        answer(c.answers);
        // A fresh name for each case lets polls() count from zero.
        std::string channel = "who" + std::to_string(n++);
        app().startP2PChannel(channel, c.autoPlay);
        m_loop.runFor(3);
        EXPECT_EQ(polls(channel).size(), c.polls);
        EXPECT_EQ(m_posts.posts.size(), c.posts);
        EXPECT_EQ(alerts().size(), c.alerts);
    }
}

TEST_F(ChannelTest, TheChannelIsGivenUpAtThe201stNotReadyAnswer)
{
    present("slow");
    answer({});
    double startedAt = now();
    app().startP2PChannel("slow", true);
    // Polls go out at 0, 0.1 and so on up to 19.9, which makes 200 by now. The counter then stands
    // at 200 without giving up; the next answer, at 20.0, is the one too many.
    m_loop.runFor(19.95);
    EXPECT_EQ(polls("slow").size(), 200u);
    EXPECT_TRUE(m_posts.posts.empty());
    EXPECT_EQ(app().m_iError404.load(), 200);
    m_loop.runFor(5);
    auto p = polls("slow");
    ASSERT_EQ(p.size(), 201u);
    EXPECT_NEAR(p.back().at - startedAt, 20.0, 1e-6);
    EXPECT_EQ(m_posts.posts, Posts{std::nullopt});
    // Clearing this flag is how giving up asks for a restart: the next channel start finds the
    // engine unconfirmed and starts it again, as checked below.
    EXPECT_FALSE(app().m_P2POK.load()) << "the engine is to be restarted";
    EXPECT_EQ(app().m_iError404.load(), 0);
    EXPECT_TRUE(alerts().empty());

    // So the next channel restarts it, and opens once it runs.
    answer({200});
    int starts = engine().starts();
    present("next");
    app().startP2PChannel("next", true);
    // The first post is the fall-back from above and the second is the address of the new channel.
    // Waiting for it covers the restart of the engine as well.
    ASSERT_TRUE(m_loop.runUntil([&] { return m_posts.posts.size() == 2; }, 60));
    EXPECT_EQ(engine().starts(), starts + 1);
    EXPECT_EQ(m_posts.posts.back(), address("next"));
    auto stops = engine().commands("StopChannel:");
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().text, "StopChannel:ClientID=" + app().clientId() + "&ChannelID=next")
        << "the running engine closes the channel before it opens it";
}

// Polls at least 0.1 s apart from the moment since on.
void expectOneChainSince(double since)
{
    // Commands are stored in the order of their calls, so comparing neighbours is enough: a second
    // chain would put its polls between those of the first. A pair is judged only if its earlier
    // poll is not before since, which leaves out the step from an old chain to a new one. The 1e-9
    // absorbs rounding in sums of 0.1.
    auto all = ScriptedEngine::shared().commands("GetBufferState:");
    for (size_t i = 1; i < all.size(); i++)
        if (all[i - 1].at >= since - 1e-9) {
            EXPECT_GE(all[i].at - all[i - 1].at, 0.1 - 1e-9) << "two polls at once at " << all[i].at;
        }
}

TEST_F(ChannelTest, AChannelStartDuringAPollMakesNoSecondChain)
{
    present("one");
    answer({});
    app().startP2PChannel("one", true);
    m_loop.runFor(0.25);
    app().startP2PChannel("two", true);
    double second = now();
    m_loop.runFor(1.95);
    expectOneChainSince(second);
    app().startP2PChannel("two", true); // the same channel again
    double third = now();
    m_loop.runFor(1.95);
    expectOneChainSince(third);
    EXPECT_EQ(polls("one").size(), 3u) << "the first channel's chain ended";
    EXPECT_EQ(polls("two").size(), 40u) << "20 polls per start: one chain each";
}

// Once stopped, the scripted engine answers 300 to each command, and a 300 would count as an
// error. A poll left waiting after the stop would therefore send a code and make the player fall
// back although the viewer merely stopped watching.
TEST_F(ChannelTest, AStopEndsThePollWithoutAFalseFallBack)
{
    struct Case {
        const char* name;
        std::function<void()> interrupt;
    } cases[] = {
        {"StopPlaying", [] { app().StopPlaying(); }},
        {"channel stop", [] { app().stopP2PChannel(app().p2pUrl()); }},
        {"player closes", [] { app().playViewController()->titleLeftBtnClicked("fromAppDelegate"); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case may leave the engine stopped, so the next one starts it again before opening its
        // channel.
        if (!app().m_P2POK.load()) {
            ASSERT_TRUE(startEngine());
        }
        std::string channel = "stop-" + std::to_string(n++);
        present(channel);
        answer({});
        m_posts.posts.clear();
        size_t codes = engine().count("SetGSInfor:code=");
        app().startP2PChannel(channel, true);
        m_loop.runFor(0.35);
        c.interrupt();
        m_loop.runFor(5);
        // The polls at 0, 0.1, 0.2 and 0.3 came before the interruption. The answers stay at 404,
        // so a chain still alive would have added about 50 more in the five seconds since.
        EXPECT_EQ(polls(channel).size(), 4u);
        EXPECT_TRUE(m_posts.posts.empty());
        EXPECT_EQ(engine().count("SetGSInfor:code="), codes) << "no answer of a stopped engine is reported";
        EXPECT_FALSE(app().isPollingChannel());
    }
}

// startWork during a poll has to end the waiting chain and open the same channel again by itself
// once the engine is confirmed. If the old chain lived on, it would question an engine that is not
// running, or run beside the new one.
TEST_F(ChannelTest, ARestartEndsThePollAndTheRunningEngineReopensTheChannelOnce)
{
    present("again");
    answer({});
    app().startP2PChannel("again", true);
    m_loop.runFor(0.35);
    ASSERT_EQ(polls("again").size(), 4u);
    app().startWork();
    ASSERT_TRUE(m_loop.runUntil([] { return app().m_P2POK.load(); }, 60));
    double reopened = now();
    auto p = polls("again");
    ASSERT_EQ(p.size(), 5u) << "nothing while the engine restarted, then the channel at once";
    // The loop stops at the moment of confirmation, so equal times mean that the channel was
    // reopened in that same step, without a poll interval in between.
    EXPECT_DOUBLE_EQ(p.back().at, reopened);
    EXPECT_EQ(p.back().text, bufferState("again")) << "under the new client id";
    m_loop.runFor(0.95);
    // Four polls from before the restart and ten since, at 0 to 0.9 s after the reopening. polls()
    // ignores the client id and so counts both.
    EXPECT_EQ(polls("again").size(), 14u);
    expectOneChainSince(reopened);
    EXPECT_TRUE(m_posts.posts.empty());
}

// If the count were carried over, the 150 answers for "first" would leave "second" only 51 polls
// before it is given up, instead of 201. The counter reads 1 right after the start because the
// first poll is sent and answered within the call.
TEST_F(ChannelTest, EachChannelStartCountsItsOwnNotReadyAnswers)
{
    present("first");
    answer({});
    app().startP2PChannel("first", true);
    m_loop.runFor(14.95);
    ASSERT_EQ(polls("first").size(), 150u);
    app().startP2PChannel("second", true);
    EXPECT_EQ(app().m_iError404.load(), 1) << "counted afresh";
    m_loop.runFor(30);
    EXPECT_EQ(polls("second").size(), 201u) << "the full 200 retries";
    EXPECT_EQ(m_posts.posts, Posts{std::nullopt});
}

TEST_F(ChannelTest, IdsThatWouldBreakTheCommandNeverReachTheEngine)
{
    // The refused ids are empty or contain a character that separates command fields, a blank or a
    // control character. The one with a NUL is built with its length, since a plain literal would
    // end at the NUL and become the acceptable "a".
    const std::string refused[] = {
        "",           "x&ClientID=1", "a=b", "a?b", "a#b", "a b", "a\tb", "a\nb", std::string("a\0b", 3),
        "\x7f",       "cctv1&",       "=",
    };
    present("cctv1");
    answer({200});
    app().startP2PChannel("cctv1", true);
    m_loop.runFor(1);
    // Channel "cctv1" has opened and its poll has ended by now, so any further command would come
    // from one of the refused ids.
    size_t sent = engine().commands().size();
    m_posts.posts.clear();
    for (const std::string& id : refused) {
        SCOPED_TRACE(id);
        size_t posts = m_posts.posts.size();
        app().startP2PChannel(id, true);
        // The loop has not run since the call, so the fall-back is posted inside startP2PChannel
        // itself.
        EXPECT_EQ(m_posts.posts.size(), posts + 1);
        EXPECT_EQ(m_posts.posts.back(), std::nullopt) << "the player falls back at once";
        app().stopP2PChannel(id);
        EXPECT_EQ(app().p2pPlayUrl(id), "");
        EXPECT_FALSE(AppDelegate::isSendableChannelId(id));
    }
    m_loop.runFor(1);
    EXPECT_EQ(engine().commands().size(), sent) << "no command went out";
    // A refused id does not replace the channel that is current.
    EXPECT_EQ(app().p2pUrl(), "cctv1");

    // What the service's codes look like goes through as it is.
    const std::string accepted[] = {"cctv1", "湖南卫视", "a.b-c_d~e%2F", "CH:7/8"};
    for (const std::string& id : accepted) {
        SCOPED_TRACE(id);
        answer({200});
        present(id);
        size_t before = polls(id).size();
        app().startP2PChannel(id, true);
        m_loop.runFor(1);
        EXPECT_EQ(polls(id).size(), before + 1);
        EXPECT_EQ(m_posts.posts.back(), address(id));
    }
}

// The id alone is longer than 1023 characters, so both commands must be cut, and an overlong
// command is still sent, not dropped. polls() is no help here: it looks for the full id at the
// end, which the cut removes.
TEST_F(ChannelTest, CommandsAreCutToTheEnginesBuffer)
{
    std::string id(1100, 'c');
    present(id);
    answer({200});
    app().startP2PChannel(id, true);
    m_loop.runFor(1);
    app().stopP2PChannel(id);
    auto all = engine().commands();
    std::vector<std::string> texts;
    for (const auto& c : all)
        texts.push_back(c.text);
    std::string poll = bufferState(id).substr(0, 1023);
    std::string stop = ("StopChannel:ClientID=" + app().clientId() + "&ChannelID=" + id).substr(0, 1023);
    EXPECT_NE(std::find(texts.begin(), texts.end(), poll), texts.end());
    // Closing the channel sends nothing after the stop command, so it has to be the last one
    // recorded.
    EXPECT_EQ(texts.back(), stop);
}

TEST_F(ChannelTest, ThePlayersCloseClosesItsChannel)
{
    // The close stops the channel twice for every play type but on-demand
    // sets, which stop it once, and lets the record go.
    struct Case {
        int playType;
        size_t stops;
    } cases[] = {{kPlayTypeZhibo, 2}, {kPlayTypeVideo, 2}, {kPlayTypeDianbo, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playType);
        auto player = present("closing");
        // The player drops its pointer on closing, so the test holds its own to read the record
        // afterwards. The play type is set on it here because present() makes live records.
        PlayerModelPtr record = player->_model;
        record->playType = c.playType;
        size_t stops = engine().count("StopChannel:");
        player->titleLeftBtnClicked("fromAppDelegate");
        EXPECT_FALSE(app().isPlaying());
        EXPECT_EQ(record->defaultStreamKey, "");
        EXPECT_EQ(player->_model, nullptr);
        EXPECT_EQ(engine().count("StopChannel:"), stops + c.stops);
        m_posts.posts.clear();
        // An empty id is refused and announced as a fall-back at once, which makes it a simple way
        // to post a notification. The closed player's list stays empty because it no longer
        // observes.
        app().startP2PChannel("", true);
        EXPECT_TRUE(player->p2pPlays.empty()) << "a closed player hears no more";
    }
}

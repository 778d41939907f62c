// The live module's entry points and command language, through DoJob as
// the local server and GetP2PState call it: state queries, stops, the
// report settings, playlists and segments, tracker errors, the user event
// callback, and unloading while jobs run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "CQaxLiveData.h"
#include "CQaxP2PLiveClient.h"
#include "ExeParam.h"
#include "CQaxDyLib2SLib.h"
#include "CQaxModLoader.h"
#include "CQaxSocket.h"
#include "CQaxTStoFLV.h"
#include "LiveMediaSegs.h"
#include "LiveModEntry.h"
#include "LiveTestClock.h"
#include "SchedTestUtil.h"

using namespace schedtest;

namespace {

// A tracker client that also takes or refuses report settings, and can
// hold a channel change until the test lets it go.
class CModTracker : public CSchedTracker {
public:
    int SetGsInfoStr(const char* text, int len) override
    {
        return std::string(text, (size_t)len) == "SetGSInfor:good" ? 1 : 0;
    }
    int LChgLiveChannel(uint32_t oldChannel, uint32_t channel, long h) override
    {
        // A tracker that refuses at once (a tracker on loopback answers in
        // ms): its error is on its way to the live client while the join is
        // still inside. It is posted, as the tracker client's outbox does:
        // the live client holds its error lock across the join.
        if (int kind = m_refuseKind.load())
            QaxNet::CQMsg::PostMsg(h, QAX_MSG_LIVE_CHL_ERROR, kind, (long)channel);
        if (m_hold.load()) {
            m_held = 1;
            std::unique_lock<std::mutex> l(m_gateLock);
            m_gate.wait(l, [&] { return !m_hold.load(); });
        }
        return CSchedTracker::LChgLiveChannel(oldChannel, channel, h);
    }
    void Hold() { m_hold = 1; }
    void Let()
    {
        std::lock_guard<std::mutex> l(m_gateLock);
        m_hold = 0;
        m_gate.notify_all();
    }
    std::atomic<int> m_held{0};
    std::atomic<int> m_refuseKind{0};

private:
    std::atomic<int> m_hold{0};
    std::mutex m_gateLock;
    std::condition_variable m_gate;
};

std::atomic<CModTracker*> g_tracker{nullptr};
QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient* MakeModTracker(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*)
{
    CModTracker* t = new CModTracker();
    g_tracker = t;
    return t;
}

struct stJob {
    int result;
    int outLen;
    std::string out;
    int code; // the first four output bytes (little-endian) when there are four
};

stJob Job(const std::string& text, int type = EXE_TYPE_TEXT)
{
    ExeParam p{};
    p.wMagic = EXEPARAM_MAGIC;
    p.wType = (uint16_t)type;
    std::string in = text;
    p.iInLen = (int)in.size();
    p.pInData = &in[0];
    stJob j{LiveModDoJob(&p), p.iOutLen, "", -1};
    if (p.pOutData && p.iOutLen > 0)
        j.out.assign(p.pOutData, (size_t)p.iOutLen);
    if (p.iOutLen == 4 && p.pOutData) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(p.pOutData);
        j.code = (int)(b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24);
    }
    LiveModRelease(&p);
    return j;
}

// The module loaded as the server loads it, with the test's tracker client.
struct ModEnv {
    qirotest::TestClock clock;
    ModEnv()
    {
        LiveModSetTrackerMaker(MakeModTracker);
        ExeParam p{};
        p.wMagic = EXEPARAM_MAGIC;
        EXPECT_EQ(LiveModInit(&p), 0);
        EXPECT_EQ(g_bCanExit.load(), 1);
    }
    ~ModEnv()
    {
        ExeParam p{};
        LiveModDestroy(&p);
        LiveModSetTrackerMaker(nullptr);
    }
    CModTracker& Tracker() { return *g_tracker.load(); }
    // A segment arrives for the channel.
    int Push(const char* channel)
    {
        TSDataInf t{};
        t.pBlock = CQaxBlockBuf::New(2000);
        t.id = Id(channel);
        t.length = 1880;
        t.duration = 6;
        t.data = t.pBlock->Data();
        return LiveModClient()->LivePushTSData(t);
    }
    // The tracker client reports a channel error; waits until it is taken.
    void TrackerError(int kind, const char* channel, int expectState, const std::string& stateCmd)
    {
        ASSERT_EQ(QaxNet::CQMsg::PostMsg(LiveModClient()->GetMsgHandle(), QAX_MSG_LIVE_CHL_ERROR, kind,
                                         (long)Id(channel)),
                  0);
        ASSERT_TRUE(WaitUntil([&] { return Job(stateCmd).code == expectState; }));
    }
};

const char kNotFound[] =
    "HTTP/1.0 404 Not Found\r\nConnection: close\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nFile Not Found.";

std::string State(const std::string& client, const std::string& channel)
{
    return "GetBufferState:ClientID=" + client + "&ChannelID=" + channel;
}
std::string Stop(const std::string& args)
{
    return "StopChannel:" + args;
}
std::string Playlist(const std::string& client, const std::string& channel)
{
    return "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + client + "&ChannelID=" + channel;
}

// The command language as a sequence of steps: each sends a command (or
// makes something happen) and says what DoJob answers.
TEST(LiveMod, CommandLanguage)
{
    ModEnv env;
    // op: 'J' a job: result, 4-byte code (or -1 for none), reply text
    // prefix; 'S' a segment arrives on the channel (text); 'E' the tracker
    // reports error kind (result) on the channel (text), and the state of
    // the client (reply) turns to code.
    struct Step {
        char op;
        std::string text; // the command, or the channel
        int result;
        int code;
        std::string reply;
    };
    const std::string long128(128, '7');
    std::vector<Step> steps = {
        // A channel is asked for: 404 until its first segment, then 200.
        {'J', State("12", "news1"), 0, 404, ""},
        {'J', State("12", "news1"), 0, 404, ""},
        {'S', "news1", 0, 0, ""},
        {'J', State("12", "news1"), 0, 200, ""},
        // Malformed state queries.
        {'J', "GetBufferState:ChannelID=news1", 0, 302, ""},
        {'J', "GetBufferState:ClientID=12", 0, 303, ""},
        {'J', State(long128, "news1"), 0, 302, ""},
        {'J', "GetBufferState:ClientID=12&ChannelID=" + std::string(2040, 'n'), 0, 304, ""},
        // ".ts" in a value makes no segment request.
        {'J', State("14", "sport.ts"), 0, 404, ""},
        // The same client asking for another channel releases the first
        // (its last user): the next playlist request for it answers the
        // 404 reply once (code 500).
        {'J', State("12", "news2"), 0, 404, ""},
        {'J', Playlist("13", "news1"), 0, -1, kNotFound},
        // Stops.
        {'J', Stop("ClientID=12"), 0, 405, ""},
        {'J', Stop("ChannelID=news2"), 0, 404, ""},
        {'J', State("15", "news2"), 0, 404, ""},
        {'J', Stop("ClientID=12&ChannelID=news2"), 0, 406, ""},
        {'J', Stop("ClientID=15&ChannelID=news2"), 0, 200, ""},
        {'J', Stop("ClientID=15&ChannelID=news2"), 0, 406, ""},
        // Report settings: taken, refused.
        {'J', "SetGSInfor:good", 0, -1, ""},
        {'J', "SetGSInfor:bad", 407, -1, ""},
        // A tracker error of kind 3: state queries answer 501, the next
        // playlist request the area reply.
        {'J', State("16", "cctv9"), 0, 404, ""},
        {'E', "cctv9", 3, 501, "16"},
        {'J', State("16", "cctv9"), 0, 501, ""},
        {'J', Playlist("16", "cctv9"), 0, -1, "HTTP/1.0 501 Area\r\nConnection: close\r\n\r\n"},
        {'J', State("16", "cctv9"), 0, 501, ""},
        // Kinds 2, 4, 5 and others.
        {'J', State("17", "k2"), 0, 404, ""},
        {'E', "k2", 2, 502, "17"},
        {'J', State("17", "k2"), 0, 502, ""},
        {'J', State("18", "k4"), 0, 404, ""},
        {'E', "k4", 4, 503, "18"},
        {'J', State("18", "k4"), 0, 503, ""},
        {'J', State("19", "k5"), 0, 404, ""},
        {'E', "k5", 5, 504, "19"},
        {'J', State("19", "k5"), 0, 504, ""},
        {'J', Playlist("19", "k5"), 0, -1, "HTTP/1.0 504 Error Code\r\nConnection: close\r\n\r\n"},
        {'J', State("20", "k9"), 0, 404, ""},
        {'E', "k9", 9, 509, "20"},
        {'J', State("20", "k9"), 0, 509, ""},
        // Not a command.
        {'J', "Hello", -900, -1, ""},
    };
    for (size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + s.text.substr(0, 80));
        if (s.op == 'S') {
            EXPECT_EQ(env.Push(s.text.c_str()), 0);
            continue;
        }
        if (s.op == 'E') {
            env.TrackerError(s.result, s.text.c_str(), s.code, State(s.reply, s.text));
            continue;
        }
        stJob j = Job(s.text);
        EXPECT_EQ(j.result, s.result);
        EXPECT_EQ(j.code, s.code);
        if (s.code >= 0) {
            EXPECT_EQ(j.outLen, 4);
        } else if (!s.reply.empty()) {
            EXPECT_EQ(j.out.substr(0, s.reply.size()), s.reply);
        } else {
            EXPECT_EQ(j.outLen, 0);
        }
    }
    // The tracker client joined each channel asked for, and was told to
    // leave the ones released.
    std::vector<stTrackerCall> changes = env.Tracker().Calls("change");
    EXPECT_GE(changes.size(), 8u);
    bool leftNews1 = false, leftNews2 = false;
    for (const stTrackerCall& c : env.Tracker().Calls("pop")) {
        leftNews1 = leftNews1 || c.channel == Id("news1");
        leftNews2 = leftNews2 || c.channel == Id("news2");
    }
    EXPECT_TRUE(leftNews1);
    EXPECT_TRUE(leftNews2);
}

// A caller of the module that takes a shared body (the local server) gets
// a segment's head as the output and its bytes where the channel's ring
// holds them, kept until the caller is done; other callers get a copy.
TEST(LiveMod, SegmentBodyIsSharedWithTheRingWhenTheCallerTakesIt)
{
    ModEnv env;
    ASSERT_EQ(Job(State("12", "news1")).code, 404);
    TSDataInf t{};
    t.pBlock = CQaxBlockBuf::New(2000);
    memset(t.pBlock->Data(), 's', 2000);
    t.id = Id("news1");
    t.length = 1880;
    t.duration = 6;
    t.data = t.pBlock->Data() + 100;
    CQaxBlockBufPtr block = t.pBlock;
    ASSERT_EQ(LiveModClient()->LivePushTSData(t), 0);
    t = TSDataInf{};
    const long held = block.use_count();

    char target[128];
    snprintf(target, sizeof(target), "/plug_in/M3u8Mod/1.ts?ChannelID=%08x&ClientID=%08x", Id("news1"), Id("12"));
    ExeParam p{};
    p.wMagic = EXEPARAM_MAGIC;
    p.wType = EXE_TYPE_TEXT;
    p.pInData = target;
    p.iInLen = (int)strlen(target);
    p.dwOutFlags = EXE_OUT_SHARED_OK;
    ASSERT_EQ(LiveModDoJob(&p), 0);
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: video/MP2T\r\nConnection: close\r\n"
                             "Content-Length: 1880\r\nServer: zezozaz-er 2.0\r\n\r\n";
    EXPECT_EQ(head, std::string(p.pOutData, (size_t)p.iOutLen));
    EXPECT_EQ(reinterpret_cast<const char*>(block->Data() + 100), p.pOutTail);
    EXPECT_EQ(1880, p.iOutTailLen);
    ASSERT_NE(nullptr, p.pfnOutTailDone);
    EXPECT_EQ(held + 1, block.use_count());
    LiveModRelease(&p);
    EXPECT_EQ(held + 1, block.use_count()) << "the body outlives the module's output";
    p.pfnOutTailDone(p.pOutTailCtx);
    EXPECT_EQ(held, block.use_count());

    // Without the flag: the whole reply in the output.
    stJob j = Job(target);
    EXPECT_EQ(0, j.result);
    EXPECT_EQ(head + std::string(1880, 's'), j.out);
}

// A second error of a channel changes nothing; the user event callback
// hears the first one; a callback record with a short buffer is ignored.
TEST(LiveMod, UserEventCallbackHearsTheFirstErrorOfAChannel)
{
    ModEnv env;
    static char buf[32];
    static std::atomic<long> heard{0};
    stCallParam cp{0, 77, [](long ctx) { heard = ctx; }, buf, 32};
    stJob j = Job(std::string(reinterpret_cast<const char*>(&cp), sizeof(cp)), EXE_TYPE_CALLBACK);
    EXPECT_EQ(j.result, 0);
    EXPECT_EQ(j.outLen, 0);
    static char small[31];
    stCallParam bad{0, 99, [](long ctx) { heard = ctx; }, small, 31};
    EXPECT_EQ(Job(std::string(reinterpret_cast<const char*>(&bad), sizeof(bad)), EXE_TYPE_CALLBACK).result, 0);
    EXPECT_EQ(Job(State("12", "news1")).code, 404);
    env.TrackerError(2, "news1", 502, State("12", "news1"));
    EXPECT_EQ(heard.load(), 77) << "the registered context";
    EXPECT_STREQ(buf, "502");
    heard = 0;
    ASSERT_EQ(QaxNet::CQMsg::PostMsg(LiveModClient()->GetMsgHandle(), QAX_MSG_LIVE_CHL_ERROR, 3, (long)Id("news1")), 0);
    ASSERT_EQ(QaxNet::CQMsg::PostMsg(LiveModClient()->GetMsgHandle(), QAX_MSG_LIVE_CHL_ERROR, 4, (long)Id("other")),
              0);
    ASSERT_TRUE(WaitUntil([&] { return heard.load() == 77 && std::string(buf) == "503"; }));
    EXPECT_EQ(Job(State("12", "news1")).code, 502) << "only the first error of a channel counts";
}

// A refusal that comes while the first state query is still joining the
// channel is what every later query answers: the query does not turn the
// client back to 404 over it.
TEST(LiveMod, RefusalDuringTheFirstQueryIsKept)
{
    ModEnv env;
    struct {
        int kind;
        int code;
    } cases[] = {{3, 501}, {2, 502}, {4, 503}, {5, 504}, {7, 507}};
    int n = 0;
    for (auto& c : cases) {
        std::string channel = "refused" + std::to_string(n++);
        SCOPED_TRACE(channel);
        env.Tracker().m_refuseKind = c.kind;
        EXPECT_EQ(Job(State("12", channel)).code, 404) << "the first query";
        env.Tracker().m_refuseKind = 0;
        EXPECT_TRUE(WaitUntil([&] { return Job(State("12", channel)).code == c.code; }))
            << "the refusal is not overwritten by the first query's 404";
        EXPECT_EQ(Job(State("12", channel)).code, c.code) << "and it stays";
        // The playlist path answers the error once, as before.
        stJob p = Job(Playlist("12", channel));
        EXPECT_EQ(p.out.substr(0, 12), "HTTP/1.0 " + std::to_string(c.code)) << p.out;
    }
}

// A channel the tracker drops (or refuses) ends at once: segments left in
// its ring do not make it look alive, state queries and playlist requests
// of its clients answer the code until the application asks again (stop,
// then a state query), which joins the channel afresh.
TEST(LiveMod, ChannelTheTrackerGaveUpAnswersItsCodeUntilAskedForAfresh)
{
    ModEnv env;
    const char kChannelError[] = "HTTP/1.0 502 Channel Error\r\nConnection: close\r\n\r\n";
    struct stCase {
        const char* channel;
        int kind, code;
        const char* reply; // what a playlist request answers after the error
        bool playedFirst;  // segments arrived before the error
    } cases[] = {
        {"drop1", 2, 502, kChannelError, true},
        {"drop2", 2, 502, kChannelError, false},
        {"area1", 3, 501, "HTTP/1.0 501 Area\r\nConnection: close\r\n\r\n", true},
    };
    int client = 30;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.channel);
        std::string cl = std::to_string(++client);
        EXPECT_EQ(Job(State(cl, c.channel)).code, 404);
        if (c.playedFirst) {
            EXPECT_EQ(env.Push(c.channel), 0);
            EXPECT_EQ(Job(State(cl, c.channel)).code, 200);
            EXPECT_EQ(Job(Playlist(cl, c.channel)).out.substr(0, 15), "HTTP/1.0 200 OK");
        }
        size_t pops = env.Tracker().Calls("pop").size(), changes = env.Tracker().Calls("change").size();
        env.TrackerError(c.kind, c.channel, c.code, State(cl, c.channel));
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(Job(State(cl, c.channel)).code, c.code) << "query " << i;
            EXPECT_EQ(Job(Playlist(cl, c.channel)).out, c.reply) << "playlist " << i;
        }
        EXPECT_TRUE(WaitUntil([&] { return env.Tracker().Calls("pop").size() == pops + 1; }))
            << "the tracker was told to leave the channel";
        EXPECT_EQ(env.Tracker().Calls("change").size(), changes) << "nothing joined it again by itself";
        EXPECT_EQ(env.Push(c.channel), -1) << "its ring is gone";

        // The application asks again: stop, then state queries.
        EXPECT_EQ(Job(Stop("ClientID=" + cl + "&ChannelID=" + c.channel)).code, 406);
        EXPECT_EQ(Job(State(cl, c.channel)).code, 404);
        EXPECT_TRUE(WaitUntil([&] {
            return Job(State(cl, c.channel)).code == 404 &&
                   env.Tracker().Calls("change").size() == changes + 1;
        })) << "asking again joins the channel afresh";
        EXPECT_EQ(env.Push(c.channel), 0);
        EXPECT_EQ(Job(State(cl, c.channel)).code, 200);
        EXPECT_EQ(Job(Playlist(cl, c.channel)).out.substr(0, 15), "HTTP/1.0 200 OK");
    }
}

// A channel nobody asks for while data keeps coming is released: its
// clients read 700 and its download ends.
TEST(LiveMod, IdleChannelIsReleasedWith700)
{
    ModEnv env;
    EXPECT_EQ(Job(State("12", "idle")).code, 404);
    env.clock.Advance(130);
    EXPECT_EQ(env.Push("idle"), -2);
    EXPECT_EQ(Job(State("12", "idle")).code, 700);
    bool left = false;
    for (const stTrackerCall& c : env.Tracker().Calls("pop"))
        left = left || c.channel == Id("idle");
    EXPECT_TRUE(left);
}

// Unloading waits for every job inside the module, then frees; meanwhile
// new jobs are refused.
TEST(LiveMod, UnloadWaitsForRunningJobs)
{
    ModEnv env;
    env.Tracker().Hold();
    auto job = std::async(std::launch::async, [] { return Job(State("12", "news1")); });
    ASSERT_TRUE(WaitUntil([&] { return env.Tracker().m_held.load() == 1; }));
    std::atomic<bool> destroyed{false};
    std::thread unload([&] {
        ExeParam p{};
        LiveModDestroy(&p);
        destroyed = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return g_bCanExit.load() == 0; }));
    stJob refused = Job(State("13", "news1"));
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(refused.outLen, 0);
    EXPECT_EQ(LiveModRunningJobs(), 1) << "the held job";
    EXPECT_FALSE(destroyed.load()) << "the module is not freed under a running job";
    env.Tracker().Let();
    EXPECT_EQ(job.get().code, 404);
    unload.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(LiveModClient(), nullptr);
    EXPECT_EQ(Job(State("12", "news1")).result, -1) << "no module, no answer";
}

// A TCP connection on loopback: the module's end as the local server hands
// it to a job, and the player's end.
struct stFlvConn {
    CQaxSocket server;
    int player = -1;
    stFlvConn()
    {
        int l = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t al = sizeof(a);
        EXPECT_EQ(bind(l, (sockaddr*)&a, sizeof(a)), 0);
        EXPECT_EQ(listen(l, 1), 0);
        EXPECT_EQ(getsockname(l, (sockaddr*)&a, &al), 0);
        player = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(player, (sockaddr*)&a, sizeof(a)), 0);
        server.m_hSocket = accept(l, nullptr, nullptr);
        close(l);
    }
    ~stFlvConn()
    {
        if (player >= 0)
            close(player);
    }
    // The module's job for an FLV request on this connection; its result
    // once the stream ended.
    int Job(const std::string& client, const std::string& channel)
    {
        ExeParam p{};
        p.wMagic = EXEPARAM_MAGIC;
        p.wType = EXE_TYPE_TEXT;
        std::string in = "/plug_in/M3u8Mod/LiveStream.flv?ClientID=" + client + "&ChannelID=" + channel;
        p.iInLen = (int)in.size();
        p.pInData = &in[0];
        p.pSocket = &server;
        int r = LiveModDoJob(&p);
        LiveModRelease(&p);
        return r;
    }
    // What the player has received by now (reads without waiting).
    void Read(std::string& into)
    {
        char buf[65536];
        for (;;) {
            ssize_t n = recv(player, buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0)
                return;
            into.append(buf, (size_t)n);
        }
    }
};

// What one converter makes of the first n segments, fed as a stream feeds
// them.
std::string FlvOfFirst(size_t n)
{
    CQaxLiveData s;
    uint32_t ch = Id("reference"), client = Id("ref");
    int len = 0;
    uint32_t prev = 0;
    s.GetM3u8Msg(client, ch, &prev, nullptr, &len);
    CQaxTStoFLV flv;
    EXPECT_EQ(flv.Create(nullptr), 0);
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(s.PushTSData(qirotest::MediaSeg(ch, qirotest::MediaSegments()[i])), 0);
        EXPECT_EQ(s.NextTSData(client, ch, &flv), 0);
    }
    std::string out;
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        len = (int)buf.size();
        if (s.GetTS2FlvStream(ch, &flv, buf.data(), &len) != 0 || len < 1)
            break;
        out.append(reinterpret_cast<char*>(buf.data()), (size_t)len);
    }
    return out;
}

// An FLV request for a channel nobody has started waits for the channel,
// as the playlist path does, and then streams it from segment 1 on.
TEST(LiveMod, FlvRequestWaitsForTheChannelItStarts)
{
    const size_t kSegs = 4;
    ASSERT_GE(qirotest::MediaSegments().size(), kSegs) << "ffmpeg made the segments";
    std::string expect = FlvOfFirst(kSegs);
    ASSERT_EQ(expect.compare(0, 3, "FLV"), 0);
    ModEnv env;
    stFlvConn conn;
    std::atomic<int> done{0};
    std::thread job([&] {
        conn.Job("viewer", "fresh");
        done = 1;
    });
    std::string got;
    const std::string head = "HTTP/1.1 206 OK\r\n";
    ASSERT_TRUE(WaitUntil([&] {
        conn.Read(got);
        return got.find("\r\n\r\n") != std::string::npos;
    }));
    EXPECT_EQ(got.compare(0, head.size(), head), 0);
    got.erase(0, got.find("\r\n\r\n") + 4);
    // The channel was asked for; with no segment yet the stream waits.
    ASSERT_TRUE(WaitUntil([&] {
        for (const stTrackerCall& c : env.Tracker().Calls("change"))
            if (c.channel == Id("fresh"))
                return true;
        return false;
    }));
    auto popped = [&] {
        for (const stTrackerCall& c : env.Tracker().Calls("pop"))
            if (c.channel == Id("fresh"))
                return true;
        return false;
    };
    // It waits: it neither ends nor lets the channel go. (Looked at for a
    // second; a stream that gives up does so at its first look.)
    EXPECT_FALSE(WaitUntil([&] { return done.load() == 1 || popped(); }, 1000));
    EXPECT_EQ(LiveModRunningJobs(), 1) << "the stream is still there";
    for (size_t i = 0; i < kSegs; i++)
        ASSERT_EQ(LiveModClient()->LivePushTSData(qirotest::MediaSeg(Id("fresh"), qirotest::MediaSegments()[i])), 0)
            << "segment " << i + 1 << ": the channel is still there";
    EXPECT_TRUE(WaitUntil([&] {
        conn.Read(got);
        return got.size() >= expect.size();
    })) << got.size() << " of " << expect.size() << " bytes";
    EXPECT_TRUE(got == expect) << "segments 1 to " << kSegs << " in order";
    // The player goes: the stream ends and releases the channel.
    close(conn.player);
    conn.player = -1;
    job.join();
    EXPECT_TRUE(popped());

    // A channel the tracker refuses ends the wait.
    stFlvConn refused;
    env.Tracker().m_refuseKind = 3;
    EXPECT_EQ(refused.Job("viewer2", "refusedflv"), 0);
    env.Tracker().m_refuseKind = 0;
}

// A job that comes while an unload frees the client, and is still on its
// way when the module is loaded again, runs on no freed client: it is
// refused. (The sanitizer build reports a use of the freed one.)
namespace racer {
std::atomic<int> armed{0};
std::atomic<int> atClient{0};
std::atomic<int> letGo{0};
std::atomic<int> done{0};
std::atomic<int> result{12345};
std::thread job;

void Hook(int where)
{
    if (where == LIVE_HOOK_UNLOAD_JOBS_LEFT && armed.exchange(0)) {
        // The unload has seen the last job leave: a new one arrives now.
        job = std::thread([] {
            result = Job(State("12", "news1")).result;
            done = 1;
        });
        EXPECT_TRUE(WaitUntil([] { return atClient.load() == 1 || done.load() == 1; }));
    } else if (where == LIVE_HOOK_JOB_HAS_CLIENT && job.get_id() == std::this_thread::get_id()) {
        atClient = 1;
        EXPECT_TRUE(WaitUntil([] { return letGo.load() == 1; }));
    }
}
} // namespace racer

TEST(LiveMod, JobMeetingAnUnloadAndReloadUsesNoFreedClient)
{
    ModEnv env;
    EXPECT_EQ(Job(State("12", "news1")).code, 404);
    racer::armed = 1;
    LiveModSetTestHook(racer::Hook);
    ExeParam p{};
    LiveModDestroy(&p);
    p.wMagic = EXEPARAM_MAGIC;
    ASSERT_EQ(LiveModInit(&p), 0); // loaded again before the job goes on
    racer::letGo = 1;
    ASSERT_TRUE(racer::job.joinable());
    racer::job.join();
    LiveModSetTestHook(nullptr);
    EXPECT_EQ(racer::result.load(), -1) << "the job met the unload";
    EXPECT_EQ(racer::atClient.load(), 0) << "it never held a client";
    EXPECT_EQ(Job(State("12", "news1")).code, 404) << "the new client answers";
}

} // namespace

namespace {

// The module as the local server's loader holds it: loaded by name, jobs by
// key, unloaded with the loader.
TEST(LiveMod, ThroughTheModuleLoader)
{
    qirotest::TestClock clock;
    LiveModSetTrackerMaker(MakeModTracker);
    ASSERT_EQ(LiveModBind(), 0);
    {
        CQaxModLoader loader(32);
        ExeParam p{};
        p.wMagic = EXEPARAM_MAGIC;
        p.wType = EXE_TYPE_TEXT;
        char name[] = "M3u8Mod.mod&";
        EXPECT_EQ(loader.Load(name, &p), 0);
        ASSERT_NE(LiveModClient(), nullptr);
        std::string cmd = State("12", "news1");
        ExeParam q{};
        q.wMagic = EXEPARAM_MAGIC;
        q.wType = EXE_TYPE_TEXT;
        q.iInLen = (int)cmd.size();
        q.pInData = &cmd[0];
        q.pLoader = &loader;
        EXPECT_EQ(loader.Execute("M3u8Mod.mod&", &q), 0);
        ASSERT_EQ(q.iOutLen, 4);
        EXPECT_EQ(q.pOutData[0], (char)0x94) << "404, little-endian";
        EXPECT_EQ(q.pOutData[1], (char)0x01);
        free(q.pOutData);
        loader.ModInit(0); // unloads: the module is destroyed
        EXPECT_EQ(LiveModClient(), nullptr);
        EXPECT_EQ(g_bCanExit.load(), 0);
    }
    CQaxDyLib2SLib::D2SBind(CQaxDyLib2SLib::LIVE_MOD_NAME, nullptr, nullptr, nullptr, nullptr);
    LiveModSetTrackerMaker(nullptr);
}

} // namespace

// The engine program with the tracker client against the simulator's
// tracker on loopback aliases: a channel logs in and its blocks reach the
// scheduler in order as the channel grows, each with its source; a
// redirect to a second server; server errors as 501 to 504; the logout's
// statistics; address replies that list the channel's other viewers;
// commands from a third process that change nothing; and an engine whose
// address changes under a logged-in channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "TestPrivateNet.h"
#include "TrackerProcs.h"

using namespace livetracktest;

namespace {

const char* kA = "127.15.1.1";
const char* kB = "127.15.2.1";
const char* kSpoof = "127.15.3.1";
const char* kEngine = "127.15.4.2";
const std::string kClient = std::string(kEngine) + ":8091";

struct stSetup {
    std::unique_ptr<CProc> sim, engine;
    std::vector<CProc*> others; // further simulators of the test
    // On a failure, what every program said (the rest of it, too).
    ~stSetup()
    {
        if (!::testing::Test::HasFailure())
            return;
        if (engine) {
            engine->Send("stat");
            engine->Send("chl 7");
        }
        std::vector<CProc*> all = {sim.get(), engine.get()};
        all.insert(all.end(), others.begin(), others.end());
        for (CProc* p : all) {
            if (!p)
                continue;
            p->WaitFor("\n", 1000);
            fprintf(stderr, "---- %s\n", p == engine.get() ? "engine" : "simulator");
            for (const std::string& l : p->Seen())
                fprintf(stderr, "%s\n", l.c_str());
        }
    }
};

// The simulator on kA with extra arguments, the engine pointed at it, and
// the client told its command server (the key exchange done).
bool Start(stSetup& s, const std::vector<std::string>& simArgs)
{
    s.sim = livecmdtest::StartSim(kA, 8002, simArgs);
    if (s.sim->WaitFor("READY", 30000).empty())
        return false;
    s.engine = StartTrackerEngine(kEngine, 8091, kA, 8002);
    if (s.engine->WaitFor("START", 30000) != "START 0")
        return false;
    if (s.engine->Ask("setinfo " + std::string(kA) + " 8002", "SETINFO") != "SETINFO 1")
        return false;
    return WaitKey(*s.engine, kA, 8002);
}

// Ends the engine program and checks it left cleanly (a sanitizer report
// ends it otherwise).
void Finish(stSetup& s)
{
    s.engine->Send("quit");
    EXPECT_NE(s.engine->WaitFor("BYE", 30000), "");
    EXPECT_EQ(s.engine->WaitExit(30000), 0);
}

// The NEWBLOCK lines of a channel: "num md5".
std::vector<std::string> NewBlocks(const CProc& e, uint32_t ch)
{
    std::vector<std::string> r;
    for (const std::string& l : SeenWith(e, "NEWBLOCK " + std::to_string(ch) + " ")) {
        std::vector<std::string> w = Words(l);
        r.push_back(w[2] + " " + w[3]);
    }
    return r;
}

} // namespace

TEST(TrackerSim, BlocksReachTheSchedulerInOrderAsTheChannelGrowsEachWithItsSource)
{
    CBlockDir dir;
    ASSERT_FALSE(dir.Path().empty());
    dir.Add();
    dir.Add();
    stSetup s;
    ASSERT_TRUE(Start(s, {"--channel", "7=" + dir.Path(), "--push-blocks"}));
    ASSERT_EQ(s.engine->Ask("watch 7", "WATCH"), "WATCH 1");
    std::string login = s.sim->Line("LOGIN " + kClient + " 7 ", 20000);
    ASSERT_NE(login, "");
    EXPECT_EQ(login, "LOGIN " + kClient + " 7 1001 1") << "client id 1001, one user";

    for (int i = 3; i <= 9; ++i) {
        std::string md5 = dir.Add();
        ASSERT_NE(s.sim->Line("BLOCK 7 " + std::to_string(i) + " " + md5, 20000), "");
        // Each block reaches the scheduler before the next one appears.
        ASSERT_NE(s.engine->Line("NEWBLOCK 7 " + std::to_string(i) + " " + md5, 20000), "");
    }
    std::vector<std::string> want;
    for (size_t i = 0; i < dir.Md5s().size(); ++i)
        want.push_back(std::to_string(i + 1) + " " + dir.Md5s()[i]);
    EXPECT_EQ(NewBlocks(*s.engine, 7), want);
    for (const std::string& l : SeenWith(*s.engine, "NEWBLOCK 7 "))
        EXPECT_EQ(Words(l).back(), "1") << "the user count the server gave: " << l;

    // Every block has the tracker itself as its source, on port 2000 + n.
    std::vector<std::string> sources = s.engine->Lines("SOURCE 7 ", 9, 30000);
    std::set<std::string> got(sources.begin(), sources.end()), wantSources;
    for (size_t i = 0; i < dir.Md5s().size(); ++i)
        wantSources.insert("SOURCE 7 " + std::to_string(i + 1) + " " + dir.Md5s()[i] + " " +
                           std::to_string(2001 + i) + " " + kA + ":8002 1");
    EXPECT_EQ(got, wantSources);
    EXPECT_EQ(sources.size(), 9u) << "each source once";

    std::string chl;
    EXPECT_TRUE(WaitChl(
        *s.engine, 7, [](const std::string& l) { return FieldText(l, "blocks") == "4:2,5:2,6:2,7:2,8:2,9:2"; },
        20000, &chl))
        << chl;
    EXPECT_EQ(FieldText(chl, "login"), "1");
    EXPECT_EQ(FieldText(chl, "server"), std::string(kA) + ":8002");
    EXPECT_EQ(FieldText(chl, "missed"), "3");
    EXPECT_EQ(FieldText(chl, "peers"), "1");
    EXPECT_TRUE(s.sim->SawLine("ADDRS " + kClient + " 7 1"));
    Finish(s);
}

TEST(TrackerSim, LogoutCarriesStartUpSecondsAndMissedBlocks)
{
    CBlockDir dir;
    for (int i = 0; i < 3; ++i)
        dir.Add();
    stSetup s;
    ASSERT_TRUE(Start(s, {"--channel", "7=" + dir.Path(), "--push-blocks"}));
    ASSERT_EQ(s.engine->Ask("watch 7", "WATCH"), "WATCH 1");
    ASSERT_NE(s.engine->Line("NEWBLOCK 7 3 ", 20000), "");
    // Block 1 downloads; the channel became playable after 9 s.
    EXPECT_EQ(s.engine->Ask("start 7 " + dir.Md5s()[0] + " 1001", "STARTED"), "STARTED 1");
    EXPECT_EQ(s.engine->Ask("complete 7 " + dir.Md5s()[0] + " 1", "COMPLETED"), "COMPLETED 1");
    EXPECT_EQ(s.engine->Ask("ok200 7 9", "OK200"), "OK200 1");
    // Blocks 4 to 8 push 1 (complete) and 2 (never loaded) out: one missed.
    for (int i = 4; i <= 8; ++i)
        dir.Add();
    ASSERT_NE(s.engine->Line("NEWBLOCK 7 8 ", 20000), "");
    std::string chl;
    EXPECT_TRUE(WaitChl(
        *s.engine, 7, [](const std::string& l) { return FieldText(l, "missed") == "1"; }, 20000, &chl))
        << chl;
    EXPECT_EQ(FieldText(chl, "blocks"), "3:2,4:2,5:2,6:2,7:2,8:2");
    EXPECT_EQ(FieldText(chl, "startup"), "9");

    EXPECT_EQ(s.engine->Ask("drop 7", "DROP"), "DROP 1");
    EXPECT_EQ(s.sim->Line("LOGOUT " + kClient + " 7 ", 20000),
              "LOGOUT " + kClient + " 7 user=1001 startup=9 missed=1 view=0");
    EXPECT_EQ(s.engine->Ask("chl 7", "CHL 7 "), "CHL 7 none");
    EXPECT_FALSE(s.engine->SawLine("CHLERR")) << "a channel the scheduler drops gets no error";
    Finish(s);
}

TEST(TrackerSim, RedirectMovesTheLoginToTheSecondServer)
{
    CBlockDir dir;
    dir.Add();
    dir.Add();
    auto b = livecmdtest::StartSim(kB, 8002, {"--channel", "7=" + dir.Path()});
    ASSERT_NE(b->WaitFor("READY", 30000), "");
    stSetup s;
    s.others.push_back(b.get());
    ASSERT_TRUE(Start(s, {"--tracker", "--redirect", std::string(kB) + ":8002"}));
    ASSERT_EQ(s.engine->Ask("watch 7", "WATCH"), "WATCH 1");
    EXPECT_EQ(s.sim->Line("REDIRECT", 20000), "REDIRECT " + kClient + " 7 " + kB + ":8002");
    EXPECT_NE(b->Line("KEY " + kClient, 20000), "") << "the client asks the new server for its key";
    EXPECT_EQ(b->Line("LOGIN " + kClient + " 7 ", 20000), "LOGIN " + kClient + " 7 1001 1");
    ASSERT_NE(s.engine->Line("NEWBLOCK 7 2 " + dir.Md5s()[1], 30000), "");
    EXPECT_EQ(NewBlocks(*s.engine, 7),
              std::vector<std::string>({"1 " + dir.Md5s()[0], "2 " + dir.Md5s()[1]}));
    EXPECT_NE(s.engine->Line("SOURCE 7 1 " + dir.Md5s()[0] + " 2001 " + kB + ":8002 1", 30000), "");
    std::string chl = s.engine->Ask("chl 7", "CHL 7 ");
    EXPECT_EQ(FieldText(chl, "login"), "1");
    EXPECT_EQ(FieldText(chl, "server"), std::string(kB) + ":8002");
    EXPECT_FALSE(s.sim->SawLine("LOGIN ")) << "the first server never logged the channel in";
    Finish(s);
}

TEST(TrackerSim, ServerErrorsReachTheSchedulerAs501To504AndAreNotRetried)
{
    CBlockDir dir;
    dir.Add();
    std::vector<std::string> args;
    for (int ch = 2; ch <= 6; ++ch) {
        args.push_back("--channel");
        args.push_back(std::to_string(ch) + "=" + dir.Path());
    }
    stSetup s;
    ASSERT_TRUE(Start(s, args));
    struct stCase {
        uint32_t ch, status;
        const char* want;
    } cases[] = {{2, 2, "CHLERR 2 2 502"}, {3, 3, "CHLERR 3 3 501"}, {4, 4, "CHLERR 4 4 503"},
                 {5, 5, "CHLERR 5 5 504"}};
    for (const stCase& c : cases) {
        std::string ctl = "refuse " + std::to_string(c.ch) + " " + std::to_string(c.status);
        ASSERT_EQ(s.sim->Ask(ctl, "OK "), "OK " + ctl);
    }
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.want);
        s.engine->Ask("watch " + std::to_string(c.ch), "WATCH");
        EXPECT_EQ(s.engine->Line("CHLERR " + std::to_string(c.ch) + " ", 20000), c.want);
    }
    // The server closes a channel it had accepted: 502, and it is gone.
    s.engine->Ask("watch 6", "WATCH");
    ASSERT_NE(s.sim->Line("LOGIN " + kClient + " 6 ", 20000), "");
    ASSERT_EQ(s.sim->Ask("close 6", "OK "), "OK close 6");
    EXPECT_EQ(s.engine->Line("CHLERR 6 ", 20000), "CHLERR 6 2 502");
    std::string chl;
    EXPECT_TRUE(WaitChl(*s.engine, 6, [](const std::string& l) { return l == "CHL 6 none"; }, 20000, &chl));

    // Refused channels spend no retries: time passes and the passes run,
    // and no login goes out again.
    EXPECT_EQ(Field(s.engine->Ask("stat", "TSTAT"), "loginsent"), 5);
    EXPECT_EQ(s.engine->Ask("clock 30", "CLOCK"), "CLOCK");
    EXPECT_EQ(Field(s.engine->Ask("stat", "TSTAT"), "loginsent"), 5);
    for (const stCase& c : cases)
        EXPECT_GE(SeenWith(*s.sim, "LOGINREFUSED " + kClient + " " + std::to_string(c.ch) + " ").size(), 1u)
            << "channel " << c.ch;
    EXPECT_EQ(SeenWith(*s.engine, "CHLERR").size(), 5u);
    Finish(s);
}

TEST(TrackerSim, AddressRepliesListTheSourcesThenTheOtherViewersNewestFirst)
{
    // Three viewers log in one after another; each asks for addresses at
    // its login, having no peers yet. Each is told of the channel's sources
    // (or the server itself when it has none), then of the viewers before
    // it as sources behind NAT, the newest first, never of itself; and the
    // viewers listed to it are told of it in turn, so that each side hands
    // the other to hole punching. A reply carries at most 141 addresses:
    // with 140 sources only the newest other viewer fits; --list-viewers
    // lists fewer. (Each viewer on a /24 of its own: on one they would find
    // each other by LAN announcements and ask for no addresses.)
    const std::vector<std::string> viewers = {kEngine, "127.15.6.2", "127.15.7.2"};
    struct stCase {
        int sources;
        std::vector<std::string> more; // further arguments
        std::vector<std::string> want; // the ADDRS line of each viewer, after "ADDRS IP:8091 7 "
    };
    std::string src1 = "127.15.9.1:8091:1", a = "127.15.4.2:8091:2", b = "127.15.6.2:8091:2";
    std::string many;
    for (int i = 1; i <= 140; ++i)
        many += (i > 1 ? "," : "") + std::string("127.15.9.") + std::to_string(i) + ":8091:1";
    const stCase cases[] = {
        {0, {}, {"1 viewers=0 list=127.15.1.1:8002:1", "2 viewers=1 list=127.15.1.1:8002:1," + a,
                 "3 viewers=2 list=127.15.1.1:8002:1," + b + "," + a}},
        {1, {}, {"1 viewers=0 list=" + src1, "2 viewers=1 list=" + src1 + "," + a,
                 "3 viewers=2 list=" + src1 + "," + b + "," + a}},
        {140, {}, {"140 viewers=0 list=" + many, "141 viewers=1 list=" + many + "," + a,
                   "141 viewers=1 list=" + many + "," + b}},
        {1, {"--list-viewers", "1"}, {"1 viewers=0 list=" + src1, "2 viewers=1 list=" + src1 + "," + a,
                                      "2 viewers=1 list=" + src1 + "," + b}},
        {1, {"--list-viewers", "0"}, {"1 viewers=0 list=" + src1, "1 viewers=0 list=" + src1,
                                      "1 viewers=0 list=" + src1}},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.sources) + " sources " + (c.more.empty() ? "" : c.more.back()));
        CBlockDir dir;
        std::vector<std::string> args = {"--channel", "7=" + dir.Path()};
        args.insert(args.end(), c.more.begin(), c.more.end());
        for (int i = 1; i <= c.sources; ++i) {
            args.push_back("--source");
            args.push_back("7=127.15.9." + std::to_string(i) + ":8091:1");
        }
        std::vector<std::unique_ptr<CProc>> more; // outlives s, which reports on them
        stSetup s;
        ASSERT_TRUE(Start(s, args));
        std::vector<CProc*> engines = {s.engine.get()};
        for (size_t i = 1; i < viewers.size(); ++i) {
            more.push_back(StartTrackerEngine(viewers[i], 8091, kA, 8002));
            s.others.push_back(more.back().get());
            ASSERT_EQ(more.back()->WaitFor("START", 30000), "START 0");
            ASSERT_EQ(more.back()->Ask("setinfo " + std::string(kA) + " 8002", "SETINFO"), "SETINFO 1");
            ASSERT_TRUE(WaitKey(*more.back(), kA, 8002));
            engines.push_back(more.back().get());
        }
        size_t intros = 0;
        for (size_t i = 0; i < viewers.size(); ++i) {
            const std::string who = viewers[i] + ":8091";
            ASSERT_EQ(engines[i]->Ask("watch 7", "WATCH"), "WATCH 1");
            ASSERT_NE(s.sim->Line("LOGIN " + who + " 7 ", 20000), "");
            EXPECT_EQ(s.sim->Line("ADDRS " + who + " 7 ", 20000), "ADDRS " + who + " 7 " + c.want[i]);
            std::string n = FieldText(c.want[i], "viewers");
            if (n != "0") {
                EXPECT_EQ(s.sim->Line("INTRO " + who + " 7 ", 20000), "INTRO " + who + " 7 " + n);
                ++intros;
            }
        }
        // Each viewer hears of the others behind NAT from its own reply and
        // from the introductions of later askers that were told of it.
        for (size_t i = 0; i < viewers.size(); ++i) {
            SCOPED_TRACE("viewer " + viewers[i]);
            long want = atol(FieldText(c.want[i], "viewers").c_str());
            for (size_t j = i + 1; j < viewers.size(); ++j)
                want += FieldText(c.want[j], "list").find(viewers[i] + ":8091:2") != std::string::npos ? 1 : 0;
            EXPECT_TRUE(WaitTStat(*engines[i], "holes", want, 20000));
            EXPECT_EQ(Field(engines[i]->Ask("stat", "TSTAT"), "holes"), want);
        }
        // A viewer still without peers may ask again on a slow machine; a
        // reply that lists viewers introduces its asker at most once.
        size_t listing = 0;
        for (const std::string& l : SeenWith(*s.sim, "ADDRS "))
            listing += FieldText(l, "viewers") != "0" ? 1 : 0;
        size_t introduced = SeenWith(*s.sim, "INTRO ").size();
        EXPECT_GE(introduced, intros) << "each asker is introduced";
        EXPECT_LE(introduced, listing) << "at most once per reply";
        for (size_t i = 1; i < engines.size(); ++i) {
            engines[i]->Send("quit");
            EXPECT_NE(engines[i]->WaitFor("BYE", 30000), "");
            EXPECT_EQ(engines[i]->WaitExit(30000), 0);
        }
        Finish(s);
    }
}

TEST(TrackerSim, CommandsFromAThirdProcessChangeNothing)
{
    CBlockDir dir;
    dir.Add();
    dir.Add();
    auto spoof = livecmdtest::StartSim(kSpoof, 8002);
    ASSERT_NE(spoof->WaitFor("READY", 30000), "");
    stSetup s;
    s.others.push_back(spoof.get());
    ASSERT_TRUE(Start(s, {"--channel", "7=" + dir.Path()}));
    ASSERT_EQ(s.engine->Ask("watch 7", "WATCH"), "WATCH 1");
    ASSERT_NE(s.engine->Line("NEWBLOCK 7 2 ", 20000), "");
    ASSERT_NE(s.engine->Line("SOURCE 7 2 ", 20000), "");
    std::string before = s.engine->Ask("chl 7", "CHL 7 ");

    // The third process even holds a key of the client's, so its scrambled
    // commands get through the command socket to the tracker client.
    s.engine->Ask("getkey " + std::string(kSpoof) + " 8002", "ASKED");
    ASSERT_TRUE(WaitKey(*s.engine, kSpoof, 8002));
    std::string ch = "07000000", spoofIp = "7F0F0301"; // 127.15.3.1 as it travels
    std::vector<std::string> pushes = {
        // 211: redirect channel 7 to the third process
        "E1D300" + ch + spoofIp + "421F" "00000000",
        // 237: login accepted (and a new client id), then refused with status 3
        "E1ED00" + ch + "00000000" "00" "01000000" "63000000" "00000000" "09000000",
        "E1ED00" + ch + "03000000" "00" "00000000" "63000000" "00000000" "09000000",
        // 239: the channel is closed
        "E1EF00" + ch + "02000000" "00" "01000000" "09000000" + std::string(44, '0'),
        // 231: a source list naming the third process
        "E1E700" + ch + std::string(40, 'F') + "01000000" "7F0FA601" "1F42" "0000" "01",
        // 227: a block the tracker never announced
        "E1E300" + ch + "01000000" + std::string(32, 'A') + "03000000",
        // 237 in plain
        "E0ED00" + ch + "00000000" "00" "01000000" "63000000" "00000000" "09000000",
    };
    for (const std::string& p : pushes)
        ASSERT_EQ(spoof->Ask("push " + kClient.substr(0, kClient.find(':')) + " 8091 " + p, "SENT"), "SENT " +
                  std::to_string(p.size() / 2)) << p;
    EXPECT_TRUE(WaitTStat(*s.engine, "untrusted", 6, 20000)) << s.engine->Ask("stat", "TSTAT");
    EXPECT_TRUE(WaitTStat(*s.engine, "plain", 1, 20000)) << s.engine->Ask("stat", "TSTAT");
    std::string stat = s.engine->Ask("stat", "TSTAT");
    EXPECT_EQ(Field(stat, "redirects"), 0) << stat;
    EXPECT_EQ(Field(stat, "clientid"), 1001) << stat;
    EXPECT_EQ(Field(stat, "errors"), 0) << stat;
    EXPECT_EQ(s.engine->Ask("chl 7", "CHL 7 "), before);
    EXPECT_FALSE(s.engine->SawLine("CHLERR"));
    EXPECT_EQ(SeenWith(*s.engine, "NEWBLOCK").size(), 2u);
    EXPECT_FALSE(spoof->SawLine("LOGIN")) << "the client never logged in at the third process";
    Finish(s);
}

TEST(TrackerSim, KeysThatWouldDisguiseACommandAsAKeyRequestAreNeverHandedOut)
{
    // Key requests and replies are known by their command byte (1) as it
    // travels; a key whose first byte turns a scrambled command into 1 (or
    // leaves it plain) cannot be used. The simulator refuses such a fixed key.
    struct stCase {
        const char* key;
        int exit;
    } cases[] = {
        {"EC11223344556677", 2}, // 237 (login) ^ 0xEC = 1
        {"E2", 2},               // 227 (newest blocks)
        {"EE00", 2},             // 239 (server keep-alive)
        {"02", 2},               // 3
        {"00112233", 2},         // plain
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.key);
        auto sim = livecmdtest::StartSim("127.15.5.1", 8002, {"--key", c.key});
        EXPECT_EQ(sim->WaitExit(20000), c.exit);
        EXPECT_FALSE(sim->SawLine("READY"));
    }
}

// The engine's address changes under a logged-in channel, as when a phone
// moves to another network: the local socket its key came in on is retired.
// The next command to the tracker finds the key's socket gone, asks for a
// new key from the new address, and the channel logs in again and goes on
// learning its blocks. The interface is a veth of the test's own network
// namespace (the engine never sees the machine's interfaces).
TEST(TrackerSim, EngineWhoseAddressChangesAsksForANewKeyAndLogsInAgain)
{
    if (!QiroPrivateLoopback())
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    const std::string before = "127.15.9.2", after = "127.15.9.3";
    auto ipCmd = [](const std::string& args) { return system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0; };
    ASSERT_TRUE(ipCmd("link add qrv0 type veth peer name qrv1"));
    ASSERT_TRUE(ipCmd("addr add " + before + "/32 dev qrv0") && ipCmd("link set qrv0 up") &&
                ipCmd("link set qrv1 up"));

    CBlockDir dir;
    dir.Add();
    auto sim = livecmdtest::StartSim(kA, 8002, {"--channel", "7=" + dir.Path(), "--push-blocks"});
    ASSERT_NE(sim->WaitFor("READY", 30000), "");
    auto engine = StartTrackerEngine("any", 8091, kA, 8002);
    ASSERT_EQ(engine->WaitFor("START", 30000), "START 0");
    ASSERT_EQ(engine->Ask("setinfo " + std::string(kA) + " 8002", "SETINFO"), "SETINFO 1");
    ASSERT_TRUE(WaitKey(*engine, kA, 8002));
    ASSERT_EQ(engine->Ask("watch 7", "WATCH"), "WATCH 1");
    ASSERT_NE(sim->Line("LOGIN " + before + ":8091 7 ", 20000), "");
    ASSERT_NE(engine->Line("NEWBLOCK 7 1 ", 20000), "");

    // Another network.
    uint64_t movedMs = NowMs();
    ASSERT_TRUE(ipCmd("addr del " + before + "/32 dev qrv0") && ipCmd("addr add " + after + "/32 dev qrv0"));
    EXPECT_NE(sim->Line("KEY " + after + ":8091 ", 60000), "") << "a new key, asked from the new address";
    EXPECT_NE(sim->Line("LOGIN " + after + ":8091 7 ", 30000), "") << "the channel logged in again";
    printf("RECOVERY address change: logged in again from the new address %llu ms after the change\n",
           (unsigned long long)(NowMs() - movedMs));
    std::string stat = engine->Ask("stat", "TSTAT");
    EXPECT_GE(Field(stat, "keygone"), 1) << stat;
    EXPECT_TRUE(WaitTStat(*engine, "relogins", 1, 20000)) << engine->Ask("stat", "TSTAT");
    std::string md5 = dir.Add();
    EXPECT_NE(engine->Line("NEWBLOCK 7 2 " + md5, 30000), "") << "blocks reach the engine at its new address";
    std::string chl = engine->Ask("chl 7", "CHL 7 ");
    EXPECT_EQ(FieldText(chl, "login"), "1") << chl;
    EXPECT_FALSE(engine->SawLine("CHLERR"));

    engine->Send("quit");
    EXPECT_NE(engine->WaitFor("BYE", 30000), "");
    EXPECT_EQ(engine->WaitExit(30000), 0);
    ipCmd("link del qrv0");
}

// The tracker client in one process on a real engine, with the simulator as
// the key server that logs what the client sends: logins and their replies,
// keep-alives and drops, redirects, the local block list, the newest-block
// pass, sources from block ports and from hole punching, what the
// scheduler reports back, and the guards on what is taken from whom.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "TrackerRig.h"

using namespace livetracktest;

// ---------------------------------------------------------------- logins

TEST(TrackerClient, ChannelAskedForBeforeTheKeyCameStillLogsIn)
{
    RIG(r, false);
    // A command server that has not answered the key request yet.
    sockaddr_in late = livecmdtest::Addr("127.15.0.5", 8002);
    ASSERT_EQ(r.C().LSetChannelInfo(&r.S(), "127.15.0.5", 8002), 1);
    EXPECT_EQ(r.C().LChgLiveChannel(0, 7, r.H()), 0) << "no key: the login cannot go yet";
    EXPECT_EQ(St(r).nLoginSent.load(), 0u);
    EXPECT_EQ(r.C().TimersArmed(), 1) << "the timers must run for a channel waiting for its key";

    r.KeyFor(late);
    EXPECT_GE(St(r).nLoginSent.load(), 1u) << "the key's arrival sends the waiting login";
    EXPECT_EQ(r.View(7).dwLoginOnKey, 1u);
    ASSERT_EQ(r.From(LoginReply(7, 0, 1, 1001, 4), late), 1);
    EXPECT_EQ(r.View(7).dwLogin, 1u);
    EXPECT_EQ(r.View(7).dwUsers, 4u);
    // The accepted login runs the newest-block pass at once; the 15-s timer
    // runs it again. The server answers, as a live server does: one that
    // leaves the request unanswered for a keep-alive period has lost the
    // client, whose channel then logs in again instead of asking for blocks.
    // The timer's first pass is due when the channel armed it, so on a busy
    // machine it may run just before or after the answer: the count is read
    // before the answer, so that a request it sends after the answer (which
    // nothing answers) already counts as the timer's pass.
    EXPECT_GE(St(r).nNewestAsked.load(), 1u);
    const uint64_t asked = St(r).nNewestAsked.load();
    ASSERT_EQ(r.From(Newest(7, {}), late), 1);
    EXPECT_TRUE(WaitUntil([&] { return St(r).nNewestAsked.load() > asked; }, 40000))
        << "the newest-block timer never ran for the channel";
    EXPECT_EQ(r.View(7).dwLogin, 1u) << "an answering server keeps the channel logged in";
}

TEST(TrackerClient, ChangingChannelsLogsTheOldOneOutFirstAndAskingAgainSendsNothing)
{
    RIG(r);
    // The command server is the test's own socket: it sees the commands in
    // the order the engine sends them.
    CServerTap tap("127.15.0.6");
    ASSERT_TRUE(tap.Ok());
    r.KeyFor(tap.Address());
    ASSERT_EQ(r.C().LSetChannelInfo(&r.S(), "127.15.0.6", 8002), 1);
    ASSERT_EQ(r.C().LChgLiveChannel(0, 7, r.H()), 1);
    ASSERT_EQ(r.From(LoginReply(7, 0, 1, 1001, 1), tap.Address()), 1);
    ASSERT_EQ(r.View(7).dwLogin, 1u);
    ASSERT_EQ(r.C().LChgLiveChannel(7, 8, r.H()), 1);
    EXPECT_EQ(r.C().GetChannelCount(), 1u);

    std::string logout7, login8;
    int at236 = -1, at237 = -1;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::vector<unsigned char>>& got = tap.Commands(64, 200);
            for (size_t i = 0; i < got.size(); ++i) {
                if (got[i][1] == 236 && at236 < 0) {
                    at236 = (int)i;
                    logout7 = Hex(got[i]);
                }
                if (got[i][1] == 237 && got[i][3] == 8 && at237 < 0) {
                    at237 = (int)i;
                    login8 = Hex(got[i]);
                }
            }
            return at236 >= 0 && at237 >= 0;
        },
        20000));
    EXPECT_LT(at236, at237) << "the old channel's logout goes before the new login";
    EXPECT_EQ(logout7.substr(0, 14), "E1EC0007000000");
    // The second login carries the client id the first reply gave.
    EXPECT_EQ(login8, "E1ED00" "08000000" "01000000" "02" "00000000" "E9030000" "7A223101" "02" "0000" "05");

    uint64_t sent = St(r).nLoginSent.load();
    EXPECT_EQ(r.C().LChgLiveChannel(0, 8, r.H()), 1);
    EXPECT_EQ(St(r).nLoginSent.load(), sent) << "a known channel is not logged in again";
}

TEST(TrackerClient, LoginRepliesAreTakenOnlyFromTheServersTheClientTrusts)
{
    RIG(r);
    sockaddr_in stranger = livecmdtest::Addr("127.15.0.9", 8002), moved = livecmdtest::Addr("127.15.0.8", 8002);
    r.KeyFor(stranger);
    r.KeyFor(moved);
    struct stCase {
        const char* name;
        uint32_t ch;
        std::vector<unsigned char> reply;
        sockaddr_in from;
        bool redirectFirst; // the server first sends the channel to 127.15.0.8
        uint32_t login;
        std::vector<long> errors;
        int32_t retries;
        const char* server;
    } cases[] = {
        {"refused with status 3", 101, LoginReply(101, 3, 0, 1001, 0), CTrackerRig::Server(), false, 0, {3}, 0,
         "127.15.0.1"},
        {"status 0 but not accepted", 102, LoginReply(102, 0, 0, 1001, 0), CTrackerRig::Server(), false, 0, {}, 3,
         "127.15.0.1"},
        {"accepted", 103, LoginReply(103, 1, 1, 1001, 9), CTrackerRig::Server(), false, 1, {}, 3, "127.15.0.1"},
        {"accepted, from a stranger holding a key", 104, LoginReply(104, 0, 1, 77, 9), stranger, false, 0, {}, 3,
         "127.15.0.1"},
        {"refused, from a stranger", 105, LoginReply(105, 5, 0, 77, 9), stranger, false, 0, {}, 3, "127.15.0.1"},
        {"accepted but plain", 106, LoginReply(106, 0, 1, 1001, 9, 0xE0), CTrackerRig::Server(), false, 0, {}, 3,
         "127.15.0.1"},
        {"accepted by the server a redirect named", 107, LoginReply(107, 0, 1, 1001, 9), moved, true, 1, {}, 2,
         "127.15.0.8"},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        r.C().LChgLiveChannel(0, c.ch, r.H());
        if (c.redirectFirst) {
            ASSERT_EQ(r.From(Redirect(c.ch, "127.15.0.8", 8002)), 1);
        }
        uint64_t untrusted = St(r).nUntrusted.load(), plain = St(r).nNotScrambled.load();
        r.From(c.reply, c.from);
        if (!c.errors.empty()) {
            EXPECT_TRUE(WaitUntil([&] { return r.Errors(c.ch).size() >= c.errors.size(); }, 10000));
        }
        stLiveChannelView v = r.View(c.ch);
        EXPECT_EQ(v.dwLogin, c.login);
        EXPECT_EQ(v.nRetries, c.retries);
        EXPECT_STREQ(v.szServer, c.server);
        EXPECT_EQ(r.Errors(c.ch), c.errors);
        if (c.login) {
            EXPECT_EQ(v.dwUsers, 9u);
        }
        bool fromStranger = c.from.sin_addr.s_addr == stranger.sin_addr.s_addr;
        EXPECT_EQ(St(r).nUntrusted.load(), untrusted + (fromStranger ? 1 : 0));
        EXPECT_EQ(St(r).nNotScrambled.load(), plain + (c.reply[0] == 0xE0 ? 1 : 0));
    }
    EXPECT_EQ(r.C().GetClientID(), 1001u) << "a stranger's reply must not change the client id";
    EXPECT_EQ(QaxChlErrorStatus(3), 501);
}

TEST(TrackerClient, CommandsAKeyWouldDisguiseAsAKeyRequestAreNotSent)
{
    RIG(r);
    // Under a key starting 0xEC the login (237) travels with command byte 1,
    // which a server takes for a key request: the send reports failure.
    sockaddr_in odd = livecmdtest::Addr("127.15.0.11", 8002);
    r.KeyFor(odd, {0xEC, 0x01});
    struct stCase {
        uint8_t cmd;
        int sent;
    } cases[] = {{237, 0}, {227, 1}, {238, 1}};
    for (const stCase& c : cases) {
        std::vector<unsigned char> d(28, 0);
        d[0] = 0xE1;
        d[1] = c.cmd;
        EXPECT_EQ(r.S().BSendEnCodePack("127.15.0.11", 8002, d.data(), (int)d.size(), 0), c.sent) << (int)c.cmd;
    }
}

TEST(TrackerClient, UnansweredLoginAsksForANewKeyBeforeEachRetryThenStops)
{
    RIG(r);
    // The test runs the retry ticks itself.
    r.StopTimers();
    ASSERT_EQ(r.C().LChgLiveChannel(0, 9, r.H()), 1);
    EXPECT_EQ(St(r).nLoginSent.load(), 1u);
    // Every retry finds the last login unanswered: the server may have lost
    // this client's key, so a new key is asked for first and the login goes
    // out when it comes (the simulator answers key requests at once).
    for (uint64_t retry = 1; retry <= 3; ++retry) {
        SCOPED_TRACE("retry " + std::to_string(retry));
        r.C().ShiftClock(retry == 3 ? 9 : 3);
        if (retry == 3)
            r.C().LTimeGetNewestChannelBlock(); // the 15-s pass retries too
        else
            r.C().tmCheckLogin();
        EXPECT_EQ(St(r).nKeyRenewals.load(), retry);
        EXPECT_TRUE(WaitUntil([&] { return St(r).nLoginSent.load() == 1 + retry; }, 20000))
            << "the login did not follow the new key: logins " << St(r).nLoginSent.load() << ", keys stored "
            << r.S().GetStat().nKeyStored.load() << ", unasked " << r.S().GetStat().nUnaskedKey.load();
    }
    for (int i = 0; i < 5; ++i) {
        r.C().ShiftClock(15);
        r.C().tmCheckLogin();
        r.C().LTimeGetNewestChannelBlock();
        r.C().LTimeSendUserKeepLive();
    }
    EXPECT_EQ(St(r).nLoginSent.load(), 4u) << "the push and three retries";
    EXPECT_EQ(St(r).nKeyRenewals.load(), 3u);
    EXPECT_EQ(r.View(9).nRetries, 0);
    EXPECT_EQ(r.View(9).dwLogin, 0u) << "the channel stays, not logged in";
    EXPECT_EQ(r.View(9).dwRelogin, 0u) << "a channel that never logged in is not kept trying";
    EXPECT_GE(r.SentToServer(0xE1, 237, 4).size(), 4u) << "(an acknowledged send may arrive twice)";
}

// A key request sent again (its acknowledgement came late) brings the key
// reply twice. The second one comes after the login went out under the new
// key and answers nothing of it: the next retry still finds the login
// unanswered and asks for a new key first.
TEST(TrackerClient, RepeatedKeyReplyLeavesTheLoginUnderTheNewKeyUnanswered)
{
    RIG(r);
    r.StopTimers();
    ASSERT_EQ(r.C().LChgLiveChannel(0, 9, r.H()), 1);
    r.C().ShiftClock(3);
    r.C().tmCheckLogin();
    ASSERT_EQ(St(r).nKeyRenewals.load(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return St(r).nLoginSent.load() == 2; }, 20000));
    std::vector<unsigned char> again = livecmdtest::KeyReply(r.S().GetMachineInfo(), RigKey());
    sockaddr_in server = CTrackerRig::Server();
    ASSERT_EQ(r.S().ParseOnReceive(0, server, 1, again.data(), (int)again.size()), 1);
    EXPECT_EQ(St(r).nLoginSent.load(), 2u) << "the repeated reply sends no login";
    r.C().ShiftClock(3);
    r.C().tmCheckLogin();
    EXPECT_EQ(St(r).nKeyRenewals.load(), 2u);
    EXPECT_TRUE(WaitUntil([&] { return St(r).nLoginSent.load() == 3; }, 20000))
        << "the login did not follow the new key";
}

// A key reply is stored on a receive worker, which then hands the key's
// arrival to the client. When the login that arrival sends cannot go (a
// renewal dropped the key in between; the key's socket is gone), the
// channel must still be waiting for a key: the next one sends its login.
TEST(TrackerClient, LoginTheKeysArrivalCouldNotSendGoesWithTheNextKey)
{
    const long kGoneSocket = 0x7A11; // no local socket of the engine
    struct stCase {
        const char* name;
        bool lateArrival; // the arrival is handled after a renewal dropped its key
        long socket;      // the local socket the first key came in on
        uint64_t loginsBefore;
    } cases[] = {
        {"arrival handled after a renewal", true, 0, 1},
        {"key on a socket that is gone", false, kGoneSocket, 0},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        RIG(r, false);
        r.StopTimers();
        // A command server that answers nothing: the test hands out its keys.
        sockaddr_in quiet = livecmdtest::Addr("127.15.0.12", 8002);
        ASSERT_EQ(r.C().LSetChannelInfo(&r.S(), "127.15.0.12", 8002), 1);
        if (c.lateArrival) {
            r.KeyFor(quiet);
            ASSERT_EQ(r.C().LChgLiveChannel(0, 9, r.H()), 1);
            r.C().ShiftClock(3);
            r.C().tmCheckLogin();
            ASSERT_EQ(St(r).nKeyRenewals.load(), 1u);
            r.C().LStartLoginPushChl(quiet.sin_addr.s_addr, quiet.sin_port);
        } else {
            ASSERT_EQ(r.C().LChgLiveChannel(0, 9, r.H()), 0);
            r.KeyFor(quiet, RigKey(), c.socket);
            ASSERT_EQ(r.S().GetStat().nKeySocketGone.load(), 1u);
        }
        EXPECT_EQ(St(r).nLoginSent.load(), c.loginsBefore);
        EXPECT_EQ(r.View(9).dwLoginOnKey, 0u) << "no login went out on a key";
        r.KeyFor(quiet);
        EXPECT_EQ(St(r).nLoginSent.load(), c.loginsBefore + 1) << "the next key sends the login";
        EXPECT_EQ(r.View(9).dwLoginOnKey, 1u);
    }
}

// A key reply is stored on a receive worker before its arrival reaches the
// client. A login that went under the stored key in between (the channel's
// push, or a redirect to the key's server) is that key's login: the arrival
// sends no second one, and a new key still takes the login along.
TEST(TrackerClient, LoginSentUnderAKeyBeforeItsArrivalIsNotSentAgain)
{
    struct stCase {
        const char* name;
        bool redirect; // the channel is pushed at the rig's server, then sent to the key's one
    } cases[] = {
        {"the channel's push", false},
        {"a redirect to the key's server", true},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        RIG(r, c.redirect);
        r.StopTimers();
        CHeldTimersClient& held = static_cast<CHeldTimersClient&>(r.C());
        // A command server that answers nothing: the test hands out its keys.
        sockaddr_in keyed = livecmdtest::Addr("127.15.0.13", 8002);
        if (c.redirect)
            ASSERT_EQ(r.C().LChgLiveChannel(0, 9, r.H()), 1);
        else
            ASSERT_EQ(r.C().LSetChannelInfo(&r.S(), "127.15.0.13", 8002), 1);
        held.HoldKeyArrivals();
        r.KeyFor(keyed);
        ASSERT_TRUE(r.S().FindServerDKey(keyed.sin_addr.s_addr, keyed.sin_port, nullptr));
        const uint64_t before = St(r).nLoginSent.load();
        if (c.redirect)
            ASSERT_EQ(r.From(Redirect(9, "127.15.0.13", 8002)), 1);
        else
            ASSERT_EQ(r.C().LChgLiveChannel(0, 9, r.H()), 1) << "the login goes under the stored key";
        ASSERT_EQ(St(r).nLoginSent.load(), before + 1);
        // (The rig's own key may still have had its arrival on the way.)
        EXPECT_GE(held.ReleaseKeyArrivals(), 1u);
        EXPECT_EQ(St(r).nLoginSent.load(), before + 1) << "the key's arrival sent the login a second time";
        EXPECT_EQ(r.View(9).dwLoginOnKey, 1u);
        // Unanswered, the retry asks for a new key; its arrival sends the login.
        r.C().ShiftClock(3);
        r.C().tmCheckLogin();
        ASSERT_EQ(St(r).nKeyRenewals.load(), 1u);
        EXPECT_EQ(St(r).nLoginSent.load(), before + 1);
        r.KeyFor(keyed);
        EXPECT_EQ(St(r).nLoginSent.load(), before + 2) << "the login did not follow the new key";
        EXPECT_EQ(r.View(9).dwLoginOnKey, 1u);
    }
}

TEST(TrackerClient, DroppingTheLastChannelStopsTheTimersAndTheNextPushStartsThem)
{
    RIG(r);
    r.LogIn(7);
    EXPECT_EQ(r.C().TimersArmed(), 1);
    EXPECT_EQ(r.C().LPoPLiveChannel(7), 1);
    EXPECT_EQ(r.C().LPoPLiveChannel(7), 0);
    EXPECT_EQ(r.C().TimersArmed(), 0);
    r.C().LChgLiveChannel(0, 8, r.H());
    EXPECT_EQ(r.C().TimersArmed(), 1);
}

TEST(TrackerClient, StartUpSecondsAreKeptOnceAndCappedAt250)
{
    RIG(r);
    r.LogIn(7);
    r.LogIn(8);
    EXPECT_EQ(r.C().LSetChl200OK(7, 12), 1);
    EXPECT_EQ(r.View(7).bStartupSecs, 12);
    EXPECT_EQ(r.C().LSetChl200OK(7, 254), 1);
    EXPECT_EQ(r.View(7).bStartupSecs, 250);
    EXPECT_EQ(r.C().LSetChl200OK(99, 5), 0) << "unknown channel";
    EXPECT_EQ(r.View(8).bStartupSecs, 252) << "channels still unset get 252";
    EXPECT_EQ(r.View(7).bStartupSecs, 250);
}

TEST(TrackerClient, OwnsTheReportBeaconAndHandsItThePlayersTexts)
{
    RIG(r);
    ASSERT_NE(r.C().GetRptInfo(), nullptr);
    struct stCase {
        const char* text;
        int accepted;
    } cases[] = {
        {"SetGSInfor:os=linux&v=1", 1},
        {"SetGSInfor:", 1},
        {"GetBufferState:ClientID=1", 0},
        {"SetGSInfor:novalue", 0},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(r.C().SetGsInfoStr(c.text, (int)strlen(c.text)), c.accepted) << c.text;
}

// ---------------------------------------------------------------- keep-alive

TEST(TrackerClient, KeepAlivesStartAtFiftySecondsAndSilenceDropsTheChannelAfterNinety)
{
    RIG(r);
    r.StopTimers();
    r.LogIn(7);
    r.C().ShiftClock(48);
    r.C().LTimeSendUserKeepLive();
    EXPECT_EQ(St(r).nKeepAliveSent.load(), 0u) << "too early";
    r.C().ShiftClock(2);
    r.C().LTimeSendUserKeepLive();
    EXPECT_GE(St(r).nKeepAliveSent.load(), 1u);
    std::vector<std::string> ka = r.SentToServer(0xE1, 238, 1);
    ASSERT_EQ(ka.size(), 1u);
    EXPECT_EQ(ka[0].substr(0, 48), "E1EE00" "07000000" "00000000" "02" "00000000" "00000000" "E9030000")
        << "channel, user id 1001";

    // The server's keep-alive starts the count again.
    ASSERT_EQ(r.From(ServerAlive(7, 33)), 1);
    EXPECT_EQ(r.View(7).dwUsers, 33u);
    uint64_t sent = St(r).nKeepAliveSent.load();
    r.C().ShiftClock(48);
    r.C().LTimeSendUserKeepLive();
    EXPECT_EQ(St(r).nKeepAliveSent.load(), sent);
    r.C().ShiftClock(41); // 89 s of silence: still kept
    r.C().LTimeSendUserKeepLive();
    EXPECT_EQ(r.C().GetChannelCount(), 1u);
    EXPECT_TRUE(r.Errors(7).empty());
    r.C().ShiftClock(2);
    r.C().LTimeSendUserKeepLive();
    EXPECT_EQ(r.C().GetChannelCount(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !r.Errors(7).empty(); }, 10000));
    EXPECT_EQ(r.Errors(7), std::vector<long>({2}));
    EXPECT_EQ(QaxChlErrorStatus(2), 502);
}

TEST(TrackerClient, ServerKeepAliveSayingClosedDropsTheChannelOnce)
{
    RIG(r);
    struct stCase {
        uint32_t ch, w7, w12;
    } cases[] = {{11, 2, 0}, {12, 0, 1}, {13, 2, 1}};
    for (const stCase& c : cases) {
        SCOPED_TRACE("channel " + std::to_string(c.ch));
        r.LogIn(c.ch);
        ASSERT_EQ(r.From(ServerAlive(c.ch, 5, c.w7, c.w12)), 1);
        EXPECT_EQ(r.C().GetChannelCount(), 0u);
        // The client's own LAN login and logout announcements come back
        // over loopback whenever they do and may find the channel gone too,
        // so the second keep-alive adds at least one.
        uint64_t gone = St(r).nNoChannel.load();
        r.From(ServerAlive(c.ch, 5, c.w7, c.w12));
        EXPECT_GE(St(r).nNoChannel.load(), gone + 1);
        EXPECT_TRUE(WaitUntil([&] { return !r.Errors(c.ch).empty(); }, 10000));
        EXPECT_EQ(r.Errors(c.ch), std::vector<long>({2}));
    }
}

TEST(TrackerClient, KeepAlivePassDropsEveryExpiredChannel)
{
    RIG(r);
    r.StopTimers();
    for (uint32_t ch : {5u, 6u, 7u, 8u})
        r.LogIn(ch);
    r.C().ShiftClock(95);
    r.C().LTimeSendUserKeepLive();
    EXPECT_EQ(r.C().GetChannelCount(), 0u) << "a channel after a dropped one was skipped";
    EXPECT_TRUE(WaitUntil([&] { return r.Sched().Errors().size() >= 4; }, 10000));
    EXPECT_EQ(r.Sched().Errors().size(), 4u);
}

// ---------------------------------------------------------------- a server that lost this client

// A server that restarted has lost this client's key and drops what it
// sends without a word. A request left unanswered while the server has said
// nothing for longer than a keep-alive period means just that: the client
// asks for a new key, and every channel there logs in again once it came.
TEST(TrackerClient, ServerThatStopsAnsweringIsAskedForANewKeyAndItsChannelsLogInAgain)
{
    RIG(r);
    r.StopTimers();
    r.LogIn(7);
    r.LogIn(8);
    struct stCase {
        const char* name;
        int quietS;   // silence before a newest-block pass asks the server
        bool ask;     // whether the pass runs
        int waitS;    // how long its request then waits
        bool renewed; // the key is asked for again
    } cases[] = {
        {"nothing asked, a long silence", 30, false, 0, false},
        {"asked 1 s ago", 20, true, 1, false},
        {"asked 3 s ago, silent for 8 s", 5, true, 3, false},
        {"asked 3 s ago, silent for 11 s", 8, true, 3, true},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(r.From(Newest(7, {})), 1); // the server answers now
        uint64_t renewals = St(r).nKeyRenewals.load(), logins = St(r).nLoginSent.load();
        r.C().ShiftClock(c.quietS);
        if (c.ask)
            r.C().LTimeGetNewestChannelBlock();
        r.C().ShiftClock(c.waitS);
        r.C().tmCheckLogin();
        EXPECT_EQ(St(r).nKeyRenewals.load(), renewals + (c.renewed ? 1 : 0));
        for (uint32_t ch : {7u, 8u}) {
            EXPECT_EQ(r.View(ch).dwLogin, c.renewed ? 0u : 1u) << ch;
            EXPECT_EQ(r.View(ch).dwRelogin, c.renewed ? 1u : 0u) << ch;
        }
        if (!c.renewed)
            continue;
        // The simulator answers the key request at once; both logins follow.
        EXPECT_TRUE(WaitUntil([&] { return St(r).nLoginSent.load() >= logins + 2; }, 20000));
        for (uint32_t ch : {7u, 8u}) {
            ASSERT_EQ(r.From(LoginReply(ch, 0, 1, 1001, 1)), 1);
            EXPECT_EQ(r.View(ch).dwLogin, 1u);
            EXPECT_EQ(r.View(ch).dwRelogin, 0u);
        }
        EXPECT_EQ(St(r).nRelogins.load(), 2u);
    }
    // A login again starts the keep-alive count again: 85 s on, the
    // channels (logged in 150 s ago) are still kept; 91 s on they go.
    r.C().ShiftClock(85);
    r.C().LTimeSendUserKeepLive();
    EXPECT_EQ(r.C().GetChannelCount(), 2u);
    r.C().ShiftClock(6);
    r.C().LTimeSendUserKeepLive();
    EXPECT_EQ(r.C().GetChannelCount(), 0u);
}

// A fresh request of a channel starts with a key exchange when the server
// left its last request unanswered; otherwise the login goes out at once.
TEST(TrackerClient, FreshRequestStartsWithAKeyExchangeWhenTheLastRequestWentUnanswered)
{
    RIG(r);
    r.StopTimers();
    struct stCase {
        const char* name;
        bool unanswered;
    } cases[] = {{"the server answered", false}, {"a newest-block request waits for 2 s", true}};
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        r.LogIn(7);
        if (c.unanswered) {
            r.C().LTimeGetNewestChannelBlock();
            r.C().ShiftClock(2);
        }
        ASSERT_EQ(r.C().LPoPLiveChannel(7), 1);
        uint64_t renewals = St(r).nKeyRenewals.load(), logins = St(r).nLoginSent.load();
        // The simulator answers a key request at once: its arrival waits
        // until the request itself is checked.
        CHeldTimersClient& held = static_cast<CHeldTimersClient&>(r.C());
        held.HoldKeyArrivals();
        EXPECT_EQ(r.C().LChgLiveChannel(0, 7, r.H()), c.unanswered ? 0 : 1);
        EXPECT_EQ(St(r).nKeyRenewals.load(), renewals + (c.unanswered ? 1 : 0));
        EXPECT_EQ(St(r).nLoginSent.load(), logins + (c.unanswered ? 0 : 1));
        held.ReleaseKeyArrivals(); // and those to come go straight through
        EXPECT_TRUE(WaitUntil([&] { return St(r).nLoginSent.load() == logins + 1; }, 20000))
            << "the login goes out (with the new key)";
        ASSERT_EQ(r.C().LPoPLiveChannel(7), 1);
    }
}

// While the server stays away a channel that logs in again keeps asking
// for a key: each 2-s retry while it has some, then one every keep-alive
// pass, until 90 s without a server keep-alive drop it as 502.
TEST(TrackerClient, ChannelLoggingInAgainKeepsTryingUntilTheNinetySecondDrop)
{
    RIG(r);
    r.StopTimers();
    // A command server nobody answers for: its key is given by hand.
    sockaddr_in gone = livecmdtest::Addr("127.15.0.20", 8002);
    r.KeyFor(gone);
    ASSERT_EQ(r.C().LSetChannelInfo(&r.S(), "127.15.0.20", 8002), 1);
    ASSERT_EQ(r.C().LChgLiveChannel(0, 9, r.H()), 1);
    ASSERT_EQ(r.From(LoginReply(9, 0, 1, 1001, 1), gone), 1);
    ASSERT_EQ(r.From(Newest(9, {}), gone), 1);
    r.C().LTimeGetNewestChannelBlock();
    r.C().ShiftClock(11);
    r.C().tmCheckLogin();
    ASSERT_EQ(St(r).nKeyRenewals.load(), 1u);
    EXPECT_EQ(r.S().FindServerDKey(gone.sin_addr.s_addr, gone.sin_port, nullptr), 0) << "the old key is dropped";
    // Three 2-s retries, each asking for the key again, then none.
    for (uint64_t n = 2; n <= 5; ++n) {
        r.C().ShiftClock(2);
        r.C().tmCheckLogin();
        EXPECT_EQ(St(r).nKeyRenewals.load(), n < 5 ? n : 4u) << "tick " << n;
    }
    // Every keep-alive pass allows one more.
    for (uint64_t n = 5; n <= 7; ++n) {
        r.C().ShiftClock(10);
        r.C().LTimeSendUserKeepLive();
        r.C().tmCheckLogin();
        r.C().tmCheckLogin();
        EXPECT_EQ(St(r).nKeyRenewals.load(), n);
    }
    EXPECT_EQ(r.C().GetChannelCount(), 1u);
    EXPECT_TRUE(r.Errors(9).empty());
    // 11 + 8 + 30 s so far; 91 s without a server keep-alive drop it.
    r.C().ShiftClock(42);
    r.C().LTimeSendUserKeepLive();
    EXPECT_EQ(r.C().GetChannelCount(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !r.Errors(9).empty(); }, 10000));
    EXPECT_EQ(r.Errors(9), std::vector<long>({2}));
    EXPECT_EQ(St(r).nLoginSent.load(), 1u) << "no login went out without a key";
}

// A key bound to a local socket the engine no longer has (its address went
// away) cannot reach the server: the key is dropped and asked for again
// through a socket that exists, and the login goes out with the new one.
TEST(TrackerClient, KeyWhoseSocketIsGoneIsAskedForAgain)
{
    RIG(r);
    CServerTap tap("127.15.0.6");
    ASSERT_TRUE(tap.Ok());
    const sockaddr_in& at = tap.Address();
    const long kGoneSocket = 0x7A11; // no local socket of the engine
    r.KeyFor(at, RigKey(), kGoneSocket);
    ASSERT_EQ(r.C().LSetChannelInfo(&r.S(), "127.15.0.6", 8002), 1);
    EXPECT_EQ(r.C().LChgLiveChannel(0, 7, r.H()), 0) << "the login cannot leave through a socket that is gone";
    EXPECT_EQ(r.S().GetStat().nKeySocketGone.load(), 1u);
    EXPECT_EQ(r.S().FindServerDKey(at.sin_addr.s_addr, at.sin_port, nullptr), 0) << "the key is dropped";
    EXPECT_EQ(St(r).nLoginSent.load(), 0u);
    // The server got a key request (83 bytes) through a socket that exists.
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::vector<unsigned char>& d : tap.Commands(64, 200))
            if (d.size() == QAX_MAR_CMD_SOCKET::QAX_KEY_REQ_LEN)
                return true;
        return false;
    }));
    // Its reply comes in: the login goes out.
    r.KeyFor(at);
    EXPECT_EQ(St(r).nLoginSent.load(), 1u);
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::vector<unsigned char>& d : tap.Commands(64, 200))
            if (d.size() == QAX_LOGIN_LEN && d[1] == 237)
                return true;
        return false;
    }));
}

TEST(TrackerClient, ServerCommandsFromStrangersOrInPlainAreDropped)
{
    RIG(r);
    r.LogIn(7, 3);
    ASSERT_EQ(r.From(Newest(7, Blocks(7, {1, 2}))), 1);
    sockaddr_in stranger = livecmdtest::Addr("127.15.0.9", 8002);
    r.KeyFor(stranger);
    struct stCase {
        const char* name;
        std::vector<unsigned char> d;
        sockaddr_in from;
        bool viaClient; // handed to the client directly (the socket routes no such plain command)
    } cases[] = {
        {"closing keep-alive", ServerAlive(7, 1, 2, 1), stranger, false},
        {"keep-alive with users", ServerAlive(7, 999), stranger, false},
        {"redirect", Redirect(7, "127.15.0.9", 8002), stranger, false},
        {"newest blocks", Newest(7, Blocks(7, {3})), stranger, false},
        {"address list", AddrList(7, QaxAnyBlockEntry(), {A("127.15.0.9", 8002, 1)}), stranger, false},
        {"block port from a non-source", VportReply(7, K(7, 1), 1, 2001, 1), stranger, false},
        {"refusing login reply", LoginReply(7, 3, 0, 5, 1), stranger, false},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t untrusted = St(r).nUntrusted.load();
        r.From(c.d, c.from);
        EXPECT_EQ(St(r).nUntrusted.load(), untrusted + 1);
    }
    // Commands that must come scrambled, given plain straight to the client.
    for (std::vector<unsigned char> d : {ServerAlive(7, 1, 2, 1), Redirect(7, "127.15.0.9", 8002),
                                         Newest(7, Blocks(7, {3})), LoginReply(7, 3, 0, 5, 1)}) {
        d[0] = 0xE0;
        uint64_t plain = St(r).nNotScrambled.load();
        sockaddr_in src = CTrackerRig::Server();
        r.C().ParseLiveCmdRet(0, src, 1, d.data(), (int)d.size());
        EXPECT_EQ(St(r).nNotScrambled.load(), plain + 1) << "command " << (int)d[1];
    }
    stLiveChannelView v = r.View(7);
    EXPECT_EQ(v.dwLogin, 1u);
    EXPECT_EQ(v.dwUsers, 3u);
    EXPECT_STREQ(v.szServer, "127.15.0.1");
    EXPECT_EQ(v.nPeers, 0u);
    EXPECT_EQ(r.List(7), "1:2,2:2");
    EXPECT_TRUE(r.Errors(7).empty());
    EXPECT_EQ(St(r).nRedirects.load(), 0u);
}

TEST(TrackerClient, RedirectsMoveChannelsThatAreNotLoggedIn)
{
    RIG(r);
    r.LogIn(7);
    r.C().LChgLiveChannel(0, 8, r.H()); // not answered
    struct stCase {
        const char* name;
        std::vector<unsigned char> d;
        uint64_t badValue;
    } bad[] = {
        {"address 0", Redirect(8, "0.0.0.0", 8002), 1},
        {"broadcast", Redirect(8, "255.255.255.255", 8002), 1},
        {"multicast", Redirect(8, "224.0.0.1", 8002), 1},
        {"port 0", Redirect(8, "127.15.0.8", 0), 1},
    };
    for (const stCase& c : bad) {
        SCOPED_TRACE(c.name);
        uint64_t before = St(r).nBadValue.load();
        r.From(c.d);
        EXPECT_EQ(St(r).nBadValue.load(), before + c.badValue);
        EXPECT_STREQ(r.View(8).szServer, "127.15.0.1");
    }
    // 127.15.0.8 holds no key yet: the login waits for it.
    ASSERT_EQ(r.From(Redirect(8, "127.15.0.8", 8002)), 1);
    stLiveChannelView v = r.View(8);
    EXPECT_STREQ(v.szServer, "127.15.0.8");
    EXPECT_EQ(v.wServerPort, 8002);
    EXPECT_EQ(v.dwLoginOnKey, 0u);
    EXPECT_STREQ(r.View(7).szServer, "127.15.0.1") << "a logged-in channel keeps its server";
    // Channels made from now on start at the new server.
    r.C().LChgLiveChannel(0, 9, r.H());
    EXPECT_STREQ(r.View(9).szServer, "127.15.0.8");
    // The key arrives: both waiting logins go to the new server.
    uint64_t sent = St(r).nLoginSent.load();
    r.KeyFor(livecmdtest::Addr("127.15.0.8", 8002));
    EXPECT_EQ(St(r).nLoginSent.load(), sent + 2);
    EXPECT_EQ(r.View(8).dwLoginOnKey, 1u);
}

// ---------------------------------------------------------------- blocks

TEST(TrackerClient, NewBlocksReachTheSchedulerInListOrder)
{
    RIG(r);
    struct stCase {
        const char* name;
        std::vector<std::vector<uint32_t>> replies; // 227 replies, in turn
        uint32_t completeFirst;                      // a block completed after the first reply (0: none)
        const char* list;
        std::vector<uint32_t> newBlocks;
        uint32_t missed;
    } cases[] = {
        {"499, 500 and 1 after 498", {{498}, {499, 500, 1}}, 0, "498:2,499:2,500:2,1:2", {498, 499, 500, 1}, 0},
        {"the same block again", {{1, 2}, {2}}, 0, "1:2,2:2", {1, 2}, 0},
        {"two listed and the first follows the new one", {{5, 6}, {4}}, 0, "5:2,6:2", {5, 6}, 0},
        {"the seventh pushes out the oldest, which completed", {{1, 2, 3, 4, 5, 6}, {7}}, 1,
         "2:2,3:2,4:2,5:2,6:2,7:2", {1, 2, 3, 4, 5, 6, 7}, 0},
        {"the eighth pushes out one that never completed", {{1, 2, 3, 4, 5, 6}, {7}, {8}}, 1,
         "3:2,4:2,5:2,6:2,7:2,8:2", {1, 2, 3, 4, 5, 6, 7, 8}, 1},
        {"numbers outside 1..500 are not blocks", {{0, 501, 3}}, 0, "3:2", {3}, 0},
    };
    uint32_t ch = 200;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++ch;
        r.LogIn(ch);
        for (size_t i = 0; i < c.replies.size(); ++i) {
            ASSERT_EQ(r.From(Newest(ch, Blocks(ch, c.replies[i]))), 1);
            if (i == 0 && c.completeFirst) {
                ASSERT_EQ(r.C().LCompleteDLBlock(ch, K(ch, c.completeFirst), 0, 1, nullptr), 1);
            }
        }
        EXPECT_EQ(r.List(ch), c.list);
        EXPECT_EQ(r.NewBlocks(ch), c.newBlocks);
        EXPECT_EQ(r.View(ch).dwMissed, c.missed);
        // The swap copy follows the list.
        stLiveChannelView v = r.View(ch);
        for (unsigned i = 0; i < v.nBlocks; ++i)
            EXPECT_EQ(memcmp(&v.swap[i], &v.blocks[i], sizeof(v.swap[i])), 0) << "entry " << i;
    }
    // A digest already listed under another number: the channel started
    // again, and so does the list.
    r.LogIn(250);
    ASSERT_EQ(r.From(Newest(250, Blocks(250, {1, 2, 3}))), 1);
    std::vector<stLTsBlockInfo> again = {stLTsBlockInfo{K(250, 2), 40}};
    ASSERT_EQ(r.From(Newest(250, again)), 1);
    EXPECT_EQ(r.List(250), "40:2");
    EXPECT_EQ(r.NewBlocks(250), std::vector<uint32_t>({1, 2, 3, 40}));
    for (const stLiveNewBlockMsg& m : r.Sched().Blocks())
        if (m.dwChannel == 250) {
            EXPECT_EQ(m.dwUsers, 1u);
            EXPECT_EQ(m.pFirstHolder, nullptr);
        }
}

TEST(TrackerClient, TimeOutNamingTheNextBlockSkipsOlderWaitingBlocks)
{
    RIG(r);
    r.LogIn(20);
    ASSERT_EQ(r.From(Newest(20, Blocks(20, {1, 2, 3, 4}))), 1);
    EXPECT_EQ(r.C().LStartDLBlock(20, K(20, 2), 1002), 1);
    EXPECT_EQ(r.C().LStartDLBlock(20, K(20, 9), 1003), 0) << "not listed";
    EXPECT_EQ(r.List(20), "1:2,2:3,3:2,4:2");
    EXPECT_EQ((int32_t)r.View(20).blocks[1].nPort, 1002);
    EXPECT_EQ((uint32_t)r.View(20).swap[1].dwState, (uint32_t)QAX_BLK_LOADING);

    TreeKey next = K(20, 4);
    EXPECT_EQ(r.C().LCompleteDLBlock(20, K(20, 2), 0, 0, &next), 1);
    EXPECT_EQ(r.List(20), "1:5,2:1,3:5,4:2");
    EXPECT_NE(r.View(20).bStartupSecs, QAX_STARTUP_UNSET);
    TreeKey unknown = K(20, 77);
    EXPECT_EQ(r.C().LCompleteDLBlock(20, K(20, 4), 0, 1, &unknown), 1);
    EXPECT_EQ(r.List(20), "1:5,2:1,3:5,4:4") << "a next block that is not listed marks nothing";
    EXPECT_EQ(r.C().LCompleteDLBlock(21, K(20, 4), 0, 1, nullptr), 0) << "unknown channel";
}

TEST(TrackerClient, NewestPassSkipsBusyChannelsWithManyPeers)
{
    RIG(r);
    r.LogIn(30, 200);
    std::vector<stQaxAddr> peers;
    for (int i = 1; i <= 20; ++i)
        peers.push_back(A(("127.15.9." + std::to_string(i)).c_str(), 8002, QAX_ADDR_KIND_DIRECT));
    ASSERT_EQ(r.From(AddrList(30, QaxAnyBlockEntry(), peers)), 1);
    ASSERT_EQ(r.View(30).nPeers, 20u);
    ASSERT_EQ(r.From(Newest(30, Blocks(30, {1}))), 1);
    int64_t lastNew = r.View(30).tLastNewBlock;

    uint64_t asked = St(r).nNewestAsked.load();
    r.C().ShiftClock(20);
    r.C().LTimeGetNewestChannelBlock();
    if (r.C().NowSec() - lastNew < 25) {
        EXPECT_EQ(St(r).nNewestAsked.load(), asked) << "200 users, 20 peers, last block 20 s old";
    }

    ASSERT_EQ(r.From(ServerAlive(30, 50)), 1);
    for (int pass = 1; pass <= 3; ++pass) {
        asked = St(r).nNewestAsked.load();
        r.C().LTimeGetNewestChannelBlock();
        EXPECT_GE(St(r).nNewestAsked.load(), asked + 1) << "50 users: every pass asks, pass " << pass;
    }
}

// ---------------------------------------------------------------- sources

TEST(TrackerClient, BlockPortRepliesMakeSourcesOnce)
{
    RIG(r);
    r.LogIn(40);
    ASSERT_EQ(r.From(Newest(40, Blocks(40, {1, 2}))), 1);
    sockaddr_in src = livecmdtest::Addr("127.15.0.9", 8002), stranger = livecmdtest::Addr("127.15.0.10", 8002);
    uint64_t asked = St(r).nVportAsked.load();
    ASSERT_EQ(r.From(AddrList(40, QaxAnyBlockEntry(), {A("127.15.0.9", 8002, QAX_ADDR_KIND_DIRECT)})), 1);
    EXPECT_EQ(St(r).nVportAsked.load(), asked + 2) << "a new direct source is asked for both listed blocks";
    // A block port is taken only for a listed block, only from a source
    // asked for it lately, and it never changes the source's kind.
    struct stCase {
        const char* name;
        std::vector<unsigned char> d;
        sockaddr_in from;
        size_t sources; // 3026 records so far
        const char* counter;
        int64_t later = 0; // seconds after the source was asked
    } cases[] = {
        {"block 1 at the source", VportReply(40, K(40, 1), 1, 2001, QAX_ADDR_KIND_DIRECT), src, 1, nullptr},
        {"the same again", VportReply(40, K(40, 1), 1, 2001, QAX_ADDR_KIND_DIRECT), src, 1, nullptr},
        {"from an address that is no source", VportReply(40, K(40, 2), 2, 2002, QAX_ADDR_KIND_DIRECT), stranger, 1,
         "untrusted"},
        {"from the server, which was not asked", VportReply(40, K(40, 2), 2, 2002, QAX_ADDR_KIND_DIRECT, 0xE1),
         CTrackerRig::Server(), 1, "untrusted"},
        {"a block the channel does not list", VportReply(40, K(40, 9), 9, 2009, QAX_ADDR_KIND_DIRECT), src, 1,
         "untrusted"},
        {"a listed digest under another number", VportReply(40, K(40, 2), 3, 2002, QAX_ADDR_KIND_DIRECT), src, 1,
         "untrusted"},
        {"an unknown kind", VportReply(40, K(40, 2), 2, 2002, 9), src, 1, "badvalue"},
        {"port 0", VportReply(40, K(40, 2), 2, 0, QAX_ADDR_KIND_DIRECT), src, 1, "badvalue"},
        {"long after the source was asked", VportReply(40, K(40, 2), 2, 2002, QAX_ADDR_KIND_DIRECT), src, 1,
         "untrusted", 11},
        {"block 2 at the source, naming another kind", VportReply(40, K(40, 2), 2, 2002, QAX_ADDR_KIND_DIRECT2), src,
         2, nullptr},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t untrusted = St(r).nUntrusted.load(), bad = St(r).nBadValue.load();
        r.C().ShiftClock(c.later);
        r.From(c.d, c.from);
        r.C().ShiftClock(-c.later);
        EXPECT_EQ(r.Sources(40).size(), c.sources);
        EXPECT_EQ(St(r).nUntrusted.load(), untrusted + (c.counter && !strcmp(c.counter, "untrusted") ? 1 : 0));
        EXPECT_EQ(St(r).nBadValue.load(), bad + (c.counter && !strcmp(c.counter, "badvalue") ? 1 : 0));
    }
    std::vector<stChannelBlockAddr> s = r.Sources(40);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(QaxSameKey(s[0].md5, K(40, 1)));
    EXPECT_EQ(+s[0].dwNumber, 1u);
    EXPECT_EQ(+s[0].dwPort, 2001u);
    for (const stChannelBlockAddr& a : s) {
        EXPECT_EQ(+a.addr.dwIP, src.sin_addr.s_addr);
        EXPECT_EQ(+a.addr.wPort, src.sin_port);
        EXPECT_EQ(+a.addr.bKind, QAX_ADDR_KIND_DIRECT) << "the reply's kind byte changed the source";
    }
    EXPECT_EQ(+s[1].dwPort, 2002u);
    // The direct source became the channel's data server; nobody else
    // entered the map.
    stLiveChannelView v = r.View(40);
    EXPECT_EQ(+v.dataSvr.addr.dwIP, src.sin_addr.s_addr);
    EXPECT_EQ(+v.dataSvr.blocks[0].dwNumber, 1u);
    EXPECT_EQ(v.nPeers, 1u);
}

TEST(TrackerClient, CompletedBlockHandsOverTheSourcesOfTheNextWaitingBlock)
{
    RIG(r);
    r.LogIn(41);
    ASSERT_EQ(r.From(Newest(41, Blocks(41, {1, 2}))), 1);
    sockaddr_in src = livecmdtest::Addr("127.15.0.9", 8002);
    ASSERT_EQ(r.From(AddrList(41, QaxAnyBlockEntry(), {A("127.15.0.9", 8002, QAX_ADDR_KIND_DIRECT)})), 1);
    ASSERT_EQ(r.From(VportReply(41, K(41, 2), 2, 2002, QAX_ADDR_KIND_DIRECT), src), 1);
    ASSERT_EQ(r.Sources(41).size(), 1u);
    // Block 2's source was posted; once block 1 completes, block 2 is next
    // and its known source is offered again: posted once only.
    uint64_t asked = St(r).nVportAsked.load();
    ASSERT_EQ(r.C().LCompleteDLBlock(41, K(41, 1), 0, 1, nullptr), 1);
    EXPECT_EQ(r.Sources(41).size(), 1u);
    EXPECT_EQ(St(r).nVportAsked.load(), asked);
    // Block 2 fails, naming block 2 again: its sources were forgotten with
    // the failure, so the source is posted anew.
    TreeKey k2 = K(41, 2);
    ASSERT_EQ(r.C().LCompleteDLBlock(41, k2, 0, 0, &k2), 1);
    EXPECT_EQ(r.Sources(41).size(), 2u);
    // The scheduler asks for the ports of the second kind of direct sources:
    // there are none, nothing is sent.
    EXPECT_EQ(r.C().LAskBdServerVport(41, K(41, 2)), 1);
    EXPECT_EQ(r.C().LAskBdServerVport(41, K(41, 9)), 0);
    EXPECT_EQ(St(r).nVportAsked.load(), asked);
}

TEST(TrackerClient, SourcesBehindNatWaitForTheirHole)
{
    RIG(r);
    r.LogIn(50);
    ASSERT_EQ(r.From(Newest(50, Blocks(50, {1}))), 1);
    stQaxAddr natted = A("127.15.0.7", 8091, QAX_ADDR_KIND_NAT);
    ASSERT_EQ(r.From(AddrList(50, stLTsBlockInfo{K(50, 1), 1}, {natted})), 1);
    EXPECT_EQ(St(r).nHolePunch.load(), 1u);
    EXPECT_EQ(r.C().PendingHoleCount(), 1u);
    EXPECT_EQ(r.S().GetDigPool().Size(), 1u);
    EXPECT_EQ(r.View(50).nPeers, 0u) << "not a peer before its hole opens";

    // The source answers the probe: the hole opens and the source joins.
    stQaxAddr middle = A(CTrackerRig::kServer, CTrackerRig::kPort, QAX_ADDR_KIND_DIRECT);
    stDIGHOLEPACK ok = QaxDigMakePack(QAX_CMD_DIG_OK, QAX_DIG_PATH_DIRECT, QaxDigHoleId(middle, natted), middle,
                                      natted);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&ok);
    r.From(std::vector<unsigned char>(p, p + sizeof(ok)), livecmdtest::Addr("127.15.0.7", 8091));
    EXPECT_TRUE(WaitUntil([&] { return r.View(50).nPeers == 1; }, 10000));
    EXPECT_EQ(r.C().PendingHoleCount(), 0u);
    EXPECT_EQ(St(r).nHoleOpened.load(), 1u);
    // Listed again, it is known now: nothing more is registered.
    ASSERT_EQ(r.From(AddrList(50, stLTsBlockInfo{K(50, 1), 1}, {natted})), 1);
    EXPECT_EQ(St(r).nHolePunch.load(), 1u);
}

// ---------------------------------------------------------------- lengths

TEST(TrackerClient, CountsAndLengthsCannotWrap)
{
    RIG(r);
    r.LogIn(60);
    // A scrambled-class datagram of channel 60 with a count at countAt (0: none).
    auto with = [](uint8_t cmd, size_t len, size_t countAt, uint32_t count) {
        std::vector<unsigned char> d(len, 0);
        d[0] = 0xE1;
        d[1] = cmd;
        QaxPutU32(&d[3], 60);
        if (countAt && countAt + 4 <= len)
            QaxPutU32(&d[countAt], count);
        return d;
    };
    struct stCase {
        const char* name;
        std::vector<unsigned char> d;
    } cases[] = {
        {"227 whose 11 + 20 n wraps to 15", with(227, 15, 7, 0x0CCCCCCDu)},
        {"227 one entry short", with(227, 30, 7, 1)},
        {"227 shorter than its count", with(227, 10, 7, 0)},
        {"231 whose 31 + 9 n wraps to 36", with(231, 36, 27, 0x1C71C71Du)},
        {"231 with no address", with(231, 31, 27, 0)},
        {"231 shorter than its count", with(231, 29, 27, 0)},
        {"237 of 27 bytes", with(237, 27, 0, 0)},
        {"239 of 43 bytes", with(239, 43, 0, 0)},
        {"211 of 16 bytes", with(211, 16, 0, 0)},
        {"233 of 33 bytes", with(233, 33, 0, 0)},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t bad = St(r).nBadLength.load();
        std::vector<unsigned char> d = c.d;
        sockaddr_in src = CTrackerRig::Server();
        EXPECT_EQ(r.C().ParseLiveCmdRet(0, src, 1, d.data(), (int)d.size()), 0);
        EXPECT_EQ(St(r).nBadLength.load(), bad + 1);
    }
    EXPECT_EQ(r.View(60).nBlocks, 0u);
    EXPECT_EQ(r.View(60).dwLogin, 1u);
}

// ---------------------------------------------------------------- locks

TEST(TrackerClient, NoDeadlockWhenTheSchedulerCallsBackUnderItsOwnLock)
{
    RIG(r);
    r.LogIn(70);
    // The scheduler's 3025 handler takes its own lock and calls the client;
    // another scheduler thread holds that lock while it reports downloads.
    std::mutex sched;
    std::atomic<int> callbacks{0};
    r.Sched().m_fnBlock = [&](const stLiveNewBlockMsg& m) {
        std::lock_guard<std::mutex> l(sched);
        r.C().LAskBdServerVport(m.dwChannel, m.md5);
        r.C().LGetChannelMsgHandle(m.dwChannel);
        ++callbacks;
    };
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        uint32_t n = 1;
        while (!done.load()) {
            {
                std::lock_guard<std::mutex> l(sched);
                r.C().LCompleteDLBlock(70, K(70, n), 0, 1, nullptr);
            }
            n = QaxBlockNext(n);
            // Leaves the handler a chance at the lock (the mutex is not fair).
            usleep(200);
        }
    });
    const uint32_t kBlocks = 300;
    uint64_t end = NowMs() + 120000;
    for (uint32_t n = 1; n <= kBlocks && NowMs() < end; ++n)
        r.From(Newest(70, Blocks(70, {n})));
    done = true;
    reporter.join();
    EXPECT_TRUE(WaitUntil([&] { return callbacks.load() == (int)kBlocks; }, 60000)) << callbacks.load();
    std::vector<uint32_t> got = r.NewBlocks(70);
    ASSERT_EQ(got.size(), (size_t)kBlocks);
    for (uint32_t i = 0; i < kBlocks; ++i)
        ASSERT_EQ(got[i], i + 1) << "out of order at " << i;
}

TEST(TrackerClient, NewBlocksMadeOnSeveralThreadsReachTheSchedulerInTheOrderTheyWereMade)
{
    RIG(r);
    r.LogIn(71);
    // A slow scheduler: while one thread still delivers its block, the next
    // block is made on another thread.
    r.Sched().m_fnBlock = [](const stLiveNewBlockMsg&) { usleep(1000); };
    const uint32_t kBlocks = 300;
    std::atomic<uint32_t> ticket{1};
    std::vector<std::thread> workers;
    uint64_t base = St(r).nNewBlocks.load();
    uint64_t end = NowMs() + 120000;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (;;) {
                uint32_t n = ticket.fetch_add(1);
                if (n > kBlocks)
                    return;
                // Block n is made only once block n - 1 was (not necessarily
                // delivered yet).
                while (St(r).nNewBlocks.load() < base + n - 1 && NowMs() < end)
                    std::this_thread::yield();
                std::vector<unsigned char> d = livecmdtest::Scrambled(Newest(71, Blocks(71, {n})), RigKey());
                sockaddr_in src = CTrackerRig::Server();
                r.S().ParseOnReceive(0, src, 1, d.data(), (int)d.size());
            }
        });
    for (std::thread& t : workers)
        t.join();
    EXPECT_TRUE(WaitUntil([&] { return r.NewBlocks(71).size() >= kBlocks; }, 30000));
    std::vector<uint32_t> got = r.NewBlocks(71);
    ASSERT_EQ(got.size(), (size_t)kBlocks);
    for (uint32_t i = 0; i < kBlocks; ++i)
        ASSERT_EQ(got[i], i + 1) << "out of order at " << i;
}

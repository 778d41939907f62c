// The engine's start as the driver runs it on the main loop's virtual
// clock, against a scripted engine: the address it starts on, the 0.5-s
// check until the local server runs, every start failure and the give-up
// after 61 checks, starts that overlap or are stopped, and restarts on
// network changes.
#include <thread>

#include "DriverTest.h"
#include "foundation/Paths.h"

TEST_F(DriverTest, StartsOnTheInterfaceOfTheNetworkAndAnnouncesTheServerThere)
{
    struct Case {
        const char* name;
        bool cellular;
        const char* en0;     // "" removes it
        const char* pdpIp0;  // "" removes it
        int port;
        const char* startedOn;
        const char* host;
        // Expected true just for the cellular row that has a pdp_ip0 address; cellular that fell
        // back to loopback counts as false.
        bool pdp;
    } cases[] = {
        {"Wi-Fi", false, kDeviceWifi, kDeviceCell, 8090, kDeviceWifi, "http://127.31.0.9:8090", false},
        {"cellular", true, kDeviceWifi, kDeviceCell, 8093, kDeviceCell, "http://127.0.0.1:8093", true},
        {"cellular without pdp_ip0", true, kDeviceWifi, "", 8090, "127.0.0.1", "http://127.0.0.1:8090", false},
        {"Wi-Fi without en0", false, "", kDeviceCell, 8096, "127.0.0.1", "http://127.0.0.1:8096", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Device::current().setInterfaceAddress("en0", c.en0);
        fnd::Device::current().setInterfaceAddress("pdp_ip0", c.pdpIp0);
        app().m_bUse3GNetwork = c.cellular;
        engine().port = c.port;
        // The call log grows across rows. Its size before the start marks where this row's calls
        // begin, so the exact list below holds one start and nothing from earlier rows.
        size_t before = engine().calls().size();
        double startedAt = now();
        ASSERT_TRUE(startEngine());
        EXPECT_DOUBLE_EQ(now() - startedAt, 0.5) << "confirmed by the first check";
        std::vector<std::string> calls = engine().calls();
        std::vector<std::string> mine(calls.begin() + (long)before, calls.end());
        // The stop comes first even in the first row, where nothing has run yet, and the work path
        // is set before the server starts.
        EXPECT_EQ(mine, (std::vector<std::string>{"MiniWebStop", "SetMiniWebWorkPath null null null",
                                                  std::string("MiniWebStart ") + c.startedOn}));
        EXPECT_EQ(app().localIp(), c.startedOn);
        EXPECT_EQ(app().host(), c.host);
        EXPECT_EQ(app().m_bNetPdp_ip0.load(), c.pdp);
        EXPECT_FALSE(app().isCheckingServerStart());
        auto setPath = engine().commands("SetGSInfor:");
        ASSERT_FALSE(setPath.empty());
        // Commands of earlier rows may precede it, so the newest one is compared.
        EXPECT_EQ(setPath.back().text, "SetGSInfor:setpath=" + fnd::Paths::caches());
        // std::stoi throws on an id that does not begin with a number, which fails the test as
        // well; the id must lie in 1 to 10000.
        int id = std::stoi(app().clientId());
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 10000);
        EXPECT_EQ(app().p2pPlayUrl("cctv1"),
                  std::string(c.host) + "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + app().clientId() +
                      "&ChannelID=cctv1");
    }
    EXPECT_TRUE(m_posts.posts.empty()) << "no player: nothing announced";
}

// Calls the static mapping directly, with no engine involved. Codes 1, 2, 4 and 5 are shown as
// 1000 plus the code, and 4 and 5 add a hint; -1 and 3 share the local-network text. The remaining
// codes, positive or negative, end in a bare 100, so 801 and -1002 read the same.
TEST_F(DriverTest, EveryStartFailureHasItsMessage)
{
    struct Case {
        int code;
        const char* message;
    } cases[] = {
        {1, "网络初始化错误:1001"},
        {2, "网络初始化错误:1002"},
        {4, "网络初始化错误:1004。请检查是否有互联网网络连接！"},
        {5, "网络初始化错误:1005。服务器正在维护，请稍后重试！"},
        {-1, "服务创建失败，请检查本地网络设置！"},
        {3, "服务创建失败，请检查本地网络设置！"},
        {801, "网络初始化错误:100"},
        {-1002, "网络初始化错误:100"},
        {-1999, "网络初始化错误:100"},
        {-2, "网络初始化错误:100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppDelegate::startFailureMessage(c.code), c.message) << c.code;
}

// Whether the viewer is told depends on the player presented, not on the code. A failure reaches a
// player on the peer-to-peer stream as one alert and one empty post; another stream, or no player,
// gets neither. For code 4 the alert says the stream was switched, which is not the text
// startFailureMessage(4) returns.
TEST_F(DriverTest, AFailedStartFallsBackAndAlertsAPeerToPeerViewerOnce)
{
    struct Case {
        int code;
        const char* key; // the presented player's stream key; nullptr: none presented
        const char* alert;
    } cases[] = {
        {3, kPlayerStreamP2P, "网络故障|服务创建失败，请检查本地网络设置！|OK"},
        {4, kPlayerStreamP2P, "网络故障|网络不给力，已切换码率|OK"},
        {1, kPlayerStreamP2P, "网络故障|网络初始化错误:1001|OK"},
        {5, kPlayerStreamP2P, "网络故障|网络初始化错误:1005。服务器正在维护，请稍后重试！|OK"},
        {-1002, kPlayerStreamP2P, "网络故障|网络初始化错误:100|OK"},
        {3, "player_stream_high", nullptr},
        {4, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ui::AlertView::clearRecords();
        m_posts.posts.clear();
        std::shared_ptr<PlayerViewController> player;
        // Cleared in each row, so that the last row, which presents nobody, does not run with the
        // previous row's player still marked as playing.
        app().setIsPlaying(false);
        if (c.key)
            player = present("cctv1", c.key);
        // Scripted results are used up one per start, so this failure applies to the single start
        // of this row.
        engine().startResults = {c.code};
        app().startWork();
        double startedAt = now();
        ASSERT_TRUE(m_loop.runUntil([] { return !app().isCheckingServerStart(); }, 60));
        EXPECT_DOUBLE_EQ(now() - startedAt, 0.5) << "the first check reads the result";
        EXPECT_FALSE(app().m_P2POK.load());
        // Forty seconds is longer than the 31 a waiting start can last, so a check that went on
        // after the failure would show up as a second alert or post.
        m_loop.runFor(40);
        if (c.alert) {
            EXPECT_EQ(alerts(), std::vector<std::string>{c.alert});
            EXPECT_EQ(m_posts.posts, (std::vector<std::optional<std::string>>{std::nullopt})) << "one fall-back";
            // The missing address in the post arrives at the player as an empty string.
            EXPECT_EQ(player->p2pPlays, std::vector<std::string>{""});
        } else {
            EXPECT_TRUE(alerts().empty());
            EXPECT_TRUE(m_posts.posts.empty());
        }
    }
}

// Here the engine's start returns, but its run state stays 0, so the limit on checks is what ends
// the wait. Checks come every 0.5 s: the 61st at 30.5 s and the 62nd at 31.0 s, which stops the
// engine and falls back.
TEST_F(DriverTest, AServerThatNeverRunsIsGivenUpAtThe62ndCheck)
{
    auto player = present("cctv1");
    engine().runStateAnswer = 0;
    // The checks count from the call: the loop may already have run the
    // first one (after the start thread let go of the clock) by the time
    // the engine's return is seen here.
    double startedAt = now();
    app().startWork();
    ASSERT_TRUE(m_loop.runUntil([] { return engine().startsReturned() == 1; }, 60));
    // The time already spent waiting for the start is subtracted, so the loop stops at 30.9 s from
    // the call, between the 61st check and the 62nd.
    m_loop.runFor(startedAt + 30.9 - now());
    EXPECT_TRUE(app().isCheckingServerStart()) << "61 checks wait";
    EXPECT_EQ(app().m_iTimeOut.load(), 61);
    EXPECT_TRUE(m_posts.posts.empty());
    m_loop.runFor(0.1);
    EXPECT_FALSE(app().isCheckingServerStart()) << "the 62nd gives up";
    // The clock got here through sums of fractions such as 30.9 and 0.1, so a tiny tolerance
    // replaces the exact comparison.
    EXPECT_NEAR(now() - startedAt, 31.0, 1e-9);
    std::vector<std::string> calls = engine().calls();
    EXPECT_EQ(calls.back(), "MiniWebStop");
    EXPECT_EQ(m_posts.posts, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_TRUE(alerts().empty()) << "no alert for a start that timed out";
    // Room for twenty more checks, none of which may post a second fall-back.
    m_loop.runFor(10);
    EXPECT_EQ(m_posts.posts.size(), 1u);
    EXPECT_FALSE(app().m_P2POK.load());
}

// The first start leaves a failure behind as its result. The second must clear that before its own
// checks begin, or its first check would take the old 3 for its own and alert again.
TEST_F(DriverTest, AChecksDuringARestartNeverReadThePreviousStartsResult)
{
    present("cctv1");
    engine().startResults = {3};
    app().startWork();
    ASSERT_TRUE(m_loop.runUntil([] { return !app().isCheckingServerStart(); }, 60));
    ASSERT_EQ(alerts().size(), 1u);

    // The restart hangs in the engine for three seconds of checks.
    qtest::Gate gate;
    // The gate holds the second start inside the engine until it is opened, while the test's
    // thread goes on turning the loop.
    engine().startGate = &gate;
    app().startWork();
    ASSERT_TRUE(qtest::WaitUntil([] { return engine().starts() == 2; }));
    m_loop.runFor(3.0);
    EXPECT_FALSE(app().startResult().has_value()) << "pending while the start runs";
    EXPECT_TRUE(app().isCheckingServerStart()) << "the earlier failure is not this start's";
    // Three seconds at 0.5 s a check make 6, so the count began at zero again with the restart.
    EXPECT_EQ(app().m_iTimeOut.load(), 6);
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_EQ(m_posts.fallbacks(), 1u);
    gate.Open();
    ASSERT_TRUE(m_loop.runUntil([] { return app().m_P2POK.load(); }, 60));
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_EQ(app().startResult(), 0);
}

// The results are scripted in order: the first start gets 3 and the second 0. Because the second
// was requested while the first was still inside the engine, the 3 is dropped and the viewer hears
// nothing of it.
TEST_F(DriverTest, StartsRunOneAtATimeAndOnlyTheNewestCounts)
{
    qtest::Gate gate;
    engine().startGate = &gate;
    engine().startResults = {3, 0};
    present("cctv1");
    app().startWork();
    ASSERT_TRUE(qtest::WaitUntil([] { return engine().starts() == 1; }));
    app().startWork(); // while the first is inside the engine
    // Read after the second call, this is the id that must still stand once both starts are
    // through; the older start may not put its own back.
    std::string newest = app().clientId();
    gate.Open();
    ASSERT_TRUE(m_loop.runUntil([] { return app().m_P2POK.load(); }, 60));
    EXPECT_EQ(engine().starts(), 2);
    EXPECT_EQ(engine().mostStartsAtOnce(), 1);
    EXPECT_TRUE(alerts().empty()) << "the first start's failure belongs to no current start";
    EXPECT_EQ(app().clientId(), newest);
    std::vector<std::string> calls = engine().calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MiniWebStop"), 2) << "each start stops the engine first";
}

// A stop has two starts to deal with: the one inside the engine, which it must outlast and then
// undo, and the queued one, which must be dropped before it gets there.
TEST_F(DriverTest, AStopDuringAStartLeavesTheEngineStoppedAndChecksNothing)
{
    qtest::Gate gate;
    engine().startGate = &gate;
    present("cctv1");
    app().startWork();
    ASSERT_TRUE(qtest::WaitUntil([] { return engine().starts() == 1; }));
    app().startWork(); // queued behind the first
    // The launch path stops from a background queue; the stop waits for
    // the start inside the engine.
    std::thread stopper([] { app().StopPlaying(); });
    // The checking flag falls before the stop has the engine to itself. Waiting for it proves the
    // stop is registered, so the queued start cannot slip in once the gate opens.
    ASSERT_TRUE(qtest::WaitUntil([] { return !app().isCheckingServerStart(); }));
    gate.Open();
    stopper.join();
    m_loop.runFor(40);
    EXPECT_EQ(engine().starts(), 1) << "the queued start never reached the engine";
    EXPECT_FALSE(engine().running());
    EXPECT_EQ(engine().calls().back(), "MiniWebStop");
    EXPECT_FALSE(app().m_P2POK.load());
    EXPECT_TRUE(m_posts.posts.empty()) << "a stopped engine is not a failed one";
    EXPECT_TRUE(alerts().empty());
}

// One engine lives through the whole table and the rows build on each other, so their order
// matters. The third row reports Wi-Fi but is swallowed by the flag, leaving the engine on
// cellular; the same report in the fourth row then causes the restart.
TEST_F(DriverTest, NetworkChangesRestartTheEngineOnTheNewInterface)
{
    fnd::Device::current().setInterfaceAddress("pdp_ip0", kDeviceCell);
    ASSERT_TRUE(startEngine());
    fnd::Reachability monitor("127.0.0.1");
    auto report = [&](fnd::NetworkStatus s) {
        // The status is set before the call because the notification names just the monitor and
        // carries no status of its own.
        fnd::Reachability::setNetworkStatus(s);
        app().reachabilityChanged(fnd::Notification{fnd::kReachabilityChanged, &monitor, fnd::Json()});
        // Returns at once when the report started nothing, as no check is then under way.
        m_loop.runUntil([] { return !app().isCheckingServerStart(); }, 60);
    };
    struct Case {
        const char* name;
        bool ignoredFirst;
        fnd::NetworkStatus status;
        // A running total that includes the start before the table: 1, then 2 after cellular,
        // unchanged for two rows, and 3 after Wi-Fi.
        int starts; // after the report
        bool cellular;
        const char* startedOn;
    } cases[] = {
        {"cellular", false, fnd::NetworkStatus::Cellular, 2, true, kDeviceCell},
        {"no network", false, fnd::NetworkStatus::NotReachable, 2, true, kDeviceCell},
        {"first report after the monitor started", true, fnd::NetworkStatus::WiFi, 2, true, kDeviceCell},
        {"Wi-Fi", false, fnd::NetworkStatus::WiFi, 3, false, kDeviceWifi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag swallows one report and is reset by it, as the last expectation of the row
        // confirms.
        if (c.ignoredFirst)
            reachabilityChangedBecauseofDidBecomeActive = true;
        std::string id = app().clientId();
        report(c.status);
        EXPECT_EQ(engine().starts(), c.starts);
        EXPECT_EQ(app().m_bUse3GNetwork.load(), c.cellular);
        EXPECT_EQ(app().localIp(), c.startedOn);
        EXPECT_TRUE(app().m_P2POK.load());
        EXPECT_FALSE(reachabilityChangedBecauseofDidBecomeActive.load());
    }
}

TEST_F(DriverTest, AnEngineUpBeforeThePlayerAskedForAChannelTellsItNothing)
{
    // The player shows the peer-to-peer stream but has not opened its
    // channel yet: no channel to reopen, so nothing failed either.
    auto player = present("cctv1");
    ASSERT_TRUE(startEngine());
    m_loop.runFor(5);
    EXPECT_TRUE(m_posts.posts.empty());
    EXPECT_EQ(engine().count("GetBufferState:"), 0u);
    EXPECT_EQ(engine().count("StopChannel:"), 0u);

    // Once it has, a restart reopens that channel.
    engine().bufferStates = {200};
    app().startP2PChannel("cctv1", true);
    ASSERT_EQ(m_posts.posts.size(), 1u);
    engine().bufferStates = {200};
    app().startWork();
    ASSERT_TRUE(m_loop.runUntil([&] { return m_posts.posts.size() == 2; }, 60));
    // The address is built after the restart, so the post must carry the client id and host of the
    // new start.
    EXPECT_EQ(m_posts.posts.back(), app().p2pPlayUrl("cctv1"));
    // The count covers the whole test: opening and reopening the channel together send a single
    // StopChannel:.
    EXPECT_EQ(engine().count("StopChannel:"), 1u);
}

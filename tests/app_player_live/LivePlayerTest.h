#pragma once
// A live play under test: the player screen on the window (as the play
// entry presents it), the simulator's JSON service on a loopback address
// with its configuration, guide, stream descriptions and content-delivery
// streams, the engine driver over a scripted engine (every command
// recorded, buffer-state answers as the test lines them up), the real
// local store, and the main loop on a virtual clock. The server clock
// reads Sun 13 Dec 2026 14:45 in the device's zone (Asia/Shanghai), when
// today's guide has a programme on air.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataBase.h"
#include "DriverTest.h"
#include "FavModel.h"
#include "LiveStatistics.h"
#include "LoadingView.h"
#include "LoopSettle.h"
#include "PlayHistoryModel.h"
#include "PlayerScreenTest.h"
#include "QiroShell.h"
#include "SimJsonChild.h"
#include "StringManager.h"
#include "foundation/Reachability.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "media/MoviePlayer.h"
#include "net/HttpClient.h"
#include "services/VideoAnalytics.h"
#include "ui/AlertView.h"

// The live stream description's route in the simulator.
inline const std::string kVdn = "/json/zhibo/vdn.json";

class LivePlayerTest : public PlayerScreenTest {
protected:
    static constexpr const char* kSimDate = "Sun, 13 Dec 2026 06:45:00 GMT";
    static constexpr const char* kToday = "20261213";
    static constexpr const char* kSimHost = "127.37.0.1";
    static constexpr const char* kDeviceIp = "127.37.0.9";
    // The channel on air at the server's now in today's guide.
    static constexpr int kOnAirIndex = 4;

    static void SetUpTestSuite()
    {
        // The media are made once, before any test asks for a stream.
        int st = -1;
        std::string out = qirotest::Shell(std::string("'") + QIRO_SIM_BIN + "' media 2>&1", &st);
        ASSERT_EQ(st, 0) << out;
    }

    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", kSimDate)));
        UITimer::setNowDateFromHTPPResponse(kSimDate);
        fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::WiFi);
        fnd::Device::current().setInterfaceAddress("en0", kDeviceIp);
        installEngine();
        media::MoviePlayer::setHttpClient(&m_http);
        fnd::Settings::set(fnd::kSettingPlaySampleUrl, m_sim.Url("/download/liveplayerda/appSR.txt"));
        fnd::UserDefaults::standard().setText("playSample", "1");
        ASSERT_NE(DataBase::sharedInstance().databaseQueue(), nullptr);
        loadConfig();
        liveRestrictions();
        // The engine runs before the player opens, as after a launch.
        AppDelegate::sharedInstance().startWork();
        ASSERT_TRUE(m_loop.runUntil([] { return AppDelegate::sharedInstance().m_P2POK.load(); }, 60));
    }

    void TearDown() override
    {
        if (m_player && !m_player->isClosed())
            m_player->titleLeftBtnClicked(kFromAppDelegate);
        PlayerScreenTest::TearDown();
        media::MoviePlayer::setHttpClient(nullptr);
        net::HttpClient::shared().shutdown();
        DataBase::reset();
    }

    // The engine the driver and the beacon talk to: the scripted one.
    virtual void installEngine()
    {
        AppDelegate::setEngineFunctions(ScriptedEngine::functions());
        Beacon::setSender(
            [](const char* bytes, int length) { return ScriptedEngine::functions().GetP2PState(bytes, length); });
    }

    // The configuration as the service sends it; a fixture may change it.
    virtual void editConfig(fnd::Json&) {}
    void loadConfig()
    {
        auto doc = fnd::Json::parse(m_sim.Request("GET", "/json/qita/yidongzhupeizhi/index.json").body);
        ASSERT_TRUE(doc.has_value());
        editConfig(*doc);
        ASSERT_TRUE(AppDelegate::sharedInstance().configDidArrive(*doc));
    }
    // Sets a configuration entry's value in a configuration document.
    static void setEntry(fnd::Json& doc, const std::string& title, const std::string& value)
    {
        fnd::Json entries = doc["data"];
        fnd::Json edited = fnd::Json::array();
        for (const fnd::Json& e : entries.items()) {
            fnd::Json copy = e;
            if (e["title"].asText() == title)
                copy.set("url", value);
            edited.push(copy);
        }
        doc.set("data", edited);
    }

    // cctv1 may use the adaptive and the high-definition streams, and
    // time-shift where a fixture allows it (the bar then fetches its own
    // data); cctv2 has no record (the engine's stream only).
    virtual bool allowsTimeShift() const { return false; }
    void liveRestrictions()
    {
        fnd::UserDefaults::standard().setText(kRestrictIPArea, "北京|北京|NULL|NULL");
        RestrictModel::parserRestrict(*fnd::Json::parse(
            std::string(R"({"channel_info":[{"channel":"cctv1","lb":)") + (allowsTimeShift() ? "1" : "0") +
            R"(,"lb_area":["NULL|NULL|NULL|NULL"],"db":1,)"
            R"("db_area":["NULL|NULL|NULL|NULL"],"multi_area":["NULL|NULL|NULL|NULL"],"sd":1}]})"));
    }

    // A live record as the live tab fills it.
    PlayerModelPtr live(const std::string& code, const std::string& channelId = "cctv1")
    {
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeZhibo;
        m->channelId = channelId;
        m->p2pUrl = code;
        m->zhiboTitle = "CCTV-1 综合";
        m->zhiboChannel = "央视";
        m->zhiboLiveUrl = m_sim.Url("/live/cctv1");
        m->zhiboShareUrl = m_sim.Url("/web/zhibo/cctv1.html");
        m->pindaoUrl = m_sim.Url("/json/zhibo/list/weishi.json");
        m->wch = "直播~央视~CCTV-1";
        m->videoTag = "zhibo_tag";
        return m;
    }

    // Runs the loop until pred (virtual time up to seconds; outside work
    // such as transfers is waited for in real time meanwhile), then what is
    // due at once.
    bool waitFor(const std::function<bool()>& pred, double seconds = 60)
    {
        bool ok = m_loop.runUntil(pred, seconds);
        m_loop.runFor(0);
        return ok;
    }
    // Lets that many seconds of the clock pass as real time would: whenever
    // work outside the loop (decoding, a segment fetch) holds the clock, it
    // gets the real time it needs first, so a playing player keeps up
    // however loaded the machine is.
    void passTime(double seconds)
    {
        fnd::Clock& clock = fnd::currentClock();
        const double end = clock.monotonic() + seconds;
        while (clock.monotonic() < end) {
            qtest::settleOutsideWork(m_loop);
            m_loop.runUntil([&] { return m_loop.externalWorkCount() > 0; }, end - clock.monotonic());
        }
        qtest::settleOutsideWork(m_loop);
    }
    // Waits in real time for what comes at its own pace (a reply the
    // simulator holds back), running what falls due.
    bool waitReal(const std::function<bool()>& pred, int ms = 60000)
    {
        return qtest::WaitUntil(
            [&] {
                m_loop.runFor(0);
                return pred();
            },
            ms);
    }

    // The player once its first stream description was handled.
    PlayerViewController& openLive(PlayerModelPtr model)
    {
        PlayerViewController& p = openPlayer(std::move(model));
        EXPECT_TRUE(waitFor([&] { return described(p); })) << "the stream description arrived";
        return p;
    }
    static bool described(const PlayerViewController& p)
    {
        return p._model && p._model->streamsDict.count(kPlayerStreamP2P) != 0;
    }

    // Closes the player as a new play would, so that the next can open.
    void closePlayer()
    {
        if (m_player && !m_player->isClosed())
            m_player->titleLeftBtnClicked(kFromAppDelegate);
        m_loop.runFor(1);
    }

    // The requests the simulator logged for a path, and their queries.
    std::vector<std::string> queriesOf(const std::string& path) const
    {
        std::vector<std::string> out;
        for (const fnd::Json& e : m_sim.LogFor(path))
            out.push_back(e["query"].asText());
        return out;
    }

    // A fault or route for a path, only for requests whose query holds the pairs.
    bool faultFor(const std::string& path, const fnd::Json& query, const std::string& kind, int status = 500,
                  int delayMs = 0, int times = -1)
    {
        fnd::Json f = fnd::Json::object();
        f.set("path", path).set("fault", kind).set("status", status).set("delay_ms", delayMs).set("times", times);
        if (!query.isNull())
            f.set("query", query);
        return m_sim.Control("fault", f);
    }
    bool routeFor(const std::string& path, const fnd::Json& query, const std::string& body, int status = 200)
    {
        fnd::Json r = fnd::Json::object();
        r.set("path", path).set("status", status).set("body", body);
        if (!query.isNull())
            r.set("query", query);
        return m_sim.Control("route", r);
    }

    // The beacon commands of the engine, in order ("SetGSInfor:state=..." only).
    static std::vector<std::string> beacon()
    {
        std::vector<std::string> out;
        for (const auto& c : ScriptedEngine::shared().commands("SetGSInfor:state="))
            out.push_back(c.text);
        return out;
    }
    static size_t engineCommands(const std::string& prefix) { return ScriptedEngine::shared().count(prefix); }

    static std::string text(const std::string& key) { return StringManager::sharedLanguageManager().stringWithLanguageKey(key); }

    // The alerts shown since the last clear, as "title|message|buttons".
    static std::vector<std::string> alerts() { return alertTexts(); }
    std::string alertText(const std::string& key) const
    {
        return text("prompt") + "|" + text(key) + "|" + text("cancel") + "," + text("ok");
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN, kSimHost};
    // Movie players fetch with it; its connections close before the simulator stops.
    net::HttpClient m_http;
};

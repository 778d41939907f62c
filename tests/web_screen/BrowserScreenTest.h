#pragma once
// A person at the browser over a window of real screens: the screen server
// on a free loopback port, headless Chromium on its page, and helpers that
// wait for the page to show the window as it is and read its colours; the
// simulator as every service and an engine that knows no channel for the
// tests that play. Clicks come in real time, so the main loop runs on the
// real clock.
#include <functional>
#include <memory>
#include <string>

#include "Beacon.h"
#include "BrowserPage.h"
#include "P2PEngineFunctions.h"
#include "PlayerViewController.h"
#include "QiroShell.h"
#include "RestrictModel.h"
#include "ScreensTest.h"
#include "SimJsonChild.h"
#include "foundation/Device.h"
#include "foundation/Reachability.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"

class BrowserScreenTest : public ScreensTest, protected browsertest::BrowserPage {
public:
    using Color = ui::Color;
    using Point = ui::Point;
    using Rect = ui::Rect;

protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        // A person's clicks come in real time.
        fnd::setClock(std::make_shared<fnd::RealClock>());
        std::string why;
        if (!screentest::ScreenBrowser::available(&why))
            FAIL() << why;
    }

    void TearDown() override
    {
        if (m_sim)
            endPlays();
        closePage();
        m_sim.reset();
        ScreensTest::TearDown();
    }

    // The browser on the page of the window, showing its first picture.
    void open(const std::string& query = "") { openPage(m_root.path(), query); }

    // Runs the loop until pred holds (the page's input is applied there).
    bool until(const std::function<bool()>& pred, double seconds = 120) { return m_loop.runUntil(pred, seconds); }
    // Lets the screens run a while (an animation ends, a person pauses).
    void pause(double seconds) { m_loop.runUntil([] { return false; }, seconds); }

    // The simulator on a loopback address as every service (the
    // configuration server setting names it) on Wi-Fi; withMedia: its media
    // made first, for the tests that play them.
    qirotest::CSimJsonChild& startSimulator(const std::string& host, bool withMedia = true)
    {
        if (withMedia) {
            int st = -1;
            std::string made = qirotest::Shell(std::string("'") + QIRO_SIM_BIN + "' media 2>&1", &st);
            EXPECT_EQ(st, 0) << made;
        }
        m_sim = std::make_unique<qirotest::CSimJsonChild>(QIRO_SIM_BIN, host);
        EXPECT_TRUE(m_sim->Ok()) << "qiro-sim json on " << host;
        EXPECT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, m_sim->Base()), 0);
        fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::WiFi);
        AppDelegate::sharedInstance().setPlayViewController(nullptr);
        return *m_sim;
    }

    // The configuration read from the simulator, as a launch reads it.
    void readConfig()
    {
        AppDelegate& app = AppDelegate::sharedInstance();
        app.getUrlConfig();
        ASSERT_TRUE(until([&] { return app.hasUrlConfig(); }, 60));
    }

    // An engine that runs and knows no channel, so that a player falls back
    // to the content-delivery stream at once; started as after a launch,
    // with the device at deviceAddress and the beacon sent nowhere.
    void startEngineKnowingNoChannel(const std::string& deviceAddress)
    {
        fnd::Device::current().setInterfaceAddress("en0", deviceAddress);
        P2PEngineFunctions engine;
        engine.MiniWebStop = [] {};
        engine.SetMiniWebWorkPath = [](const char*, const char*, const char*) {};
        engine.MiniWebStart = [](const char*) { return 0; };
        engine.GetMiniWebRunState = [] { return 1; };
        engine.GetMiniWebPort = [] { return 8090; };
        engine.GetP2PState = [](const char* cmd, int len) {
            return std::string(cmd, (size_t)len).rfind("GetBufferState:", 0) == 0 ? 502 : 200;
        };
        AppDelegate::setEngineFunctions(engine);
        Beacon::setSender([](const char*, int) { return 200; });
        AppDelegate& app = AppDelegate::sharedInstance();
        app.startWork();
        ASSERT_TRUE(until([&] { return app.m_P2POK.load(); }, 60));
    }

    // The application's player once one is up.
    std::shared_ptr<PlayerViewController> awaitPlayer(double seconds = 30)
    {
        std::shared_ptr<PlayerViewController> player;
        until([&] { return (player = AppDelegate::sharedInstance().playViewController()) != nullptr; }, seconds);
        return player;
    }

    // Closes the play in progress and ends what the plays started.
    void endPlays()
    {
        AppDelegate& app = AppDelegate::sharedInstance();
        if (auto player = app.playViewController(); player && !player->isClosed()) {
            player->titleLeftBtnClicked(kFromAppDelegate);
            until([&] { return player->isClosed(); }, 30);
        }
        app.setPlayViewController(nullptr);
        app.StopPlaying();
        Beacon::setSender(nullptr);
        net::HttpClient::shared().shutdown();
    }

    // The application on the simulator, ready to play live channels: the
    // configuration loaded, the device's interface address in the
    // restricted area, and an engine that runs and knows no channel.
    void startLiveWorld(const qirotest::CSimJsonChild& sim, const std::string& address)
    {
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, sim.Base()), 0);
        fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::WiFi);
        AppDelegate::sharedInstance().setPlayViewController(nullptr);
        startEngineKnowingNoChannel(address);
        if (HasFatalFailure())
            return;
        readConfig();
        fnd::UserDefaults::standard().setText(kRestrictIPArea, "P|Q|R|S");
        RestrictModel::parserRestrict(
            fnd::Json::parse(sim.Request("GET", "/json/qita/restrict.json").body).value_or(fnd::Json()));
    }

    // The live tab of frame once its channel list has come; null, with the
    // reason said, when it is not there or its list does not come in a minute.
    ZhiboViewController* liveTabWithChannels(IPhoneMainViewController& frame)
    {
        auto* live = dynamic_cast<ZhiboViewController*>(tabNav(frame, 0)->viewControllers().front().get());
        if (!live) {
            ADD_FAILURE() << "the first tab is not the live tab";
            return nullptr;
        }
        if (!until([&] { return live->zaduArray.size() >= 2; }, 60)) {
            ADD_FAILURE() << "the live tab's channel list did not come";
            return nullptr;
        }
        return live;
    }

    std::unique_ptr<qirotest::CSimJsonChild> m_sim;
};

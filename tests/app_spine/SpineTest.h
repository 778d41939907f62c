#pragma once
// The application spine under test: a fresh application root with the real
// bundle resources, the main loop on a virtual clock, the device at UTC+8,
// and the simulator's JSON service as the configuration server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "Request.h"
#include "SimJsonChild.h"
#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "net/HttpClient.h"

// The device's wall clock when a test starts (a fraction shows in "rnd").
inline constexpr double kSpineWallStart = 1700000000.25;
inline constexpr const char* kConfigPath = "/json/qita/yidongzhupeizhi/index.json";
inline constexpr const char* kConfigTestCopy = "/json/qita/yidongzhupeizhi/index-test.json";

// Every reply a delegate was handed, in order.
class ReplyRecorder : public RequestDelegate {
public:
    struct Reply {
        std::string tag, str;
        fnd::Json json;
        bool onMain = false;
    };
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override
    {
        replies.push_back({tag, str, json, fnd::RunLoop::main().isMainThread()});
    }
    std::vector<Reply> replies;
};

// The device's settings of a fresh launch, without the simulator.
class LocalSpineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::useVirtualClock(kSpineWallStart);
        ASSERT_TRUE(fnd::setDeviceTimeZone("GMT+08:00"));
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    }

    // Runs the main loop until pred holds (virtual time stands still while
    // transfers are open); false when it never did.
    bool runUntil(const std::function<bool()>& pred, double seconds = 90)
    {
        return m_loop.runUntil(pred, seconds);
    }

    // A relaunch: the defaults are read from their file again.
    void relaunch() { fnd::UserDefaults::resetStandard(); }

    TempRoot m_root;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
};

class SpineTest : public LocalSpineTest {
protected:
    void SetUp() override
    {
        LocalSpineTest::SetUp();
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, m_sim.Base()), 0);
    }
    // Each test is a process of its own (the application's objects are
    // process-wide), and this is its last use of the shared client: closing
    // it drops its idle connections, which would hold the simulator's stop.
    void TearDown() override { net::HttpClient::shared().shutdown(); }

    // Serves the test copy of the configuration (duplicates, entries that
    // are not objects) at the configuration's path.
    bool serveTestCopy() const
    {
        return m_sim.Control("route", fnd::Json::object().set("path", kConfigPath).set("document", kConfigTestCopy));
    }

    // Requests the configuration for the application delegate and waits
    // for its arrival.
    bool loadConfig()
    {
        AppDelegate::sharedInstance().getUrlConfig();
        std::string tag = AppDelegate::configAddress();
        return runUntil([&] { return !Request::hasRequest(tag); }) && AppDelegate::sharedInstance().hasUrlConfig();
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
};

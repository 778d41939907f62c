#pragma once
// The player's records under test: the simulator's data files read from
// disk exactly as it serves them ("{{base}}" becomes its address), the
// configuration document given to the application delegate, the bundle's
// resources, and the device in a chosen time zone on a virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "PlayerModel.h"
#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Device.h"
#include "foundation/Json.h"
#include "foundation/Paths.h"
#include "foundation/Reachability.h"
#include "foundation/Settings.h"

// The address documents are read with: the simulator's default one.
inline constexpr const char* kDocBase = "http://127.0.0.1:8180";
inline constexpr const char* kSimData = QIRO_SOURCE_DIR "/tools/sim/data";

// A data file's text as the simulator serves it at base.
inline std::string simDocumentText(const std::string& path, const std::string& base = kDocBase)
{
    std::ifstream in(kSimData + path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const std::string mark = "{{base}}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + base.size()))
        text.replace(at, mark.size(), base);
    return text;
}

// The decoded document; a test fails when it is missing or malformed.
inline fnd::Json simDocument(const std::string& path)
{
    std::optional<fnd::Json> doc = fnd::Json::parse(simDocumentText(path));
    EXPECT_TRUE(doc.has_value()) << path << " is missing or not JSON";
    return doc.value_or(fnd::Json());
}

inline std::string docUrl(const std::string& path)
{
    return std::string(kDocBase) + path;
}

// A fresh application root on a virtual clock, the device at UTC+8 on Wi-Fi.
class LocalRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::useVirtualClock(1797144300);
        ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::WiFi);
    }

    TempRoot m_root;
};

// The same with the simulator's configuration document loaded.
class RecordsTest : public LocalRecordsTest {
protected:
    void SetUp() override
    {
        LocalRecordsTest::SetUp();
        ASSERT_TRUE(AppDelegate::sharedInstance().configDidArrive(simDocument("/json/qita/yidongzhupeizhi/index.json")));
    }

    static std::string playUrl(const std::string& escapedVid)
    {
        return docUrl("/json/dianbo/play.json?pid=") + escapedVid;
    }
};

// The vids of a list of episodes, in order.
template <class List>
std::vector<std::string> vidsOf(const List& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e->vid);
    return out;
}

// The application's settings come from the one settings file, with
// defaults that point at the local simulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "foundation/Settings.h"

using fnd::Settings;

// Checks the defaults first, then overrides them through a settings file and a command-line pair,
// and last tries an unknown key. The settings are static and shared by the process, so the test
// resets them at both ends.
TEST(PlatformSettings, ApplicationKeysDefaultToTheSimulatorAndFollowTheFile)
{
    Settings::reset();
    struct Case {
        const char* key;
        const char* def;
    };
    const Case cases[] = {
        {fnd::kSettingConfigServer, "http://127.0.0.1:8180"},
        {fnd::kSettingHomeHost, "127.0.0.1"},
        {fnd::kSettingAnalyticsAppKey, "qiro-sim-analytics"},
        {fnd::kSettingWechatAppId, "wxqirosim0000001"},
        {fnd::kSettingVersionAppNumber, "1"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Settings::known(c.key)) << c.key;
        EXPECT_EQ(Settings::get(c.key), c.def) << c.key;
    }
    EXPECT_EQ(Settings::configServer(), "http://127.0.0.1:8180");

    // `mkstemp` writes the unique name into this array, so it cannot be a string constant.
    char path[] = "/tmp/qiro_psettings_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << "config_server = http://127.20.0.1:9001\nversion_app_number = 77\n";
    char a0[] = "qiro", a1[] = "--settings", a3[] = "--set", a4[] = "home_host=127.20.0.5";
    char* argv[] = {a0, a1, path, a3, a4, nullptr};
    int argc = 5;
    std::string err;
    // Both options and their values are taken out of the arguments, so the count drops from 5 to 1
    // and only the program name remains.
    ASSERT_EQ(Settings::takeArgs(&argc, argv, &err), 0) << err;
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(Settings::configServer(), "http://127.20.0.1:9001");
    EXPECT_EQ(Settings::getInt(fnd::kSettingVersionAppNumber), 77);
    EXPECT_EQ(Settings::homeHost(), "127.20.0.5");
    // An unknown key is refused with -1 and not stored: reading it back gives an empty string.
    EXPECT_EQ(Settings::set("no_such_setting", "x"), -1);
    EXPECT_EQ(Settings::get("no_such_setting"), "");
    remove(path);
    Settings::reset();
}

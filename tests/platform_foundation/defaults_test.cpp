// User defaults: values survive a relaunch through the file, and reads
// coerce the way the application relies on.
#include <gtest/gtest.h>

#include <fstream>

#include "TempRoot.h"
#include "foundation/Device.h"
#include "foundation/UserDefaults.h"

using fnd::Json;
using fnd::UserDefaults;

// Writes values through the shared UserDefaults::standard(), drops it with resetStandard() and
// reads them back from a new one, which stands in for a relaunch. Each test first creates a
// TempRoot and only then asks for the standard defaults. The other tests cover how stored values
// convert between text, integer and bool, what answers for a key that was never set, and a damaged
// file.
TEST(UserDefaults, EveryKindSurvivesARelaunch)
{
    TempRoot root;
    {
        UserDefaults& d = UserDefaults::standard();
        d.setText("kRestrictIPArea", "中国,北京,北京,联通");
        d.setBool("settting_autoplaynext", true);
        d.setInteger("kLanguageIndex", 1);
        d.setDouble("offsetx", 2.5);
        d.setDate("ZrRefreshHeaderView", fnd::Date{1765608300.25});
        d.set("dorPushSetting", Json::object().set("token", "abc").set("did", "7"));
        d.set("history", Json::array().push("a").push(2));
        // The key is set and removed before the save, so it must not turn up again after the
        // reload.
        d.setText("gone", "soon");
        d.remove("gone");
        EXPECT_TRUE(d.synchronize());
    }
    UserDefaults::resetStandard(); // the next launch reads the file
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(d.text("kRestrictIPArea"), "中国,北京,北京,联通");
    EXPECT_TRUE(d.boolValue("settting_autoplaynext"));
    EXPECT_EQ(d.integer("kLanguageIndex"), 1);
    EXPECT_DOUBLE_EQ(d.doubleValue("offsetx"), 2.5);
    ASSERT_TRUE(d.date("ZrRefreshHeaderView"));
    EXPECT_DOUBLE_EQ(d.date("ZrRefreshHeaderView")->seconds, 1765608300.25);
    // Dates keep their own kind through the file, even though both are built from a double:
    // neither reader accepts the other's value.
    EXPECT_FALSE(d.date("offsetx")) << "a number is not a date";
    EXPECT_TRUE(d.object("ZrRefreshHeaderView").isNull()) << "a date is not a number either";
    EXPECT_EQ(d.dictionary("dorPushSetting")["did"].asText(), "7");
    EXPECT_EQ(d.array("history").size(), 2u);
    EXPECT_TRUE(d.dictionary("history").isNull());
    EXPECT_FALSE(d.has("gone"));
}

TEST(UserDefaults, ReadsCoerceLikeTheApplicationExpects)
{
    TempRoot root;
    UserDefaults& d = UserDefaults::standard();
    struct Case {
        Json stored; // null: the key is absent
        const char* text;
        int64_t integer;
        bool yes;
    };
    // Text gives its leading digits as the integer, so 42abc is 42 and YES is 0. As a bool, YES,
    // yes and true count as true although their integer is 0, and -1 is true because it is not
    // zero. The number 2.9 is cut to 2, not rounded, and an array reads as empty, 0 and false.
    const Case cases[] = {
        {Json("1"), "1", 1, true},
        {Json("YES"), "YES", 0, true},
        {Json("yes"), "yes", 0, true},
        {Json("true"), "true", 0, true},
        {Json("0"), "0", 0, false},
        {Json("NO"), "NO", 0, false},
        {Json("-1"), "-1", -1, true},
        {Json("42abc"), "42abc", 42, true},
        {Json(""), "", 0, false},
        {Json(7), "7", 7, true},
        {Json(0), "0", 0, false},
        {Json(2.9), "2.9", 2, true},
        {Json(true), "1", 1, true},
        {Json(false), "0", 0, false},
        {Json::array().push("1"), "", 0, false},
        {Json(), "", 0, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A new key for each case, so that the null entry really reads an absent key and not the
        // value stored before it.
        std::string key = "k" + std::to_string(i++);
        d.set(key, c.stored);
        EXPECT_EQ(d.text(key), c.text) << c.stored.dump();
        EXPECT_EQ(d.integer(key), c.integer) << c.stored.dump();
        EXPECT_EQ(d.boolValue(key), c.yes) << c.stored.dump();
    }
    EXPECT_EQ(d.text("never-set"), "");
    EXPECT_EQ(d.integer("never-set"), 0);
    EXPECT_FALSE(d.boolValue("never-set"));
}

TEST(UserDefaults, RegisteredValuesAnswerUntilSetAndTheDevicesLanguagesShowThrough)
{
    TempRoot root;
    UserDefaults& d = UserDefaults::standard();
    // A registered value is only a fallback: setText hides it from then on, even with a text that
    // reads as false.
    d.registerDefaults(Json::object().set("push_value", "1"));
    EXPECT_EQ(d.text("push_value"), "1");
    d.setText("push_value", "0");
    EXPECT_EQ(d.text("push_value"), "0");
    // Nothing is stored under this key here. The answer follows the device at the time of the
    // read, so it changes again after reset().
    fnd::Device::current().setPreferredLanguages({"zh-Hant", "en"});
    EXPECT_EQ(d.array(fnd::kPreferredLanguagesKey)[0].asText(), "zh-Hant");
    fnd::Device::current().reset();
    EXPECT_EQ(d.array(fnd::kPreferredLanguagesKey)[0].asText(), "zh-Hans");
    // synchronize() is not called here, so a set value has to reach the file by the time of the
    // reset at the latest.
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().text("push_value"), "0") << "registered values are not saved, set ones are";
}

TEST(UserDefaults, AnUnreadableFileStartsEmptyAndIsReplacedOnTheNextWrite)
{
    TempRoot root;
    // The JSON stops in the middle of a key. Loading has to cope with that, and the next write
    // must leave a file that can be read again.
    root.write("Library/Preferences/UserDefaults.json", "{\"values\": {\"half");
    UserDefaults& d = UserDefaults::standard();
    EXPECT_FALSE(d.has("half"));
    d.setText("isFirstRun", "1");
    UserDefaults::resetStandard();
    EXPECT_EQ(UserDefaults::standard().text("isFirstRun"), "1");
}

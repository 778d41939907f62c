// The UI string table over the real string files of the bundle: language
// choice, the saved index across a relaunch, the change notification, and
// the tables themselves.
#include <fstream>
#include <set>
#include <sstream>

#include "SpineTest.h"
#include "StringManager.h"
#include "foundation/Bundle.h"
#include "foundation/Device.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

namespace {

// Reads a table straight from the bundle directory, without StringManager, so the checks on the
// files do not depend on the current language. A file that cannot be opened raises no error here:
// the text handed to the parser is then empty.
std::map<std::string, std::string> Table(const std::string& name)
{
    std::ifstream in(std::string(QIRO_BUNDLE_DIR) + "/" + name + ".strings");
    std::stringstream ss;
    ss << in.rdbuf();
    return fnd::parseStringsTable(ss.str());
}

// Counts kLanguageDidChangeNotification posts while it lives.
struct ChangeCounter {
    // The observer is registered under this object's address and its lambda writes to count
    // through the same pointer. A copy or a move would leave the registration pointing at the old
    // object, so keep the counter where it was built.
    ChangeCounter()
    {
        fnd::NotificationCenter::defaultCenter().addObserver(this, kLanguageDidChangeNotification,
                                                             [this](const fnd::Notification&) { ++count; });
    }
    // Without this the centre would keep a lambda that writes to a dead object at the next post.
    ~ChangeCounter() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

// The keys the application core looks up.
const char* const kCoreKeys[] = {
    "prompt", "ok", "cancel", "network_error", "start_3g_prompt", "app_update", "play_3g_prompt", "order_message",
    "order_action", "order_action_cancel", "center_history_time_sec", "center_history_time_min", "title_back",
    "bottombar_zhibo", "bottombar_lanmu", "bottombar_dianbo", "bottombar_center", "center_account_manage",
    "center_my_collection", "center_play_history", "center_live_subscribe", "center_set", "center_apprecom",
    "pulltorefresh_tableview_pull_down", "pulltorefresh_tableview_release", "pulltorefresh_tableview_loading",
    "pulltorefresh_tableview_update_time", "pulltorefresh_tableview_pull_up", "pulltorefresh_tableview_release_up",
    "pulltorefresh_tableview_loading_more", "pulltorefresh_tableview_load_all"};

} // namespace

TEST_F(LocalSpineTest, BothTablesHoldEveryKeyOfTheCore)
{
    auto zh = Table("zh-CN"), en = Table("English");
    // operator[] adds an empty text for a key the table lacks, so a missing key and an empty value
    // fail alike. It also puts the key into the map, which means the set comparison below adds
    // something new just for keys outside kCoreKeys.
    for (const char* key : kCoreKeys) {
        EXPECT_FALSE(zh[key].empty()) << key;
        EXPECT_FALSE(en[key].empty()) << key;
        // A lookup that finds nothing returns the key itself, so a Chinese text equal to its key
        // could not be told from a missing one.
        EXPECT_NE(zh[key], key) << key;
    }
    std::set<std::string> zhKeys, enKeys;
    for (const auto& [k, v] : zh)
        zhKeys.insert(k);
    for (const auto& [k, v] : en)
        enKeys.insert(k);
    EXPECT_EQ(zhKeys, enKeys) << "every key in both languages";
    // The reminder text is a format: the title, then the channel.
    for (auto* t : {&zh, &en}) {
        const std::string& f = (*t)["order_message"];
        size_t first = f.find("%@");
        ASSERT_NE(first, std::string::npos) << f;
        // The search starts two bytes on, past the first "%@", so it cannot find the same
        // placeholder again. The next check then refuses a further '%' after the second one, since
        // format is given just two arguments.
        size_t second = f.find("%@", first + 2);
        ASSERT_NE(second, std::string::npos) << f;
        EXPECT_EQ(f.find('%', second + 2), std::string::npos) << f;
        std::string filled = fnd::format(f, "新闻联播", "CCTV-1");
        EXPECT_LT(filled.find("新闻联播"), filled.find("CCTV-1")) << filled;
    }
}

TEST_F(LocalSpineTest, LanguageChoiceIsSavedPostedAndReadAgainAtRelaunch)
{
    // Built before the first change and kept to the end of the test, so its total covers the
    // shared manager and the later one alike: one post for 0 to 1, one for 1 back to 0.
    ChangeCounter changes;
    StringManager& m = StringManager::sharedLanguageManager();
    EXPECT_EQ(m.getCurrentLanguage(), 0) << "no saved index";
    EXPECT_EQ(m.supportedLanguageArray(), (std::vector<std::string>{"简体中文", "English"}));
    EXPECT_EQ(m.stringWithLanguageKey("ok"), "确定");
    // An unknown key comes back as its own text, in both languages, so callers get something to
    // show and no error.
    EXPECT_EQ(m.stringWithLanguageKey("no_such_key"), "no_such_key");

    EXPECT_TRUE(m.setLanguage(1));
    EXPECT_EQ(m.stringWithLanguageKey("ok"), "OK");
    EXPECT_EQ(m.stringWithLanguageKey("title_back"), "Back");
    EXPECT_EQ(m.stringWithLanguageKey("no_such_key"), "no_such_key");
    EXPECT_EQ(changes.count, 1);
    // Choosing the current index again still succeeds. The return value tells whether the index is
    // valid, not whether it changed.
    EXPECT_TRUE(m.setLanguage(1));
    EXPECT_EQ(changes.count, 1) << "posted only when the index changes";

    // Beyond the two languages: refused, nothing changes.
    for (int bad : {2, -1, 1000}) {
        EXPECT_FALSE(m.setLanguage(bad)) << bad;
        EXPECT_FALSE(m.setCurrentLanguage(bad)) << bad;
        EXPECT_EQ(m.getCurrentLanguage(), 1) << bad;
    }
    EXPECT_EQ(changes.count, 1);

    // The next launch reads the saved index from the defaults file, and the
    // start-up's choice of 0 goes back to Chinese.
    relaunch();
    EXPECT_EQ(fnd::UserDefaults::standard().integer(kLanguageIndexKey), 1);
    // A new manager plays the next launch's one, because the shared manager already holds an index
    // in memory and could not show that the saved one is read.
    StringManager next;
    EXPECT_EQ(next.getCurrentLanguage(), 1);
    EXPECT_TRUE(next.setLanguage(0));
    EXPECT_EQ(next.stringWithLanguageKey("ok"), "确定");
    relaunch();
    EXPECT_EQ(fnd::UserDefaults::standard().integer(kLanguageIndexKey), 0);
    EXPECT_EQ(changes.count, 2);
}

TEST_F(LocalSpineTest, ASavedIndexThatNamesNoLanguageReadsAsChinese)
{
    // The last value is 2^32 + 1. Cut down to 32 bits it would become 1 and select English, so the
    // saved number has to be judged at its full width. "abc" covers a value of the wrong type.
    for (fnd::Json saved : {fnd::Json(7), fnd::Json(-1), fnd::Json("abc"), fnd::Json(4294967297LL)}) {
        fnd::UserDefaults::standard().set(kLanguageIndexKey, saved);
        // Made after the value is saved and anew for each case, so no index from the previous case
        // can answer.
        StringManager m;
        EXPECT_EQ(m.getCurrentLanguage(), 0) << saved.dump();
        EXPECT_EQ(m.stringWithLanguageKey("cancel"), "取消") << saved.dump();
    }
}

TEST_F(LocalSpineTest, LookupInAGivenLanguageReadsChineseWhileChineseIsCurrent)
{
    StringManager m;
    // While the current index is 0 the asked index is ignored, so {0, 1} still gives Chinese.
    // While it is 1, asking for 1 gives English and an index outside the list, such as 5 or -3,
    // falls back to Chinese.
    struct Case {
        int current, asked;
        const char* text;
    } cases[] = {
        {0, 0, "取消"}, {0, 1, "取消"}, {0, 5, "取消"}, {1, 0, "取消"}, {1, 1, "Cancel"}, {1, 5, "取消"}, {1, -3, "取消"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m.setCurrentLanguage(c.current));
        EXPECT_EQ(m.stringWithLanguageKey("cancel", c.asked), c.text) << c.current << "/" << c.asked;
    }
}

TEST_F(LocalSpineTest, TheSystemLanguageSelectsChineseOnlyForHansAndHant)
{
    // The first entry decides: {"en", "zh-Hans"} gives 1 although Chinese is second. Plain "zh"
    // and "zh-HK" count as not Chinese, and an empty list gives English too.
    struct Case {
        std::vector<std::string> preferred;
        int index;
    } cases[] = {
        {{"zh-Hans", "en"}, 0}, {{"zh-Hant"}, 0}, {{"en", "zh-Hans"}, 1}, {{"zh-HK"}, 1},
        {{"zh"}, 1},            {{"ja"}, 1},      {{}, 1},
    };
    // One manager serves all the cases, so each call has to replace the index that the previous
    // case left, in memory and in the defaults.
    StringManager m;
    for (const Case& c : cases) {
        fnd::Device::current().setPreferredLanguages(c.preferred);
        m.setLanguageBySystem();
        // The empty list has no element 0 to print, hence the test before the message is built.
        EXPECT_EQ(m.getCurrentLanguage(), c.index) << (c.preferred.empty() ? "(none)" : c.preferred[0]);
        EXPECT_EQ(fnd::UserDefaults::standard().integer(kLanguageIndexKey), c.index);
    }
    // A value the application stored itself wins over the device's list.
    fnd::UserDefaults::standard().set(fnd::kPreferredLanguagesKey, fnd::Json::array().push("zh-Hant"));
    // The last case left the device's list empty, which by itself gives 1. An answer of 0 can
    // therefore come just from the stored value.
    m.setLanguageBySystem();
    EXPECT_EQ(m.getCurrentLanguage(), 0);
}

TEST_F(LocalSpineTest, WithoutTheTablesEveryKeyReadsAsItself)
{
    // The test's own root has no string tables. The bundle is reloaded after the path changes and
    // before the manager is made, so that the lookups below meet the new directory.
    fnd::Paths::setBundle(m_root.path());
    fnd::Bundle::main().reload();
    StringManager m;
    EXPECT_EQ(m.stringWithLanguageKey("ok"), "ok");
    // The choice of language succeeds without a table: the index is checked against the list of
    // languages, not against loaded texts.
    ASSERT_TRUE(m.setLanguage(1));
    EXPECT_EQ(m.stringWithLanguageKey("prompt"), "prompt");
}

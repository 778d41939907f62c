// The image cache's size on the settings screen, read from a real folder,
// and its clearing on a detached thread that hands the end back to the main
// loop (these run under ThreadSanitizer as well).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "SetViewController.h"
#include "SideTest.h"
#include "ui/Label.h"

using namespace sidetest;

namespace {

class CacheClearTest : public SideTest {
protected:
    SetViewController* openSettings() { return openFromMenu<SetViewController>(CenterViewController::Set); }

    // A file of bytes under the image cache folder (folders made).
    void cacheFile(const std::string& relative, size_t bytes) const
    {
        std::filesystem::path p = std::filesystem::path(CacheManager::defaultCacheDirPath()) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'q');
    }
};

} // namespace

TEST_F(CacheClearTest, TheCacheSizeIsReadFromTheDiskAndClearingEmptiesIt)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, size_t>> files;
        const char* shown;
    } cases[] = {
        {"an empty folder", {}, "0.0M"},
        {"one and a half megabytes", {{"a.img", 1572864}}, "1.5M"},
        {"files in folders", {{"a.img", 700000}, {"sub/b.img", 600000}, {"sub/deeper/c.img", 500000}}, nullptr},
    };
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CacheManager::clearCache();
        CacheManager::defaultCacheDirPath();
        for (const auto& [name, bytes] : c.files)
            cacheFile(name, bytes);
        // What the disk holds, walked here as a person's tool would.
        long long onDisk = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(CacheManager::defaultCacheDirPath())) {
            struct stat st;
            if (lstat(e.path().c_str(), &st) == 0)
                onDisk += st.st_size;
        }
        auto s = std::make_shared<SetViewController>();
        s->view();
        std::string shown = c.shown ? c.shown : SetViewController::cacheSizeText(onDisk);
        EXPECT_EQ(s->cacheSizeLabel()->text(), shown);
        if (!c.shown) {
            EXPECT_EQ(shown, "1.7M");
        }
    }

    cacheFile("x/y.img", 1572864);
    SetViewController* s = openSettings();
    ASSERT_NE(s, nullptr);
    std::string before = s->cacheSizeLabel()->text();
    EXPECT_NE(before, "0M");
    svc::AppAnalytics::shared().clearRecords();

    // Cancelled: nothing changes.
    ASSERT_EQ(tapOn(*s->clearCacheBtn()).get(), s->clearCacheBtn());
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"清除缓存", "设置", ""}}));
    auto alert = ui::AlertView::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "确定要清空全部吗？");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");
    alert->press(0);
    settle();
    EXPECT_EQ(s->cacheSizeLabel()->text(), before);
    EXPECT_TRUE(std::filesystem::exists(CacheManager::defaultCacheDirPath() + "x/y.img"));
    EXPECT_TRUE(s->view()->isUserInteractionEnabled());

    // Confirmed: busy, no touches, then the folder is gone and "0M".
    tapOn(*s->clearCacheBtn());
    ui::AlertView::topAlert()->press(1);
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::Loading);
    ASSERT_TRUE(runUntil([&] { return s->cacheSizeLabel()->text() == "0M"; }));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_root.path()) / "Documents/cache_folder/x/y.img"));
    EXPECT_EQ(CacheManager::cacheSize(), 0);
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_TRUE(s->view()->isUserInteractionEnabled());
    picture("settings_cleared.png");

    // Opened again, the size is measured again.
    tapOn(*s->baseLeftButton());
    run(0.5);
    s = openSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cacheSizeLabel()->text(), "0.0M");
}

TEST_F(CacheClearTest, WhileClearingTheScreenTakesNoTouches)
{
    cacheFile("a.img", 4096);
    SetViewController* s = openSettings();
    ASSERT_NE(s, nullptr);
    // The end step waits for the main loop: until it runs, taps go nowhere.
    s->view()->setUserInteractionEnabled(true);
    tapOn(*s->clearCacheBtn());
    ui::AlertView::topAlert()->press(1);
    EXPECT_FALSE(s->view()->isUserInteractionEnabled());
    bool before = fnd::UserDefaults::standard().boolValue("setting_share");
    tapOn(*s->yijianBtn());
    EXPECT_EQ(fnd::UserDefaults::standard().boolValue("setting_share"), before);
    ASSERT_TRUE(runUntil([&] { return s->cacheSizeLabel()->text() == "0M"; }));
    tapOn(*s->yijianBtn());
    EXPECT_NE(fnd::UserDefaults::standard().boolValue("setting_share"), before);
}

// The disk image cache: files named by the address's MD5 under
// Documents/cache_folder, PNG or JPEG by the address, filled and read by
// image views fetching from the simulator, measured, cleared and kept out
// of backups with user attributes on a real file system.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "LaunchTest.h"
#include "foundation/Digest.h"

namespace {

// Tests the image cache on two levels. The CacheLocalTest cases save, look up, measure and clear
// files through CacheManager directly, with no server. The CacheFetchTest cases load simulator
// addresses through image views, whose loader carries the cache hooks LaunchTest installs: a load
// asks the cache first, and a downloaded picture is stored there. Formats are judged by a file's
// leading bytes, because each cache file is named .img whatever it holds.
bool isPng(const std::string& b)
{
    // The hex escape ends at P, which is no hex digit, so the literal is four bytes: 0x89 and the
    // letters PNG.
    return b.size() >= 4 && b.compare(0, 4, "\x89PNG", 4) == 0;
}

bool isJpeg(const std::string& b)
{
    return b.size() >= 3 && b.compare(0, 3, "\xff\xd8\xff", 3) == 0;
}

// The default sides differ, 8 by 6, so that a mix-up of width and height shows when a picture is
// read back.
ui::Image solid(const ui::Color& c, int w = 8, int h = 6)
{
    return ui::Image::withColor(c, ui::Size(w, h));
}

// Loads an address into a fresh image view; the view's completion tells
// whether the cache answered.
struct ViewLoad {
    // Completions capture the ViewLoad by reference, so it has to stay in scope until done is set.
    std::shared_ptr<ui::ImageView> view = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 48, 48));
    bool done = false;
    bool fromCache = false;
    std::string error;
};

} // namespace

using CacheLocalTest = LocalLaunchTest;

// The format follows from a case-sensitive search for ".png" in the whole address, query included,
// and the file name from the digest of that same whole address. A picture served as PNG under
// "B.PNG" is therefore kept as a JPEG.
TEST_F(CacheLocalTest, FilesAreNamedByTheAddressDigestAndEncodedByItsText)
{
    const std::string folder = fnd::Paths::documents() + "/cache_folder/";
    EXPECT_EQ(CacheManager::defaultCacheDirPath(), folder);
    struct Case {
        std::string url;
        bool png;
    } cases[] = {
        {"http://127.0.0.1/img/a.png", true},
        {"http://127.0.0.1/img/a.png?v=2", true},
        {"http://127.0.0.1/img/B.PNG", false}, // capitals: not ".png"
        {"http://127.0.0.1/img/c.jpg", false},
        {"http://127.0.0.1/get?name=x.png&w=2", true}, // ".png" anywhere
        {"http://127.0.0.1/img/d.pngx", true},
        {"http://127.0.0.1/img/e.gif", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string path = CacheManager::cacheFilePath(c.url);
        EXPECT_EQ(path, folder + fnd::md5Hex(c.url) + ".img");
        CacheManager::saveImageCache(c.url, solid(ui::Color::blue()));
        std::string bytes = readFile(path);
        // Both checks are needed: a missing or empty file is neither format, and for a JPEG case
        // isPng() alone would pass on it.
        EXPECT_EQ(isPng(bytes), c.png);
        EXPECT_EQ(isJpeg(bytes), !c.png);
        ui::Image back = CacheManager::cacheImageForUrl(c.url);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.pixelWidth(), 8);
        EXPECT_EQ(back.pixelHeight(), 6);
    }
    // The loop compares against md5Hex(), so a change in that function would go unnoticed there.
    // The fixed digest keeps the names stable, without which files stored earlier would no longer
    // be found.
    EXPECT_EQ(CacheManager::cacheFilePath("http://127.0.0.1/img/a.png"), folder + "8d17c7b7ed6e89e60c5d8c47f64bae7d.img")
        << "the digest of the address's UTF-8 bytes, lower-case hex";
    // These two addresses differ only in "?v=2".
    EXPECT_NE(CacheManager::cacheFilePath(cases[0].url), CacheManager::cacheFilePath(cases[1].url));
    // The two JPEG copies of an opaque colour keep it (quality 1.0).
    ui::Color c = CacheManager::cacheImageForUrl(cases[3].url).pixel(3, 3);
    // The tolerance leaves room for the rounding of JPEG's colour conversion.
    EXPECT_NEAR(c.b, 1.0, 0.02);
    EXPECT_NEAR(c.r, 0.0, 0.02);
}

// Goes from what is never written to what is written but unreadable. The lookup and
// cacheImageForUrl() part ways on the cut file: the first looks only at how the bytes begin, the
// second has to decode them.
TEST_F(CacheLocalTest, NothingIsKeptForAnEmptyAddressOrImageAndBadFilesReadAsNone)
{
    EXPECT_EQ(CacheManager::cacheFilePath(""), "");
    CacheManager::saveImageCache("", solid(ui::Color::red()));
    CacheManager::saveImageCache("http://127.0.0.1/none.png", ui::Image());
    // A size of zero shows that neither save left a file, under whatever name.
    EXPECT_EQ(CacheManager::cacheSize(), 0);
    EXPECT_TRUE(CacheManager::cacheImageForUrl("").isNull());
    EXPECT_TRUE(CacheManager::cacheImageForUrl("http://127.0.0.1/none.png").isNull());

    // A file cut short, or not an image at all, is no image.
    const std::string url = "http://127.0.0.1/img/cut.png";
    CacheManager::saveImageCache(url, solid(ui::Color::green(), 64, 64));
    std::string path = CacheManager::cacheFilePath(url);
    std::string whole = readFile(path);
    // A third of the file still starts with the PNG signature but lacks the rest of the picture,
    // so it passes for an image until it is decoded.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 3);
    EXPECT_TRUE(CacheManager::cacheImageForUrl(url).isNull());
    // The lookup does not decode (the view decodes once, off the main
    // loop, and goes to the network when that fails); what is no picture
    // at all is no hit.
    EXPECT_TRUE(CacheManager::lookupImage({url, 0, 60}).has_value());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "<html>not found</html>";
    EXPECT_TRUE(CacheManager::cacheImageForUrl(url).isNull());
    EXPECT_FALSE(CacheManager::lookupImage({url, 0, 60}).has_value()) << "a page is not sent to the decoder";
}

// The file is on disk throughout, so a miss under policy 1 or 4 comes from the policy alone.
TEST_F(CacheLocalTest, TheLookupSkipsTheCacheForTheTwoReloadPolicies)
{
    const std::string url = "http://127.0.0.1/img/a.png";
    CacheManager::saveImageCache(url, solid(ui::Color::red()));
    struct Case {
        int policy;
        bool hit;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}, {4, false}, {5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        std::optional<std::string> bytes = CacheManager::lookupImage({url, c.policy, 60});
        EXPECT_EQ(bytes.has_value(), c.hit);
        // A hit hands over the file's bytes unchanged; decoding is left to the caller.
        if (bytes)
            EXPECT_EQ(*bytes, readFile(CacheManager::cacheFilePath(url)));
    }
    EXPECT_FALSE(CacheManager::lookupImage({"http://127.0.0.1/img/other.png", 0, 60}).has_value());
}

// Builds the expected total entry by entry beside the tree itself. Folders below the cache folder
// count with their own size, but the cache folder does not, which is why an empty one measures 0.
TEST_F(CacheLocalTest, SizeCountsFilesLinksAndNestedFoldersButNotPathsPastTheBuffer)
{
    // Asking for the path also makes the folder, which the direct writes below need.
    const std::string folder = CacheManager::defaultCacheDirPath();
    EXPECT_EQ(CacheManager::cacheSize(), 0) << "an empty folder";
    auto write = [](const std::string& path, size_t n) { std::ofstream(path, std::ios::binary) << std::string(n, 'x'); };
    // Sizes of links and folders depend on the file system, so they are measured rather than
    // written as numbers. lstat is needed because the link's target need not exist.
    auto entrySize = [](const std::string& path) {
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return (long long)st.st_size;
    };
    write(folder + "one.img", 1000);
    write(folder + "two.img", 234);
    ASSERT_EQ(symlink("/etc/hostname-that-need-not-exist", (folder + "link.img").c_str()), 0);
    long long expected = 1000 + 234 + entrySize(folder + "link.img"); // the link itself, not followed
    std::filesystem::create_directory(folder + "sub");
    write(folder + "sub/three.img", 50);
    expected += 50 + entrySize(folder + "sub");
    // A chain of folders whose last one's path no longer fits 1024 bytes.
    std::string path = folder + "deep";
    std::filesystem::create_directory(path);
    expected += entrySize(path);
    // Each round adds 201 bytes, a slash and 200 letters, as long as the result stays under 1024.
    // From a length of 100 it goes 301, 502, 703, 904 and stops, since 1105 would be too long.
    while (path.size() + 1 + 200 < 1024) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directory(path);
        expected += entrySize(path);
    }
    write(path + "/f", 7); // still fits
    expected += 7;
    // The slash and the letters bring the path to exactly 1024 bytes, one too many for a 1024-byte
    // buffer that also holds the closing zero. The loop stops at 823 bytes or more, so the name
    // has at most 200 letters and stays within the usual limit of 255.
    std::string tooLong = path + "/" + std::string(1023 - path.size(), 'z');
    ASSERT_GE(tooLong.size(), 1024u);
    std::filesystem::create_directory(tooLong);
    // Neither this file nor its folder is added to expected: the walk has to leave out both.
    write(tooLong + "/lost", 500);
    EXPECT_EQ(CacheManager::cacheSize(), expected);

    EXPECT_TRUE(CacheManager::clearCache());
    // Clearing removes the folder itself, including the part too deep to be measured.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(CacheManager::cacheSize(), 0);
    EXPECT_TRUE(CacheManager::clearCache()) << "clearing nothing still answers yes";
    CacheManager::saveImageCache("http://127.0.0.1/img/a.png", solid(ui::Color::red()));
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the next store makes the folder again";
    EXPECT_GT(CacheManager::cacheSize(), 0);
}

// Versions below 5.0 get no mark, 5.0 and 5.0.1 the file attribute, 5.1 and later the item value,
// never both. "10.0" is there because versions have to be compared as numbers: as text it would
// sort before "5.1".
TEST_F(CacheLocalTest, TheNewFolderIsMarkedByTheSystemVersion)
{
    // Without user attributes each mark would read as -1 and the cases expecting 1 would fail for
    // no fault of the cache.
    if (!rootTakesUserAttributes())
        GTEST_SKIP() << "the file system under " << m_root.path() << " takes no user attributes";
    struct Case {
        const char* version;
        int fileAttribute; // -1: not set
        int itemValue;
    } cases[] = {
        {"4.3", -1, -1}, {"5.0", 1, -1}, {"5.0.1", 1, -1}, {"5.1", -1, 1}, {"5.1.1", -1, 1}, {"6.1", -1, 1},
        {"7.0", -1, 1},  {"10.0", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The mark is set only when the folder is made, so the old folder must go and the version
        // must be set before the path is asked for.
        CacheManager::clearCache();
        fnd::Device::current().setSystemVersion(c.version);
        std::string folder = CacheManager::defaultCacheDirPath();
        EXPECT_EQ(attribute(folder, CacheManager::kBackupAttribute), c.fileAttribute);
        EXPECT_EQ(attribute(folder, CacheManager::kExcludedFromBackupAttribute), c.itemValue);
    }
    // An existing folder is left as it is.
    fnd::Device::current().setSystemVersion("5.0");
    CacheManager::defaultCacheDirPath();
    // The folder is still the one made under 10.0, without the file attribute; a new folder under
    // 5.0 would have been given it.
    EXPECT_EQ(attribute(CacheManager::defaultCacheDirPath(), CacheManager::kBackupAttribute), -1);
}

// Only the successful half depends on the file system, so it alone is conditional and the refusals
// are checked everywhere.
TEST_F(CacheLocalTest, BackupMarksAnswerNoForMissingItemsAndRefusingFileSystems)
{
    std::string file = fnd::Paths::documents() + "/item";
    std::ofstream(file) << "x";
    if (rootTakesUserAttributes()) {
        EXPECT_TRUE(CacheManager::addSkipBackupAttributeToItemAtURL(file));
        EXPECT_TRUE(CacheManager::addSkipBackupAttributeToItemAtURL_iOS5_1(file));
        EXPECT_EQ(attribute(file, CacheManager::kBackupAttribute), 1);
        EXPECT_EQ(attribute(file, CacheManager::kExcludedFromBackupAttribute), 1);
    }
    // Three ways to fail: a path that does not exist, an existing file whose file system takes no
    // user attributes, and no path at all.
    for (const std::string& path : {m_root.path() + "/Documents/missing", std::string("/proc/self/status"),
                                    std::string("")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(CacheManager::addSkipBackupAttributeToItemAtURL(path));
        EXPECT_FALSE(CacheManager::addSkipBackupAttributeToItemAtURL_iOS5_1(path));
    }
}

// Four writers save different pictures under one address while a reader decodes whatever it finds.
// The large pictures and the repeated saves give a half-written file a chance to be seen.
TEST_F(CacheLocalTest, WritersOfOneAddressLeaveOneWholeFile)
{
    const std::string url = "http://127.0.0.1/img/race.jpg";
    const ui::Color colours[] = {ui::Color::red(), ui::Color::green(), ui::Color::blue(), ui::Color::yellow()};
    std::vector<ui::Image> images;
    for (const ui::Color& c : colours)
        images.push_back(solid(c, 256, 256));
    // Makes the folder before the threads start, so the writers compete over the file only.
    std::string folder = CacheManager::defaultCacheDirPath();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // A reader sees the old file or the new one, never half of one.
    std::thread reader([&] {
        for (int i = 0; i < 2000 && !stop; i++) {
            // An empty read is let pass, because the file does not exist until the first save is
            // done.
            std::string bytes = readFile(CacheManager::cacheFilePath(url));
            if (!bytes.empty() && ui::Image::fromData(bytes).isNull())
                torn++;
        }
    });
    std::vector<std::thread> writers;
    // The index is captured by value, since the loop moves on while the thread still runs.
    for (size_t w = 0; w < images.size(); w++)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 15; i++)
                CacheManager::saveImageCache(url, images[w]);
        });
    for (auto& t : writers)
        t.join();
    // Set only after the writers are joined, so the reader can watch during all of their saves
    // unless it uses up its 2000 rounds first.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    ui::Image last = CacheManager::cacheImageForUrl(url);
    ASSERT_FALSE(last.isNull());
    bool oneOfThem = false;
    for (const ui::Color& c : colours) {
        ui::Color got = last.pixel(128, 128);
        // Which writer comes last is open, so one of the four colours is enough; the tolerance is
        // for the JPEG encoding the ".jpg" address leads to.
        oneOfThem |= std::abs(got.r - c.r) < 0.02 && std::abs(got.g - c.g) < 0.02 && std::abs(got.b - c.b) < 0.02;
    }
    EXPECT_TRUE(oneOfThem);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

using CacheFetchTest = LaunchTest;

// Loads each address twice with a new view: the first load must come from the network and leave a
// file, the second must be answered from that file.
TEST_F(CacheFetchTest, ImageViewsFillTheCacheFromTheSimulatorAndReadItBack)
{
    struct Case {
        const char* path;
        bool png; // the cache file's format
        int width;
    } cases[] = {
        {"/img/a.png", true, 48},
        {"/img/a.png?v=2", true, 48},
        {"/img/B.PNG", false, 48},
        {"/img/c.jpg", false, 64},
    };
    std::set<std::string> files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string url = m_sim.Url(c.path);
        ViewLoad first;
        first.view->setImageUrl(url, ui::Image(), ui::ImageLoadOptions(),
                                [&](const ui::Image&, const std::string& e, bool cached) {
                                    first.done = true;
                                    first.fromCache = cached;
                                    first.error = e;
                                });
        ASSERT_TRUE(runUntil([&] { return first.done; }));
        EXPECT_EQ(first.error, "");
        EXPECT_FALSE(first.fromCache);
        // Read straight after the completion, so the file has to be stored by the time the
        // completion runs.
        std::string path = CacheManager::cacheFilePath(url);
        std::string bytes = readFile(path);
        EXPECT_EQ(isPng(bytes), c.png);
        EXPECT_EQ(isJpeg(bytes), !c.png);
        files.insert(path);

        ViewLoad second;
        second.view->setImageUrl(url, ui::Image(), ui::ImageLoadOptions(),
                                 [&](const ui::Image& img, const std::string&, bool cached) {
                                     second.done = true;
                                     second.fromCache = cached;
                                     // The width also shows that storing the picture in the
                                     // cache's own format kept its size.
                                     EXPECT_EQ(img.pixelWidth(), c.width);
                                 });
        EXPECT_FALSE(second.done) << "a hit is decoded off the main loop";
        ASSERT_TRUE(runUntil([&] { return second.done; }));
        EXPECT_TRUE(second.fromCache);
        EXPECT_EQ(second.view->loadState(), ui::ImageLoadState::Loaded);
    }
    EXPECT_EQ(files.size(), 4u) << "two addresses differing in a query are two files";
    // The log goes by path without the query, so "/img/a.png" and "/img/a.png?v=2" share it: two
    // requests for two addresses, and none from the second loads.
    EXPECT_EQ(logged("/img/a.png").size(), 2u) << "each address fetched once";
    EXPECT_EQ(logged("/img/B.PNG").size(), 1u);
    EXPECT_EQ(logged("/img/c.jpg").size(), 1u);
}

// The cached picture is 10 pixels wide and the server's 64, so the width alone tells which of the
// two was shown or stored.
TEST_F(CacheFetchTest, AReloadPolicyFetchesAgainAndStillStores)
{
    std::string url = m_sim.Url("/img/c.jpg");
    CacheManager::saveImageCache(url, solid(ui::Color::red(), 10, 10));
    for (int policy : {CacheManager::kReloadIgnoringLocalCacheData, CacheManager::kReloadIgnoringLocalAndRemoteCacheData}) {
        SCOPED_TRACE(policy);
        // Needed in each round, because the round before has replaced the small picture with the
        // server's.
        CacheManager::saveImageCache(url, solid(ui::Color::red(), 10, 10));
        ViewLoad load;
        ui::ImageLoadOptions options;
        options.cachePolicy = policy;
        load.view->setImageUrl(url, ui::Image(), options, [&](const ui::Image&, const std::string&, bool cached) {
            load.done = true;
            load.fromCache = cached;
        });
        ASSERT_TRUE(runUntil([&] { return load.done; }));
        EXPECT_FALSE(load.fromCache);
        EXPECT_EQ(load.view->image().pixelWidth(), 64) << "the server's picture, not the cached one";
        EXPECT_EQ(CacheManager::cacheImageForUrl(url).pixelWidth(), 64) << "and it replaced the cached one";
    }
    // One request for each of the two policies.
    EXPECT_EQ(logged("/img/c.jpg").size(), 2u);
}

// Covers a failed status, a page sent with status 200 and an address with no picture behind it.
// The page is the hard one: its address ends in ".png" and its status is fine, so only the content
// gives it away.
TEST_F(CacheFetchTest, FailedOrNonImageDownloadsAreNotCached)
{
    ASSERT_TRUE(m_sim.Fault("/img/c.jpg", "status", 404));
    ASSERT_TRUE(m_sim.Route("/img/page.png", 200, {}, "<html>an error page</html>", "text/html"));
    for (const char* path : {"/img/c.jpg", "/img/page.png", "/img/missing.png"}) {
        SCOPED_TRACE(path);
        ViewLoad load;
        load.view->setImageUrl(m_sim.Url(path), ui::Image(), ui::ImageLoadOptions(),
                               [&](const ui::Image&, const std::string& e, bool) {
                                   load.done = true;
                                   load.error = e;
                               });
        ASSERT_TRUE(runUntil([&] { return load.done; }));
        EXPECT_NE(load.error, "");
        EXPECT_FALSE(std::filesystem::exists(CacheManager::cacheFilePath(m_sim.Url(path))));
    }
    // The check above looks for the expected names; the total also rules out leftovers under other
    // names.
    EXPECT_EQ(CacheManager::cacheSize(), 0);
}

// The broken file begins with a full PNG signature, so the lookup takes it for a hit. Only
// decoding it fails, and the view then has to go on to the network instead of reporting an error.
TEST_F(CacheFetchTest, ACorruptCacheFileIsFetchedAgainAndReplaced)
{
    std::string url = m_sim.Url("/img/a.png");
    std::string path = CacheManager::cacheFilePath(url);
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n broken";
    ViewLoad load;
    load.view->setImageUrl(url, ui::Image(), ui::ImageLoadOptions(), [&](const ui::Image&, const std::string&, bool cached) {
        load.done = true;
        load.fromCache = cached;
    });
    ASSERT_TRUE(runUntil([&] { return load.done; }));
    // Tells where the picture shown came from, not whether a file was found.
    EXPECT_FALSE(load.fromCache);
    EXPECT_EQ(logged("/img/a.png").size(), 1u);
    // The server's picture is 48 pixels wide, so reading it back shows that the broken file was
    // overwritten and the next load can be a hit.
    EXPECT_EQ(CacheManager::cacheImageForUrl(url).pixelWidth(), 48);
}

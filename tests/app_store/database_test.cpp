// The database file: the prebuilt tables, where the file goes, the first
// launch's copy and later launches, files without the tables, the upgrade
// from the previous store version, and the one queue.
#include <sys/xattr.h>

#include <fstream>
#include <thread>

#include "FavModel.h"
#include "PlayHistoryModel.h"
#include "SearchHistoryModel.h"
#include "StoreTest.h"
#include "TestWait.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kHistoryColumns = {
    "videoId",     "title",           "playDuration", "totalDuration", "shareUrl",   "playRequestUrl",
    "dianboTJUrl", "dianboShowModel", "dianboCatCid", "dianboSetId",   "vsetPageid", "columnSo"};

struct TableCase {
    std::string table;
    std::vector<std::string> columns;
};

const TableCase kTables[] = {
    {"fav",
     {"contId", "favType", "channelId", "zhiboIconImgUrl", "p2pUrl", "playUrl", "title", "thumbUrl", "shareUrl",
      "extra", "dianboShowModel", "dianboTJUrl", "pindaoUrl", "dianboCatCid", "vsetPageid", "columnSo",
      "titleLinesCount"}},
    {"history", kHistoryColumns},
    {"video_history", kHistoryColumns},
    {"zhibo_history", {"channelId", "p2pUrl", "zhiboLiveUrl", "channelName", "pindaoUrl", "zhiboShareUrl", "saveTime"}},
    {"search", {"keyword", "addDate", "type"}},
    {"torder",
     {"orderId", "channelId", "channelName", "liveTitle", "p2pUrl", "url", "shareUrl", "playBackUrl", "showTime",
      "endTime"}},
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(StoreTest, TheBundlesDatabaseHoldsTheSixTablesWithTheirColumnsInOrder)
{
    Inspector bundle(std::string(QIRO_BUNDLE_DIR) + "/qiro5.1.1.sqlite");
    ASSERT_TRUE(bundle.ok());
    for (const TableCase& t : kTables) {
        EXPECT_EQ(bundle.columns(t.table), t.columns) << t.table;
        EXPECT_EQ(bundle.value("SELECT count(*) FROM " + t.table), "0") << t.table;
    }
    // The row key of "fav" is the database's own.
    EXPECT_EQ(bundle.value("SELECT pk FROM pragma_table_info('fav') WHERE name='contId'"), "1");
}

TEST_F(StoreTest, TheFileGoesToCachesOnSystem5AndToDocumentsLater)
{
    struct Case {
        std::string version, folder;
    } cases[] = {{"5.0.1", "Library/Caches"}, {"5.0", "Library/Caches"}, {"5", "Library/Caches"},
                 {"5.1", "Documents"},        {"6.1.3", "Documents"},   {"10.0", "Documents"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TempRoot root;
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        fnd::Device::current().setSystemVersion(c.version);
        DataBase::reset();
        ASSERT_TRUE(open());
        std::string expected = root.path() + "/" + c.folder + "/qiro5.1.1.sqlite";
        EXPECT_EQ(DataBase::sharedInstance().databaseQueue()->path(), expected);
        EXPECT_EQ(ReadFile(expected), ReadFile(std::string(QIRO_BUNDLE_DIR) + "/qiro5.1.1.sqlite"));
        DataBase::reset();
    }
}

TEST_F(StoreTest, ADocumentsFolderItMakesIsLeftOutOfTheBackup)
{
    ASSERT_FALSE(fs::exists(m_root.path() + "/Documents"));
    ASSERT_TRUE(open());
    unsigned char value = 0;
    ssize_t n = getxattr((m_root.path() + "/Documents").c_str(), "user.com.apple.MobileBackup", &value, 1);
    if (n < 0 && errno == ENOTSUP)
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(n, 1);
    EXPECT_EQ(value, 1);
}

TEST_F(StoreTest, ALaterLaunchKeepsTheFileAndItsRows)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(SearchHistoryModel::addHistoryChannel("news"));
    relaunch();
    EXPECT_EQ(SearchHistoryModel::getHistoryChannelArray().size(), 1u);
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT keyword FROM search"), "news");
}

TEST_F(StoreTest, WithoutTheBundlesFileNothingIsCreatedAndEveryOperationAnswersEmpty)
{
    fnd::Paths::setBundle(m_root.path() + "/EmptyBundle");
    EXPECT_FALSE(open());
    EXPECT_FALSE(fs::exists(storePath()));
    EXPECT_FALSE(fs::exists(storePath() + ".tmp"));

    FavModel fav;
    fav.channelId = "cctv1";
    EXPECT_FALSE(FavModel::addFavs(fav));
    EXPECT_FALSE(FavModel::deleteFavById("cctv1"));
    EXPECT_FALSE(FavModel::isFaved("cctv1"));
    EXPECT_TRUE(FavModel::getFavs().empty());
    EXPECT_EQ(FavModel::readFavModelById("cctv1").channelId, "");
    PlayHistoryModel h;
    h.videoId = "v1";
    h.title = "t";
    EXPECT_FALSE(PlayHistoryModel::addPlayHistory(h));
    EXPECT_FALSE(PlayHistoryModel::clearPlayHistory());
    EXPECT_FALSE(SearchHistoryModel::addHistoryContent("x"));
    EXPECT_TRUE(SearchHistoryModel::getHistoryContentArray().empty());

    // Once the bundle has it again, the next launch installs the file.
    fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    relaunch();
    EXPECT_TRUE(FavModel::addFavs(fav));
}

// A file without the store's tables (an empty file left by a copy cut
// short, a foreign database, bytes that are no database) is replaced by the
// bundle's, keeping the rows it has of the store's tables.
TEST_F(StoreTest, AFileWithoutTheTablesIsReplaced)
{
    struct Case {
        std::string name;
        std::string sql;   // made with SQLite when not empty
        std::string bytes; // written as they are otherwise
        std::vector<std::string> keywords;
    } cases[] = {
        {"empty file", "", "", {}},
        {"not a database", "", std::string(4096, 'x'), {}},
        {"foreign tables", "CREATE TABLE notes(a TEXT); INSERT INTO notes VALUES('n');", "", {}},
        {"search only, old columns",
         "CREATE TABLE search(keyword TEXT, addDate REAL, type INTEGER);"
         "INSERT INTO search VALUES('kept', 1.5, 0);",
         "",
         {"kept"}},
        {"a column missing",
         "CREATE TABLE search(keyword TEXT, type INTEGER); INSERT INTO search VALUES('kept too', 0);",
         "",
         {"kept too"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBase::reset();
        fs::remove(storePath());
        fs::create_directories(fs::path(storePath()).parent_path());
        if (!c.sql.empty())
            ASSERT_TRUE(MakeDatabase(storePath(), c.sql));
        else
            m_root.write("Documents/qiro5.1.1.sqlite", c.bytes);

        ASSERT_TRUE(open());
        Inspector file(storePath());
        for (const TableCase& t : kTables)
            EXPECT_EQ(file.columns(t.table), t.columns) << t.table;
        std::vector<std::string> keywords;
        for (auto& row : file.rows("SELECT keyword FROM search"))
            keywords.push_back(row[0]);
        EXPECT_EQ(keywords, c.keywords);
        EXPECT_TRUE(SearchHistoryModel::addHistoryChannel("new"));
        EXPECT_FALSE(fs::exists(storePath() + ".replaced"));
    }
}

// The previous version's file goes, but only after its rows are in the new
// one: the shared columns, in their order, with their kinds.
TEST_F(StoreTest, ThePreviousVersionsRowsAreCarriedOverBeforeItsFileGoes)
{
    std::string previous = m_root.path() + "/Documents/qiro5.1.0.sqlite";
    fs::create_directories(m_root.path() + "/Documents");
    ASSERT_TRUE(MakeDatabase(previous,
                             // No titleLinesCount yet, a column since dropped.
                             "CREATE TABLE fav(contId INTEGER PRIMARY KEY, favType INTEGER, channelId TEXT, "
                             "title TEXT, playUrl TEXT, oldColumn TEXT);"
                             "INSERT INTO fav VALUES(7, 1, 'cctv1', 'CCTV-1', 'http://live/1', 'x');"
                             "INSERT INTO fav VALUES(9, 0, 'set9', 'Set ''nine''', NULL, 'y');"
                             "CREATE TABLE history(videoId TEXT, title TEXT, playDuration TEXT, totalDuration TEXT);"
                             "INSERT INTO history VALUES('v2', 'Two', '12.000000', '60.000000');"
                             "INSERT INTO history VALUES('v1', 'One', '30.000000', '90.000000');"
                             "CREATE TABLE zhibo_history(channelId TEXT, channelName TEXT, saveTime INTEGER);"
                             "INSERT INTO zhibo_history VALUES('c1', 'One', 1600000000);"
                             "CREATE TABLE search(keyword TEXT, addDate REAL, type INTEGER);"
                             "INSERT INTO search VALUES('k', 1600000000.5, 1);"
                             "CREATE TABLE torder(orderId TEXT, liveTitle TEXT, showTime TEXT, endTime TEXT);"
                             "INSERT INTO torder VALUES('o1', 'News', '2026-12-13 20:00:00', "
                             "'2026-12-13 20:30:00');"));
    ASSERT_TRUE(open());
    EXPECT_FALSE(fs::exists(previous));

    Inspector file(storePath());
    EXPECT_EQ(file.rows("SELECT favType, channelId, title, playUrl, titleLinesCount FROM fav ORDER BY contId"),
              (std::vector<std::vector<std::string>>{{"1", "cctv1", "CCTV-1", "http://live/1", "NULL"},
                                                     {"0", "set9", "Set 'nine'", "NULL", "NULL"}}));
    EXPECT_EQ(file.value("SELECT typeof(favType) FROM fav LIMIT 1"), "integer");
    EXPECT_EQ(file.value("SELECT typeof(saveTime) FROM zhibo_history"), "integer");
    EXPECT_EQ(file.value("SELECT typeof(addDate) FROM search"), "real");

    // The lists read as they did before the upgrade.
    auto history = PlayHistoryModel::getPlayHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].videoId, "v1");
    EXPECT_EQ(history[0].playDuration, 30.0f);
    EXPECT_EQ(history[1].videoId, "v2");
    EXPECT_TRUE(FavModel::isFaved("set9"));
    EXPECT_EQ(PlayHistoryModel::get3ZhiboPlayHistory().size(), 1u);
    EXPECT_EQ(SearchHistoryModel::getHistoryContentArray().size(), 1u);

    // A new favourite gets a key of its own, after the carried ones.
    FavModel fav;
    fav.channelId = "cctv2";
    ASSERT_TRUE(FavModel::addFavs(fav));
    EXPECT_EQ(FavModel::getFavs().size(), 3u);

    // Nothing is carried twice on the next launch.
    relaunch();
    EXPECT_EQ(FavModel::getFavs().size(), 3u);
}

TEST_F(StoreTest, AnUnreadablePreviousFileIsDeleted)
{
    m_root.write("Documents/qiro5.1.0.sqlite", "not a database at all");
    ASSERT_TRUE(open());
    EXPECT_FALSE(fs::exists(m_root.path() + "/Documents/qiro5.1.0.sqlite"));
    EXPECT_TRUE(SearchHistoryModel::addHistoryChannel("k"));
}

// Another program holding the store file while the store opens, for a
// moment or past the connection's wait: the file is never taken for one
// without tables, never replaced, and its rows are there once it is free.
TEST_F(StoreTest, AFileAnotherConnectionHoldsIsOpenedAsItIs)
{
    struct Case {
        const char* name;
        bool releasedDuringTheOpen;
    } cases[] = {{"held for a moment", true}, {"held past the wait", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBase::reset();
        fs::remove(storePath());
        ASSERT_TRUE(open());
        FavModel fav;
        fav.channelId = "cctv1";
        fav.title = "CCTV-1";
        ASSERT_TRUE(FavModel::addFavs(fav));
        ASSERT_TRUE(SearchHistoryModel::addHistoryContent("kept"));
        DataBase::reset();

        Inspector holder(storePath());
        ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE"));
        std::thread release;
        if (c.releasedDuringTheOpen)
            release = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                holder.exec("COMMIT");
            });
        EXPECT_TRUE(open());
        if (release.joinable())
            release.join();
        else
            ASSERT_TRUE(holder.exec("COMMIT"));

        EXPECT_FALSE(fs::exists(storePath() + ".replaced"));
        EXPECT_TRUE(FavModel::isFaved("cctv1"));
        EXPECT_EQ(SearchHistoryModel::getHistoryContentArray().size(), 1u);
        EXPECT_TRUE(SearchHistoryModel::addHistoryContent("new"));
        Inspector file(storePath());
        EXPECT_EQ(file.value("SELECT title FROM fav"), "CCTV-1");
        EXPECT_EQ(file.value("SELECT count(*) FROM search"), "2");
    }
}

// The previous version's file held by another connection cannot be read:
// it stays until a launch that can carry its rows over.
TEST_F(StoreTest, ABusyPreviousFileIsKeptForALaterLaunch)
{
    std::string previous = m_root.path() + "/Documents/qiro5.1.0.sqlite";
    fs::create_directories(m_root.path() + "/Documents");
    ASSERT_TRUE(MakeDatabase(previous, "CREATE TABLE search(keyword TEXT, addDate REAL, type INTEGER);"
                                       "INSERT INTO search VALUES('old', 1600000000.5, 1);"));
    {
        Inspector holder(previous);
        ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE"));
        ASSERT_TRUE(open());
        EXPECT_TRUE(fs::exists(previous)) << "its rows were not read";
        EXPECT_TRUE(SearchHistoryModel::getHistoryContentArray().empty());
        ASSERT_TRUE(holder.exec("COMMIT"));
    }
    relaunch();
    EXPECT_FALSE(fs::exists(previous));
    auto contents = SearchHistoryModel::getHistoryContentArray();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].historyTitle, "old");
}

TEST_F(StoreTest, TwoThreadsAreServedOneAfterTheOther)
{
    ASSERT_TRUE(open());
    constexpr int kEach = 40;
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kEach; ++i) {
            if (!SearchHistoryModel::addHistoryContent(prefix + std::to_string(i)))
                ++failures;
            SearchHistoryModel::getHistoryContentArray();
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT count(*) FROM search WHERE type=1"), std::to_string(2 * kEach));
}

TEST_F(StoreTest, AStoreOperationInsideAnotherStopsTheProcessWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(open());
    // The dying process runs this test again from the start, in a root of
    // its own that nothing removes after it: it removes it first (the open
    // store needs no path).
    EXPECT_DEATH(
        {
            std::error_code ec;
            std::filesystem::remove_all(m_root.path(), ec);
            DataBase::inDatabase([](SqlConnection&) { FavModel::getFavs(); });
        },
        "qiro.database");
}

// Favourites in table "fav", inspected through a second connection.
#include "FavModel.h"
#include "StoreTest.h"

namespace {

// The id is woven into each address so that two swapped columns would show up in a comparison. The
// on-demand texts dianboTJUrl, dianboCatCid and vsetPageid are left unset on purpose: the first
// test expects them as NULL in the row.
FavModel LiveChannel(const std::string& id, const std::string& title)
{
    FavModel m;
    m.favType = FavModel::kFavTypeZhibo;
    m.channelId = id;
    m.p2pUrl = "p2p_" + id;
    m.playUrl = "http://live.example/" + id + ".m3u8";
    m.pindaoUrl = "http://list.example/group1";
    m.title = title;
    m.shareUrl = "http://share.example/" + id;
    return m;
}

// The counterpart of LiveChannel, with favType 0. dianboShowModel and columnSo get values other
// than 0, since a number lost on the way to the table would otherwise read back as the same 0.
FavModel OnDemandSet(const std::string& id, const std::string& title)
{
    FavModel m;
    m.favType = FavModel::kFavTypeDianbo;
    m.channelId = id;
    m.title = title;
    m.thumbUrl = "http://img.example/" + id + ".jpg";
    m.dianboShowModel = 2;
    m.dianboTJUrl = "http://tj.example/" + id;
    m.playUrl = "http://list.example/" + id;
    m.dianboCatCid = "cat7";
    m.vsetPageid = "page" + id;
    m.columnSo = 1;
    return m;
}

// Opens the store before each test. The tests need the file on disk from the start, because
// Inspector opens without SQLITE_OPEN_CREATE and would find nothing to open.
class FavTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base must run first: it sets the bundle that the file is copied from and drops the
        // previous test's store, so that open() builds a new one in this test's root.
        StoreTest::SetUp();
        ASSERT_TRUE(open());
    }
};

} // namespace

TEST_F(FavTest, ALiveChannelIsStoredByNameAndReadBackWithItsRowKey)
{
    // A named record is needed because addFavs writes the computed titleLinesCount back into its
    // argument.
    FavModel added = LiveChannel("cctv1", "CCTV-1");
    ASSERT_TRUE(FavModel::addFavs(added));

    Inspector file(storePath());
    // contId is left out since the database chooses it. Inspector gives NULL as "NULL", so the row
    // tells absent texts (dianboTJUrl) from empty ones (thumbUrl). The closing "1" is the line
    // count that addFavs worked out, as the record never set it.
    EXPECT_EQ(file.rows("SELECT favType, channelId, zhiboIconImgUrl, p2pUrl, playUrl, title, thumbUrl, shareUrl, "
                        "extra, dianboShowModel, dianboTJUrl, pindaoUrl, dianboCatCid, vsetPageid, columnSo, "
                        "titleLinesCount FROM fav"),
              (std::vector<std::vector<std::string>>{{"1", "cctv1", "", "p2p_cctv1", "http://live.example/cctv1.m3u8",
                                                      "CCTV-1", "", "http://share.example/cctv1", "", "0", "NULL",
                                                      "http://list.example/group1", "NULL", "NULL", "0", "1"}}));
    // rows() turns every value into text, so a number stored as text would look the same above.
    // Only typeof shows how SQLite holds it.
    EXPECT_EQ(file.value("SELECT typeof(favType) || typeof(dianboShowModel) || typeof(columnSo) || "
                         "typeof(titleLinesCount) FROM fav"),
              "integerintegerintegerinteger");

    auto favs = FavModel::getFavs();
    ASSERT_EQ(favs.size(), 1u);
    EXPECT_EQ(favs[0].favType, 1);
    // The key is compared with the file's own contId instead of a fixed number, so the test does
    // not depend on how SQLite numbers rows.
    EXPECT_EQ(favs[0].modelId, std::stoi(file.value("SELECT contId FROM fav")));
    EXPECT_GT(favs[0].modelId, 0);
    EXPECT_EQ(favs[0].p2pUrl, "p2p_cctv1");
    EXPECT_EQ(favs[0].pindaoUrl, "http://list.example/group1");
    EXPECT_EQ(favs[0].dianboTJUrl, std::nullopt); // absent stays absent
    // The table has no column for this field; a record that was read starts with "0".
    EXPECT_EQ(favs[0].refreshTimeStamp, "0");
}

TEST_F(FavTest, AnOnDemandSetKeepsEveryField)
{
    FavModel added = OnDemandSet("set42", "A set");
    ASSERT_TRUE(FavModel::addFavs(added));
    FavModel read = FavModel::readFavModelById("set42");
    EXPECT_EQ(read.favType, 0);
    EXPECT_EQ(read.title, "A set");
    EXPECT_EQ(read.thumbUrl, "http://img.example/set42.jpg");
    EXPECT_EQ(read.dianboShowModel, 2);
    EXPECT_EQ(read.dianboTJUrl, "http://tj.example/set42");
    EXPECT_EQ(read.playUrl, "http://list.example/set42");
    EXPECT_EQ(read.dianboCatCid, "cat7");
    EXPECT_EQ(read.vsetPageid, "pageset42");
    EXPECT_EQ(read.columnSo, 1);
    EXPECT_EQ(read.titleLinesCount, 1);
}

// The second add finds the row by channelId and updates it instead of inserting another.
TEST_F(FavTest, ReAddingAKeyChangesOnlyTheThumbnailTheExtraLineAndTheLineCount)
{
    FavModel first = OnDemandSet("set1", "Short");
    first.extra = "first extra";
    ASSERT_TRUE(FavModel::addFavs(first));

    // The long title counts only through its height: the stored line count becomes 2 while the
    // stored title stays "Short".
    FavModel again = OnDemandSet("set1", "一个很长很长的节目标题，需要在收藏列表里占两行才能显示完整");
    again.thumbUrl = "http://img.example/new.jpg";
    again.extra = "second extra";
    // This address and the show model below differ from the first add only to prove that an update
    // ignores them.
    again.playUrl = "http://list.example/other";
    again.dianboShowModel = 5;
    ASSERT_TRUE(FavModel::addFavs(again));
    EXPECT_EQ(again.titleLinesCount, 2);

    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT count(*) FROM fav"), "1");
    FavModel read = FavModel::readFavModelById("set1");
    EXPECT_EQ(read.thumbUrl, "http://img.example/new.jpg");
    EXPECT_EQ(read.extra, "second extra");
    EXPECT_EQ(read.titleLinesCount, 2);
    EXPECT_EQ(read.title, "Short");
    EXPECT_EQ(read.playUrl, "http://list.example/set1");
    EXPECT_EQ(read.dianboShowModel, 2);
}

TEST_F(FavTest, TheTitleTakesTwoLinesWhenItIsHigherThan40PointsAt17In145)
{
    struct Case {
        std::optional<std::string> title;
        int lines;
    } cases[] = {
        {"CCTV-1", 1},
        {"湖南卫视", 1},
        {"", 1},
        {std::nullopt, 1},
        {"一个很长很长的节目标题，需要在收藏列表里占两行才能显示完整", 2},
        {"A very long programme title that needs several lines of the favourites list to show whole", 2},
    };
    // Gives each case its own key, "lines0" to "lines5". With one shared key, later cases would
    // test the update of a row and not its insert.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.value_or("(absent)"));
        FavModel m = OnDemandSet("lines" + std::to_string(n++), "");
        // Set after construction because the helper takes a plain string and cannot make an absent
        // title.
        m.title = c.title;
        ASSERT_TRUE(FavModel::addFavs(m));
        EXPECT_EQ(m.titleLinesCount, c.lines);
        // The count must be right in the caller's record and in the row, as they are two separate
        // results of addFavs.
        EXPECT_EQ(FavModel::readFavModelById(*m.channelId).titleLinesCount, c.lines);
    }
}

// The key holds both kinds of quote and the title a whole statement, so text pasted into the SQL
// would break the query or run as part of it.
TEST_F(FavTest, QuotesAndApostrophesAreStoredAsTheyAre)
{
    const std::string title = "It's \"news\"; DROP TABLE fav; --'";
    FavModel m = LiveChannel("o'hara\"", title);
    ASSERT_TRUE(FavModel::addFavs(m));
    EXPECT_TRUE(FavModel::isFaved("o'hara\""));
    EXPECT_EQ(FavModel::readFavModelById("o'hara\"").title, title);
    EXPECT_TRUE(FavModel::deleteFavById("o'hara\""));
    EXPECT_FALSE(FavModel::isFaved("o'hara\""));
    Inspector file(storePath());
    // The table still being listed shows that the DROP in the title was kept as text.
    EXPECT_EQ(file.value("SELECT count(*) FROM sqlite_master WHERE name='fav'"), "1");
}

TEST_F(FavTest, ClearingOneKindKeepsTheOther)
{
    for (int i = 0; i < 3; ++i) {
        FavModel live = LiveChannel("live" + std::to_string(i), "L");
        FavModel set = OnDemandSet("set" + std::to_string(i), "S");
        ASSERT_TRUE(FavModel::addFavs(live));
        ASSERT_TRUE(FavModel::addFavs(set));
    }
    Inspector file(storePath());
    // Inspector finalizes each statement before it returns, so it holds no read lock here that
    // could block the store's write.
    ASSERT_TRUE(FavModel::clearFavsZhibo());
    EXPECT_EQ(file.value("SELECT group_concat(favType) FROM fav"), "0,0,0");
    // The live rows are gone by now. Without a new one the second clear would leave an empty
    // table, which could not show that it spares live channels.
    FavModel live = LiveChannel("live9", "L");
    ASSERT_TRUE(FavModel::addFavs(live));
    ASSERT_TRUE(FavModel::clearFavsDianbo());
    EXPECT_EQ(file.value("SELECT group_concat(channelId) FROM fav"), "live9");
}

TEST_F(FavTest, ListsKeepTableOrderAndDeletesTakeEveryRowOfTheKey)
{
    // Added out of alphabetical order, so a list sorted by key would fail the comparison.
    for (const char* id : {"b", "a", "c"}) {
        FavModel m = LiveChannel(id, id);
        ASSERT_TRUE(FavModel::addFavs(m));
    }
    std::vector<std::string> ids;
    for (const FavModel& m : FavModel::getFavs())
        ids.push_back(m.channelId.value_or("?"));
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c"}));

    // Two rows of one key (as an older file may hold): the last read wins,
    // and one delete takes both.
    Inspector file(storePath());
    // Written through the second connection because addFavs would update the existing "a" and
    // never make a duplicate.
    ASSERT_TRUE(file.exec("INSERT INTO fav(favType, channelId, title) VALUES(1, 'a', 'second a')"));
    EXPECT_EQ(FavModel::readFavModelById("a").title, "second a");
    // The empty title matches neither row, yet both go: the delete looks at the key alone.
    FavModel a = LiveChannel("a", "");
    EXPECT_TRUE(FavModel::deleteFav(a));
    EXPECT_EQ(file.value("SELECT count(*) FROM fav WHERE channelId='a'"), "0");
    // A key with no row: nothing changes, and that is no failure.
    EXPECT_TRUE(FavModel::deleteFavById("nothing"));
    // "b" and "c" remain.
    EXPECT_EQ(file.value("SELECT count(*) FROM fav"), "2");
}

// A favourite that is not found comes back with an empty channelId, not an absent one. The play
// history differs here: its missing records have no videoId at all.
TEST_F(FavTest, AMissingKeyReadsAsANewRecord)
{
    FavModel m = FavModel::readFavModelById("none");
    EXPECT_EQ(m.channelId, "");
    EXPECT_EQ(m.refreshTimeStamp, "0");
    EXPECT_EQ(m.title, "");
    EXPECT_EQ(m.dianboTJUrl, std::nullopt);
    EXPECT_FALSE(FavModel::isFaved("none"));
}

TEST_F(FavTest, ARecordWithoutAKeyIsRefused)
{
    FavModel m = LiveChannel("x", "X");
    m.channelId = std::nullopt;
    EXPECT_FALSE(FavModel::addFavs(m));
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT count(*) FROM fav"), "0");
}

// With the table gone each statement fails in SQLite, and the operations answer false or an empty
// list. That differs from deleting a key with no row, which succeeds.
TEST_F(FavTest, AFailedWriteAnswersNo)
{
    Inspector file(storePath());
    ASSERT_TRUE(file.exec("DROP TABLE fav"));
    FavModel m = LiveChannel("cctv1", "CCTV-1");
    EXPECT_FALSE(FavModel::addFavs(m));
    EXPECT_FALSE(FavModel::deleteFavById("cctv1"));
    EXPECT_FALSE(FavModel::clearFavsZhibo());
    EXPECT_FALSE(FavModel::isFaved("cctv1"));
    EXPECT_TRUE(FavModel::getFavs().empty());
}

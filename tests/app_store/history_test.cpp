// The play histories: episodes, single videos and live channels, with the
// durations as decimal texts whatever the locale.
#include <clocale>
#include <cstdlib>

#include "PlayHistoryModel.h"
#include "StoreTest.h"

namespace {

// Fills every column of "history", so a full row comparison leaves no field unchecked.
PlayHistoryModel Episode(const std::string& id, float played, float total)
{
    PlayHistoryModel m;
    m.videoId = id;
    m.title = "Episode " + id;
    m.playDuration = played;
    m.totalDuration = total;
    m.shareUrl = "http://share.example/" + id;
    m.playRequestUrl = "http://play.example/" + id;
    m.dianboTJUrl = "http://tj.example/" + id;
    m.dianboShowModel = 3;
    m.dianboCatCid = "cat1";
    m.dianboSetId = "set1";
    m.vsetPageid = "page1";
    m.columnSo = 1;
    return m;
}

// Carries no save time: addZhiboPlayHistory stamps the row from the clock, which the tests move by
// hand.
PlayHistoryModel Channel(const std::string& id)
{
    PlayHistoryModel m;
    m.channelId = id;
    m.p2pUrl = "p2p_" + id;
    m.zhiboLiveUrl = "http://live.example/" + id;
    m.channelName = "Channel " + id;
    m.pindaoUrl = "http://list.example/g";
    m.zhiboShareUrl = "http://share.example/" + id;
    return m;
}

// An absent id becomes a visible text, so the result keeps one entry per record and a lost id
// fails the comparison instead of vanishing from it.
std::vector<std::string> Ids(const std::vector<PlayHistoryModel>& list, bool channels = false)
{
    std::vector<std::string> ids;
    for (const auto& m : list)
        ids.push_back((channels ? m.channelId : m.videoId).value_or("(absent)"));
    return ids;
}

class HistoryTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(open());
    }
    // Runs even when an ASSERT ends a test early. The locale belongs to the whole process, so a
    // comma locale left in force would reach the tests that follow.
    void TearDown() override
    {
        setlocale(LC_NUMERIC, "C");
        StoreTest::TearDown();
    }
};

} // namespace

TEST_F(HistoryTest, AnEpisodeIsStoredWithDecimalTextDurations)
{
    ASSERT_TRUE(PlayHistoryModel::addPlayHistory(Episode("v1", 30, 1800.5f)));
    Inspector file(storePath());
    // SELECT * also checks the column order. Durations are written with six decimals: 1800.5
    // becomes "1800.500000".
    EXPECT_EQ(file.rows("SELECT * FROM history"),
              (std::vector<std::vector<std::string>>{{"v1", "Episode v1", "30.000000", "1800.500000",
                                                      "http://share.example/v1", "http://play.example/v1",
                                                      "http://tj.example/v1", "3", "cat1", "set1", "page1", "1"}}));
    // The durations must be real texts and the two flags real integers; the comparison above sees
    // only text and cannot tell.
    EXPECT_EQ(file.value("SELECT typeof(playDuration) || ',' || typeof(totalDuration) || ',' || "
                         "typeof(dianboShowModel) || ',' || typeof(columnSo) FROM history"),
              "text,text,integer,integer");

    PlayHistoryModel read = PlayHistoryModel::readPlayHistoryByVideoId("v1");
    EXPECT_EQ(read.playDuration, 30.0f);
    EXPECT_EQ(read.totalDuration, 1800.5f);
    // videoType has no column. The read sets it from the table it used: 0 for "history", 1 for
    // "video_history".
    EXPECT_EQ(read.videoType, 0);
    EXPECT_EQ(read.dianboSetId, "set1");
    // Below 60 the watched time is given in seconds. The unit is Chinese because SetUp selects
    // language 0.
    EXPECT_EQ(read.playDiffString, "30.0秒");
}

// Under a locale whose decimal mark is a comma, "%f" would write
// "30,500000", which reads back as 30.
TEST_F(HistoryTest, ACommaLocaleStillWritesAndReadsAPoint)
{
    // mkdtemp replaces the X's in place, so this must be a writable array and not a string
    // literal.
    char dir[] = "/tmp/qiro_locale_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The locale is built into the temporary folder, so the test does not depend on which locales
    // the machine has installed.
    std::string command = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << "localedef (package locales) could not build de_DE.UTF-8";
    // The C library looks for locales in LOCPATH when setlocale is called, so this must come
    // first.
    setenv("LOCPATH", dir, 1);
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[32];
    snprintf(probe, sizeof(probe), "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the locale is in force

    // Halves and quarters are exact in a float, so the values read back can be compared with plain
    // equality.
    ASSERT_TRUE(PlayHistoryModel::addPlayHistory(Episode("v1", 30.5f, 95.25f)));
    // A named record, unlike the episode above, because addVideoPlayHistory empties fields of its
    // argument.
    PlayHistoryModel video = Episode("v2", 45.5f, 100);
    ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(video));
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT playDuration || ' ' || totalDuration FROM history"), "30.500000 95.250000");
    EXPECT_EQ(file.value("SELECT playDuration FROM video_history"), "45.500000");
    EXPECT_EQ(PlayHistoryModel::readPlayHistoryByVideoId("v1").playDuration, 30.5f);
    EXPECT_EQ(PlayHistoryModel::readVideoPlayHistoryByVideoId("v2").playDuration, 45.5f);
    // The text shown to the user keeps the point as well: 90 / 60 gives "1.5", not "1,5".
    EXPECT_EQ(PlayHistoryModel::conver2String(90), "1.5分钟");

    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
}

// The list is newest first by when an entry was first added. Watching "v1" again changes its row
// in place, so it stays last. Live channels behave differently and move to the top.
TEST_F(HistoryTest, WatchingAgainUpdatesOnlyTheDurationsAndKeepsThePlace)
{
    for (const char* id : {"v1", "v2", "v3"})
        ASSERT_TRUE(PlayHistoryModel::addPlayHistory(Episode(id, 10, 100)));
    EXPECT_EQ(Ids(PlayHistoryModel::getPlayHistory()), (std::vector<std::string>{"v3", "v2", "v1"}));

    PlayHistoryModel again = Episode("v1", 78, 120);
    // The new title and share address are there to be ignored; only the two durations may reach
    // the row.
    again.title = "Renamed";
    again.shareUrl = "http://other";
    ASSERT_TRUE(PlayHistoryModel::addPlayHistory(again));

    auto list = PlayHistoryModel::getPlayHistory();
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"v3", "v2", "v1"}));
    EXPECT_EQ(list[2].title, "Episode v1");
    EXPECT_EQ(list[2].shareUrl, "http://share.example/v1");
    EXPECT_EQ(list[2].playDuration, 78.0f);
    EXPECT_EQ(list[2].totalDuration, 120.0f);
    // The text is worked out from the updated duration: 78 / 60 = 1.3 minutes.
    EXPECT_EQ(list[2].playDiffString, "1.3分钟");
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT count(*) FROM history WHERE videoId='v1'"), "1");
}

TEST_F(HistoryTest, EntriesWithoutTitleOrIdAreRefusedAndNothingIsWritten)
{
    struct Case {
        std::string name;
        std::optional<std::string> videoId, title;
    } cases[] = {
        {"empty title", "v1", ""},
        {"absent title", "v1", std::nullopt},
        {"empty id", "", "T"},
        {"absent id", std::nullopt, "T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a valid episode, so the id or title set below is the only ground for a
        // refusal.
        PlayHistoryModel m = Episode("x", 1, 2);
        m.videoId = c.videoId;
        m.title = c.title;
        // Adding twice would leave two rows if it were accepted.
        EXPECT_FALSE(PlayHistoryModel::addPlayHistory(m));
        EXPECT_FALSE(PlayHistoryModel::addPlayHistory(m));
    }
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT count(*) FROM history"), "0");
}

// The episode fields are emptied before the id is checked, so a caller's record is changed even
// when the answer is false. Do not pass a record whose episode fields are still needed.
TEST_F(HistoryTest, ASingleVideoLosesItsEpisodeFieldsEvenWhenRefused)
{
    // The empty id still yields the title "Episode ", so the refusal comes from the id and not
    // from a missing title.
    PlayHistoryModel refused = Episode("", 5, 10);
    EXPECT_FALSE(PlayHistoryModel::addVideoPlayHistory(refused));
    EXPECT_EQ(refused.playRequestUrl, "");
    EXPECT_EQ(refused.dianboTJUrl, "");
    EXPECT_EQ(refused.dianboCatCid, "");
    EXPECT_EQ(refused.dianboSetId, "");
    EXPECT_EQ(refused.vsetPageid, "");
    EXPECT_EQ(refused.dianboShowModel, 0);
    EXPECT_EQ(refused.columnSo, 0);
    // The title is not among the emptied fields.
    EXPECT_EQ(refused.title, "Episode ");

    PlayHistoryModel video = Episode("vid9", 20, 300);
    ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(video));
    Inspector file(storePath());
    // The emptied texts are stored as "" and not as NULL, and the emptied numbers as 0.
    EXPECT_EQ(file.rows("SELECT * FROM video_history"),
              (std::vector<std::vector<std::string>>{{"vid9", "Episode vid9", "20.000000", "300.000000",
                                                      "http://share.example/vid9", "", "", "0", "", "", "", "0"}}));
    PlayHistoryModel read = PlayHistoryModel::readVideoPlayHistoryByVideoId("vid9");
    EXPECT_EQ(read.videoType, 1);
    EXPECT_EQ(read.dianboSetId, "");
    EXPECT_EQ(read.playRequestUrl, std::nullopt); // not read from this table
    EXPECT_EQ(read.shareUrl, "http://share.example/vid9");
    EXPECT_EQ(read.playDiffString, "20.0秒");
    EXPECT_TRUE(PlayHistoryModel::isVideoPlayHistoryExists("vid9"));
    // The two tables are separate: an id saved as a single video is unknown among the episodes.
    EXPECT_FALSE(PlayHistoryModel::isPlayHistoryExists("vid9"));
}

TEST_F(HistoryTest, TheWatchedText)
{
    struct Case {
        float seconds;
        std::string zh, en;
    } cases[] = {
        {0, "0.0秒", "0.0 sec"},          {30, "30.0秒", "30.0 sec"},     {59.94f, "59.9秒", "59.9 sec"},
        {60, "1.0分钟", "1.0 min"},       {90, "1.5分钟", "1.5 min"},     {3600, "60.0分钟", "60.0 min"},
        {5400.5f, "90.0分钟", "90.0 min"},
    };
    for (const Case& c : cases) {
        // The language is shared by the whole process, so each case selects it again before each
        // text. SetUp puts it back to 0 for the next test.
        StringManager::sharedLanguageManager().setCurrentLanguage(0);
        EXPECT_EQ(PlayHistoryModel::conver2String(c.seconds), c.zh) << c.seconds;
        StringManager::sharedLanguageManager().setCurrentLanguage(1);
        EXPECT_EQ(PlayHistoryModel::conver2String(c.seconds), c.en) << c.seconds;
    }
}

TEST_F(HistoryTest, DeletesAndClearsTouchOnlyTheirTable)
{
    ASSERT_TRUE(PlayHistoryModel::addPlayHistory(Episode("v1", 1, 2)));
    ASSERT_TRUE(PlayHistoryModel::addPlayHistory(Episode("v2", 1, 2)));
    // Shares the id "v1" with an episode, so a delete that reached the wrong table would be
    // noticed.
    PlayHistoryModel video = Episode("v1", 1, 2);
    ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(video));
    ASSERT_TRUE(PlayHistoryModel::addZhiboPlayHistory(Channel("c1")));

    // The durations differ from the stored ones, which shows that they play no part in finding the
    // row.
    EXPECT_TRUE(PlayHistoryModel::deletePlayHistory(Episode("v1", 0, 0)));
    EXPECT_EQ(Ids(PlayHistoryModel::getPlayHistory()), (std::vector<std::string>{"v2"}));
    EXPECT_TRUE(PlayHistoryModel::isVideoPlayHistoryExists("v1"));
    EXPECT_TRUE(PlayHistoryModel::clearPlayHistory());
    EXPECT_TRUE(PlayHistoryModel::getPlayHistory().empty());
    EXPECT_EQ(PlayHistoryModel::getVideoPlayHistory().size(), 1u);
    EXPECT_TRUE(PlayHistoryModel::deleteVideoPlayHistory(video));
    EXPECT_TRUE(PlayHistoryModel::getVideoPlayHistory().empty());
    EXPECT_TRUE(PlayHistoryModel::isZhiboPlayHistoryExists("c1"));
    EXPECT_TRUE(PlayHistoryModel::deleteZhiboPlayHistory(Channel("c1")));
    EXPECT_FALSE(PlayHistoryModel::isZhiboPlayHistoryExists("c1"));
    ASSERT_TRUE(PlayHistoryModel::addZhiboPlayHistory(Channel("c2")));
    EXPECT_TRUE(PlayHistoryModel::clearZhiboPlayHistory());
    EXPECT_TRUE(PlayHistoryModel::get3ZhiboPlayHistory().empty());
}

// A missing entry is recognised by its absent videoId; there is no separate error result.
TEST_F(HistoryTest, AMissingIdReadsAsARecordWithoutId)
{
    PlayHistoryModel m = PlayHistoryModel::readPlayHistoryByVideoId("none");
    EXPECT_EQ(m.videoId, std::nullopt);
    EXPECT_EQ(m.title, std::nullopt);
    EXPECT_EQ(PlayHistoryModel::readVideoPlayHistoryByVideoId("none").videoId, std::nullopt);
}

TEST_F(HistoryTest, TheLastThreeChannelsNewestFirst)
{
    for (const char* id : {"c1", "c2", "c3", "c4"}) {
        ASSERT_TRUE(PlayHistoryModel::addZhiboPlayHistory(Channel(id)));
        // saveTime holds whole seconds, so a full second between the adds gives each row a
        // different time: 1700000000 for "c1" up to 1700000003 for "c4".
        fnd::currentClock().advance(1);
    }
    Inspector file(storePath());
    // All four rows stay in the table; the limit of three applies to the reading only.
    EXPECT_EQ(file.value("SELECT count(*) FROM zhibo_history"), "4");
    // The time comes from the virtual clock's start, stored as an integer without a fraction.
    EXPECT_EQ(file.value("SELECT typeof(saveTime) || ' ' || saveTime FROM zhibo_history WHERE channelId='c1'"),
              "integer 1700000000");
    auto last3 = PlayHistoryModel::get3ZhiboPlayHistory();
    EXPECT_EQ(Ids(last3, true), (std::vector<std::string>{"c4", "c3", "c2"}));
    EXPECT_EQ(last3[0].p2pUrl, "p2p_c4");
    EXPECT_EQ(last3[0].zhiboLiveUrl, "http://live.example/c4");
    EXPECT_EQ(last3[0].channelName, "Channel c4");
    EXPECT_EQ(last3[0].pindaoUrl, "http://list.example/g");
    EXPECT_EQ(last3[0].zhiboShareUrl, "http://share.example/c4");

    // Playing the oldest again brings it to the top, still one row.
    ASSERT_TRUE(PlayHistoryModel::addZhiboPlayHistory(Channel("c1")));
    // "c1" now carries 1700000004, the latest time, and pushes "c2" out of the three.
    EXPECT_EQ(Ids(PlayHistoryModel::get3ZhiboPlayHistory(), true), (std::vector<std::string>{"c1", "c4", "c3"}));
    EXPECT_EQ(file.value("SELECT count(*) FROM zhibo_history WHERE channelId='c1'"), "1");
}

TEST_F(HistoryTest, AChannelWithoutIdIsRefused)
{
    // Covers the empty and the absent id. Each is added twice, so that a row accepted on either
    // attempt would show in the count.
    for (std::optional<std::string> id : {std::optional<std::string>(""), std::optional<std::string>()}) {
        PlayHistoryModel m = Channel("x");
        m.channelId = id;
        EXPECT_FALSE(PlayHistoryModel::addZhiboPlayHistory(m));
        EXPECT_FALSE(PlayHistoryModel::addZhiboPlayHistory(m));
    }
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT count(*) FROM zhibo_history"), "0");
}

// The delete and the insert of a channel's move go together: when the
// insert fails, the channel's old row stays.
TEST_F(HistoryTest, AFailedMoveToTheTopKeepsTheChannel)
{
    ASSERT_TRUE(PlayHistoryModel::addZhiboPlayHistory(Channel("c1")));
    Inspector file(storePath());
    // The trigger is stored in the file, so it also acts on the store's own connection. It refuses
    // inserts but lets the delete through. ABORT undoes only the failing statement, so the old row
    // survives only if the store rolls back the delete as well.
    ASSERT_TRUE(file.exec("CREATE TRIGGER refuse BEFORE INSERT ON zhibo_history BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(PlayHistoryModel::addZhiboPlayHistory(Channel("c1")));
    EXPECT_EQ(file.value("SELECT count(*) FROM zhibo_history WHERE channelId='c1'"), "1");
}

TEST_F(HistoryTest, ApostrophesAreStoredAsTheyAre)
{
    PlayHistoryModel m = Episode("it's", 1, 2);
    // Quotes appear in the id, the title and the address, so the insert and the lookup by id both
    // have to take them as plain text.
    m.title = "Bob's \"best\" show";
    m.shareUrl = "http://x/?q='1'";
    ASSERT_TRUE(PlayHistoryModel::addPlayHistory(m));
    PlayHistoryModel read = PlayHistoryModel::readPlayHistoryByVideoId("it's");
    EXPECT_EQ(read.title, "Bob's \"best\" show");
    EXPECT_EQ(read.shareUrl, "http://x/?q='1'");
}

// A failed read looks the same as an empty history or an unknown id: the list is empty and the
// record has no videoId. Only the writes report the failure, by answering false.
TEST_F(HistoryTest, AFailedWriteAnswersNo)
{
    Inspector file(storePath());
    ASSERT_TRUE(file.exec("DROP TABLE history; DROP TABLE zhibo_history"));
    EXPECT_FALSE(PlayHistoryModel::addPlayHistory(Episode("v1", 1, 2)));
    EXPECT_FALSE(PlayHistoryModel::clearPlayHistory());
    EXPECT_FALSE(PlayHistoryModel::addZhiboPlayHistory(Channel("c1")));
    EXPECT_TRUE(PlayHistoryModel::getPlayHistory().empty());
    EXPECT_EQ(PlayHistoryModel::readPlayHistoryByVideoId("v1").videoId, std::nullopt);
}

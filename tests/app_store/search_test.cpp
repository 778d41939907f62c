// The two search histories in table "search".
#include "SearchHistoryModel.h"
#include "StoreTest.h"

namespace {

// An absent title becomes "(absent)", which keeps it apart from an empty one in a comparison.
std::vector<std::string> Titles(const std::vector<SearchHistoryModel>& list)
{
    std::vector<std::string> out;
    for (const auto& m : list)
        out.push_back(m.historyTitle.value_or("(absent)"));
    return out;
}

// Sets the title alone, which is enough for the delete calls to find their row.
SearchHistoryModel Keyword(const std::string& k)
{
    SearchHistoryModel m;
    m.historyTitle = k;
    return m;
}

// Each test starts with an open store and adds its keywords through search(), which spaces them
// out in time.
class SearchTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(open());
    }
    // Each search a second after the last.
    void search(bool channel, const std::string& k)
    {
        // The lists are sorted by time, newest first; two adds at the same instant would leave
        // their order open.
        fnd::currentClock().advance(1);
        // A failure here leaves only this helper, not the calling test.
        ASSERT_TRUE(channel ? SearchHistoryModel::addHistoryChannel(k) : SearchHistoryModel::addHistoryContent(k));
    }
};

} // namespace

TEST_F(SearchTest, AKeywordIsStoredWithTheDeviceClockAsADouble)
{
    // A quarter of a second has an exact binary form, so the stored double prints as 1700000000.25
    // without rounding.
    fnd::currentClock().advance(0.25);
    ASSERT_TRUE(SearchHistoryModel::addHistoryChannel("新闻"));
    Inspector file(storePath());
    // Type 0 marks the channel list, and the fraction shows that the time is not cut to whole
    // seconds.
    EXPECT_EQ(file.rows("SELECT keyword, typeof(addDate), addDate, typeof(type), type FROM search"),
              (std::vector<std::vector<std::string>>{{"新闻", "real", "1700000000.25", "integer", "0"}}));
}

TEST_F(SearchTest, SearchingAgainKeepsOneRowAndMovesItToTheTop)
{
    search(true, "a");
    search(true, "b");
    search(true, "c");
    EXPECT_EQ(Titles(SearchHistoryModel::getHistoryChannelArray()), (std::vector<std::string>{"c", "b", "a"}));
    // Repeating "a" gives its entry a new time, moving it from last to first.
    search(true, "a");
    EXPECT_EQ(Titles(SearchHistoryModel::getHistoryChannelArray()), (std::vector<std::string>{"a", "c", "b"}));
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT count(*) FROM search WHERE keyword='a'"), "1");
}

TEST_F(SearchTest, TheTwoListsAreKeptApart)
{
    search(true, "cctv");
    // The same keyword in both lists: a row is identified by keyword and type together, so neither
    // add nor delete in one list touches the other.
    search(false, "cctv");
    search(false, "drama");
    EXPECT_EQ(Titles(SearchHistoryModel::getHistoryChannelArray()), (std::vector<std::string>{"cctv"}));
    EXPECT_EQ(Titles(SearchHistoryModel::getHistoryContentArray()), (std::vector<std::string>{"drama", "cctv"}));

    EXPECT_TRUE(SearchHistoryModel::deleteHistoryChannel(Keyword("cctv")));
    EXPECT_TRUE(SearchHistoryModel::getHistoryChannelArray().empty());
    EXPECT_EQ(Titles(SearchHistoryModel::getHistoryContentArray()), (std::vector<std::string>{"drama", "cctv"}));

    // Gives the channel list an entry again, so clearing the content list has something it must
    // leave alone.
    search(true, "kept");
    EXPECT_TRUE(SearchHistoryModel::clearHistoryContent());
    EXPECT_TRUE(SearchHistoryModel::getHistoryContentArray().empty());
    EXPECT_EQ(Titles(SearchHistoryModel::getHistoryChannelArray()), (std::vector<std::string>{"kept"}));
    EXPECT_TRUE(SearchHistoryModel::clearHistoryChannel());
    EXPECT_TRUE(SearchHistoryModel::getHistoryChannelArray().empty());
}

TEST_F(SearchTest, TheListShowsTheNewest50AndAnOlderOneComesBackWhenOneGoes)
{
    // k1 is the oldest and k51 the newest, one more than the list shows.
    for (int i = 1; i <= 51; ++i)
        search(false, "k" + std::to_string(i));
    auto list = SearchHistoryModel::getHistoryContentArray();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front().historyTitle, "k51");
    EXPECT_EQ(list.back().historyTitle, "k2");
    Inspector file(storePath());
    // The limit applies on reading only: k1 is hidden but still stored.
    EXPECT_EQ(file.value("SELECT count(*) FROM search"), "51");

    // Leaves 50 rows, so k1 moves into view at the end.
    EXPECT_TRUE(SearchHistoryModel::deleteHistoryContent(Keyword("k30")));
    list = SearchHistoryModel::getHistoryContentArray();
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.back().historyTitle, "k1");
}

TEST_F(SearchTest, QuotesAreKeywordsLikeAnyOther)
{
    // Quotes, SQL text and wildcard characters must all be stored and matched as plain text.
    for (const char* k : {"it's", "\"quoted\"", "'); DELETE FROM search; --", "%_*"})
        search(true, k);
    EXPECT_EQ(Titles(SearchHistoryModel::getHistoryChannelArray()),
              (std::vector<std::string>{"%_*", "'); DELETE FROM search; --", "\"quoted\"", "it's"}));
    EXPECT_TRUE(SearchHistoryModel::deleteHistoryChannel(Keyword("it's")));
    // Deleting a keyword that is not there counts as success and removes nothing, so three of the
    // four remain.
    EXPECT_TRUE(SearchHistoryModel::deleteHistoryChannel(Keyword("nothing stored")));
    EXPECT_EQ(SearchHistoryModel::getHistoryChannelArray().size(), 3u);
}

TEST_F(SearchTest, AFailedWriteAnswersNo)
{
    Inspector file(storePath());
    // Without the table each write reports false, while reading gives an empty list, the same as a
    // history with no entries.
    ASSERT_TRUE(file.exec("DROP TABLE search"));
    EXPECT_FALSE(SearchHistoryModel::addHistoryChannel("a"));
    EXPECT_FALSE(SearchHistoryModel::deleteHistoryContent(Keyword("a")));
    EXPECT_FALSE(SearchHistoryModel::clearHistoryChannel());
    EXPECT_TRUE(SearchHistoryModel::getHistoryChannelArray().empty());
}

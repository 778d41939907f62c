/*
 * Keeps two keyword lists in one table by giving shared helpers a different set of SQL texts for
 * each list. Reading turns each row into a model that carries only the keyword, and adding goes
 * through one update-or-insert call for both lists. Deleting and clearing each run a single
 * statement, so the public methods do little more than choose kChannel or kContent.
 */
#include "SearchHistoryModel.h"

#include "DataBase.h"
#include "foundation/Dates.h"

namespace {

// The statements of one list; the two differ only in the type number.
struct SearchList {
    const char* list;
    const char* selectByKeyword;
    // Takes the date first and the keyword second, the reverse of insert.
    const char* update;
    // Names no columns, so the values must follow the table's own order: keyword, addDate, type.
    const char* insert;
    const char* deleteByKeyword;
    const char* clear;
};

const SearchList kChannel = {
    "SELECT * FROM search where type=0 order by addDate desc limit 50",
    "SELECT * FROM search where keyword=? AND type=0",
    "update search set addDate=? where keyword=? AND type=0",
    "insert into search values(?,?,0)",
    "delete from search where keyword=? AND type=0",
    "delete from search where type=0",
};

const SearchList kContent = {
    "SELECT * FROM search where type=1 order by addDate desc limit 50",
    "SELECT * FROM search where keyword=? AND type=1",
    "update search set addDate=? where keyword=? AND type=1",
    "insert into search values(?,?,1)",
    "delete from search where keyword=? AND type=1",
    "delete from search where type=1",
};

std::vector<SearchHistoryModel> listOf(const SearchList& s)
{
    return DataBase::readRecords(s.list, {}, [](const SqlRows& rows) {
        SearchHistoryModel m;
        // Only the keyword is read, so type stays 0 even for rows of the content list.
        m.historyTitle = rows.textForColumn("keyword");
        return m;
    });
}

bool add(const SearchList& s, const std::string& keyword)
{
    double now = fnd::Date::now().seconds;
    // The select decides between the two statements. Each gets its values in the order of its own
    // placeholders, and both carry the same clock reading.
    return DataBase::updateOrInsert(s.selectByKeyword, {keyword}, s.update, {now, keyword}, s.insert, {keyword, now});
}

} // namespace

std::vector<SearchHistoryModel> SearchHistoryModel::getHistoryChannelArray()
{
    return listOf(kChannel);
}

bool SearchHistoryModel::addHistoryChannel(const std::string& keyword)
{
    return add(kChannel, keyword);
}

bool SearchHistoryModel::deleteHistoryChannel(const SearchHistoryModel& record)
{
    // An absent historyTitle is bound as NULL, and keyword=NULL matches no row in SQL.
    return DataBase::executeUpdate(kChannel.deleteByKeyword, {record.historyTitle});
}

bool SearchHistoryModel::clearHistoryChannel()
{
    return DataBase::executeUpdate(kChannel.clear);
}

std::vector<SearchHistoryModel> SearchHistoryModel::getHistoryContentArray()
{
    return listOf(kContent);
}

bool SearchHistoryModel::addHistoryContent(const std::string& keyword)
{
    return add(kContent, keyword);
}

bool SearchHistoryModel::deleteHistoryContent(const SearchHistoryModel& record)
{
    return DataBase::executeUpdate(kContent.deleteByKeyword, {record.historyTitle});
}

bool SearchHistoryModel::clearHistoryContent()
{
    return DataBase::executeUpdate(kContent.clear);
}

#include "SearchHistoryModel.h"

#include "DataBase.h"
#include "foundation/Dates.h"

namespace {

// The statements of one list; the two differ only in the type number.
struct SearchList {
    const char* list;
    const char* selectByKeyword;
    const char* update;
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
    std::vector<SearchHistoryModel> list;
    DataBase::inDatabase([&](SqlConnection& db) {
        SqlRows rows = db.executeQuery(s.list);
        while (rows.next()) {
            SearchHistoryModel m;
            m.historyTitle = rows.textForColumn("keyword");
            list.push_back(std::move(m));
        }
    });
    return list;
}

bool add(const SearchList& s, const std::string& keyword)
{
    double now = fnd::Date::now().seconds;
    bool ok = false;
    bool ran = DataBase::inDatabase([&](SqlConnection& db) {
        std::optional<bool> stored = db.hasRow(s.selectByKeyword, {keyword});
        if (stored)
            ok = *stored ? db.executeUpdate(s.update, {now, keyword}) : db.executeUpdate(s.insert, {keyword, now});
    });
    return ran && ok;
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

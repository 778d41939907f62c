/*
 * Converts between favourite records and rows of the fav table, with channelId as the key for
 * finding, updating and deleting. The statements go through DataBase and wait for its queue, so
 * none of these methods may be called from inside a database block.
 */
#include "FavModel.h"

#include "AppUtily.h"
#include "DataBase.h"

namespace {

constexpr const char* kSelectByKey = "SELECT * FROM fav where channelId=?";
constexpr const char* kDeleteByKey = "Delete FROM fav where channelId = ?";

// Reads columns by name, so the column order behind "SELECT *" does not matter. modelId comes from
// contId, a column that addFavs does not write.
FavModel readRow(const SqlRows& rows)
{
    FavModel m;
    m.modelId = int(rows.intForColumn("contId"));
    m.favType = int(rows.intForColumn("favType"));
    m.channelId = rows.textForColumn("channelId");
    m.zhiboIconImgUrl = rows.textForColumn("zhiboIconImgUrl");
    m.p2pUrl = rows.textForColumn("p2pUrl");
    m.playUrl = rows.textForColumn("playUrl");
    m.title = rows.textForColumn("title");
    m.thumbUrl = rows.textForColumn("thumbUrl");
    m.shareUrl = rows.textForColumn("shareUrl");
    m.extra = rows.textForColumn("extra");
    m.dianboShowModel = int(rows.intForColumn("dianboShowModel"));
    m.dianboTJUrl = rows.textForColumn("dianboTJUrl");
    m.pindaoUrl = rows.textForColumn("pindaoUrl");
    m.dianboCatCid = rows.textForColumn("dianboCatCid");
    m.vsetPageid = rows.textForColumn("vsetPageid");
    m.columnSo = int(rows.intForColumn("columnSo"));
    m.titleLinesCount = int(rows.intForColumn("titleLinesCount"));
    return m;
}

} // namespace

std::vector<FavModel> FavModel::getFavs()
{
    // No ORDER BY, so the order is whatever SQLite yields; an empty list can also mean that the
    // query failed.
    return DataBase::readRecords("SELECT * FROM fav", {}, readRow);
}

FavModel FavModel::readFavModelById(const std::string& key)
{
    std::vector<FavModel> rows = DataBase::readRecords(kSelectByKey, {key}, readRow);
    // With several rows for one key the last one read wins; no row, or a failed query, gives a
    // default record.
    return rows.empty() ? FavModel() : rows.back();
}

bool FavModel::addFavs(FavModel& record)
{
    // Measured at size 17 in a width of 145: a height of 40 still counts as one line, 41 as two.
    // The caller's record keeps this value even when nothing is stored.
    record.titleLinesCount = AppUtily::heightForString(record.title, 17.0, 145.0) > 40.0 ? 2 : 1;
    // NULL matches no key: such rows could never be found or removed.
    if (!record.channelId)
        return false;
    // A stored row gets only the three columns named in the update; its other columns keep their
    // values. In the insert the sixteen values must follow the column list's order.
    return DataBase::updateOrInsert(
        kSelectByKey, {record.channelId}, "update fav set thumbUrl=?, extra=?, titleLinesCount=? where channelId=?",
        {record.thumbUrl, record.extra, record.titleLinesCount, record.channelId},
        "insert into fav(favType, channelId, zhiboIconImgUrl, p2pUrl, playUrl, title, thumbUrl, shareUrl, extra, "
        "dianboShowModel, dianboTJUrl, pindaoUrl, dianboCatCid, vsetPageid, columnSo, titleLinesCount) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {record.favType, record.channelId, record.zhiboIconImgUrl, record.p2pUrl, record.playUrl, record.title,
         record.thumbUrl, record.shareUrl, record.extra, record.dianboShowModel, record.dianboTJUrl, record.pindaoUrl,
         record.dianboCatCid, record.vsetPageid, record.columnSo, record.titleLinesCount});
}

bool FavModel::deleteFav(const FavModel& record)
{
    // True means that the statement ran, not that a row was there to delete.
    return DataBase::executeUpdate(kDeleteByKey, {record.channelId});
}

bool FavModel::deleteFavById(const std::string& key)
{
    return DataBase::executeUpdate(kDeleteByKey, {key});
}

bool FavModel::clearFavsZhibo()
{
    // This and clearFavsDianbo split the table by favType, 1 here and 0 there; rows with another
    // value survive both.
    return DataBase::executeUpdate("delete from fav where favType = 1");
}

bool FavModel::clearFavsDianbo()
{
    return DataBase::executeUpdate("delete from fav where favType = 0");
}

bool FavModel::isFaved(const std::string& key)
{
    // False also when the query could not run, so it does not prove that the row is absent.
    return DataBase::hasRow(kSelectByKey, {key});
}

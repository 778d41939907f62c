#include "StoreSchema.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "SqlConnection.h"

namespace {

// How a read of a file failed.
enum class ReadFailure {
    None,
    NoDatabase, // nothing there to read: the bytes are no database
    NotNow,     // busy, locked, an input error: the rows may well be there
};

ReadFailure failureOf(SqlConnection& db)
{
    switch (sqlite3_errcode(db.handle())) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return ReadFailure::NoDatabase;
    default:
        return ReadFailure::NotNow;
    }
}

// The columns of a table of that file in their order (none when it lacks
// the table, or when the read failed: *failure says how).
std::vector<std::string> columnsOf(SqlConnection& db, const char* table, ReadFailure* failure)
{
    std::vector<std::string> names;
    SqlRows rows = db.executeQuery("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table});
    while (rows.next())
        names.push_back(rows.textForColumn("name").value_or(""));
    *failure = rows.failed() ? failureOf(db) : ReadFailure::None;
    if (*failure != ReadFailure::None)
        names.clear();
    return names;
}

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// Copies one table's rows with the shared columns; values keep their kinds.
// False when a table the file has could not be read, or writing failed.
bool copyTable(SqlConnection& from, SqlConnection& to, const StoreTable& table)
{
    ReadFailure failure = ReadFailure::None;
    std::vector<std::string> theirs = columnsOf(from, table.name, &failure);
    if (failure == ReadFailure::NotNow) {
        from.logFailure(std::string("reading the columns of ") + table.name);
        return false;
    }
    std::vector<std::string> shared;
    for (const char* c : table.columns)
        if (std::find(theirs.begin(), theirs.end(), c) != theirs.end() && std::string(c) != table.rowKey)
            shared.push_back(c);
    if (shared.empty())
        return true;

    std::string list, marks;
    for (const std::string& c : shared) {
        list += (list.empty() ? "" : ",") + quoted(c);
        marks += marks.empty() ? "?" : ",?";
    }
    std::string select = "SELECT " + list + " FROM " + quoted(table.name);
    std::string insert = "INSERT INTO " + quoted(table.name) + " (" + list + ") VALUES (" + marks + ")";

    sqlite3_stmt* src = nullptr;
    if (sqlite3_prepare_v2(from.handle(), select.c_str(), -1, &src, nullptr) != SQLITE_OK) {
        from.logFailure(select);
        sqlite3_finalize(src);
        return failureOf(from) == ReadFailure::NoDatabase;
    }
    sqlite3_stmt* dst = nullptr;
    if (sqlite3_prepare_v2(to.handle(), insert.c_str(), -1, &dst, nullptr) != SQLITE_OK) {
        to.logFailure(insert);
        sqlite3_finalize(src);
        return false;
    }
    bool ok = true;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(src)) == SQLITE_ROW) {
        for (int i = 0; i < int(shared.size()); ++i)
            sqlite3_bind_value(dst, i + 1, sqlite3_column_value(src, i));
        if (sqlite3_step(dst) != SQLITE_DONE) {
            to.logFailure(insert);
            ok = false;
        }
        sqlite3_reset(dst);
    }
    // A read that stopped short: the rows of a damaged file up to the damage
    // are what it has; any other failure leaves rows behind.
    if (ok && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        from.logFailure(select);
        ok = failureOf(from) == ReadFailure::NoDatabase;
    }
    sqlite3_finalize(src);
    sqlite3_finalize(dst);
    return ok;
}

} // namespace

const std::vector<StoreTable>& StoreSchema::tables()
{
    static const std::vector<const char*> history = {
        "videoId",         "title",        "playDuration", "totalDuration", "shareUrl",   "playRequestUrl",
        "dianboTJUrl",     "dianboShowModel", "dianboCatCid", "dianboSetId", "vsetPageid", "columnSo"};
    static const std::vector<StoreTable> all = {
        {"fav",
         {"contId", "favType", "channelId", "zhiboIconImgUrl", "p2pUrl", "playUrl", "title", "thumbUrl", "shareUrl",
          "extra", "dianboShowModel", "dianboTJUrl", "pindaoUrl", "dianboCatCid", "vsetPageid", "columnSo",
          "titleLinesCount"},
         "contId"},
        {"history", history, ""},
        {"video_history", history, ""},
        {"zhibo_history",
         {"channelId", "p2pUrl", "zhiboLiveUrl", "channelName", "pindaoUrl", "zhiboShareUrl", "saveTime"},
         ""},
        {"search", {"keyword", "addDate", "type"}, ""},
        {"torder",
         {"orderId", "channelId", "channelName", "liveTitle", "p2pUrl", "url", "shareUrl", "playBackUrl", "showTime",
          "endTime"},
         ""},
    };
    return all;
}

StoreSchema::Tables StoreSchema::storeTables(SqlConnection& db)
{
    for (const StoreTable& t : tables()) {
        ReadFailure failure = ReadFailure::None;
        std::vector<std::string> have = columnsOf(db, t.name, &failure);
        if (failure == ReadFailure::NotNow)
            return Tables::Busy;
        if (failure == ReadFailure::NoDatabase ||
            !std::equal(have.begin(), have.end(), t.columns.begin(), t.columns.end()))
            return Tables::Lacking;
    }
    return Tables::Complete;
}

bool StoreSchema::copyRows(const std::string& fromPath, SqlConnection& db)
{
    std::unique_ptr<SqlConnection> from = SqlConnection::open(fromPath, true);
    if (!from)
        return true;
    return db.inTransaction([&] {
        return std::all_of(tables().begin(), tables().end(),
                           [&](const StoreTable& t) { return copyTable(*from, db, t); });
    });
}

#pragma once
// The local database: favourites, play histories, search history and
// programme reminders in one SQLite file. The file ships prebuilt in the
// bundle and the first launch copies it into the data folder; the shared
// instance owns the one connection and the serial queue that every store
// operation runs its statements on, synchronously.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DatabaseQueue.h"

class DataBase {
public:
    static constexpr const char* kStoreVersion = "5.1.1";
    static constexpr const char* kPreviousStoreVersion = "5.1.0";

    // The first call opens the store: it chooses the folder, installs the
    // bundle's file when the folder has none (or has one without the
    // store's tables: its rows are carried over), carries the rows of a
    // previous version's file over and deletes that file, then opens the
    // file for reading and writing (never creating it). Any thread.
    static DataBase& sharedInstance();

    // Null when the store could not be opened.
    std::shared_ptr<DatabaseQueue> databaseQueue() const;
    void setDatabaseQueue(std::shared_ptr<DatabaseQueue> queue);

    // The one pattern of the store operations: block runs on the shared
    // database's queue with its connection while the caller waits. False
    // (and block does not run) when there is no database.
    static bool inDatabase(const std::function<void(SqlConnection&)>& block);
    // One statement as one block: true when it ran to its end.
    static bool executeUpdate(const std::string& sql, const SqlParams& params = {});
    // Whether the query yields a row; false without a database or when it
    // failed.
    static bool hasRow(const std::string& sql, const SqlParams& params = {});
    // In one block: the update when the query finds a row, else the insert.
    // True when the statement that ran succeeded.
    static bool updateOrInsert(const std::string& find, const SqlParams& findParams, const std::string& update,
                               const SqlParams& updateParams, const std::string& insert, const SqlParams& insertParams);
    // The records read(rows) makes of the query's rows, in row order; none
    // without a database or when the query failed.
    template <class Read>
    static auto readRecords(const std::string& sql, const SqlParams& params, Read read)
    {
        std::vector<decltype(read(std::declval<const SqlRows&>()))> list;
        inDatabase([&](SqlConnection& db) {
            SqlRows rows = db.executeQuery(sql, params);
            while (rows.next())
                list.push_back(read(rows));
        });
        return list;
    }

    // Documents when the system version read as a decimal number is above
    // 5 (5.1 and later), else Caches. A Documents folder made here is
    // marked to be left out of the device backup.
    static std::string storeFolder();
    // "qiro<version>.sqlite".
    static std::string storeFileName(const std::string& version);

    // Closes the store; the next sharedInstance opens it again, as a new
    // process would. Only while no store operation runs (tests).
    static void reset();

private:
    DataBase();

    mutable std::mutex m_lock;
    std::shared_ptr<DatabaseQueue> m_databaseQueue;
};

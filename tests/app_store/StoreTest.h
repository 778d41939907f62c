#pragma once
// The local store under test: a fresh application root whose bundle holds
// the prebuilt database of the build, the main loop on a virtual clock, the
// device at UTC+8, and a second SQLite connection that inspects the file
// the store writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DataBase.h"
#include "LiveOrderModel.h"
#include "StringManager.h"
#include "TempRoot.h"
#include "UITimer.h"
#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Device.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"

inline constexpr double kStoreWallStart = 1700000000.0;

// A second connection to a store file, as another program would open it.
class Inspector {
public:
    explicit Inspector(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Inspector() { sqlite3_close(m_db); }
    bool ok() const { return m_db != nullptr; }

    // Every row of the query, each value as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql, const std::vector<std::string>& params = {})
    {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot run " << sql << ": " << (m_db ? sqlite3_errmsg(m_db) : "no file");
            return out;
        }
        for (size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(st, int(i) + 1, params[i].c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }
    // The first value of the first row ("" when none).
    std::string value(const std::string& sql, const std::vector<std::string>& params = {})
    {
        auto r = rows(sql, params);
        return r.empty() || r[0].empty() ? "" : r[0][0];
    }
    // A table's column names in order.
    std::vector<std::string> columns(const std::string& table)
    {
        std::vector<std::string> names;
        for (auto& row : rows("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table}))
            names.push_back(row[0]);
        return names;
    }
    bool exec(const std::string& sql)
    {
        char* err = nullptr;
        int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK)
            ADD_FAILURE() << sql << ": " << (err ? err : "");
        sqlite3_free(err);
        return rc == SQLITE_OK;
    }

private:
    sqlite3* m_db = nullptr;
};

// Makes a database file from SQL text (a file of another version, or a
// foreign one).
inline bool MakeDatabase(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A reminder of one programme on a channel, start and end as the service
// writes them ("yyyy-MM-dd HH:mm:ss").
inline LiveOrderModel Reminder(const std::string& channel, const std::string& start, const std::string& end,
                        const std::string& title = "News")
{
    LiveOrderModel m;
    m.orderId = channel + "_" + start;
    std::replace(m.orderId.begin(), m.orderId.end(), ' ', '_');
    m.channelId = channel;
    m.channelName = "Channel " + channel;
    m.liveTitle = title;
    m.p2pUrl = "p2p_" + channel;
    m.url = "http://live.example/" + channel;
    m.shareUrl = "http://share.example/" + channel;
    m.showTimeString = start;
    m.endTimeString = end;
    m.showTime = LiveOrderModel::string2Date(start);
    m.endTime = LiveOrderModel::string2Date(end);
    return m;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::useVirtualClock(kStoreWallStart);
        ASSERT_TRUE(fnd::setDeviceTimeZone("GMT+08:00"));
        fnd::Device::current().reset();
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        ASSERT_TRUE(std::filesystem::exists(std::string(QIRO_BUNDLE_DIR) + "/qiro5.1.1.sqlite"));
        StringManager::sharedLanguageManager().setCurrentLanguage(0);
        DataBase::reset();
        UITimer::reset();
    }
    void TearDown() override
    {
        DataBase::reset();
        UITimer::reset();
    }

    // The store file in the folder of a device whose system version is above 5.
    std::string storePath() const { return m_root.path() + "/Documents/qiro5.1.1.sqlite"; }
    // Opens the store (the first store use of a launch does the same).
    bool open() { return DataBase::sharedInstance().databaseQueue() != nullptr; }
    // A new launch: the store is opened again from its file.
    void relaunch()
    {
        DataBase::reset();
        ASSERT_TRUE(open());
    }

    // Sets the server clock to a server-local wall time ("2026-12-13 20:00:00").
    static void setServerClock(const std::string& wall)
    {
        auto instant = fnd::parseDate(wall, "yyyy-MM-dd HH:mm:ss", "");
        ASSERT_TRUE(instant) << wall;
        UITimer::setNowDateFromHTPPResponse(fnd::formatDate(*instant, "EEE, dd MMM yyyy HH:mm:ss 'GMT'", fnd::kUTC));
        ASSERT_EQ(UITimer::nowDateStr(), wall);
    }

    TempRoot m_root;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
};

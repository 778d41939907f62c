#include "DataBase.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "AppUtily.h"
#include "StoreSchema.h"
#include "foundation/Device.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_instanceLock;
std::unique_ptr<DataBase> g_instance;

// The leading decimal number of a version text ("5.0.1" reads 5.0); 0 when
// there is none.
double versionNumber(const std::string& text)
{
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

bool storeFileExists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// Copies the bundle's store file to path through a temporary name, so that
// path is either absent or the whole file.
bool installBundled(const std::string& bundled, const std::string& path)
{
    std::error_code ec;
    std::string temporary = path + ".tmp";
    if (bundled.empty() || !fs::copy_file(bundled, temporary, fs::copy_options::overwrite_existing, ec)) {
        fprintf(stderr, "store: cannot copy the bundle's database to %s\n", path.c_str());
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// Opens the store file, installing the bundle's copy when there is none. A
// file without the store's tables (a copy cut short, a foreign file) is
// replaced, keeping whatever rows of it can be read. A file that cannot be
// read now (another connection holds it beyond the connection's wait) is
// opened as it is: its rows may all be there.
std::unique_ptr<SqlConnection> openStore(const std::string& path, const std::string& bundled)
{
    if (!storeFileExists(path))
        installBundled(bundled, path);
    std::unique_ptr<SqlConnection> db = SqlConnection::open(path);
    if (!db)
        return db;
    StoreSchema::Tables tables = StoreSchema::storeTables(*db);
    if (tables == StoreSchema::Tables::Busy)
        fprintf(stderr, "store: %s is busy: opened as it is\n", path.c_str());
    if (tables != StoreSchema::Tables::Lacking)
        return db;

    db.reset();
    std::error_code ec;
    std::string aside = path + ".replaced";
    fs::rename(path, aside, ec);
    if (ec || !installBundled(bundled, path)) {
        if (!ec)
            fs::rename(aside, path, ec); // nothing better to offer
        return SqlConnection::open(path);
    }
    db = SqlConnection::open(path);
    if (db && StoreSchema::copyRows(aside, *db)) {
        fs::remove(aside, ec);
        return db;
    }
    // The old file's rows could not all be read: it stays the store, for a
    // later launch to carry them over.
    db.reset();
    fprintf(stderr, "store: the rows of %s could not be carried over: it is kept\n", path.c_str());
    fs::rename(aside, path, ec);
    return SqlConnection::open(path);
}

} // namespace

DataBase& DataBase::sharedInstance()
{
    std::lock_guard<std::mutex> g(g_instanceLock);
    if (!g_instance)
        g_instance.reset(new DataBase());
    return *g_instance;
}

void DataBase::reset()
{
    std::lock_guard<std::mutex> g(g_instanceLock);
    g_instance.reset();
}

std::string DataBase::storeFileName(const std::string& version)
{
    return fnd::format("qiro%@.sqlite", version);
}

std::string DataBase::storeFolder()
{
    if (versionNumber(fnd::Device::current().systemVersion()) > 5) {
        // The folder's own name, to know whether asking for it makes it.
        std::error_code ec;
        bool existed = fs::is_directory(fs::path(fnd::Paths::root()) / "Documents", ec);
        std::string documents = fnd::Paths::documents();
        if (!existed && fs::is_directory(documents, ec))
            AppUtily::addSkipBackupAttributeToItemAtURL(documents);
        return documents;
    }
    return fnd::Paths::caches();
}

DataBase::DataBase()
{
    std::string folder = storeFolder();
    std::string path = folder + "/" + storeFileName(kStoreVersion);
    std::string previous = folder + "/" + storeFileName(kPreviousStoreVersion);
    std::string bundled = fnd::Paths::bundle() + "/" + storeFileName(kStoreVersion);
    if (!storeFileExists(bundled))
        bundled.clear();

    std::unique_ptr<SqlConnection> db = openStore(path, bundled);
    // The previous version's file goes only once its rows are safe here;
    // a failed copy leaves it for the next launch.
    if (db && storeFileExists(previous) && StoreSchema::copyRows(previous, *db)) {
        std::error_code ec;
        fs::remove(previous, ec);
    }
    if (!db) {
        fprintf(stderr, "store: cannot open the database at %s\n", path.c_str());
        return;
    }
    m_databaseQueue = std::make_shared<DatabaseQueue>(std::move(db));
}

std::shared_ptr<DatabaseQueue> DataBase::databaseQueue() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_databaseQueue;
}

void DataBase::setDatabaseQueue(std::shared_ptr<DatabaseQueue> queue)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_databaseQueue = std::move(queue);
}

bool DataBase::inDatabase(const std::function<void(SqlConnection&)>& block)
{
    std::shared_ptr<DatabaseQueue> queue = sharedInstance().databaseQueue();
    if (!queue)
        return false;
    queue->inDatabase(block);
    return true;
}

bool DataBase::executeUpdate(const std::string& sql, const SqlParams& params)
{
    bool ok = false;
    return inDatabase([&](SqlConnection& db) { ok = db.executeUpdate(sql, params); }) && ok;
}

bool DataBase::hasRow(const std::string& sql, const SqlParams& params)
{
    bool found = false;
    inDatabase([&](SqlConnection& db) { found = db.hasRow(sql, params).value_or(false); });
    return found;
}

bool DataBase::updateOrInsert(const std::string& find, const SqlParams& findParams, const std::string& update,
                              const SqlParams& updateParams, const std::string& insert, const SqlParams& insertParams)
{
    bool ok = false;
    bool ran = inDatabase([&](SqlConnection& db) {
        if (std::optional<bool> stored = db.hasRow(find, findParams))
            ok = *stored ? db.executeUpdate(update, updateParams) : db.executeUpdate(insert, insertParams);
    });
    return ran && ok;
}

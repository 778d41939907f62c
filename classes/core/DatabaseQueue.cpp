/*
 * Ties one open connection to a serial queue, so that statements given to inDatabase never overlap
 * on it.
 */
#include "DatabaseQueue.h"

std::shared_ptr<DatabaseQueue> DatabaseQueue::databaseQueueWithPath(const std::string& path)
{
    std::unique_ptr<SqlConnection> db = SqlConnection::open(path);
    if (!db)
        return nullptr;
    return std::make_shared<DatabaseQueue>(std::move(db));
}

DatabaseQueue::DatabaseQueue(std::unique_ptr<SqlConnection> db) : m_db(std::move(db)), m_queue("qiro.database") {}

// The queue's thread stops (after any queued work) before the connection
// closes.
DatabaseQueue::~DatabaseQueue() = default;

void DatabaseQueue::inDatabase(const std::function<void(SqlConnection&)>& block)
{
    // Capturing by reference holds because sync returns only after the block has run.
    m_queue.sync([&] { block(*m_db); });
}

const std::string& DatabaseQueue::path() const
{
    return m_db->path();
}

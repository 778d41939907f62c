#pragma once
// The database queue: the one open connection to the store file and the
// private serial queue every use of it goes through. A block runs on the
// queue while its caller waits, so callers on any thread are served one
// after the other. A block must never start another store operation: the
// queue would wait for itself, and stops the process with a message.
#include <functional>
#include <memory>
#include <string>

#include "SqlConnection.h"
#include "foundation/DispatchQueue.h"

class DatabaseQueue {
public:
    // Opens an existing store file (never creates one); null when SQLite
    // refuses it.
    static std::shared_ptr<DatabaseQueue> databaseQueueWithPath(const std::string& path);
    explicit DatabaseQueue(std::unique_ptr<SqlConnection> db);
    ~DatabaseQueue();

    // Runs block on the queue with the connection and returns when it ran.
    void inDatabase(const std::function<void(SqlConnection&)>& block);
    const std::string& path() const;

private:
    std::unique_ptr<SqlConnection> m_db;
    fnd::DispatchQueue m_queue;
};

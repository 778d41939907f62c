/*
 * Wraps SQLite's cycle of prepare, bind, step and finalise so that callers handle only values,
 * rows and success flags. Both executeQuery and executeUpdate get their statement from prepare,
 * which finalises it itself on failure. A query passes its statement on to SqlRows, which owns it
 * until the end, an error or destruction, while an update finalises its own before returning.
 */
#include "SqlConnection.h"

#include <sqlite3.h>

#include <cstdio>

// The index counts from 1, as SQLite numbers its parameters. The result is SQLite's own code,
// which prepare checks.
int SqlValue::bind(sqlite3_stmt* stmt, int index) const
{
    if (const auto* i = std::get_if<int64_t>(&m_v))
        return sqlite3_bind_int64(stmt, index, *i);
    if (const auto* d = std::get_if<double>(&m_v))
        return sqlite3_bind_double(stmt, index, *d);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the parameter list may be gone by the
    // time the rows are stepped.
    if (const auto* s = std::get_if<std::string>(&m_v))
        return sqlite3_bind_text(stmt, index, s->data(), int(s->size()), SQLITE_TRANSIENT);
    return sqlite3_bind_null(stmt, index);
}

SqlRows::SqlRows(SqlRows&& o) noexcept
    : m_stmt(o.m_stmt), m_sql(std::move(o.m_sql)), m_columns(std::move(o.m_columns)), m_failed(o.m_failed)
{
    // Leaves one owner; otherwise both destructors would finalise the same statement.
    o.m_stmt = nullptr;
}

SqlRows& SqlRows::operator=(SqlRows&& o) noexcept
{
    if (this != &o) {
        // The statement held so far must be finalised before its pointer is overwritten, or it
        // would leak and keep the connection from closing.
        close();
        m_stmt = o.m_stmt;
        m_sql = std::move(o.m_sql);
        m_columns = std::move(o.m_columns);
        m_failed = o.m_failed;
        o.m_stmt = nullptr;
    }
    return *this;
}

SqlRows::~SqlRows()
{
    close();
}

// May be called repeatedly. It leaves m_failed alone, so failed() can still be asked after the
// rows are closed.
void SqlRows::close()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

bool SqlRows::next()
{
    if (!m_stmt)
        return false;
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        // The message is fetched through the statement, so this has to come before close().
        fprintf(stderr, "store: \"%s\" failed: %s\n", m_sql.c_str(), sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
    }
    // Ends the read as soon as the last row is passed, without waiting for the destructor. Later
    // calls of next() then return false.
    close();
    return false;
}

// Gives -1 for an unknown name and also once the statement is closed, which the readers treat like
// NULL.
int SqlRows::column(const std::string& name) const
{
    auto it = m_columns.find(name);
    return (m_stmt && it != m_columns.end()) ? it->second : -1;
}

bool SqlRows::isNull(const std::string& name) const
{
    int c = column(name);
    return c < 0 || sqlite3_column_type(m_stmt, c) == SQLITE_NULL;
}

std::optional<std::string> SqlRows::textForColumn(const std::string& name) const
{
    if (isNull(name))
        return std::nullopt;
    int c = column(name);
    // The text is fetched before its length because SQLite may convert the value here, and the
    // byte count must be that of the converted text.
    const unsigned char* text = sqlite3_column_text(m_stmt, c);
    int n = sqlite3_column_bytes(m_stmt, c);
    return std::string(reinterpret_cast<const char*>(text), size_t(n));
}

int64_t SqlRows::intForColumn(const std::string& name) const
{
    return isNull(name) ? 0 : sqlite3_column_int64(m_stmt, column(name));
}

double SqlRows::doubleForColumn(const std::string& name) const
{
    return isNull(name) ? 0 : sqlite3_column_double(m_stmt, column(name));
}

std::unique_ptr<SqlConnection> SqlConnection::open(const std::string& path, bool readOnly)
{
    sqlite3* db = nullptr;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        return nullptr;
    }
    // A writer of another connection (a second process) is waited for
    // briefly instead of failing at once.
    sqlite3_busy_timeout(db, 2000);
    return std::unique_ptr<SqlConnection>(new SqlConnection(db, path));
}

SqlConnection::~SqlConnection()
{
    sqlite3_close(m_db);
}

void SqlConnection::logFailure(const std::string& sql) const
{
    fprintf(stderr, "store: \"%s\" failed: %s\n", sql.c_str(), sqlite3_errmsg(m_db));
}

sqlite3_stmt* SqlConnection::prepare(const std::string& sql, const SqlParams& params)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        logFailure(sql);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // SQLite treats an unbound parameter as NULL without complaint, so a statement with two
    // placeholders and one value would run with a NULL. Such a mismatch is refused here.
    if (sqlite3_bind_parameter_count(stmt) != int(params.size())) {
        fprintf(stderr, "store: \"%s\" takes %d values, given %zu\n", sql.c_str(), sqlite3_bind_parameter_count(stmt),
                params.size());
        sqlite3_finalize(stmt);
        return nullptr;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].bind(stmt, int(i) + 1) != SQLITE_OK) {
            logFailure(sql);
            sqlite3_finalize(stmt);
            return nullptr;
        }
    }
    return stmt;
}

SqlRows SqlConnection::executeQuery(const std::string& sql, const SqlParams& params)
{
    SqlRows rows;
    rows.m_sql = sql;
    rows.m_stmt = prepare(sql, params);
    if (!rows.m_stmt) {
        rows.m_failed = true;
        return rows;
    }
    for (int i = 0, n = sqlite3_column_count(rows.m_stmt); i < n; ++i)
        rows.m_columns.emplace(sqlite3_column_name(rows.m_stmt, i), i); // the first of equal names wins
    return rows;
}

bool SqlConnection::executeUpdate(const std::string& sql, const SqlParams& params)
{
    sqlite3_stmt* stmt = prepare(sql, params);
    if (!stmt)
        return false;
    int rc = sqlite3_step(stmt);
    // Rows that a statement happens to yield are skipped, since only SQLITE_DONE shows that it ran
    // to its end.
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE)
        logFailure(sql);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

std::optional<bool> SqlConnection::hasRow(const std::string& sql, const SqlParams& params)
{
    SqlRows rows = executeQuery(sql, params);
    // The step must come before failed() is asked: next() answers false both for no row and for an
    // error, and the flag tells them apart.
    bool found = rows.next();
    if (rows.failed())
        return std::nullopt;
    return found;
}

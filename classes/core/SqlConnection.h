#pragma once
// One SQLite connection and the statements of the local store. Every value
// reaches SQLite as a bound parameter; statement texts are the store's own
// constants. Rows are read by column name. A failing statement is written
// to the debug log (its text and SQLite's message, never the values) and
// reported to the caller as a failure. Not thread-safe: the database queue
// hands the connection to one block at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A bound value: SQL NULL, an integer, a double or a text.
class SqlValue {
public:
    SqlValue() = default; // NULL
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : m_v(int64_t(v)) {}
    SqlValue(int64_t v) : m_v(v) {}
    SqlValue(double v) : m_v(v) {}
    SqlValue(const char* v) : m_v(std::string(v)) {}
    SqlValue(std::string v) : m_v(std::move(v)) {}
    // An absent text is NULL.
    SqlValue(const std::optional<std::string>& v)
    {
        if (v)
            m_v = *v;
    }

    int bind(sqlite3_stmt* stmt, int index) const;

private:
    std::variant<std::monostate, int64_t, double, std::string> m_v;
};

using SqlParams = std::vector<SqlValue>;

// The rows of one query, read one at a time; the statement is finalised
// when the rows are closed or destroyed.
class SqlRows {
public:
    SqlRows() = default;
    SqlRows(SqlRows&&) noexcept;
    SqlRows& operator=(SqlRows&&) noexcept;
    ~SqlRows();

    // Steps to the next row; false at the end or on an error (failed()).
    bool next();
    void close();
    // The statement could not be prepared or a step failed.
    bool failed() const { return m_failed; }

    // Columns of the current row by name. A missing column or NULL reads
    // as absent text and 0.
    std::optional<std::string> textForColumn(const std::string& name) const;
    int64_t intForColumn(const std::string& name) const;
    double doubleForColumn(const std::string& name) const;
    bool isNull(const std::string& name) const;

private:
    friend class SqlConnection;
    int column(const std::string& name) const;

    sqlite3_stmt* m_stmt = nullptr;
    std::string m_sql; // for the log
    std::map<std::string, int> m_columns;
    bool m_failed = false;
};

class SqlConnection {
public:
    // Opens an existing file for reading and writing (or only reading);
    // never creates one. Null when SQLite refuses the file.
    static std::unique_ptr<SqlConnection> open(const std::string& path, bool readOnly = false);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    SqlRows executeQuery(const std::string& sql, const SqlParams& params = {});
    // A statement that returns no rows; true when it ran to its end.
    bool executeUpdate(const std::string& sql, const SqlParams& params = {});
    // Whether the query yields at least one row; nullopt when it failed.
    std::optional<bool> hasRow(const std::string& sql, const SqlParams& params = {});

    // Runs the steps in one transaction: committed when they answer true,
    // rolled back otherwise. False when anything failed.
    template <class Steps>
    bool inTransaction(Steps&& steps)
    {
        if (!executeUpdate("BEGIN IMMEDIATE"))
            return false;
        if (steps() && executeUpdate("COMMIT"))
            return true;
        executeUpdate("ROLLBACK");
        return false;
    }

    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }
    // Writes a failed statement's text and SQLite's message to the debug log.
    void logFailure(const std::string& sql) const;

private:
    SqlConnection(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
    sqlite3_stmt* prepare(const std::string& sql, const SqlParams& params);

    sqlite3* m_db = nullptr;
    std::string m_path;
};

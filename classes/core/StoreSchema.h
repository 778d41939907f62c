#pragma once
// The tables of the store file as the application uses them, and the two
// things done with that knowledge: telling whether a file holds them all,
// and carrying a user's rows from another store file into the current one.
// Table and column names only ever come from this list, never from a file.
#include <string>
#include <vector>

class SqlConnection;

struct StoreTable {
    const char* name;
    std::vector<const char*> columns;
    const char* rowKey; // a key the database assigns, never copied ("" when none)
};

class StoreSchema {
public:
    StoreSchema() = delete;

    static const std::vector<StoreTable>& tables();

    // What a file holds of the store's tables.
    enum class Tables {
        Complete, // every table with exactly its columns in their order, as
                  // the inserts that name no columns rely on (other tables
                  // may exist)
        Lacking,  // a table or a column is missing, or the file is no database
        Busy,     // it could not be read now: another connection's lock,
                  // an input error
    };
    static Tables storeTables(SqlConnection& db);

    // Copies the rows of every table of the file at fromPath into db, with
    // the columns both sides have, in the file's order, all in one
    // transaction. True when the rows were copied or the file holds nothing
    // to copy (no such file, no database, none of the tables); false when a
    // table it has could not be read (busy, locked, an input error) or
    // writing failed (db is left unchanged).
    static bool copyRows(const std::string& fromPath, SqlConnection& db);
};

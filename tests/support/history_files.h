#pragma once
// The run history's file as the tests look into it: where a test folder keeps it, and its rows
// counted straight from SQLite.

#include "support/temp_dir.h"

#include <sqlite3.h>

#include <string>

inline std::string HistoryIn(const TempDir& dir) { return dir / "data/history.db"; }

inline int CountRows(const std::string& path, const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT count(*) FROM ") + table;
    int count = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

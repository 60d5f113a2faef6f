#pragma once
// A thin layer over SQLite for the history: the connection, prepared statements and write
// transactions. Every failing call throws the HistoryError for its result code.

#include "history/history_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class SqliteDb {
public:
    // Opens the file with sqlite3_open_v2's `flags`, extended result codes on.
    SqliteDb(const std::string& path, int flags);
    ~SqliteDb();
    SqliteDb(SqliteDb&& other) noexcept;
    SqliteDb& operator=(SqliteDb&&) = delete;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // How long a statement waits for another connection's lock before it fails as busy.
    void SetBusyTimeout(int milliseconds);
    void Execute(const char* sql);
    // Execute() that returns the result code instead of throwing.
    int TryExecute(const char* sql);
    std::int64_t LastInsertId() const;
    // Throws the HistoryError for a result code of a call on this connection.
    [[noreturn]] void Fail(int code) const;

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement(SqliteDb& db, const char* sql);
    SqliteStatement(SqliteDb& db, const std::string& sql) : SqliteStatement(db, sql.c_str()) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void Bind(int index, std::int64_t value);
    // The bytes are bound as a blob without a copy: they must outlive the statement's next
    // Reset() or its end, so a temporary is refused.
    void Bind(int index, const std::string& bytes);
    void Bind(int index, const std::string&& bytes) = delete;
    void BindNull(int index);
    template <typename T>
    void Bind(int index, const std::optional<T>& value) {
        if (value) Bind(index, static_cast<std::int64_t>(*value));
        else BindNull(index);
    }

    // True while there is a row.
    bool Step();
    // Steps a statement that returns no rows and makes it ready to run again, bindings kept.
    void Run();
    // Ready to run again, bindings cleared.
    void Reset();

    std::int64_t Int(int column) const;
    bool IsNull(int column) const;
    std::optional<std::int64_t> OptionalInt(int column) const;
    std::string Bytes(int column) const;
    // Valid until the next step.
    std::string_view View(int column) const;

private:
    void Check(int code) const;

    SqliteDb& db_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE on construction; rolled back when it ends without Commit(), so that a
// failure anywhere inside leaves the file as it was.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void Commit();

private:
    SqliteDb& db_;
    bool open_ = true;
};

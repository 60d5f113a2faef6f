/*
 * Wraps a SQLite connection, its prepared statements and its write transactions, turning failing
 * result codes into exceptions through ErrorOf. Statements and transactions hold a reference to
 * their SqliteDb, which must therefore stay in place and outlive them. A statement is bound,
 * stepped, read by column and reset before it is bound again; parameters count from 1, columns
 * from 0.
 */
#include "history/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace {

HistoryError ErrorOf(sqlite3* db, int code) {
    // The connection's own code is more precise (extended) than what a call returned.
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    // The low byte of an extended code is its primary code: 517 & 0xFF is 5, so 517 refines a
    // returned 5. When the low bytes differ, the connection's code is not about this failure and
    // the returned one stands.
    return SqliteError((extended & 0xFF) == (code & 0xFF) ? extended : code);
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path, int flags) {
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // A connection that failed to open holds its handle, and the reason, until it is closed;
        // no destructor runs for a constructor that throws.
        const HistoryError error = ErrorOf(db_, code);
        sqlite3_close_v2(db_);
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDb::~SqliteDb() {
    sqlite3_close_v2(db_);
}

// The source is left with a null handle, which its destructor may close without effect.
SqliteDb::SqliteDb(SqliteDb&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

void SqliteDb::SetBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

void SqliteDb::Execute(const char* sql) {
    const int code = TryExecute(sql);
    if (code != SQLITE_OK) Fail(code);
}

int SqliteDb::TryExecute(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

std::int64_t SqliteDb::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

void SqliteDb::Fail(int code) const {
    throw ErrorOf(db_, code);
}

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) : db_(db) {
    Check(sqlite3_prepare_v2(db.handle(), sql, -1, &statement_, nullptr));
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

void SqliteStatement::Check(int code) const {
    if (code != SQLITE_OK) db_.Fail(code);
}

void SqliteStatement::Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(statement_, index, value));
}

void SqliteStatement::Bind(int index, const std::string& bytes) {
    // An empty string still has a non-null data pointer, so it is bound as a blob of no bytes and
    // not as NULL.
    Check(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
}

void SqliteStatement::BindNull(int index) {
    Check(sqlite3_bind_null(statement_, index));
}

bool SqliteStatement::Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    db_.Fail(code);
}

void SqliteStatement::Run() {
    Step();
    // The code reset returns is that of the step just checked.
    sqlite3_reset(statement_);
}

void SqliteStatement::Reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset alone keeps the bindings; once cleared, a parameter not bound again is NULL
    // instead of the previous round's value.
    sqlite3_clear_bindings(statement_);
}

std::int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<std::int64_t> SqliteStatement::OptionalInt(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Int(column);
}

std::string SqliteStatement::Bytes(int column) const {
    return std::string(View(column));
}

std::string_view SqliteStatement::View(int column) const {
    const void* data = sqlite3_column_blob(statement_, column);
    // NULL and an empty blob both give a null pointer here; IsNull() tells them apart.
    if (!data) return std::string_view();
    return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db) {
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the changes.
    db_.Execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    // A throw from a destructor during unwinding would end the program, so the result code is
    // ignored.
    if (open_) db_.TryExecute("ROLLBACK");
}

void SqliteTransaction::Commit() {
    db_.Execute("COMMIT");
    // Cleared only after COMMIT succeeds: when it throws, the destructor still rolls back.
    open_ = false;
}

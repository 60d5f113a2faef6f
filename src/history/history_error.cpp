/*
 * Sorts SQLite result codes into the reasons shown in the log and decides which of them mean a
 * damaged file.
 */
#include "history/history_error.h"

#include <sqlite3.h>

namespace {

// The reason for the log line, UTF-8.
std::string Reason(int code) {
    // An extended code keeps its primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF gives 10, SQLITE_IOERR.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "файл занят другой копией программы";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return "файл доступен только для чтения";
    case SQLITE_CANTOPEN: return "файл не удаётся открыть";
    case SQLITE_FULL: return "нет места на диске";
    case SQLITE_IOERR: return "ошибка записи на диск";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "файл повреждён";
    default: return sqlite3_errstr(code);
    }
}

bool IsDamage(int code) {
    return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
}

}  // namespace

HistoryError SqliteError(int code) {
    return HistoryError(Reason(code), IsDamage(code));
}

HistoryError DamagedHistoryError() {
    return SqliteError(SQLITE_CORRUPT);
}

#include "history/history_schema.h"

#include "store/program_directory.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr int kSchemaVersion = 2;
// Another copy of the program records its run in a few milliseconds; wait that long for it.
constexpr int kBusyTimeoutMs = 2000;
constexpr int kBusyRetryMs = 10;

// Texts and addresses are Windows-1251 bytes: kept as blobs, never as SQLite text.
const char* const kSchema = R"(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  kind INTEGER NOT NULL,
  started INTEGER NOT NULL,
  ended INTEGER NOT NULL,
  tried INTEGER NOT NULL,
  set_count INTEGER NOT NULL,
  checked INTEGER NOT NULL,
  check_failed INTEGER NOT NULL,
  exit_status INTEGER,
  log_size INTEGER NOT NULL,
  log BLOB NOT NULL
);
CREATE INDEX runs_started ON runs(started);
CREATE TABLE boards(
  id INTEGER PRIMARY KEY,
  group_name BLOB NOT NULL,
  name BLOB NOT NULL,
  ip BLOB NOT NULL,
  last_run INTEGER NOT NULL,
  UNIQUE(group_name, name, ip)
);
CREATE TABLE results(
  run INTEGER NOT NULL,
  board INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  sync_outcome INTEGER,
  sync_http INTEGER,
  sync_at INTEGER,
  check_outcome INTEGER,
  check_http INTEGER,
  check_at INTEGER,
  difference INTEGER,
  sync_precise INTEGER,
  sync_uncertainty INTEGER,
  check_precise INTEGER,
  check_uncertainty INTEGER,
  PRIMARY KEY(run, board, seq)
) WITHOUT ROWID;
)";
// Version 1 had no differences below the second; its rows keep them empty.
const char* const kFromVersion1 = R"(
ALTER TABLE results ADD COLUMN sync_precise INTEGER;
ALTER TABLE results ADD COLUMN sync_uncertainty INTEGER;
ALTER TABLE results ADD COLUMN check_precise INTEGER;
ALTER TABLE results ADD COLUMN check_uncertainty INTEGER;
)";
// In results: seq is the board's place in the run; *_at are seconds from the run's start to the
// moment the time was sent or the board's answer came; difference is the computer's time minus
// the board's; *_precise and *_uncertainty are the same below the second, in microseconds, when
// known: measured by a precise check, or for a time sent, right after the board took it. A run's rows are written in key order, so recording appends at the end of the
// table whatever its size; one board's history is one key lookup per run, no second index to
// rewrite. boards.last_run is the newest run that names the board: boards no run names any
// more are dropped with the runs.

// SQLite makes a new database file readable by everyone, and its -wal and -shm files with the
// database file's mode; the file holds every board's name, address and replies, so it is made
// first, for its owner alone. An empty file is a new database to SQLite.
void CreateForOwnerAlone(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(PathOf(path), error) || error) return;
    std::ofstream(PathOf(path), std::ios::binary | std::ios::app).close();
    fs::permissions(PathOf(path), fs::perms::owner_read | fs::perms::owner_write, error);
}

std::int64_t ReadVersion(SqliteDb& db) {
    SqliteStatement version(db, "PRAGMA user_version");
    version.Step();
    return version.Int(0);
}

// Throws the HistoryError for a schema version other than this program's.
void CheckVersion(std::int64_t found) {
    if (found == kSchemaVersion) return;
    // A newer program's history is not ours to write or to set aside (a rollback to this
    // version must not cost it); a version this program never wrote is damage.
    if (found > kSchemaVersion) throw HistoryError("файл записан более новой версией программы", false);
    throw DamagedHistoryError();
}

// A copy starting the same new file at the same moment may hold it for the change of journal
// mode, for which SQLite answers "busy" at once instead of waiting: wait here.
void SwitchToWal(SqliteDb& db) {
    for (int waited = 0;; waited += kBusyRetryMs) {
        const int code = db.TryExecute("PRAGMA journal_mode=WAL");
        if (code == SQLITE_OK) return;
        if ((code & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) db.Fail(code);
        sqlite3_sleep(kBusyRetryMs);
    }
}

// Creates the tables in a file that has none; checks the version of one that has them.
void PrepareSchema(SqliteDb& db) {
    // The version is read inside the write transaction: another copy starting the same new
    // history waits for it here, then finds its schema in place. A version read before would
    // leave this copy's snapshot older than the other's commit, which SQLite refuses to write
    // over without waiting.
    SqliteTransaction transaction(db);
    const std::int64_t found = ReadVersion(db);
    if (found == 0) {
        SqliteStatement tables(db, "SELECT count(*) FROM sqlite_schema");
        tables.Step();
        // A file with tables but no version was not written by this program.
        if (tables.Int(0) != 0) throw DamagedHistoryError();
        db.Execute(kSchema);
        db.Execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    } else if (found == 1) {
        db.Execute(kFromVersion1);
        db.Execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    } else {
        CheckVersion(found);
    }
    transaction.Commit();
}

}  // namespace

SqliteDb OpenHistoryForReading(const std::string& path) {
    SqliteDb db(path, SQLITE_OPEN_READONLY);
    db.SetBusyTimeout(kBusyTimeoutMs);
    // Reading the schema version also tells a file that is no database.
    CheckVersion(ReadVersion(db));
    return db;
}

SqliteDb OpenHistoryForWriting(const std::string& path) {
    CreateForOwnerAlone(path);
    SqliteDb db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.SetBusyTimeout(kBusyTimeoutMs);
    SwitchToWal(db);
    // In WAL mode a commit survives a killed process without a sync of its own; only a power
    // failure could take back the last runs, never damage the file.
    db.Execute("PRAGMA synchronous=NORMAL");
    // A run's rows are appended, so a small page cache costs little time and keeps a large
    // run's recording within the program's memory bound.
    db.Execute("PRAGMA cache_size=-256");
    PrepareSchema(db);
    return db;
}

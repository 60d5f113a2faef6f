#include "history/history_schema.h"

#include "history/result_blocks.h"
#include "history/visit_marks.h"
#include "store/program_directory.h"

#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <string_view>
#include <fstream>

namespace {

constexpr int kSchemaVersion = 5;
// Another copy of the program records its run in a few milliseconds; wait that long for it.
constexpr int kBusyTimeoutMs = 2000;
constexpr int kBusyRetryMs = 10;
// A monitoring check reads while a run may be recording: in WAL mode it reads the last commit
// without waiting, and waits at most this long for what little locking remains.
constexpr int kAsIsBusyTimeoutMs = 300;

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
)";
// In results, one row per run and block of board numbers holds the results of the block's
// boards in that run (result_blocks.h). A run's rows are written in key order, so recording
// appends at the end of the table whatever its size; one board's history is one key lookup per
// run, no second index to rewrite. boards.last_run is the newest run that names the board:
// boards no run names any more are dropped with the runs.
const char* const kResults = R"(
CREATE TABLE results(
  run INTEGER NOT NULL,
  block INTEGER NOT NULL,
  entries BLOB NOT NULL,
  PRIMARY KEY(run, block)
) WITHOUT ROWID;
)";

// Version 4: each run's reference, when the site's NTP servers gave one (a run without a row was
// measured against the computer's clock): the servers that made it (Windows-1251 text), how far
// the computer's clock was from it and within what, in microseconds.
const char* const kRunReferences = R"(
CREATE TABLE run_references(
  run INTEGER PRIMARY KEY,
  servers BLOB NOT NULL,
  agreeing INTEGER NOT NULL,
  addresses INTEGER NOT NULL,
  offset INTEGER NOT NULL,
  bound INTEGER NOT NULL
);
)";

// Versions 1 and 2 kept one row per board and run, fourteen columns each: a year of daily runs
// over 10,000 boards took some 250 MB. Version 1 had no differences below the second.
const char* const kFromVersion1 = R"(
ALTER TABLE results ADD COLUMN sync_precise INTEGER;
ALTER TABLE results ADD COLUMN sync_uncertainty INTEGER;
ALTER TABLE results ADD COLUMN check_precise INTEGER;
ALTER TABLE results ADD COLUMN check_uncertainty INTEGER;
)";

// Version 4 keeps the outcome Stopped (a board a stop left untouched) in the packed results: a
// program of version 3 would take it for damage, so the version changes, and no table does.

// A pass of a version 2 row, from its outcome column on: outcome, http, at, then (the check's
// alone) the difference; the precise columns are given apart.
std::optional<StoredPass> PassOfRow(const SqliteStatement& row, int outcome, std::optional<std::int64_t> difference,
                                    int precise) {
    if (row.IsNull(outcome)) return std::nullopt;
    StoredPass pass;
    pass.outcome = static_cast<BoardOutcome>(row.Int(outcome));
    pass.http = row.OptionalInt(outcome + 1);
    pass.at = row.OptionalInt(outcome + 2);
    pass.difference = difference;
    if (!row.IsNull(precise) && !row.IsNull(precise + 1))
        pass.precise = PreciseDifference{row.Int(precise), row.Int(precise + 1)};
    return pass;
}

// Packs the version 2 rows into blocks, in the key order of both tables.
void PackVersion2Results(SqliteDb& db) {
    db.Execute("ALTER TABLE results RENAME TO results_by_board");
    db.Execute(kResults);
    SqliteStatement rows(db,
                         "SELECT run, board, seq, sync_outcome, sync_http, sync_at, check_outcome, check_http, check_at, "
                         "difference, sync_precise, sync_uncertainty, check_precise, check_uncertainty "
                         "FROM results_by_board ORDER BY run, board, seq");
    SqliteStatement add(db, "INSERT INTO results(run, block, entries) VALUES(?1, ?2, ?3)");
    std::vector<StoredResult> block;
    std::int64_t run = 0;
    std::string entries;
    const auto addBlock = [&] {
        if (block.empty()) return;
        entries = PackBlock(block);
        add.Reset();
        add.Bind(1, run);
        add.Bind(2, BlockOf(block.front().board));
        add.Bind(3, entries);
        add.Run();
        block.clear();
    };
    while (rows.Step()) {
        StoredResult result;
        result.board = rows.Int(1);
        result.seq = rows.Int(2);
        result.sync = PassOfRow(rows, 3, std::nullopt, 10);
        result.check = PassOfRow(rows, 6, rows.OptionalInt(9), 12);
        if (!block.empty() && (rows.Int(0) != run || BlockOf(result.board) != BlockOf(block.front().board))) addBlock();
        run = rows.Int(0);
        block.push_back(std::move(result));
    }
    addBlock();
    db.Execute("DROP TABLE results_by_board");
}

// Version 5 keeps each run's marks of the boards that need a visit (visit_marks.h): a history of
// version 4 gets them from its runs, once, when first opened by this version.
void AddVisitMarks(SqliteDb& db) {
    db.Execute(kVisitMarksSchema);
    AddVisitMarksOfAllRuns(db);
}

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

// Creates the tables in a file that has none; brings one of an earlier version to this one's;
// checks the version of one that has them. True when the file was repacked from an earlier one,
// which leaves pages to give back.
bool PrepareSchema(SqliteDb& db) {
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
        db.Execute(kResults);
        db.Execute(kRunReferences);
        db.Execute(kVisitMarksSchema);
    } else if (found >= 1 && found <= 4) {
        if (found == 1) db.Execute(kFromVersion1);
        if (found <= 2) PackVersion2Results(db);
        if (found <= 3) db.Execute(kRunReferences);
        AddVisitMarks(db);
    } else {
        CheckVersion(found);
        return false;
    }
    db.Execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    transaction.Commit();
    return found == 1 || found == 2;
}

}  // namespace

SqliteDb OpenHistoryForReading(const std::string& path) {
    SqliteDb db(path, SQLITE_OPEN_READONLY);
    db.SetBusyTimeout(kBusyTimeoutMs);
    // Reading the schema version also tells a file that is no database.
    const std::int64_t found = ReadVersion(db);
    if (found > 0 && found < kSchemaVersion) {
        // The history of an earlier version is brought to this one's before it is read, so that
        // the window shows it before the first run of the new version.
        OpenHistoryForWriting(path);
        return OpenHistoryForReading(path);
    }
    CheckVersion(found);
    return db;
}

namespace {

// The file as an SQLite URI that declares it unchanging: every byte outside the unreserved
// ones percent-encoded, a Windows path's separators and drive made a URI path.
std::string ImmutableUri(const std::string& path) {
    std::string uri = "file:";
    std::string text = path;
#ifdef _WIN32
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.size() > 1 && text[1] == ':') uri += "/";
#endif
    static const char* const kHex = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-._~/:").find(c) != std::string_view::npos) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri + "?immutable=1";
}

// A reader that may not write in the history's folder (a monitoring agent's account) cannot
// make the shared-memory file WAL mode reads through. While no run is writing the write-ahead
// log is gone or empty, and the file alone is the whole history: it is then read as it stands.
SqliteDb OpenForReadingAsIs(const std::string& path) {
    try {
        SqliteDb db(path, SQLITE_OPEN_READONLY);
        ReadVersion(db);
        return db;
    } catch (const HistoryError&) {
        std::error_code error;
        const std::uintmax_t logSize = std::filesystem::file_size(PathOf(path + "-wal"), error);
        if (!error && logSize > 0) throw;
        return SqliteDb(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    }
}

}  // namespace

SqliteDb OpenHistoryAsIs(const std::string& path) {
    SqliteDb db = OpenForReadingAsIs(path);
    db.SetBusyTimeout(kAsIsBusyTimeoutMs);
    const std::int64_t found = ReadVersion(db);
    if (found > 0 && found < kSchemaVersion)
        throw HistoryError("файл записан более старой версией программы; откройте в ней окно программы", false);
    CheckVersion(found);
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
    if (PrepareSchema(db)) {
        // The pages the earlier rows took are given back to the disk. Without the room for a
        // copy of the file this fails and leaves it as it is, only larger than it need be.
        db.TryExecute("VACUUM");
    }
    return db;
}

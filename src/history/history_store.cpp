#include "history/history_store.h"

#include "board/local_time.h"
#include "store/cp1251.h"
#include "store/program_directory.h"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string_view>
#include <tuple>

namespace {

constexpr int kSchemaVersion = 1;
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
  PRIMARY KEY(run, board, seq)
) WITHOUT ROWID;
)";
// In results: seq is the board's place in the run; *_at are seconds from the run's start to the
// moment the time was sent or the board's answer came; difference is the computer's time minus
// the board's. A run's rows are written in key order, so recording appends at the end of the
// table whatever its size; one board's history is one key lookup per run, no second index to
// rewrite. boards.last_run is the newest run that names the board: boards no run names any
// more are dropped with the runs.

// The reason for the log line, UTF-8.
std::string Reason(int code) {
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

std::string Decompress(const void* packed, int packedSize, std::int64_t size) {
    std::string text(static_cast<std::size_t>(size), '\0');
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &length, static_cast<const Bytef*>(packed),
                   static_cast<uLong>(packedSize)) != Z_OK || length != static_cast<uLongf>(size))
        throw HistoryError(Reason(SQLITE_CORRUPT), true);
    return text;
}

// A board's identity as views of texts held elsewhere; ordered byte by byte.
using BoardKey = std::tuple<std::string_view, std::string_view, std::string_view>;

BoardKey KeyOf(const BoardRunView& board) {
    return BoardKey{*board.group, *board.name, *board.ip};
}

std::vector<BoardRunView> ViewsOf(const std::vector<BoardRunRecord>& boards) {
    std::vector<BoardRunView> views;
    views.reserve(boards.size());
    for (const BoardRunRecord& b : boards)
        views.push_back({&b.group, &b.name, &b.ip, b.sync ? &*b.sync : nullptr, b.check ? &*b.check : nullptr});
    return views;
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

bool TimeWasSent(const std::optional<BoardResult>& sync) {
    return sync && (sync->outcome == BoardOutcome::RtcWritten || sync->outcome == BoardOutcome::RtcNotWritten) &&
           sync->computerTime != 0;
}

}  // namespace

LogPacker::LogPacker() : stream_(std::make_unique<z_stream>()) {
    // The fastest level: logs are repetitive and shrink well already.
    open_ = deflateInit(stream_.get(), 1) == Z_OK;
    failed_ = !open_;
}

LogPacker::~LogPacker() {
    if (open_) deflateEnd(stream_.get());
}

void LogPacker::Add(const char* text, std::size_t count) {
    packed_.size += static_cast<std::int64_t>(count);
    while (open_ && count > 0) {
        const std::size_t piece = std::min<std::size_t>(count, 1u << 30);
        stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
        stream_->avail_in = static_cast<uInt>(piece);
        if (!Deflate(Z_NO_FLUSH)) return;
        text += piece;
        count -= piece;
    }
}

bool LogPacker::Deflate(int flush) {
    char chunk[4096];
    for (;;) {
        stream_->next_out = reinterpret_cast<Bytef*>(chunk);
        stream_->avail_out = sizeof chunk;
        const int code = deflate(stream_.get(), flush);
        const bool progress = code == Z_OK || code == Z_STREAM_END || (code == Z_BUF_ERROR && flush != Z_FINISH);
        if (!progress) {
            deflateEnd(stream_.get());
            open_ = false;
            failed_ = true;
            return false;
        }
        packed_.bytes.append(chunk, sizeof chunk - stream_->avail_out);
        // Without room left the stream may hold more output; otherwise all input was taken.
        if (flush == Z_FINISH ? code == Z_STREAM_END : stream_->avail_out != 0) return true;
    }
}

PackedLog LogPacker::Finish() {
    if (open_ && Deflate(Z_FINISH)) {
        deflateEnd(stream_.get());
        open_ = false;
    }
    if (failed_) throw HistoryError("не удалось сжать журнал", false);
    packed_.bytes.shrink_to_fit();
    return std::move(packed_);
}

class HistoryStore::Statement {
public:
    Statement(HistoryStore& store, const char* sql) : store_(store) {
        const int code = sqlite3_prepare_v2(store.db_, sql, -1, &statement_, nullptr);
        if (code != SQLITE_OK) store.Fail(code);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void Bind(int index, const std::string& bytes) {
        sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    void BindNull(int index) { sqlite3_bind_null(statement_, index); }
    template <typename T>
    void Bind(int index, const std::optional<T>& value) {
        if (value) Bind(index, static_cast<std::int64_t>(*value));
        else BindNull(index);
    }

    // True while there is a row.
    bool Step() {
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        store_.Fail(code);
    }
    void Run() {
        Step();
        sqlite3_reset(statement_);
    }
    void Reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::optional<std::int64_t> OptionalInt(int column) const {
        if (IsNull(column)) return std::nullopt;
        return Int(column);
    }
    std::string Bytes(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
    }
    // Valid until the next step.
    std::string_view View(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        return data ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string_view();
    }
    const void* Blob(int column) const { return sqlite3_column_blob(statement_, column); }
    int BlobSize(int column) const { return sqlite3_column_bytes(statement_, column); }

private:
    HistoryStore& store_;
    sqlite3_stmt* statement_ = nullptr;
};

std::string HistoryFilePath() {
    return JoinPath(DataDirectory(), "history.db");
}

HistoryStore::HistoryStore(const std::string& path, Mode mode) : path_(path) {
    try {
        Open(mode);
    } catch (...) {
        // No destructor runs for a constructor that throws: the file must not stay open (locked).
        sqlite3_close_v2(db_);
        throw;
    }
}

void HistoryStore::Open(Mode mode) {
    const std::string& path = path_;
    if (mode == Mode::ReadWrite) CreateForOwnerAlone(path);
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) Fail(code);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (mode == Mode::ReadOnly) {
        // Reading the schema version also tells a file that is no database.
        CheckVersion(ReadVersion());
        return;
    }
    // A copy starting the same new file at the same moment may hold it for the change of
    // journal mode, for which SQLite answers "busy" at once instead of waiting: wait here.
    for (int waited = 0;; waited += kBusyRetryMs) {
        const int status = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (status == SQLITE_OK) break;
        if ((status & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) Fail(status);
        sqlite3_sleep(kBusyRetryMs);
    }
    // In WAL mode a commit survives a killed process without a sync of its own; only a power
    // failure could take back the last runs, never damage the file.
    Execute("PRAGMA synchronous=NORMAL");
    // A run's rows are appended, so a small page cache costs little time and keeps a large
    // run's recording within the program's memory bound.
    Execute("PRAGMA cache_size=-256");
    // The version is read inside the write transaction: another copy starting the same new
    // history waits for it here, then finds its schema in place. A version read before would
    // leave this copy's snapshot older than the other's commit, which SQLite refuses to write
    // over without waiting.
    Execute("BEGIN IMMEDIATE");
    try {
        const std::int64_t found = ReadVersion();
        if (found == 0) {
            Statement tables(*this, "SELECT count(*) FROM sqlite_schema");
            tables.Step();
            // A file with tables but no version was not written by this program.
            if (tables.Int(0) != 0) throw HistoryError(Reason(SQLITE_NOTADB), true);
            Execute(kSchema);
            Execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        } else {
            CheckVersion(found);
        }
        Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t HistoryStore::ReadVersion() {
    Statement version(*this, "PRAGMA user_version");
    version.Step();
    return version.Int(0);
}

void HistoryStore::CheckVersion(std::int64_t found) {
    if (found == kSchemaVersion) return;
    // A newer program's history is not ours to write or to set aside (a rollback to this
    // version must not cost it); a version this program never wrote is damage.
    if (found > kSchemaVersion) throw HistoryError("файл записан более новой версией программы", false);
    throw HistoryError(Reason(SQLITE_NOTADB), true);
}

HistoryStore::~HistoryStore() {
    sqlite3_close_v2(db_);
}

void HistoryStore::Execute(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) Fail(code);
}

void HistoryStore::Fail(int code) {
    // The connection's own code is more precise (extended) than what a call returned.
    const int extended = db_ ? sqlite3_extended_errcode(db_) : code;
    const int reported = (extended & 0xFF) == (code & 0xFF) ? extended : code;
    throw HistoryError(Reason(reported), IsDamage(reported));
}

std::int64_t HistoryStore::Record(const RunRecord& run) {
    LogPacker log;
    log.Add(run.log.data(), run.log.size());
    return Record(run, log.Finish(), ViewsOf(run.boards));
}

std::int64_t HistoryStore::Record(const RunFacts& run, const PackedLog& log, const std::vector<BoardRunView>& boards) {
    Execute("BEGIN IMMEDIATE");
    try {
        // Each board's number, found through the run's places sorted by the boards' identity:
        // a run of thousands of boards costs no copy of their texts and no map of them.
        std::vector<std::size_t> order(boards.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return KeyOf(boards[a]) < KeyOf(boards[b]); });
        // The first place of each board's identity in the run.
        std::vector<std::size_t> firstPlace(boards.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            const bool same = k > 0 && KeyOf(boards[order[k]]) == KeyOf(boards[order[k - 1]]);
            firstPlace[order[k]] = same ? firstPlace[order[k - 1]] : order[k];
        }
        std::vector<std::int64_t> ids(boards.size(), 0);
        {
            Statement known(*this, "SELECT id, group_name, name, ip FROM boards");
            while (known.Step()) {
                const BoardKey key{known.View(1), known.View(2), known.View(3)};
                const auto found = std::lower_bound(order.begin(), order.end(), key, [&](std::size_t place, const BoardKey& k) {
                    return KeyOf(boards[place]) < k;
                });
                if (found != order.end() && KeyOf(boards[*found]) == key) ids[*found] = known.Int(0);
            }
        }
        Statement addBoard(*this, "INSERT INTO boards(group_name, name, ip, last_run) VALUES(?1, ?2, ?3, 0)");
        int checked = 0, checkFailed = 0;
        for (std::size_t i = 0; i < boards.size(); ++i) {
            const BoardRunView& board = boards[i];
            std::int64_t& id = ids[firstPlace[i]];
            if (id == 0) {
                addBoard.Bind(1, *board.group);
                addBoard.Bind(2, *board.name);
                addBoard.Bind(3, *board.ip);
                addBoard.Run();
                id = sqlite3_last_insert_rowid(db_);
            }
            ids[i] = id;
            if (board.check) ++(board.check->outcome == BoardOutcome::Checked ? checked : checkFailed);
        }

        Statement addRun(*this,
                         "INSERT INTO runs(kind, started, ended, tried, set_count, checked, check_failed, "
                         "exit_status, log_size, log) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        addRun.Bind(1, static_cast<std::int64_t>(run.kind));
        addRun.Bind(2, run.started);
        addRun.Bind(3, run.ended);
        addRun.Bind(4, run.tried);
        addRun.Bind(5, run.set);
        addRun.Bind(6, checked);
        addRun.Bind(7, checkFailed);
        addRun.Bind(8, run.exitStatus);
        addRun.Bind(9, log.size);
        addRun.Bind(10, log.bytes);
        addRun.Run();
        const std::int64_t runId = sqlite3_last_insert_rowid(db_);

        Statement addResult(*this,
                            "INSERT INTO results(run, board, seq, sync_outcome, sync_http, sync_at, check_outcome, "
                            "check_http, check_at, difference) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        const auto offset = [&](const BoardResult& result) -> std::optional<std::int64_t> {
            if (result.computerTime == 0) return std::nullopt;
            return result.computerTime - run.started;
        };
        const auto status = [](const BoardResult& result) -> std::optional<int> {
            if (result.httpStatus == 0) return std::nullopt;
            return result.httpStatus;
        };
        // In key order: appended, never inserted in the middle of the table.
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
        for (const std::size_t i : order) {
            const BoardRunView& board = boards[i];
            addResult.Reset();
            addResult.Bind(1, runId);
            addResult.Bind(2, ids[i]);
            addResult.Bind(3, static_cast<std::int64_t>(i));
            if (board.sync) {
                addResult.Bind(4, static_cast<std::int64_t>(board.sync->outcome));
                addResult.Bind(5, status(*board.sync));
                addResult.Bind(6, offset(*board.sync));
            }
            if (board.check) {
                addResult.Bind(7, static_cast<std::int64_t>(board.check->outcome));
                addResult.Bind(8, status(*board.check));
                addResult.Bind(9, offset(*board.check));
                if (board.check->outcome == BoardOutcome::Checked)
                    addResult.Bind(10, board.check->computerTime - board.check->boardTime);
            }
            addResult.Run();
        }
        Statement named(*this, "UPDATE boards SET last_run = ?1 WHERE id IN (SELECT board FROM results WHERE run = ?1)");
        named.Bind(1, runId);
        named.Run();

        // Runs are dropped from the oldest end up to the first run to keep: one of the last
        // kHistoryKeptRuns recorded, or one that started within the retention period. The
        // period ends at the earliest start among the last runs, not at this run's start.
        Statement firstToKeep(*this,
                              "SELECT min((SELECT min(id) FROM (SELECT id FROM runs ORDER BY id DESC LIMIT ?1)), "
                              "(SELECT min(id) FROM runs WHERE started >= "
                              "(SELECT min(started) FROM (SELECT started FROM runs ORDER BY id DESC LIMIT ?2)) - ?3))");
        firstToKeep.Bind(1, std::int64_t{kHistoryKeptRuns});
        firstToKeep.Bind(2, std::int64_t{kRetentionClockRuns});
        firstToKeep.Bind(3, static_cast<std::int64_t>(kHistoryRetentionDays) * 86400);
        firstToKeep.Step();
        const std::int64_t firstKept = firstToKeep.Int(0);  // the run just added is always kept
        for (const char* drop : {"DELETE FROM results WHERE run < ?1", "DELETE FROM runs WHERE id < ?1",
                                 "DELETE FROM boards WHERE last_run < ?1"}) {
            Statement statement(*this, drop);
            statement.Bind(1, firstKept);
            statement.Run();
        }
        Execute("COMMIT");
        return runId;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {

const char* const kRunColumns =
    "SELECT id, kind, started, ended, tried, set_count, checked, check_failed, exit_status FROM runs ";

}  // namespace

RunSummary HistoryStore::ReadRun(const Statement& row) {
    RunSummary run;
    run.id = row.Int(0);
    run.kind = static_cast<RunKind>(row.Int(1));
    run.started = row.Int(2);
    run.ended = row.Int(3);
    run.tried = static_cast<int>(row.Int(4));
    run.set = static_cast<int>(row.Int(5));
    run.checked = static_cast<int>(row.Int(6));
    run.checkFailed = static_cast<int>(row.Int(7));
    if (!row.IsNull(8)) run.exitStatus = static_cast<int>(row.Int(8));
    return run;
}

std::vector<RunSummary> HistoryStore::Runs() {
    Statement query(*this, (std::string(kRunColumns) + "ORDER BY id DESC").c_str());
    std::vector<RunSummary> runs;
    while (query.Step()) runs.push_back(ReadRun(query));
    return runs;
}

std::optional<RunSummary> HistoryStore::LastRun(RunKind kind) {
    Statement query(*this, (std::string(kRunColumns) + "WHERE kind = ?1 ORDER BY id DESC LIMIT 1").c_str());
    query.Bind(1, static_cast<std::int64_t>(kind));
    if (!query.Step()) return std::nullopt;
    return ReadRun(query);
}

std::optional<RunSummary> HistoryStore::UnsettledUnattendedRun() {
    std::optional<RunSummary> last = LastRun(RunKind::Unattended);
    if (!last || last->set >= last->tried) return std::nullopt;
    // A board is set when its time was sent (outcome 0 or 1), as the run's count has it.
    Statement unsettled(*this,
                        "SELECT 1 FROM results r WHERE r.run = ?1 AND (r.sync_outcome IS NULL OR r.sync_outcome NOT IN (0, 1)) "
                        "AND NOT EXISTS (SELECT 1 FROM runs later CROSS JOIN results s ON s.run = later.id AND s.board = r.board "
                        "WHERE later.id > ?1 AND s.sync_outcome IN (0, 1)) LIMIT 1");
    unsettled.Bind(1, last->id);
    // A run whose failure names no board is reported until a later unattended run.
    Statement anyBoard(*this, "SELECT 1 FROM results WHERE run = ?1 LIMIT 1");
    anyBoard.Bind(1, last->id);
    if (unsettled.Step() || !anyBoard.Step()) return last;
    return std::nullopt;
}

std::string HistoryStore::RunLog(std::int64_t run) {
    Statement query(*this, "SELECT log_size, log FROM runs WHERE id = ?1");
    query.Bind(1, run);
    if (!query.Step()) return std::string();
    return Decompress(query.Blob(1), query.BlobSize(1), query.Int(0));
}

namespace {

std::optional<BoardResult> ReadResult(const std::optional<std::int64_t>& outcome, const std::optional<std::int64_t>& http,
                                      const std::optional<std::int64_t>& at, std::int64_t started,
                                      const std::optional<std::int64_t>& difference) {
    if (!outcome) return std::nullopt;
    BoardResult result;
    result.outcome = static_cast<BoardOutcome>(*outcome);
    result.httpStatus = static_cast<int>(http.value_or(0));
    if (at) result.computerTime = started + *at;
    if (difference) result.boardTime = result.computerTime - *difference;
    return result;
}

}  // namespace

std::vector<BoardRunRecord> HistoryStore::RunBoards(std::int64_t run) {
    Statement query(*this,
                    "SELECT b.group_name, b.name, b.ip, r.sync_outcome, r.sync_http, r.sync_at, r.check_outcome, "
                    "r.check_http, r.check_at, r.difference, runs.started FROM results r "
                    "JOIN boards b ON b.id = r.board JOIN runs ON runs.id = r.run WHERE r.run = ?1 ORDER BY r.seq");
    query.Bind(1, run);
    std::vector<BoardRunRecord> boards;
    while (query.Step()) {
        BoardRunRecord board;
        board.group = query.Bytes(0);
        board.name = query.Bytes(1);
        board.ip = query.Bytes(2);
        const std::int64_t started = query.Int(10);
        board.sync = ReadResult(query.OptionalInt(3), query.OptionalInt(4), query.OptionalInt(5), started, std::nullopt);
        board.check = ReadResult(query.OptionalInt(6), query.OptionalInt(7), query.OptionalInt(8), started,
                                 query.OptionalInt(9));
        boards.push_back(std::move(board));
    }
    return boards;
}

std::vector<BoardIdentity> HistoryStore::Boards() {
    Statement query(*this, "SELECT id, group_name, name, ip FROM boards ORDER BY id");
    std::vector<BoardIdentity> boards;
    while (query.Step()) boards.push_back({query.Int(0), query.Bytes(1), query.Bytes(2), query.Bytes(3)});
    return boards;
}

namespace {

// Runs outer, newest last; the board's row of each run is one lookup of the results key.
const char* const kHistoryQuery =
    "SELECT runs.id, runs.kind, runs.started, r.sync_outcome, r.sync_http, r.sync_at, r.check_outcome, r.check_http, "
    "r.check_at, r.difference FROM runs CROSS JOIN results r ON r.run = runs.id AND r.board = ?1 "
    "WHERE runs.id >= ?2 ORDER BY runs.id, r.seq";

}  // namespace

std::vector<BoardHistoryEntry> HistoryStore::ReadHistory(Statement& query) {
    std::vector<BoardHistoryEntry> history;
    while (query.Step()) {
        BoardHistoryEntry entry;
        entry.run = query.Int(0);
        entry.kind = static_cast<RunKind>(query.Int(1));
        entry.runStarted = query.Int(2);
        entry.sync = ReadResult(query.OptionalInt(3), query.OptionalInt(4), query.OptionalInt(5), entry.runStarted,
                                std::nullopt);
        entry.check = ReadResult(query.OptionalInt(6), query.OptionalInt(7), query.OptionalInt(8), entry.runStarted,
                                 query.OptionalInt(9));
        history.push_back(entry);
    }
    return history;
}

std::vector<BoardHistoryEntry> HistoryStore::BoardHistory(std::int64_t board) {
    Statement query(*this, kHistoryQuery);
    query.Bind(1, board);
    query.Bind(2, std::int64_t{0});
    return ReadHistory(query);
}

std::optional<Drift> HistoryStore::BoardDrift(std::int64_t board) {
    // DriftPerDay looks at most at the last two synchronisations' segments.
    Statement lastSyncs(*this,
                        "SELECT runs.id FROM runs CROSS JOIN results r ON r.run = runs.id AND r.board = ?1 "
                        "WHERE r.sync_outcome IN (0, 1) AND r.sync_at IS NOT NULL ORDER BY runs.id DESC LIMIT 2");
    lastSyncs.Bind(1, board);
    std::int64_t since = 0;
    if (lastSyncs.Step() && lastSyncs.Step()) since = lastSyncs.Int(0);
    Statement query(*this, kHistoryQuery);
    query.Bind(1, board);
    query.Bind(2, since);
    return DriftPerDay(ReadHistory(query));
}

namespace {

// The drift fitted by least squares to (time, difference) points, difference = the computer's
// time minus the board's: a board that runs fast falls below the computer, so the figure is the
// slope with its sign turned. Its uncertainty is how far the slope moves at most when each
// difference is off by up to 1 s (for two points, 2 s over their span). Empty when the points
// span no time.
std::optional<Drift> FittedDrift(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2) return std::nullopt;
    const double origin = points.front().first;
    double sumT = 0, sumD = 0;
    for (const auto& [t, d] : points) {
        sumT += t - origin;
        sumD += d;
    }
    const double n = static_cast<double>(points.size());
    const double meanT = sumT / n, meanD = sumD / n;
    double covariance = 0, variance = 0, spread = 0;
    for (const auto& [t, d] : points) {
        const double dt = t - origin - meanT;
        covariance += dt * (d - meanD);
        variance += dt * dt;
        spread += std::fabs(dt);
    }
    if (variance <= 0) return std::nullopt;
    return Drift{-covariance / variance * 86400.0, spread / variance * 86400.0};
}

bool Telling(const Drift& drift) {
    return drift.uncertainty <= kDriftUncertaintyLimit || drift.uncertainty * 3 <= std::fabs(drift.perDay);
}

}  // namespace

std::optional<Drift> DriftPerDay(const std::vector<BoardHistoryEntry>& history) {
    // Segments start where the board's time was set; a check of the same run follows the setting.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (TimeWasSent(history[i].sync)) starts.push_back(i);
    const bool beforeFirstSync = starts.empty() || starts.front() != 0;
    if (beforeFirstSync) starts.insert(starts.begin(), 0);
    // The newest segment, or the one before it when the newest tells nothing yet.
    for (std::size_t n = starts.size(); n-- > 0 && n + 2 >= starts.size();) {
        const std::size_t begin = starts[n];
        const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : history.size();
        const bool anchored = !(beforeFirstSync && n == 0);
        std::vector<std::pair<double, double>> points;
        if (anchored) points.emplace_back(static_cast<double>(history[begin].sync->computerTime), 0.0);
        for (std::size_t i = begin; i < end; ++i) {
            const std::optional<BoardResult>& check = history[i].check;
            if (!check || check->outcome != BoardOutcome::Checked) continue;
            points.emplace_back(static_cast<double>(check->computerTime),
                                static_cast<double>(check->computerTime - check->boardTime));
        }
        const std::optional<Drift> drift = FittedDrift(points);
        if (drift && Telling(*drift)) return drift;
    }
    return std::nullopt;
}

namespace {

// history.db -> history-damaged-20261216-061500.db, beside it; the WAL and shared-memory files
// go along under the same new name. The program holds no other connection to the file while a
// run is recorded (the history window opens it only while it reads). Either all of them are
// renamed or, when one cannot be (another program holds it open), none: a WAL left under the
// old name would be taken into the new history. Throws when nothing was renamed.
std::string SetAside(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string stamp = FormatLocalTime(std::time(nullptr), "%Y%m%d-%H%M%S");
    const fs::path original = PathOf(path);
    const std::string stem = PathText(original.stem()) + "-damaged-" + stamp;
    const std::string extension = PathText(original.extension());
    const char* const companions[] = {"-wal", "-shm"};
    const auto taken = [&](const fs::path& target) {
        bool found = fs::exists(target);
        for (const char* suffix : companions) found = found || fs::exists(PathOf(PathText(target) + suffix));
        return found;
    };
    fs::path target = original.parent_path() / PathOf(stem + extension);
    for (int n = 2; taken(target); ++n)
        target = original.parent_path() / PathOf(stem + "-" + std::to_string(n) + extension);
    std::vector<std::pair<fs::path, fs::path>> moved;
    try {
        fs::rename(original, target);
        moved.emplace_back(original, target);
        for (const char* suffix : companions) {
            const fs::path companion = PathOf(path + suffix);
            if (!fs::exists(companion)) continue;
            const fs::path companionTarget = PathOf(PathText(target) + suffix);
            fs::rename(companion, companionTarget);
            moved.emplace_back(companion, companionTarget);
        }
    } catch (...) {
        std::error_code ignored;
        for (auto back = moved.rbegin(); back != moved.rend(); ++back) fs::rename(back->second, back->first, ignored);
        throw;
    }
    return PathText(target.filename());
}

std::string NotWrittenLine(const std::string& reason) {
    return Cp1251("История запусков не записана: " + reason + "\n");
}

}  // namespace

std::string RecordRunInHistory(const std::string& path, const RunRecord& run) {
    try {
        LogPacker log;
        log.Add(run.log.data(), run.log.size());
        return RecordRunInHistory(path, run, log, ViewsOf(run.boards));
    } catch (const std::exception& error) {
        return NotWrittenLine(error.what());
    }
}

std::string RecordRunInHistory(const std::string& path, const RunFacts& run, LogPacker& log,
                               const std::vector<BoardRunView>& boards) {
    try {
        try {
            EnsureDirectory(DirectoryOf(path));
        } catch (const std::exception&) {
            return NotWrittenLine("не удалось создать папку data");
        }
        PackedLog packed;
        try {
            packed = log.Finish();
            HistoryStore store(path, HistoryStore::Mode::ReadWrite);
            store.Record(run, packed, boards);
            return std::string();
        } catch (const HistoryError& error) {
            if (!error.damaged()) return NotWrittenLine(error.what());
        }
        std::string asideName;
        try {
            asideName = SetAside(path);
        } catch (const std::exception&) {
            return NotWrittenLine(std::string(Reason(SQLITE_CORRUPT)) + ", и его не удалось переименовать");
        }
        // The file name is the program's own, ASCII apart from the folder it is not part of.
        const std::string aside = Cp1251("История запусков была повреждена: файл сохранён как ") + asideName +
                                  Cp1251(", начата новая история\n");
        try {
            HistoryStore store(path, HistoryStore::Mode::ReadWrite);
            store.Record(run, packed, boards);
            return aside;
        } catch (const HistoryError& error) {
            return aside + NotWrittenLine(error.what());
        }
    } catch (const std::exception& error) {
        // Whatever else goes wrong (memory, the file system) must not cost the run either.
        return NotWrittenLine(error.what());
    }
}

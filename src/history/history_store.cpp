#include "history/history_store.h"

#include "history/history_drift.h"
#include "history/history_schema.h"
#include "store/program_directory.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>

namespace {

// A board's identity as views of texts held elsewhere; ordered byte by byte.
using BoardKey = std::tuple<std::string_view, std::string_view, std::string_view>;

BoardKey KeyOf(const BoardRunView& board) {
    return BoardKey{*board.group, *board.name, *board.ip};
}

// The run's places sorted by the boards' identity, places of one board in the run's order.
std::vector<std::size_t> PlacesByIdentity(const std::vector<BoardRunView>& boards) {
    std::vector<std::size_t> order(boards.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return KeyOf(boards[a]) < KeyOf(boards[b]); });
    return order;
}

// For each place, the first place in the run of the same board.
std::vector<std::size_t> FirstPlaces(const std::vector<BoardRunView>& boards, const std::vector<std::size_t>& order) {
    std::vector<std::size_t> firstPlaces(boards.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const bool same = k > 0 && KeyOf(boards[order[k]]) == KeyOf(boards[order[k - 1]]);
        firstPlaces[order[k]] = same ? firstPlaces[order[k - 1]] : order[k];
    }
    return firstPlaces;
}

struct CheckCounts {
    int checked = 0;  // boards whose check read a time
    int failed = 0;
};

CheckCounts CountChecks(const std::vector<BoardRunView>& boards) {
    CheckCounts counts;
    for (const BoardRunView& board : boards)
        if (board.check) ++(Succeeded(board.check->outcome) ? counts.checked : counts.failed);
    return counts;
}

// The form results keep a time in: seconds from the run's start; none when the call did not
// get that far.
std::optional<std::int64_t> OffsetFrom(std::int64_t started, const BoardResult& result) {
    if (result.computerTime == 0) return std::nullopt;
    return result.computerTime - started;
}

std::optional<int> HttpStatusOf(const BoardResult& result) {
    if (result.httpStatus == 0) return std::nullopt;
    return result.httpStatus;
}

std::optional<BoardResult> ReadResult(const std::optional<std::int64_t>& outcome, const std::optional<std::int64_t>& http,
                                      const std::optional<std::int64_t>& at, std::int64_t started,
                                      const std::optional<std::int64_t>& difference,
                                      const std::optional<std::int64_t>& precise = std::nullopt,
                                      const std::optional<std::int64_t>& uncertainty = std::nullopt) {
    if (!outcome) return std::nullopt;
    BoardResult result;
    result.outcome = static_cast<BoardOutcome>(*outcome);
    result.httpStatus = static_cast<int>(http.value_or(0));
    if (at) result.computerTime = started + *at;
    if (difference) result.boardTime = result.computerTime - *difference;
    if (precise && uncertainty) result.precise = PreciseDifference{*precise, *uncertainty};
    return result;
}

// The two columns of a difference known below the second.
void BindPrecise(SqliteStatement& statement, int column, const BoardResult& result) {
    if (!result.precise) return;
    statement.Bind(column, result.precise->micros);
    statement.Bind(column + 1, result.precise->uncertaintyMicros);
}

const char* const kRunColumns =
    "SELECT id, kind, started, ended, tried, set_count, checked, check_failed, exit_status FROM runs ";

RunSummary ReadRun(const SqliteStatement& row) {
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

}  // namespace

std::string HistoryFilePath() {
    return JoinPath(DataDirectory(), "history.db");
}

std::vector<BoardRunView> ViewsOf(const std::vector<BoardRunRecord>& boards) {
    std::vector<BoardRunView> views;
    views.reserve(boards.size());
    for (const BoardRunRecord& b : boards)
        views.push_back({&b.group, &b.name, &b.ip, b.sync ? &*b.sync : nullptr, b.check ? &*b.check : nullptr});
    return views;
}

HistoryStore::HistoryStore(const std::string& path, Mode mode)
    : db_(mode == Mode::ReadOnly ? OpenHistoryForReading(path) : OpenHistoryForWriting(path)) {}

std::int64_t HistoryStore::Record(const RunRecord& run) {
    LogPacker log;
    log.Add(run.log.data(), run.log.size());
    return Record(run, log.Finish(), ViewsOf(run.boards));
}

std::int64_t HistoryStore::Record(const RunFacts& run, const PackedLog& log, const std::vector<BoardRunView>& boards) {
    SqliteTransaction transaction(db_);
    const std::vector<std::int64_t> ids = NumberBoards(boards);
    const std::int64_t runId = AddRun(run, log, boards);
    AddResults(runId, run.started, boards, ids);
    MarkBoardsNamed(runId);
    DropRunsPastRetention();
    transaction.Commit();
    return runId;
}

// Each board's number, found through the run's places sorted by the boards' identity: a run of
// thousands of boards costs no copy of their texts and no map of them.
std::vector<std::int64_t> HistoryStore::NumberBoards(const std::vector<BoardRunView>& boards) {
    const std::vector<std::size_t> order = PlacesByIdentity(boards);
    std::vector<std::int64_t> ids(boards.size(), 0);
    FindKnownBoards(boards, order, ids);
    AddNewBoards(boards, FirstPlaces(boards, order), ids);
    return ids;
}

// Sets the number of each board the history knows, at the board's first place in the run.
void HistoryStore::FindKnownBoards(const std::vector<BoardRunView>& boards, const std::vector<std::size_t>& order,
                                   std::vector<std::int64_t>& ids) {
    SqliteStatement known(db_, "SELECT id, group_name, name, ip FROM boards");
    while (known.Step()) {
        const BoardKey key{known.View(1), known.View(2), known.View(3)};
        const auto found = std::lower_bound(order.begin(), order.end(), key,
                                            [&](std::size_t place, const BoardKey& k) { return KeyOf(boards[place]) < k; });
        if (found != order.end() && KeyOf(boards[*found]) == key) ids[*found] = known.Int(0);
    }
}

// Adds the boards new to the history and gives every place its board's number.
void HistoryStore::AddNewBoards(const std::vector<BoardRunView>& boards, const std::vector<std::size_t>& firstPlaces,
                                std::vector<std::int64_t>& ids) {
    SqliteStatement addBoard(db_, "INSERT INTO boards(group_name, name, ip, last_run) VALUES(?1, ?2, ?3, 0)");
    for (std::size_t i = 0; i < boards.size(); ++i) {
        std::int64_t& id = ids[firstPlaces[i]];
        if (id == 0) {
            addBoard.Bind(1, *boards[i].group);
            addBoard.Bind(2, *boards[i].name);
            addBoard.Bind(3, *boards[i].ip);
            addBoard.Run();
            id = db_.LastInsertId();
        }
        ids[i] = id;
    }
}

std::int64_t HistoryStore::AddRun(const RunFacts& run, const PackedLog& log, const std::vector<BoardRunView>& boards) {
    const CheckCounts checks = CountChecks(boards);
    SqliteStatement addRun(db_,
                           "INSERT INTO runs(kind, started, ended, tried, set_count, checked, check_failed, "
                           "exit_status, log_size, log) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    addRun.Bind(1, static_cast<std::int64_t>(run.kind));
    addRun.Bind(2, run.started);
    addRun.Bind(3, run.ended);
    addRun.Bind(4, run.tried);
    addRun.Bind(5, run.set);
    addRun.Bind(6, checks.checked);
    addRun.Bind(7, checks.failed);
    addRun.Bind(8, run.exitStatus);
    addRun.Bind(9, log.size);
    addRun.Bind(10, log.bytes);
    addRun.Run();
    return db_.LastInsertId();
}

// In key order: appended, never inserted in the middle of the table.
void HistoryStore::AddResults(std::int64_t runId, std::int64_t started, const std::vector<BoardRunView>& boards,
                              const std::vector<std::int64_t>& ids) {
    SqliteStatement addResult(db_,
                              "INSERT INTO results(run, board, seq, sync_outcome, sync_http, sync_at, check_outcome, "
                              "check_http, check_at, difference, sync_precise, sync_uncertainty, check_precise, "
                              "check_uncertainty) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    std::vector<std::size_t> order(boards.size());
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
            addResult.Bind(5, HttpStatusOf(*board.sync));
            addResult.Bind(6, OffsetFrom(started, *board.sync));
            BindPrecise(addResult, 11, *board.sync);
        }
        if (board.check) {
            addResult.Bind(7, static_cast<std::int64_t>(board.check->outcome));
            addResult.Bind(8, HttpStatusOf(*board.check));
            addResult.Bind(9, OffsetFrom(started, *board.check));
            if (board.check->outcome == BoardOutcome::Checked || board.check->outcome == BoardOutcome::Measured)
                addResult.Bind(10, board.check->computerTime - board.check->boardTime);
            BindPrecise(addResult, 13, *board.check);
        }
        addResult.Run();
    }
}

void HistoryStore::MarkBoardsNamed(std::int64_t runId) {
    SqliteStatement named(db_, "UPDATE boards SET last_run = ?1 WHERE id IN (SELECT board FROM results WHERE run = ?1)");
    named.Bind(1, runId);
    named.Run();
}

// Runs are dropped from the oldest end, with their results and the boards no run names any more.
void HistoryStore::DropRunsPastRetention() {
    std::vector<std::int64_t> ids, starts;
    SqliteStatement runs(db_, "SELECT id, started FROM runs ORDER BY id");
    while (runs.Step()) {
        ids.push_back(runs.Int(0));
        starts.push_back(runs.Int(1));
    }
    const std::size_t dropped = RunsPastRetention(starts);
    if (dropped == 0) return;
    const std::int64_t firstKept = ids[dropped];
    for (const char* drop : {"DELETE FROM results WHERE run < ?1", "DELETE FROM runs WHERE id < ?1",
                             "DELETE FROM boards WHERE last_run < ?1"}) {
        SqliteStatement statement(db_, drop);
        statement.Bind(1, firstKept);
        statement.Run();
    }
}

std::vector<RunSummary> HistoryStore::Runs() {
    SqliteStatement query(db_, std::string(kRunColumns) + "ORDER BY id DESC");
    std::vector<RunSummary> runs;
    while (query.Step()) runs.push_back(ReadRun(query));
    return runs;
}

std::optional<RunSummary> HistoryStore::LastRun(RunKind kind) {
    SqliteStatement query(db_, std::string(kRunColumns) + "WHERE kind = ?1 ORDER BY id DESC LIMIT 1");
    query.Bind(1, static_cast<std::int64_t>(kind));
    if (!query.Step()) return std::nullopt;
    return ReadRun(query);
}

std::optional<RunSummary> HistoryStore::UnsettledUnattendedRun() {
    std::optional<RunSummary> last = LastRun(RunKind::Unattended);
    // A run that failed before its boards (its board list could not be read) set all of none.
    if (!last || (last->set >= last->tried && last->exitStatus.value_or(0) == 0)) return std::nullopt;
    // A board is set when its time was sent (outcome 0 or 1), as the run's count has it.
    SqliteStatement unsettled(db_,
                              "SELECT 1 FROM results r WHERE r.run = ?1 AND (r.sync_outcome IS NULL OR r.sync_outcome NOT IN (0, 1)) "
                              "AND NOT EXISTS (SELECT 1 FROM runs later CROSS JOIN results s ON s.run = later.id AND s.board = r.board "
                              "WHERE later.id > ?1 AND s.sync_outcome IN (0, 1)) LIMIT 1");
    unsettled.Bind(1, last->id);
    // A run whose failure names no board is reported until a later unattended run.
    SqliteStatement anyBoard(db_, "SELECT 1 FROM results WHERE run = ?1 LIMIT 1");
    anyBoard.Bind(1, last->id);
    if (unsettled.Step() || !anyBoard.Step()) return last;
    return std::nullopt;
}

std::string HistoryStore::RunLog(std::int64_t run) {
    SqliteStatement query(db_, "SELECT log_size, log FROM runs WHERE id = ?1");
    query.Bind(1, run);
    if (!query.Step()) return std::string();
    return UnpackLog(query.View(1), query.Int(0));
}

std::vector<BoardRunRecord> HistoryStore::RunBoards(std::int64_t run) {
    SqliteStatement query(db_,
                          "SELECT b.group_name, b.name, b.ip, r.sync_outcome, r.sync_http, r.sync_at, r.check_outcome, "
                          "r.check_http, r.check_at, r.difference, runs.started, r.sync_precise, r.sync_uncertainty, "
                          "r.check_precise, r.check_uncertainty FROM results r "
                          "JOIN boards b ON b.id = r.board JOIN runs ON runs.id = r.run WHERE r.run = ?1 ORDER BY r.seq");
    query.Bind(1, run);
    std::vector<BoardRunRecord> boards;
    while (query.Step()) {
        BoardRunRecord board;
        board.group = query.Bytes(0);
        board.name = query.Bytes(1);
        board.ip = query.Bytes(2);
        const std::int64_t started = query.Int(10);
        board.sync = ReadResult(query.OptionalInt(3), query.OptionalInt(4), query.OptionalInt(5), started, std::nullopt,
                                query.OptionalInt(11), query.OptionalInt(12));
        board.check = ReadResult(query.OptionalInt(6), query.OptionalInt(7), query.OptionalInt(8), started,
                                 query.OptionalInt(9), query.OptionalInt(13), query.OptionalInt(14));
        boards.push_back(std::move(board));
    }
    return boards;
}

std::vector<BoardIdentity> HistoryStore::Boards() {
    SqliteStatement query(db_, "SELECT id, group_name, name, ip FROM boards ORDER BY id");
    std::vector<BoardIdentity> boards;
    while (query.Step()) boards.push_back({query.Int(0), query.Bytes(1), query.Bytes(2), query.Bytes(3)});
    return boards;
}

std::vector<BoardHistoryEntry> HistoryStore::BoardHistory(std::int64_t board) {
    // Runs outer, oldest first; the board's row of each run is one lookup of the results key.
    SqliteStatement query(db_,
                          "SELECT runs.id, runs.kind, runs.started, r.sync_outcome, r.sync_http, r.sync_at, r.check_outcome, "
                          "r.check_http, r.check_at, r.difference, r.sync_precise, r.sync_uncertainty, r.check_precise, "
                          "r.check_uncertainty FROM runs CROSS JOIN results r ON r.run = runs.id AND "
                          "r.board = ?1 ORDER BY runs.id, r.seq");
    query.Bind(1, board);
    std::vector<BoardHistoryEntry> history;
    while (query.Step()) {
        BoardHistoryEntry entry;
        entry.run = query.Int(0);
        entry.kind = static_cast<RunKind>(query.Int(1));
        entry.runStarted = query.Int(2);
        entry.sync = ReadResult(query.OptionalInt(3), query.OptionalInt(4), query.OptionalInt(5), entry.runStarted,
                                std::nullopt, query.OptionalInt(10), query.OptionalInt(11));
        entry.check = ReadResult(query.OptionalInt(6), query.OptionalInt(7), query.OptionalInt(8), entry.runStarted,
                                 query.OptionalInt(9), query.OptionalInt(12), query.OptionalInt(13));
        history.push_back(entry);
    }
    return history;
}

namespace {

// A board's readings as the runs are read from the newest back, with the number of settings
// among them: DriftPerDay looks back to the second last.
struct ReadingsBack {
    std::vector<ClockReading> newestFirst;
    int settings = 0;
    bool Enough() const { return settings == 2; }
};

// Adds a results row (board, sync_outcome, sync_at, check_outcome, check_at, difference,
// sync_precise, sync_uncertainty, check_precise, check_uncertainty) of a run that started at
// `started`.
void AddReadings(const SqliteStatement& row, std::int64_t started, ReadingsBack& board) {
    if (board.Enough()) return;
    // Within a run the check follows the setting: newest first, it comes before.
    if (const std::optional<ClockReading> check =
            CheckReading(ReadResult(row.OptionalInt(3), std::nullopt, row.OptionalInt(4), started, row.OptionalInt(5),
                                    row.OptionalInt(8), row.OptionalInt(9))))
        board.newestFirst.push_back(*check);
    if (const std::optional<ClockReading> setting =
            SettingReading(ReadResult(row.OptionalInt(1), std::nullopt, row.OptionalInt(2), started, std::nullopt,
                                      row.OptionalInt(6), row.OptionalInt(7)))) {
        board.newestFirst.push_back(*setting);
        ++board.settings;
    }
}

}  // namespace

std::vector<BoardDrift> HistoryStore::BoardDrifts() {
    std::vector<BoardDrift> drifts;
    for (BoardIdentity& board : Boards()) drifts.push_back({std::move(board), std::nullopt});
    std::vector<ReadingsBack> readings(drifts.size());
    // A row's board, found among the boards in the order of their numbers.
    const auto readingsOf = [&](const SqliteStatement& row) -> ReadingsBack* {
        const std::int64_t id = row.Int(0);
        const auto board = std::lower_bound(drifts.begin(), drifts.end(), id,
                                            [](const BoardDrift& known, std::int64_t wanted) { return known.board.id < wanted; });
        return board != drifts.end() && board->board.id == id ? &readings[static_cast<std::size_t>(board - drifts.begin())]
                                                              : nullptr;
    };
    std::vector<std::size_t> unsettled(drifts.size());  // boards without enough readings yet
    std::iota(unsettled.begin(), unsettled.end(), std::size_t{0});

    SqliteStatement runs(db_, "SELECT id, started FROM runs ORDER BY id DESC");
    // Within a run, each board's rows from its last place back.
    SqliteStatement wholeRun(db_,
                             "SELECT board, sync_outcome, sync_at, check_outcome, check_at, difference, sync_precise, "
                             "sync_uncertainty, check_precise, check_uncertainty FROM results "
                             "WHERE run = ?1 ORDER BY board DESC, seq DESC");
    SqliteStatement boardInRun(db_,
                               "SELECT board, sync_outcome, sync_at, check_outcome, check_at, difference, sync_precise, "
                             "sync_uncertainty, check_precise, check_uncertainty FROM results "
                               "WHERE run = ?1 AND board = ?2 ORDER BY seq DESC");
    // Newest run first, until every board has its two settings: with a daily synchronisation,
    // the last few runs. A run is read whole while many boards still need it; once few do
    // (boards the synchronisations never reach), their rows alone are looked up, each lookup
    // costing about as much as reading a few rows in order.
    constexpr std::size_t kRowsPerLookup = 10;
    while (!unsettled.empty() && runs.Step()) {
        const std::int64_t run = runs.Int(0), started = runs.Int(1);
        if (unsettled.size() * kRowsPerLookup > drifts.size()) {
            wholeRun.Reset();
            wholeRun.Bind(1, run);
            while (wholeRun.Step())
                if (ReadingsBack* board = readingsOf(wholeRun)) AddReadings(wholeRun, started, *board);
        } else {
            for (const std::size_t board : unsettled) {
                boardInRun.Reset();
                boardInRun.Bind(1, run);
                boardInRun.Bind(2, drifts[board].board.id);
                while (boardInRun.Step()) AddReadings(boardInRun, started, readings[board]);
            }
        }
        unsettled.erase(std::remove_if(unsettled.begin(), unsettled.end(), [&](std::size_t board) { return readings[board].Enough(); }),
                        unsettled.end());
    }
    for (std::size_t i = 0; i < drifts.size(); ++i) {
        std::vector<ClockReading>& board = readings[i].newestFirst;
        std::reverse(board.begin(), board.end());
        drifts[i].drift = DriftOfReadings(board);
    }
    return drifts;
}

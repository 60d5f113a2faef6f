#include "history/history_store.h"

#include "history/history_drift.h"
#include "history/history_schema.h"
#include "history/result_blocks.h"
#include "history/visit_marks.h"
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
        if (board.check && board.check->outcome != BoardOutcome::Stopped)
            ++(Succeeded(board.check->outcome) ? counts.checked : counts.failed);
    return counts;
}

// The form results keep a time in: seconds from the run's start; none when the call did not
// get that far.
std::optional<std::int64_t> OffsetFrom(std::int64_t started, const BoardResult& result) {
    if (result.computerTime == 0) return std::nullopt;
    return result.computerTime - started;
}

std::optional<StoredPass> StoredOf(std::int64_t started, const BoardResult* result) {
    if (!result) return std::nullopt;
    StoredPass pass;
    pass.outcome = result->outcome;
    if (result->httpStatus != 0) pass.http = result->httpStatus;
    pass.at = OffsetFrom(started, *result);
    if (result->outcome == BoardOutcome::Checked || result->outcome == BoardOutcome::Measured)
        pass.difference = result->computerTime - result->boardTime;
    pass.precise = result->precise;
    return pass;
}

std::optional<BoardResult> ResultOf(std::int64_t started, const std::optional<StoredPass>& pass) {
    if (!pass) return std::nullopt;
    BoardResult result;
    result.outcome = pass->outcome;
    result.httpStatus = static_cast<int>(pass->http.value_or(0));
    if (pass->at) result.computerTime = started + *pass->at;
    if (pass->difference) result.boardTime = result.computerTime - *pass->difference;
    result.precise = pass->precise;
    return result;
}

// The results of the rows a statement steps through (block, entries), in key order.
std::vector<StoredResult> ResultsOfRows(SqliteStatement& rows) {
    std::vector<StoredResult> results;
    while (rows.Step()) UnpackBlock(rows.View(1), rows.Int(0), results);
    return results;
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

namespace {

SqliteDb OpenHistory(const std::string& path, HistoryStore::Mode mode) {
    switch (mode) {
    case HistoryStore::Mode::ReadOnly: return OpenHistoryForReading(path);
    case HistoryStore::Mode::AsIs: return OpenHistoryAsIs(path);
    case HistoryStore::Mode::ReadWrite: break;
    }
    return OpenHistoryForWriting(path);
}

}  // namespace

HistoryStore::HistoryStore(const std::string& path, Mode mode) : db_(OpenHistory(path, mode)) {}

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
    MarkBoardsNamed(runId, ids);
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
    const std::int64_t runId = db_.LastInsertId();
    if (run.reference) {
        SqliteStatement addReference(db_,
                                     "INSERT INTO run_references(run, servers, agreeing, addresses, offset, bound) "
                                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        addReference.Bind(1, runId);
        addReference.Bind(2, run.reference->servers);
        addReference.Bind(3, run.reference->agreeing);
        addReference.Bind(4, run.reference->addresses);
        addReference.Bind(5, run.reference->offset);
        addReference.Bind(6, run.reference->bound);
        addReference.Run();
    }
    return runId;
}

// In key order: appended, never inserted in the middle of the table. Only one block's results
// are held at a time.
void HistoryStore::AddResults(std::int64_t runId, std::int64_t started, const std::vector<BoardRunView>& boards,
                              const std::vector<std::int64_t>& ids) {
    SqliteStatement addBlock(db_, "INSERT INTO results(run, block, entries) VALUES(?1, ?2, ?3)");
    VisitMarkWriter marks(db_, runId, started);
    std::vector<std::size_t> order(boards.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    std::vector<StoredResult> block;
    std::string entries;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        block.push_back({ids[i], static_cast<std::int64_t>(i), StoredOf(started, boards[i].sync),
                         StoredOf(started, boards[i].check)});
        if (k + 1 < order.size() && BlockOf(ids[order[k + 1]]) == BlockOf(ids[i])) continue;
        entries = PackBlock(block);
        addBlock.Reset();
        addBlock.Bind(1, runId);
        addBlock.Bind(2, BlockOf(ids[i]));
        addBlock.Bind(3, entries);
        addBlock.Run();
        marks.AddBlock(block);
        block.clear();
    }
    marks.Finish();
}

// Each stretch of consecutive numbers among the run's boards is one update.
void HistoryStore::MarkBoardsNamed(std::int64_t runId, std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    SqliteStatement named(db_, "UPDATE boards SET last_run = ?1 WHERE id BETWEEN ?2 AND ?3");
    for (std::size_t first = 0; first < ids.size();) {
        std::size_t last = first;
        while (last + 1 < ids.size() && ids[last + 1] == ids[last] + 1) ++last;
        named.Reset();
        named.Bind(1, runId);
        named.Bind(2, ids[first]);
        named.Bind(3, ids[last]);
        named.Run();
        first = last + 1;
    }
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
    for (const char* drop : {"DELETE FROM results WHERE run < ?1", "DELETE FROM run_references WHERE run < ?1",
                             "DELETE FROM visit_marks WHERE run < ?1",
                             "DELETE FROM runs WHERE id < ?1",
                             "DELETE FROM boards WHERE last_run < ?1"}) {
        SqliteStatement statement(db_, drop);
        statement.Bind(1, firstKept);
        statement.Run();
    }
}

std::vector<StoredResult> HistoryStore::RunResults(std::int64_t run) {
    std::vector<StoredResult> results;
    RunResults(run, results);
    return results;
}

void HistoryStore::RunResults(std::int64_t run, std::vector<StoredResult>& results) {
    results.clear();
    SqliteStatement rows(db_, "SELECT block, entries FROM results WHERE run = ?1 ORDER BY block");
    rows.Bind(1, run);
    while (rows.Step()) UnpackBlock(rows.View(1), rows.Int(0), results);
}

std::vector<VisitMark> HistoryStore::VisitMarks(std::int64_t after) {
    SqliteStatement rows(db_, "SELECT run, board, failed, recovered, resets, readings FROM visit_marks WHERE run > ?1");
    rows.Bind(1, after);
    std::vector<VisitMark> marks;
    while (rows.Step())
        marks.push_back({rows.Int(1), rows.Int(0), static_cast<int>(rows.Int(2)), rows.Int(3) != 0, static_cast<int>(rows.Int(4)),
                         static_cast<int>(rows.Int(5))});
    return marks;
}

std::vector<StoredResult> HistoryStore::BoardInRun(std::int64_t run, std::int64_t board) {
    // Prepared once: the readers look up many boards' blocks one after another.
    if (!boardInRun_) boardInRun_.emplace(db_, "SELECT block, entries FROM results WHERE run = ?1 AND block = ?2");
    SqliteStatement& rows = *boardInRun_;
    rows.Reset();
    rows.Bind(1, run);
    rows.Bind(2, BlockOf(board));
    std::vector<StoredResult> results = ResultsOfRows(rows);
    // Reset at once, so that the statement holds no read of the file between lookups.
    rows.Reset();
    results.erase(std::remove_if(results.begin(), results.end(), [&](const StoredResult& r) { return r.board != board; }),
                  results.end());
    return results;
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

std::optional<RunSummary> HistoryStore::LastCompleteRun(RunKind kind) {
    const bool readingOnly = kind == RunKind::Check || kind == RunKind::PreciseCheck;
    SqliteStatement query(db_, std::string(kRunColumns) +
                                   (readingOnly ? "WHERE kind = ?1 AND check_failed = 0 AND coalesce(exit_status, 0) = 0 "
                                                : "WHERE kind = ?1 AND set_count >= tried AND coalesce(exit_status, 0) = 0 ") +
                                   "ORDER BY id DESC LIMIT 1");
    query.Bind(1, static_cast<std::int64_t>(kind));
    if (!query.Step()) return std::nullopt;
    return ReadRun(query);
}

std::optional<RunSummary> HistoryStore::UnsettledUnattendedRun() {
    std::optional<RunSummary> last = LastRun(RunKind::Unattended);
    // A run that failed before its boards (its board list could not be read) set all of none.
    if (!last || (last->set >= last->tried && last->exitStatus.value_or(0) == 0)) return std::nullopt;
    // A board is set when its time was sent (outcome 0 or 1), as the run's count has it.
    const auto set = [](const StoredResult& result) {
        return result.sync && (result.sync->outcome == BoardOutcome::RtcWritten ||
                               result.sync->outcome == BoardOutcome::RtcNotWritten);
    };
    const std::vector<StoredResult> results = RunResults(last->id);
    // A run whose failure names no board is reported until a later unattended run.
    if (results.empty()) return last;
    std::vector<std::int64_t> unset;
    for (const StoredResult& result : results)
        if (!set(result)) unset.push_back(result.board);
    unset.erase(std::unique(unset.begin(), unset.end()), unset.end());
    SqliteStatement later(db_, "SELECT id FROM runs WHERE id > ?1 ORDER BY id");
    later.Bind(1, last->id);
    while (!unset.empty() && later.Step()) {
        const std::int64_t run = later.Int(0);
        std::vector<std::int64_t> stillUnset;
        for (const std::int64_t board : unset) {
            const std::vector<StoredResult> places = BoardInRun(run, board);
            if (std::none_of(places.begin(), places.end(), set)) stillUnset.push_back(board);
        }
        unset.swap(stillUnset);
    }
    if (unset.empty()) return std::nullopt;
    return last;
}

std::string HistoryStore::RunLog(std::int64_t run) {
    SqliteStatement query(db_, "SELECT log_size, log FROM runs WHERE id = ?1");
    query.Bind(1, run);
    if (!query.Step()) return std::string();
    return UnpackLog(query.View(1), query.Int(0));
}

namespace {

// A reference of the columns servers, agreeing, addresses, offset, bound from `first` on.
RunReferenceFacts ReferenceOfRow(const SqliteStatement& row, int first) {
    RunReferenceFacts reference;
    reference.servers = std::string(row.View(first));
    reference.agreeing = static_cast<int>(row.Int(first + 1));
    reference.addresses = static_cast<int>(row.Int(first + 2));
    reference.offset = row.Int(first + 3);
    reference.bound = row.Int(first + 4);
    return reference;
}

}  // namespace

std::optional<RunReferenceFacts> HistoryStore::RunReference(std::int64_t run) {
    SqliteStatement query(db_, "SELECT servers, agreeing, addresses, offset, bound FROM run_references WHERE run = ?1");
    query.Bind(1, run);
    if (!query.Step()) return std::nullopt;
    return ReferenceOfRow(query, 0);
}

std::map<std::int64_t, RunReferenceFacts> HistoryStore::RunReferences() {
    SqliteStatement query(db_, "SELECT run, servers, agreeing, addresses, offset, bound FROM run_references");
    std::map<std::int64_t, RunReferenceFacts> references;
    while (query.Step()) references.emplace(query.Int(0), ReferenceOfRow(query, 1));
    return references;
}

std::vector<BoardRunRecord> HistoryStore::RunBoards(std::int64_t run) {
    SqliteStatement start(db_, "SELECT started FROM runs WHERE id = ?1");
    start.Bind(1, run);
    if (!start.Step()) return {};
    const std::int64_t started = start.Int(0);
    std::vector<StoredResult> results = RunResults(run);
    if (results.empty()) return {};
    // The identities of the boards the run names, read in one pass over their numbers.
    std::vector<BoardIdentity> identities;
    SqliteStatement named(db_, "SELECT id, group_name, name, ip FROM boards WHERE id BETWEEN ?1 AND ?2 ORDER BY id");
    named.Bind(1, results.front().board);
    named.Bind(2, results.back().board);
    while (named.Step()) identities.push_back({named.Int(0), named.Bytes(1), named.Bytes(2), named.Bytes(3)});
    std::sort(results.begin(), results.end(), [](const StoredResult& a, const StoredResult& b) { return a.seq < b.seq; });
    std::vector<BoardRunRecord> boards;
    boards.reserve(results.size());
    for (const StoredResult& result : results) {
        const auto identity = std::lower_bound(identities.begin(), identities.end(), result.board,
                                               [](const BoardIdentity& known, std::int64_t id) { return known.id < id; });
        if (identity == identities.end() || identity->id != result.board) continue;
        boards.push_back({identity->group, identity->name, identity->ip, ResultOf(started, result.sync),
                          ResultOf(started, result.check)});
    }
    return boards;
}

std::optional<BoardIdentity> HistoryStore::Board(std::int64_t id) {
    SqliteStatement query(db_, "SELECT id, group_name, name, ip FROM boards WHERE id = ?1");
    query.Bind(1, id);
    if (!query.Step()) return std::nullopt;
    return BoardIdentity{query.Int(0), query.Bytes(1), query.Bytes(2), query.Bytes(3)};
}

std::vector<BoardIdentity> HistoryStore::Boards() {
    SqliteStatement query(db_, "SELECT id, group_name, name, ip FROM boards ORDER BY id");
    std::vector<BoardIdentity> boards;
    while (query.Step()) boards.push_back({query.Int(0), query.Bytes(1), query.Bytes(2), query.Bytes(3)});
    return boards;
}

std::vector<BoardHistoryEntry> HistoryStore::BoardHistory(std::int64_t board) {
    // Runs outer, oldest first; the board's block of each run is one lookup of the results key.
    SqliteStatement query(db_,
                          "SELECT runs.id, runs.kind, runs.started, r.block, r.entries FROM runs CROSS JOIN results r "
                          "ON r.run = runs.id AND r.block = ?1 ORDER BY runs.id");
    query.Bind(1, BlockOf(board));
    std::vector<BoardHistoryEntry> history;
    std::vector<StoredResult> block;
    while (query.Step()) {
        block.clear();
        UnpackBlock(query.View(4), query.Int(3), block);
        for (const StoredResult& result : block) {
            if (result.board != board) continue;
            BoardHistoryEntry entry;
            entry.run = query.Int(0);
            entry.kind = static_cast<RunKind>(query.Int(1));
            entry.runStarted = query.Int(2);
            entry.sync = ResultOf(entry.runStarted, result.sync);
            entry.check = ResultOf(entry.runStarted, result.check);
            history.push_back(entry);
        }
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

// Adds a board's result in a run that started at `started`.
void AddReadings(const StoredResult& result, std::int64_t started, ReadingsBack& board) {
    if (board.Enough()) return;
    // Within a run the check follows the setting: newest first, it comes before.
    if (const std::optional<ClockReading> check = CheckReading(ResultOf(started, result.check)))
        board.newestFirst.push_back(*check);
    if (const std::optional<ClockReading> setting = SettingReading(ResultOf(started, result.sync))) {
        board.newestFirst.push_back(*setting);
        ++board.settings;
    }
}

}  // namespace

std::vector<BoardDrift> HistoryStore::BoardDrifts(std::int64_t since, bool identities) {
    std::vector<BoardDrift> drifts;
    if (identities) {
        for (BoardIdentity& board : Boards()) drifts.push_back({std::move(board), std::nullopt});
    } else {
        SqliteStatement numbers(db_, "SELECT id FROM boards ORDER BY id");
        while (numbers.Step()) drifts.push_back({BoardIdentity{numbers.Int(0), {}, {}, {}}, std::nullopt});
    }
    std::vector<ReadingsBack> readings(drifts.size());
    // A result's board, found among the boards in the order of their numbers.
    const auto readingsOf = [&](std::int64_t id) -> ReadingsBack* {
        const auto board = std::lower_bound(drifts.begin(), drifts.end(), id,
                                            [](const BoardDrift& known, std::int64_t wanted) { return known.board.id < wanted; });
        return board != drifts.end() && board->board.id == id ? &readings[static_cast<std::size_t>(board - drifts.begin())]
                                                              : nullptr;
    };
    std::vector<std::size_t> unsettled(drifts.size());  // boards without enough readings yet
    std::iota(unsettled.begin(), unsettled.end(), std::size_t{0});

    SqliteStatement runs(db_, "SELECT id, started FROM runs ORDER BY id DESC");
    // Newest run first, until every board has its two settings: with a daily synchronisation,
    // the last few runs. A run is read whole while many boards still need it; once few do
    // (boards the synchronisations never reach), their blocks alone are looked up. Within a
    // run, each board's results are taken from its last place back.
    constexpr std::size_t kResultsPerLookup = 10;
    std::vector<StoredResult> results;
    // The boards a run's marks show it did not read (failing ones, mostly): no lookup for them.
    SqliteStatement unread(db_, "SELECT board FROM visit_marks WHERE run = ?1 AND readings = 0");
    std::vector<std::int64_t> notRead;  // in the order of their numbers, the table's key order
    while (!unsettled.empty() && runs.Step()) {
        const std::int64_t run = runs.Int(0), started = runs.Int(1);
        if (started < since) break;
        if (unsettled.size() * kResultsPerLookup > drifts.size()) {
            RunResults(run, results);
            for (auto result = results.rbegin(); result != results.rend(); ++result)
                if (ReadingsBack* board = readingsOf(result->board)) AddReadings(*result, started, *board);
        } else {
            notRead.clear();
            unread.Reset();
            unread.Bind(1, run);
            while (unread.Step()) notRead.push_back(unread.Int(0));
            unread.Reset();
            for (const std::size_t board : unsettled) {
                if (std::binary_search(notRead.begin(), notRead.end(), drifts[board].board.id)) continue;
                const std::vector<StoredResult> places = BoardInRun(run, drifts[board].board.id);
                for (auto result = places.rbegin(); result != places.rend(); ++result)
                    AddReadings(*result, started, readings[board]);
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

namespace {

// A place that a run did more to than stop: a pass that reached the board.
bool Reached(const StoredResult& place) {
    const auto reached = [](const std::optional<StoredPass>& pass) {
        return pass && pass->outcome != BoardOutcome::Stopped;
    };
    return reached(place.sync) || reached(place.check);
}

}  // namespace

std::vector<LatestBoardResult> HistoryStore::LatestResults() {
    std::vector<LatestBoardResult> latest;
    for (BoardIdentity& board : Boards()) latest.push_back({std::move(board), {}});
    const auto indexOf = [&](std::int64_t id) -> std::optional<std::size_t> {
        const auto board = std::lower_bound(latest.begin(), latest.end(), id, [](const LatestBoardResult& known, std::int64_t wanted) {
            return known.board.id < wanted;
        });
        if (board == latest.end() || board->board.id != id) return std::nullopt;
        return static_cast<std::size_t>(board - latest.begin());
    };
    std::vector<std::size_t> waiting(latest.size());  // boards without a result yet
    std::iota(waiting.begin(), waiting.end(), std::size_t{0});
    // Takes a board's places in a run, given by place, when the run reached it.
    const auto take = [&](std::size_t board, std::int64_t started, const StoredResult* first, const StoredResult* end) {
        if (!latest[board].places.empty() || std::none_of(first, end, Reached)) return;
        const BoardIdentity& identity = latest[board].board;
        for (const StoredResult* place = first; place != end; ++place)
            latest[board].places.push_back(
                {identity.group, identity.name, identity.ip, ResultOf(started, place->sync), ResultOf(started, place->check)});
    };
    SqliteStatement runs(db_, "SELECT id, started FROM runs ORDER BY id DESC");
    // Newest run first: with daily runs over the whole list, the last one gives nearly every
    // board its result. A run is read whole while many boards still wait; once few do (boards
    // only ever stopped), their blocks alone are looked up.
    constexpr std::size_t kResultsPerLookup = 10;
    while (!waiting.empty() && runs.Step()) {
        const std::int64_t run = runs.Int(0), started = runs.Int(1);
        if (waiting.size() * kResultsPerLookup > latest.size()) {
            const std::vector<StoredResult> results = RunResults(run);
            for (std::size_t first = 0; first < results.size();) {
                std::size_t end = first + 1;
                while (end < results.size() && results[end].board == results[first].board) ++end;
                if (const std::optional<std::size_t> board = indexOf(results[first].board))
                    take(*board, started, results.data() + first, results.data() + end);
                first = end;
            }
        } else {
            for (const std::size_t board : waiting) {
                const std::vector<StoredResult> places = BoardInRun(run, latest[board].board.id);
                take(board, started, places.data(), places.data() + places.size());
            }
        }
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](std::size_t board) { return !latest[board].places.empty(); }),
                      waiting.end());
    }
    return latest;
}

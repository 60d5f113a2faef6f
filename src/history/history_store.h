#pragma once
// The run history: the SQLite file data/history.db beside the node file, in WAL mode, one
// transaction per run. Boards are kept once in their own table and referred to by number; a
// run's log is kept compressed. Old runs are dropped whenever a run is recorded, by a rule that
// no run made under a wrong clock can turn into the loss of the history or into a history kept
// for ever (history_retention.h).

#include "history/history_error.h"
#include "history/history_recovery.h"
#include "history/history_retention.h"
#include "history/log_packer.h"
#include "history/result_blocks.h"
#include "history/run_record.h"
#include "history/sqlite_db.h"
#include "history/visit_marks.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

std::string HistoryFilePath();

// The views the store writes of boards held in records.
std::vector<BoardRunView> ViewsOf(const std::vector<BoardRunRecord>& boards);

// A board with the drift of its clock (DriftPerDay over its history), when there is a figure.
struct BoardDrift {
    BoardIdentity board;
    std::optional<Drift> drift;
};

// A board's latest result: its places in the newest run that did more to it than stop (a board
// listed twice has two), in their order; none when no run did.
struct LatestBoardResult {
    BoardIdentity board;
    std::vector<BoardRunRecord> places;
};

class HistoryStore {
public:
    enum class Mode { ReadOnly, ReadWrite, AsIs };
    // Opens (ReadWrite: creates, for its owner alone) the history at `path`. Throws HistoryError;
    // ReadOnly and AsIs also when the file does not exist. AsIs never writes the file, not even
    // to bring an earlier version's history to this one (OpenHistoryAsIs).
    HistoryStore(const std::string& path, Mode mode);
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Adds the run in one transaction and drops the runs that fell out of the retention period.
    // Returns the run's number. Throws HistoryError.
    std::int64_t Record(const RunFacts& run, const PackedLog& log, const std::vector<BoardRunView>& boards);
    std::int64_t Record(const RunRecord& run);

    // Newest first: in the reverse order of recording, whatever the computer's clock said.
    std::vector<RunSummary> Runs();
    // The run of that kind recorded last.
    std::optional<RunSummary> LastRun(RunKind kind);
    // The run of that kind recorded last that reached every board it was given: a
    // synchronisation that set them all and did not fail, a check without a failed board.
    std::optional<RunSummary> LastCompleteRun(RunKind kind);
    // The unattended run recorded last, when it did not set every board and some board it left
    // unset has not been set by any run recorded after it; empty otherwise.
    std::optional<RunSummary> UnsettledUnattendedRun();
    std::string RunLog(std::int64_t run);
    // The run's reference; empty for a run against the computer's clock.
    std::optional<RunReferenceFacts> RunReference(std::int64_t run);
    // The references of every run that had one, by run.
    std::map<std::int64_t, RunReferenceFacts> RunReferences();
    // In the run's order.
    std::vector<BoardRunRecord> RunBoards(std::int64_t run);
    // In the order of their numbers.
    std::vector<BoardIdentity> Boards();
    // Oldest first.
    std::vector<BoardHistoryEntry> BoardHistory(std::int64_t board);
    // A run's results in the order of their boards' numbers, and of their places.
    std::vector<StoredResult> RunResults(std::int64_t run);
    // The same into `results`, whose room is kept from run to run: a reader of many large runs
    // then allocates once.
    void RunResults(std::int64_t run, std::vector<StoredResult>& results);
    // Every board of Boards() with its drift, read from the newest run back and only as far as
    // DriftPerDay looks: to each board's second last synchronisation, and not to runs started
    // before `since` (epoch seconds).
    // Without `identities`, each board's number alone (for a search that names few of them).
    std::vector<BoardDrift> BoardDrifts(std::int64_t since = std::numeric_limits<std::int64_t>::min(), bool identities = true);
    // One board's identity; empty when the history holds no such board.
    std::optional<BoardIdentity> Board(std::int64_t id);
    // The marks of the runs recorded after run `after` (visit_marks.h), in no particular order.
    std::vector<VisitMark> VisitMarks(std::int64_t after);
    // The results of one board in a run, in the order of its places.
    std::vector<StoredResult> BoardInRun(std::int64_t run, std::int64_t board);
    // Every board of Boards() with its latest result, whichever copy of the program recorded it,
    // read from the newest run back until each board has one.
    std::vector<LatestBoardResult> LatestResults();

private:
    // The steps of Record(), inside its transaction.
    std::vector<std::int64_t> NumberBoards(const std::vector<BoardRunView>& boards);
    void FindKnownBoards(const std::vector<BoardRunView>& boards, const std::vector<std::size_t>& order,
                         std::vector<std::int64_t>& ids);
    void AddNewBoards(const std::vector<BoardRunView>& boards, const std::vector<std::size_t>& firstPlaces,
                      std::vector<std::int64_t>& ids);
    std::int64_t AddRun(const RunFacts& run, const PackedLog& log, const std::vector<BoardRunView>& boards);
    void AddResults(std::int64_t runId, std::int64_t started, const std::vector<BoardRunView>& boards,
                    const std::vector<std::int64_t>& ids);
    void MarkBoardsNamed(std::int64_t runId, std::vector<std::int64_t> ids);
    void DropRunsPastRetention();

    SqliteDb db_;
    std::optional<SqliteStatement> boardInRun_;  // BoardInRun's statement, destroyed before db_
};

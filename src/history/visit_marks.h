#pragma once
// What each run leaves for the boards that need a visit, kept beside its results when the run is
// recorded: finding those boards then reads a few rows per board in trouble instead of every
// result of the last month. A run's mark of a board says how many of its places failed after its
// last good one, whether it had a good one (which ends the failures before it), and how many
// readings found its clock reset, and whether the run read its clock at all. A mark is kept only for a board that failed or was found reset
// in the run, or that came back from failing; boards.failing holds each board's failures in a row
// after the newest run that reached it, so that a run knows which boards come back.

#include "history/result_blocks.h"
#include "history/run_record.h"
#include "history/sqlite_db.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// A board time before 1 January 2001 (UTC) is a clock that started again from its origin.
inline constexpr std::int64_t kClockResetBefore = 978'307'200;
// So far behind the computer's clock the board's clock cannot have drifted: it was reset.
inline constexpr std::int64_t kClockResetBehind = 365 * 86'400;

// Whether a reading of a board's clock at `boardTime`, taken when the computer's read
// `computerTime`, found the clock reset.
bool ClockWasReset(std::int64_t boardTime, std::int64_t computerTime);

// A place's reading that found the board's clock reset, in a run that started at `started`.
struct ResetReading {
    std::int64_t computerTime = 0;
    std::int64_t boardTime = 0;
};
std::optional<ResetReading> ResetReadingOf(const StoredResult& place, std::int64_t started);

// What a board's place in a run came to: a stop that left it untouched, or a pass that was not
// made, tells nothing.
enum class PlaceOutcome { Silent, Succeeded, Failed };
PlaceOutcome OutcomeOfPlace(const StoredResult& place);
// The pass of a failed place that failed, as a result with the run's times.
BoardResult FailureOf(const StoredResult& place, std::int64_t started);

struct VisitMark {
    std::int64_t board = 0;
    std::int64_t run = 0;
    int failed = 0;          // failed places after the board's last good place in the run
    bool recovered = false;  // the board had a good place in the run
    int resets = 0;          // readings that found its clock reset
    int readings = 0;        // places that read the board's clock (a setting or a check): drift
                             // is fitted from those, and a run without any is passed over
};

// The mark of one board's places [first, end) in the run's order, in a run that started at
// `started`.
VisitMark MarkOfPlaces(const StoredResult* first, const StoredResult* end, std::int64_t started);

// Writes the marks of one run, block by block, inside the recording's transaction.
class VisitMarkWriter {
public:
    VisitMarkWriter(SqliteDb& db, std::int64_t run, std::int64_t started);
    VisitMarkWriter(const VisitMarkWriter&) = delete;
    VisitMarkWriter& operator=(const VisitMarkWriter&) = delete;

    // The run's results of one block, ordered by board and then place.
    void AddBlock(const std::vector<StoredResult>& block);
    // Keeps the boards' new failures in a row.
    void Finish();

private:
    SqliteDb& db_;
    std::int64_t run_;
    std::int64_t started_;
    SqliteStatement addMark_;
    std::unordered_map<std::int64_t, int> failing_;  // the boards failing before the run
    std::vector<std::pair<std::int64_t, int>> changed_;
};

// The history's tables for the marks: the table and boards.failing.
extern const char* const kVisitMarksSchema;
// Fills the marks of every run of a history that had none, oldest run first.
void AddVisitMarksOfAllRuns(SqliteDb& db);

/*
 * Reduces a board's places in one run to a VisitMark and carries its count of failures in a row
 * from run to run in boards.failing. VisitMarkWriter loads the counts left by earlier runs,
 * AddBlock() stores marks and collects changed counts, and Finish() writes those counts back. Runs
 * must be handled oldest first, each finished before the next writer is made, because a count
 * builds on the one before.
 */
#include "history/visit_marks.h"

#include <algorithm>

namespace {

// A missing or stopped pass says nothing about the board: it neither adds a failure nor ends a row
// of them.
PlaceOutcome OutcomeOfPass(const std::optional<StoredPass>& pass) {
    if (!pass || pass->outcome == BoardOutcome::Stopped) return PlaceOutcome::Silent;
    return Succeeded(pass->outcome) ? PlaceOutcome::Succeeded : PlaceOutcome::Failed;
}

// Whether a place read the board's clock, as the drift takes readings (history_drift.h): a time
// sent, or a check's or a precise check's answer.
bool ReadTheClock(const StoredResult& place) {
    const bool sent = place.sync && place.sync->at &&
                      (place.sync->outcome == BoardOutcome::RtcWritten || place.sync->outcome == BoardOutcome::RtcNotWritten);
    const bool checked = place.check && (place.check->outcome == BoardOutcome::Checked ||
                                         (place.check->outcome == BoardOutcome::Measured && place.check->precise));
    return sent || checked;
}

// The board's failures in a row after a run that left `mark`, `before` the failures before it.
int FailingAfter(int before, const VisitMark& mark) {
    // With 3 failures before, a run of two failures gives 5 and a silent run leaves 3; a success
    // followed by one failure gives 1, since the success cuts off the earlier ones.
    return mark.recovered ? mark.failed : before + mark.failed;
}

}  // namespace

// Either test is enough: a time before the fixed limit, or one lagging the computer by at least
// kClockResetBehind. The lag of a clock that runs ahead is negative, so only the first test can
// catch it.
bool ClockWasReset(std::int64_t boardTime, std::int64_t computerTime) {
    return boardTime < kClockResetBefore || computerTime - boardTime >= kClockResetBehind;
}

std::optional<ResetReading> ResetReadingOf(const StoredResult& place, std::int64_t started) {
    const std::optional<StoredPass>& check = place.check;
    if (!check || !check->difference || !check->at ||
        (check->outcome != BoardOutcome::Checked && check->outcome != BoardOutcome::Measured))
        return std::nullopt;
    // For a run started at 1000 with an answer at 20 and a difference of 5, the computer's time is
    // 1020 and the board's 1015.
    const std::int64_t computerTime = started + *check->at;
    const std::int64_t boardTime = computerTime - *check->difference;
    if (!ClockWasReset(boardTime, computerTime)) return std::nullopt;
    return ResetReading{computerTime, boardTime};
}

// A failure outranks a success: a board that was set but then failed its check counts as failed.
PlaceOutcome OutcomeOfPlace(const StoredResult& place) {
    const PlaceOutcome sync = OutcomeOfPass(place.sync), check = OutcomeOfPass(place.check);
    if (sync == PlaceOutcome::Failed || check == PlaceOutcome::Failed) return PlaceOutcome::Failed;
    if (sync == PlaceOutcome::Succeeded || check == PlaceOutcome::Succeeded) return PlaceOutcome::Succeeded;
    return PlaceOutcome::Silent;
}

BoardResult FailureOf(const StoredResult& place, std::int64_t started) {
    // Call this only for a place whose outcome is Failed; otherwise place.sync may be empty when
    // it is dereferenced. When both passes failed, the check's failure is the one reported.
    const StoredPass& pass = OutcomeOfPass(place.check) == PlaceOutcome::Failed ? *place.check : *place.sync;
    BoardResult failure;
    failure.outcome = pass.outcome;
    failure.httpStatus = static_cast<int>(pass.http.value_or(0));
    if (pass.at) failure.computerTime = started + *pass.at;
    return failure;
}

VisitMark MarkOfPlaces(const StoredResult* first, const StoredResult* end, std::int64_t started) {
    VisitMark mark;
    if (first != end) mark.board = first->board;
    // From the last place back: the failures count until a good place.
    for (const StoredResult* place = end; place != first;) {
        --place;
        if (ResetReadingOf(*place, started)) ++mark.resets;
        if (ReadTheClock(*place)) ++mark.readings;
        // Only the failure count stops at the last success; resets and readings are still counted
        // over the earlier places, so the loop goes on. The places failed, succeeded, failed,
        // silent, failed give failed = 2 and recovered = true.
        if (mark.recovered) continue;
        switch (OutcomeOfPlace(*place)) {
        case PlaceOutcome::Silent: break;
        case PlaceOutcome::Succeeded: mark.recovered = true; break;
        case PlaceOutcome::Failed: ++mark.failed; break;
        }
    }
    return mark;
}

// The default gives boards already in the table a count of 0. The primary key allows one mark per
// run and board, so adding the same run's marks twice fails.
const char* const kVisitMarksSchema = R"(
ALTER TABLE boards ADD COLUMN failing INTEGER NOT NULL DEFAULT 0;
CREATE TABLE visit_marks(
  run INTEGER NOT NULL,
  board INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  recovered INTEGER NOT NULL,
  resets INTEGER NOT NULL,
  readings INTEGER NOT NULL,
  PRIMARY KEY(run, board)
) WITHOUT ROWID;
)";

VisitMarkWriter::VisitMarkWriter(SqliteDb& db, std::int64_t run, std::int64_t started)
    : db_(db),
      run_(run),
      started_(started),
      addMark_(db, "INSERT INTO visit_marks(run, board, failed, recovered, resets, readings) VALUES(?1, ?2, ?3, ?4, ?5, ?6)") {
    // Only counts above 0 are loaded; AddBlock() takes a board missing from the map as 0.
    SqliteStatement failing(db, "SELECT id, failing FROM boards WHERE failing > 0");
    while (failing.Step()) failing_.emplace(failing.Int(0), static_cast<int>(failing.Int(1)));
}

void VisitMarkWriter::AddBlock(const std::vector<StoredResult>& block) {
    // A board's places must stand together, in run order, and come in a single call: the count
    // before them is read from failing_, which does not change until Finish().
    for (std::size_t first = 0; first < block.size();) {
        std::size_t end = first + 1;
        while (end < block.size() && block[end].board == block[first].board) ++end;
        const VisitMark mark = MarkOfPlaces(block.data() + first, block.data() + end, started_);
        first = end;
        const auto found = failing_.find(mark.board);
        const int before = found == failing_.end() ? 0 : found->second;
        // A mark is stored only when it tells something: failures, reset clocks, or the end of an
        // earlier row of failures. A plain success after 0 failures leaves no row; after 2 it
        // leaves one with failed 0 and recovered 1.
        if (mark.failed > 0 || mark.resets > 0 || (mark.recovered && before > 0)) {
            addMark_.Reset();
            addMark_.Bind(1, run_);
            addMark_.Bind(2, mark.board);
            addMark_.Bind(3, mark.failed);
            addMark_.Bind(4, mark.recovered ? 1 : 0);
            addMark_.Bind(5, mark.resets);
            addMark_.Bind(6, mark.readings);
            addMark_.Run();
        }
        const int after = FailingAfter(before, mark);
        if (after != before) changed_.emplace_back(mark.board, after);
    }
}

void VisitMarkWriter::Finish() {
    SqliteStatement update(db_, "UPDATE boards SET failing = ?1 WHERE id = ?2");
    for (const auto& [board, failing] : changed_) {
        update.Reset();
        update.Bind(1, failing);
        update.Bind(2, board);
        update.Run();
        // The map follows the table, so a later AddBlock() would start from the new counts. A
        // stored 0 reads the same as a missing board.
        failing_[board] = failing;
    }
    changed_.clear();
}

void AddVisitMarksOfAllRuns(SqliteDb& db) {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // number and start, oldest first
    {
        SqliteStatement query(db, "SELECT id, started FROM runs ORDER BY id");
        while (query.Step()) runs.emplace_back(query.Int(0), query.Int(1));
    }
    SqliteStatement rows(db, "SELECT block, entries FROM results WHERE run = ?1 ORDER BY block");
    std::vector<StoredResult> block;
    for (const auto& [run, started] : runs) {
        // A new writer for each run reads the counts that the previous run's Finish() has just
        // stored.
        VisitMarkWriter marks(db, run, started);
        rows.Reset();
        rows.Bind(1, run);
        while (rows.Step()) {
            // UnpackBlock appends, so without this the previous block's results would be marked
            // again.
            block.clear();
            UnpackBlock(rows.View(1), rows.Int(0), block);
            marks.AddBlock(block);
        }
        marks.Finish();
    }
}

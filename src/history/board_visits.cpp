#include "history/board_visits.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSecondsPerDay = 86'400;

// What a board's place in a run came to: a stop that left it untouched, or a pass that was
// not made, tells nothing.
enum class PlaceOutcome { Silent, Succeeded, Failed };

PlaceOutcome OutcomeOfPass(const std::optional<StoredPass>& pass) {
    if (!pass || pass->outcome == BoardOutcome::Stopped) return PlaceOutcome::Silent;
    return Succeeded(pass->outcome) ? PlaceOutcome::Succeeded : PlaceOutcome::Failed;
}

PlaceOutcome OutcomeOfPlace(const StoredResult& result) {
    const PlaceOutcome sync = OutcomeOfPass(result.sync), check = OutcomeOfPass(result.check);
    if (sync == PlaceOutcome::Failed || check == PlaceOutcome::Failed) return PlaceOutcome::Failed;
    if (sync == PlaceOutcome::Succeeded || check == PlaceOutcome::Succeeded) return PlaceOutcome::Succeeded;
    return PlaceOutcome::Silent;
}

// The pass that failed, as a result with the run's times.
BoardResult FailureOf(const StoredResult& result, std::int64_t started) {
    const StoredPass& pass = OutcomeOfPass(result.check) == PlaceOutcome::Failed ? *result.check : *result.sync;
    BoardResult failure;
    failure.outcome = pass.outcome;
    failure.httpStatus = static_cast<int>(pass.http.value_or(0));
    if (pass.at) failure.computerTime = started + *pass.at;
    return failure;
}

// A board as the search goes back through the runs.
struct BoardSearch {
    BoardVisit visit;
    bool failuresGoOn = true;  // no run since the newest has found it well
};

void AddPlace(const StoredResult& result, const RunSummary& run, BoardSearch& board) {
    if (result.check && result.check->difference && result.check->at &&
        (result.check->outcome == BoardOutcome::Checked || result.check->outcome == BoardOutcome::Measured)) {
        const std::int64_t computerTime = run.started + *result.check->at;
        const std::int64_t boardTime = computerTime - *result.check->difference;
        if (ClockWasReset(boardTime, computerTime)) {
            // Newest first: the first found is the newest.
            if (board.visit.clockResets++ == 0) {
                board.visit.lastResetAt = computerTime;
                board.visit.lastResetBoardTime = boardTime;
            }
        }
    }
    if (!board.failuresGoOn) return;
    switch (OutcomeOfPlace(result)) {
    case PlaceOutcome::Silent: break;
    case PlaceOutcome::Succeeded: board.failuresGoOn = false; break;
    case PlaceOutcome::Failed:
        if (board.visit.failedRuns++ == 0) {
            board.visit.lastFailureAt = run.started;
            board.visit.lastFailure = FailureOf(result, run.started);
        }
        break;
    }
}

}  // namespace

double SureDriftSpeed(const Drift& drift) {
    return std::max(0.0, std::fabs(drift.perDay) - drift.uncertainty);
}

bool DriftTooFast(const Drift& drift, const VisitRules& rules) {
    const double speed = SureDriftSpeed(drift);
    return speed * rules.intervalDays > rules.driftTolerance || speed > rules.driftRatePpm * 1e-6 * kSecondsPerDay;
}

bool ClockWasReset(std::int64_t boardTime, std::int64_t computerTime) {
    return boardTime < kClockResetBefore || computerTime - boardTime >= kClockResetBehind;
}

std::vector<BoardVisit> BoardsNeedingVisit(HistoryStore& store, const VisitRules& rules) {
    std::vector<BoardSearch> boards;
    for (BoardIdentity& board : store.Boards()) {
        BoardSearch search;
        search.visit.board = std::move(board);
        boards.push_back(std::move(search));
    }
    const auto searchOf = [&](std::int64_t id) -> BoardSearch* {
        const auto found = std::lower_bound(boards.begin(), boards.end(), id,
                                            [](const BoardSearch& known, std::int64_t wanted) { return known.visit.board.id < wanted; });
        return found != boards.end() && found->visit.board.id == id ? &*found : nullptr;
    };
    // The runs of the last kVisitLookBack seconds before the newest, newest first: a reset
    // clock is counted over them, failures in a row as far back as they go there. Within a
    // run, a board's places from the last back.
    const std::vector<RunSummary> runs = store.Runs();
    std::vector<StoredResult> results;
    for (const RunSummary& run : runs) {
        if (run.started < runs.front().started - kVisitLookBack) break;
        store.RunResults(run.id, results);
        for (auto result = results.rbegin(); result != results.rend(); ++result)
            if (BoardSearch* board = searchOf(result->board)) AddPlace(*result, run, *board);
    }
    // A reset clock's reading is no drift: a board found reset is listed for that alone.
    for (BoardDrift& drift : store.BoardDrifts(runs.empty() ? 0 : runs.front().started - kVisitLookBack))
        if (drift.drift && DriftTooFast(*drift.drift, rules))
            if (BoardSearch* board = searchOf(drift.board.id); board && board->visit.clockResets == 0)
                board->visit.fastDrift = drift.drift;

    std::vector<BoardVisit> failing, reset, drifting;
    for (BoardSearch& board : boards) {
        BoardVisit& visit = board.visit;
        if (visit.Failing()) failing.push_back(std::move(visit));
        else if (visit.clockResets > 0) reset.push_back(std::move(visit));
        else if (visit.fastDrift) drifting.push_back(std::move(visit));
    }
    for (std::vector<BoardVisit>* more : {&reset, &drifting})
        failing.insert(failing.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
    return failing;
}

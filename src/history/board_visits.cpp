#include "history/board_visits.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSecondsPerDay = 86'400;

// A board as its marks are read from the newest run back.
struct BoardSearch {
    BoardVisit visit;
    bool failuresGoOn = true;    // no run since the newest has found it well
    std::int64_t failureRun = 0;  // the run of its newest failure counted
    std::int64_t resetRun = 0;    // the run of its newest reset clock
};

void AddMark(const VisitMark& mark, BoardSearch& board) {
    if (mark.resets > 0) {
        if (board.visit.clockResets == 0) board.resetRun = mark.run;
        board.visit.clockResets += mark.resets;
    }
    if (!board.failuresGoOn) return;
    if (mark.failed > 0) {
        if (board.visit.failedRuns == 0) board.failureRun = mark.run;
        board.visit.failedRuns += mark.failed;
    }
    if (mark.recovered) board.failuresGoOn = false;
}

// The evidence of the newest failure and reset clock, read from the board's places in those runs.
void AddEvidence(HistoryStore& store, const std::vector<RunSummary>& runs, BoardSearch& board) {
    const auto startOf = [&](std::int64_t run) {
        const auto found = std::lower_bound(runs.begin(), runs.end(), run,
                                            [](const RunSummary& known, std::int64_t wanted) { return known.id > wanted; });
        return found != runs.end() && found->id == run ? found->started : 0;
    };
    BoardVisit& visit = board.visit;
    if (visit.Failing()) {
        const std::int64_t started = startOf(board.failureRun);
        const std::vector<StoredResult> places = store.BoardInRun(board.failureRun, visit.board.id);
        const auto failed = std::find_if(places.rbegin(), places.rend(),
                                         [](const StoredResult& place) { return OutcomeOfPlace(place) == PlaceOutcome::Failed; });
        visit.lastFailureAt = started;
        if (failed != places.rend()) visit.lastFailure = FailureOf(*failed, started);
    }
    if (visit.clockResets > 0) {
        const std::int64_t started = startOf(board.resetRun);
        const std::vector<StoredResult> places = store.BoardInRun(board.resetRun, visit.board.id);
        for (auto place = places.rbegin(); place != places.rend(); ++place) {
            if (const std::optional<ResetReading> reset = ResetReadingOf(*place, started)) {
                visit.lastResetAt = reset->computerTime;
                visit.lastResetBoardTime = reset->boardTime;
                break;
            }
        }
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

std::vector<BoardVisit> BoardsNeedingVisit(HistoryStore& store, const VisitRules& rules) {
    // The runs of the last kVisitLookBack seconds before the newest, newest first: a reset clock
    // is counted over them, failures in a row as far back as they go there.
    const std::vector<RunSummary> runs = store.Runs();
    if (runs.empty()) return {};
    const std::int64_t since = runs.front().started - kVisitLookBack;
    const auto older = std::find_if(runs.begin(), runs.end(), [&](const RunSummary& run) { return run.started < since; });
    std::vector<VisitMark> marks = store.VisitMarks(older == runs.end() ? 0 : older->id);
    std::sort(marks.begin(), marks.end(), [](const VisitMark& a, const VisitMark& b) {
        return a.board != b.board ? a.board < b.board : a.run > b.run;
    });

    // Every board, with its drift (the boards in the order of their numbers, named once listed);
    // a reset clock's reading is no drift: a board found reset is listed for that alone.
    std::vector<BoardDrift> drifts = store.BoardDrifts(since, false);
    std::vector<BoardVisit> failing, reset, drifting;
    auto mark = marks.begin();
    for (BoardDrift& drift : drifts) {
        BoardSearch board;
        board.visit.board = std::move(drift.board);
        while (mark != marks.end() && mark->board < board.visit.board.id) ++mark;
        for (; mark != marks.end() && mark->board == board.visit.board.id; ++mark) AddMark(*mark, board);
        BoardVisit& visit = board.visit;
        if (drift.drift && DriftTooFast(*drift.drift, rules) && visit.clockResets == 0) visit.fastDrift = drift.drift;
        if (!visit.Failing() && visit.clockResets == 0 && !visit.fastDrift) continue;
        if (std::optional<BoardIdentity> identity = store.Board(visit.board.id)) visit.board = std::move(*identity);
        AddEvidence(store, runs, board);
        if (visit.Failing()) failing.push_back(std::move(visit));
        else if (visit.clockResets > 0) reset.push_back(std::move(visit));
        else drifting.push_back(std::move(visit));
    }
    for (std::vector<BoardVisit>* more : {&reset, &drifting})
        failing.insert(failing.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
    return failing;
}

#pragma once
// The boards that need someone to go to them, found in the run history: a board that failed
// its last runs one after another, a board whose clock was found reset (a dead clock battery
// brings it back at a time before 2001, or years behind, after every power cut), and a board
// whose clock drifts faster than a healthy crystal or than the runs can keep up with.

#include "history/history_store.h"

#include <cstdint>
#include <optional>
#include <vector>

// Failed runs in a row, newest back, that make a board need a visit.
inline constexpr int kFailedRunsForVisit = 3;

// How far back before the newest run the history is searched: the reset clocks found and the
// failures in a row counted are those of the last 31 days. What is read are the runs' marks of
// the boards in trouble (visit_marks.h), not their results.
inline constexpr std::int64_t kVisitLookBack = 31 * 86'400;

struct VisitRules {
    // A board may be at most this many seconds off when the next run comes.
    double driftTolerance = 5;
    // A crystal drifting beyond this is faulty, whatever the runs make of it (20 ppm: 1.7 s a day).
    double driftRatePpm = 20;
    // Days from one run to the next: the daily task's interval.
    double intervalDays = 1;
};

struct BoardVisit {
    BoardIdentity board;
    // The failed runs in a row, newest back (kFailedRunsForVisit or more: the board needs a
    // visit for that), and the last of them: when, and what its last pass came to.
    int failedRuns = 0;
    std::int64_t lastFailureAt = 0;
    std::optional<BoardResult> lastFailure;
    // Readings within kVisitLookBack that found the clock reset, and the newest of them.
    int clockResets = 0;
    std::int64_t lastResetAt = 0;         // the computer's time
    std::int64_t lastResetBoardTime = 0;  // the board's time read then
    // The board's drift, when it is too fast.
    std::optional<Drift> fastDrift;

    bool Failing() const { return failedRuns >= kFailedRunsForVisit; }
};

// The lower bound of a drift's speed, seconds a day: the figure less its uncertainty.
double SureDriftSpeed(const Drift& drift);
// Whether a drift makes its board need a visit under `rules`.
bool DriftTooFast(const Drift& drift, const VisitRules& rules);

// The boards of the history that need a visit: failing ones first, then those with a reset
// clock, then the fast drifting ones, each kind in the order of the boards' numbers.
std::vector<BoardVisit> BoardsNeedingVisit(HistoryStore& store, const VisitRules& rules);

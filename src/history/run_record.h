#pragma once
// One run as the history keeps it: what kind of run, when, its counts, its whole log and what
// became of each board. Texts are Windows-1251, like the records and the log stream.

#include "board/board_outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The numbers are kept in the run history: never renumber, only add.
enum class RunKind {
    Check = 0,       // "Проверить": a check
    Sync = 1,        // "Синхронизировать": a synchronisation, its summary, then a check unless stopped
    Unattended = 2,  // the daily task: a synchronisation and its summary
    PreciseCheck = 3,  // "Точная проверка": each board's difference measured below the second
};

struct BoardRunRecord {
    std::string group;
    std::string name;
    std::string ip;
    std::optional<BoardResult> sync;   // the synchronisation's outcome for the board
    std::optional<BoardResult> check;  // the check's outcome for the board
};

// The reference a run's boards were set to and measured against, when the site's NTP servers gave
// one; without it, the computer's clock.
struct RunReferenceFacts {
    std::string servers;  // the servers that agreed, Windows-1251, separated by spaces
    int agreeing = 0;
    int addresses = 0;    // server addresses measured
    std::int64_t offset = 0;  // the reference minus the computer's clock, microseconds
    std::int64_t bound = 0;
};

// What the history keeps of a run besides its log and its boards.
struct RunFacts {
    RunKind kind = RunKind::Check;
    std::int64_t started = 0;  // epoch seconds
    std::int64_t ended = 0;
    int tried = 0;  // synchronisation counts, as the notification gives them
    int set = 0;
    std::optional<int> exitStatus;  // the exit status of an unattended run
    std::optional<RunReferenceFacts> reference;
};

struct RunRecord : RunFacts {
    std::string log;
    std::vector<BoardRunRecord> boards;  // in the run's order
};

// One board of a run as the store writes it: pointers to texts and outcomes that the caller
// holds until the run is recorded, so that a run of thousands of boards is written without a
// copy of them. A null outcome: the board had no such pass.
struct BoardRunView {
    const std::string* group;
    const std::string* name;
    const std::string* ip;
    const BoardResult* sync;
    const BoardResult* check;
};

// The run's list of boards, as the history shows it.
struct RunSummary {
    std::int64_t id = 0;
    RunKind kind = RunKind::Check;
    std::int64_t started = 0;
    std::int64_t ended = 0;
    int tried = 0;
    int set = 0;
    int checked = 0;      // boards whose check read a time (or measured it)
    int checkFailed = 0;  // boards whose check failed
    std::optional<int> exitStatus;
};

// A board as the history knows it: group, name and address together.
struct BoardIdentity {
    std::int64_t id = 0;
    std::string group;
    std::string name;
    std::string ip;
};

// One run of one board's history.
struct BoardHistoryEntry {
    std::int64_t run = 0;
    RunKind kind = RunKind::Check;
    std::int64_t runStarted = 0;
    std::optional<BoardResult> sync;
    std::optional<BoardResult> check;
};

// How fast a board's clock runs against the computer's, in seconds per day: positive when it
// runs fast (gains), negative when it runs slow (loses).
struct Drift {
    double perDay = 0;
    // The most the figure can be off because both clocks are read in whole seconds: each
    // difference may be off by up to 1 s, which over a span of S days moves a figure fitted to
    // the span's two ends by up to 2/S s a day.
    double uncertainty = 0;
    // Fitted to readings known below the second (precise checks, times sent), not whole ones.
    bool precise = false;
};

// The drift fitted to the checks since the board's last synchronisation, which counts as a
// difference of 0 at the moment the time was sent. A figure is given only when its uncertainty
// is at most kDriftUncertaintyLimit or at most a third of the figure itself; when the checks
// since the last synchronisation do not give one (the night's synchronisation before the
// morning's check), the segment before it is used. Empty when neither tells.
inline constexpr double kDriftUncertaintyLimit = 1.0;
std::optional<Drift> DriftPerDay(const std::vector<BoardHistoryEntry>& history);

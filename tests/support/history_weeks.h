#pragma once
// Three weeks of a site's runs written into a real history file: every day an unattended
// synchronisation at 03:00 and a check at 09:00 of four boards in two groups, then one more
// night's run in which one board is unreachable. Times are in UTC+3.

#include "history/history_store.h"
#include "history/run_record.h"
#include "store/cp1251.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr std::int64_t kDay = 86400;
// 1 December 2026, 00:00 in UTC+3, the zone the test runs in.
inline constexpr std::int64_t kFirstDay = 1'796'072'400;
inline constexpr int kDays = 21;

struct SimulatedBoard {
    const char* group;
    const char* name;
    double driftPerDay;     // seconds the clock falls behind per day
    bool failsLastNight;    // unreachable in the last unattended run
};

inline const std::vector<SimulatedBoard> kBoards = {
    {"Цех 1", "Щит 1", 3, false},
    {"Цех 1", "Щит 2", 0, false},
    {"Цех 2", "Щит 3", 1, true},
    {"Цех 2", "Щит 4", -10, false},
};

inline RunRecord Synchronisation(std::int64_t started, bool last) {
    RunRecord sync;
    sync.kind = RunKind::Unattended;
    sync.started = started;
    sync.ended = sync.started + 20;
    for (const SimulatedBoard& b : kBoards) {
        BoardResult result;
        const bool fails = last && b.failsLastNight;
        result.outcome = fails ? BoardOutcome::Unreachable : BoardOutcome::RtcWritten;
        if (!fails) result.computerTime = sync.started + 5;
        sync.boards.push_back({Cp1251(b.group), Cp1251(b.name), std::string("10.0.0.") + b.name[7], result, std::nullopt});
        sync.log += Cp1251(std::string(b.name) + (fails ? "\nБлок недоступен\n\n" : "\nАвторизация прошла успешно\n"));
        ++sync.tried;
        sync.set += fails ? 0 : 1;
    }
    sync.exitStatus = sync.set == sync.tried ? 0 : 1;
    return sync;
}

// Every day an unattended synchronisation at 03:00 and a check at 09:00, each board's clock
// drifting at a hundred times its rate since the synchronisation; then one more night's run, in
// which one board is unreachable.
inline void WriteThreeWeeks(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    HistoryStore history(path, HistoryStore::Mode::ReadWrite);
    for (int day = 0; day < kDays; ++day) {
        const RunRecord sync = Synchronisation(kFirstDay + day * kDay + 3 * 3600, false);
        history.Record(sync);
        RunRecord check;
        check.kind = RunKind::Check;
        check.started = kFirstDay + day * kDay + 9 * 3600;
        check.ended = check.started + 10;
        check.log = Cp1251("Группа Цех 1\n");
        for (const SimulatedBoard& b : kBoards) {
            BoardResult result;
            result.outcome = BoardOutcome::Checked;
            result.computerTime = check.started + 5;
            const double daysSinceSync = static_cast<double>(result.computerTime - (sync.started + 5)) / kDay;
            result.boardTime = result.computerTime - std::llround(b.driftPerDay * 100 * daysSinceSync);
            check.boards.push_back({Cp1251(b.group), Cp1251(b.name), std::string("10.0.0.") + b.name[7], std::nullopt, result});
        }
        history.Record(check);
    }
    history.Record(Synchronisation(kFirstDay + kDays * kDay + 3 * 3600, true));
}

// The drift of a board's clock: the fit, the rule for a figure worth showing and the choice of
// the checks it is fitted to, over plain values; and every board's drift as the store reads it
// from a real history file.

#include "history/history_drift.h"
#include "history/history_store.h"
#include "history/history_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

BoardHistoryEntry Entry(std::int64_t time, std::optional<BoardOutcome> sync, std::optional<std::int64_t> difference,
                        BoardOutcome check = BoardOutcome::Checked) {
    BoardHistoryEntry entry;
    entry.runStarted = time;
    if (sync) {
        BoardResult result;
        result.outcome = *sync;
        result.computerTime = *sync == BoardOutcome::RtcWritten || *sync == BoardOutcome::RtcNotWritten ? time : 0;
        entry.sync = result;
    }
    if (difference) {
        BoardResult result;
        result.outcome = check;
        result.computerTime = time + 10;
        result.boardTime = result.computerTime - *difference;
        entry.check = result;
    }
    return entry;
}

TEST(RunHistory, DriftIsFittedToTheChecksSinceTheLastSynchronisation) {
    const std::int64_t day = 86400, t = 1'800'000'000;
    const auto drift = [](std::vector<BoardHistoryEntry> history) { return DriftPerDay(history); };
    // Running slow by 4 s a day before the last synchronisation, fast by 2 s a day after it (the
    // board's time ahead: the computer's minus the board's falls below zero).
    const std::vector<BoardHistoryEntry> history = {
        Entry(t, BoardOutcome::RtcWritten, std::nullopt),   Entry(t + day, std::nullopt, 4),
        Entry(t + 2 * day, BoardOutcome::RtcWritten, std::nullopt), Entry(t + 3 * day, std::nullopt, -2),
        Entry(t + 4 * day, std::nullopt, -4),
    };
    EXPECT_NEAR(drift(history)->perDay, 2.0, 0.01);
    // A synchronisation that did not reach the board does not restart the count.
    std::vector<BoardHistoryEntry> failedSync = history;
    failedSync.push_back(Entry(t + 5 * day, BoardOutcome::Unreachable, std::nullopt));
    failedSync.push_back(Entry(t + 6 * day, std::nullopt, -8));
    EXPECT_NEAR(drift(failedSync)->perDay, 2.0, 0.1);
    // Without any synchronisation all checks count; failed checks never do.
    EXPECT_NEAR(drift({Entry(t, std::nullopt, 100), Entry(t + day, std::nullopt, 0, BoardOutcome::Unreachable),
                       Entry(t + 2 * day, std::nullopt, 110)})->perDay,
                -5.0, 0.01);
    // Right after a synchronisation the segment before it tells.
    std::vector<BoardHistoryEntry> justSet = history;
    justSet.push_back(Entry(t + 5 * day, BoardOutcome::RtcWritten, std::nullopt));
    EXPECT_NEAR(drift(justSet)->perDay, 2.0, 0.01);
    EXPECT_FALSE(drift({Entry(t, BoardOutcome::RtcWritten, std::nullopt)}));
    EXPECT_FALSE(drift({}));
}

// Both clocks are read in whole seconds: a figure is given only when that rounding is small
// against it (its uncertainty at most a third of it) or small in itself (at most 1 s a day).
TEST(RunHistory, DriftIsGivenOnlyWhenTheRoundingOfTheChecksIsSmallAgainstIt) {
    const std::int64_t hour = 3600, day = 86400, t = 1'800'000'000;
    struct Case {
        const char* name;
        std::vector<BoardHistoryEntry> history;
        std::optional<double> perDay, uncertainty;
        const char* description;
    };
    const auto sync = [&] { return Entry(t, BoardOutcome::RtcWritten, std::nullopt); };
    const std::vector<Case> cases = {
        {"a perfect clock one hour after the synchronisation, read a second apart",
         {sync(), Entry(t + hour - 10, std::nullopt, 1)}, std::nullopt, std::nullopt,
         "уход часов: проверок после синхронизации пока мало для оценки"},
        {"2 s a day fast, six hours after", {sync(), Entry(t + 6 * hour - 10, std::nullopt, -1)}, std::nullopt, std::nullopt, nullptr},
        {"100 s a day slow, six hours after", {sync(), Entry(t + 6 * hour - 10, std::nullopt, 25)}, -100.0, 8.0,
         "уход часов: -100,0 ± 8,0 с/сутки (отстают; по проверкам после синхронизации)"},
        {"3 s a day fast over three days",
         {sync(), Entry(t + day - 10, std::nullopt, -3), Entry(t + 2 * day - 10, std::nullopt, -6),
          Entry(t + 3 * day - 10, std::nullopt, -9)},
         3.0, 0.8, "уход часов: +3,0 ± 0,8 с/сутки (спешат; по проверкам после синхронизации)"},
        {"a perfect clock over three days", {sync(), Entry(t + day - 10, std::nullopt, 0), Entry(t + 3 * day - 10, std::nullopt, 1)},
         -0.36, 0.71, "уход часов: -0,4 ± 0,7 с/сутки (в пределах погрешности; по проверкам после синхронизации)"},
        {"ten minutes between two checks", {Entry(t, std::nullopt, 5), Entry(t + 600, std::nullopt, 6)}, std::nullopt,
         std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Drift> figure = DriftPerDay(c.history);
        ASSERT_EQ(figure.has_value(), c.perDay.has_value());
        if (figure) {
            EXPECT_NEAR(figure->perDay, *c.perDay, 0.05);
            EXPECT_NEAR(figure->uncertainty, *c.uncertainty, 0.05);
        }
        if (c.description) {
            EXPECT_EQ(DriftDescription(figure), c.description);
        }
    }
    EXPECT_EQ(DriftText(Drift{1.25, 0.3}), "+1,2 ± 0,3");
    EXPECT_EQ(DriftText(Drift{-0.04, 0.5}), "+0,0 ± 0,5");
    EXPECT_EQ(DriftText(Drift{-3.5, 1}), "-3,5 ± 1,0");
    EXPECT_EQ(DriftText(std::nullopt), "");
}

// The fit over (time, difference) points: a board that falls behind the computer (its
// difference grows) runs slow, so the figure is negative; two points a span of S days apart are
// uncertain by 2/S s a day.
TEST(ClockDrift, FitGivesTheSlopeWithItsSignTurnedAndTheUncertaintyOfWholeSeconds) {
    const double day = 86400, t = 1'800'000'000;
    struct Case {
        const char* name;
        std::vector<DriftPoint> points;
        std::optional<double> perDay, uncertainty;
    };
    const std::vector<Case> cases = {
        {"falls behind 5 s a day: slow", {{t, 0}, {t + 2 * day, 10}}, -5.0, 1.0},
        {"gains 5 s a day: fast", {{t, 0}, {t + 2 * day, -10}}, 5.0, 1.0},
        {"half a day: 2 s over half a day", {{t, 0}, {t + day / 2, 0}}, 0.0, 4.0},
        {"ten days: 2 s over ten days", {{t, 3}, {t + 10 * day, 3}}, 0.0, 0.2},
        {"three evenly spaced points", {{t, 0}, {t + day, -3}, {t + 2 * day, -6}}, 3.0, 1.0},
        {"points out of order fit the same", {{t + 2 * day, -6}, {t, 0}, {t + day, -3}}, 3.0, 1.0},
        {"one point", {{t, 5}}, std::nullopt, std::nullopt},
        {"no span", {{t, 5}, {t, 9}}, std::nullopt, std::nullopt},
        {"none", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Drift> drift = FittedDrift(c.points);
        ASSERT_EQ(drift.has_value(), c.perDay.has_value());
        if (drift) {
            EXPECT_NEAR(drift->perDay, *c.perDay, 1e-9);
            EXPECT_NEAR(drift->uncertainty, *c.uncertainty, 1e-9);
        }
    }
}

TEST(ClockDrift, AFigureIsShownWhenItsUncertaintyIsAtMostOneSecondOrAThirdOfIt) {
    struct Case {
        Drift drift;
        bool telling;
    };
    for (const Case& c : std::vector<Case>{
             {{0.0, 1.0}, true},     // at the limit
             {{0.0, 1.01}, false},   // just past it, with nothing to set against
             {{3.0, 1.0}, true},
             {{-6.0, 2.0}, true},    // a third of a slow figure
             {{-5.9, 2.0}, false},
             {{30.0, 10.0}, true},
             {{29.0, 10.0}, false},
         }) {
        SCOPED_TRACE(testing::Message() << c.drift.perDay << " ± " << c.drift.uncertainty);
        EXPECT_EQ(IsTelling(c.drift), c.telling);
    }
}

// The readings of a board: a synchronisation that did not send the time sets nothing, a check
// that did not read it reads nothing; a setting counts as a difference of 0 when it was sent.
TEST(ClockDrift, OnlySentTimesAndReadTimesAreReadings) {
    const std::int64_t t = 1'800'000'000;
    for (const BoardOutcome outcome : {BoardOutcome::RtcWritten, BoardOutcome::RtcNotWritten}) {
        BoardResult sent;
        sent.outcome = outcome;
        sent.computerTime = t;
        const std::optional<ClockReading> reading = SettingReading(sent);
        ASSERT_TRUE(reading.has_value());
        EXPECT_TRUE(reading->setting);
        EXPECT_EQ(reading->at, t);
        EXPECT_EQ(reading->difference, 0);
        sent.computerTime = 0;
        EXPECT_FALSE(SettingReading(sent)) << "the call did not get as far as sending";
    }
    for (const BoardOutcome outcome : {BoardOutcome::Unreachable, BoardOutcome::TimeNotSent, BoardOutcome::TimeSent,
                                       BoardOutcome::WrongBoardType, BoardOutcome::Checked}) {
        BoardResult result;
        result.outcome = outcome;
        result.computerTime = t;
        EXPECT_FALSE(SettingReading(result)) << static_cast<int>(outcome);
        if (outcome != BoardOutcome::Checked) {
            EXPECT_FALSE(CheckReading(result)) << static_cast<int>(outcome);
        }
    }
    BoardResult checked;
    checked.outcome = BoardOutcome::Checked;
    checked.computerTime = t;
    checked.boardTime = t + 40;
    const std::optional<ClockReading> check = CheckReading(checked);
    ASSERT_TRUE(check.has_value());
    EXPECT_FALSE(check->setting);
    EXPECT_EQ(check->difference, -40);
    EXPECT_FALSE(SettingReading(std::nullopt));
    EXPECT_FALSE(CheckReading(std::nullopt));
}

// A setting and two precise checks hours apart: the drift comes from them alone, in milliseconds
// a day with its uncertainty from theirs, and the whole-second check between them is left out.
TEST(ClockDrift, ReadingsBelowTheSecondGiveADriftInMillisecondsWithinHours) {
    const std::int64_t t = 1'800'000'000;
    const auto precise = [](BoardOutcome outcome, std::int64_t at, std::int64_t micros, std::int64_t uncertainty) {
        BoardResult result;
        result.outcome = outcome;
        result.computerTime = at;
        result.boardTime = at;
        result.precise = PreciseDifference{micros, uncertainty};
        return result;
    };
    BoardResult wholeSecond;
    wholeSecond.outcome = BoardOutcome::Checked;
    wholeSecond.computerTime = t + 7200;
    wholeSecond.boardTime = t + 7199;
    std::vector<BoardHistoryEntry> history(4);
    history[0].sync = precise(BoardOutcome::RtcWritten, t, 1000, 500);
    history[1].check = precise(BoardOutcome::Measured, t + 3 * 3600, 4000, 2000);
    history[2].check = wholeSecond;
    history[3].check = precise(BoardOutcome::Measured, t + 6 * 3600, 6000, 2000);
    const std::optional<Drift> drift = DriftPerDay(history);
    ASSERT_TRUE(drift.has_value());
    EXPECT_TRUE(drift->precise);
    // 5 ms more behind over six hours: slow by 20 ms a day.
    EXPECT_NEAR(drift->perDay, -0.020, 0.001);
    EXPECT_LT(drift->uncertainty, 0.020);
    // 2.5 ms of the differences and a second of each time, over six hours.
    EXPECT_NEAR(drift->uncertainty, 0.010 + 0.020 * 2 / (6 * 3600.0), 1e-6);
    EXPECT_EQ(DriftText(drift), "-0,020 ± 0,010");
    EXPECT_NE(DriftDescription(drift).find(" мс/сутки (-0,23 ppm; "), std::string::npos) << DriftDescription(drift);
}

// Boards of a real history, each with a history of its own, some listed twice in a run: the
// drift of every board read at once is the one of its whole history, board for board.
TEST(ClockDrift, EveryBoardsDriftReadAtOnceIsThatOfItsWholeHistory) {
    TempDir dir;
    const std::string path = dir / "history.db";
    const std::int64_t day = 86400, t = 1'800'000'000;
    BoardResult unreachable;
    unreachable.outcome = BoardOutcome::Unreachable;
    const auto set = [](std::int64_t at) {
        BoardResult result;
        result.outcome = BoardOutcome::RtcWritten;
        result.computerTime = at;
        return result;
    };
    const auto checked = [](std::int64_t at, std::int64_t difference) {
        BoardResult result;
        result.outcome = BoardOutcome::Checked;
        result.computerTime = at;
        result.boardTime = at - difference;
        return result;
    };
    // Each day one synchronisation, with a check an hour later; per board whether the run set
    // it that day and the difference its check read. "dead" is never reached; "checked only" is
    // never set and loses 3 s a day; "every fourth day" is set then and gains 4 s a day; "set
    // on the last day" loses 1 s a day since the first (its newest checks tell nothing yet);
    // "listed twice" comes twice in every run, unreachable in its first place; "new" joins on
    // the last day. A hundred more, set every day, are all done with after the newest two runs,
    // so that the rest are read on their own.
    struct Plan {
        const char* name;
        bool (*setOn)(int day);
        std::int64_t (*difference)(int day);
        const char* expected;  // the figure, or nullptr for none
    };
    const std::vector<Plan> plans = {
        {"dead", [](int) { return false; }, nullptr, nullptr},
        {"checked only", [](int) { return false; }, [](int d) -> std::int64_t { return 100 + 3 * d; }, "-3,0"},
        {"every fourth day", [](int d) { return d % 4 == 0; }, [](int d) -> std::int64_t { return -4 * (d % 4); }, "+4,0"},
        {"set on the last day", [](int d) { return d == 0 || d == 11; }, [](int d) -> std::int64_t { return d == 11 ? 0 : d; }, "-1,0"},
        {"listed twice", [](int d) { return d % 5 == 0; }, [](int d) -> std::int64_t { return 5 * (d % 5); }, "-5,0"},
        {"new", [](int d) { return d == 11; }, [](int) -> std::int64_t { return 0; }, nullptr},
    };
    {
        HistoryStore history(path, HistoryStore::Mode::ReadWrite);
        for (int d = 0; d < 12; ++d) {
            const std::int64_t start = t + d * day;
            RunRecord sync;
            sync.kind = RunKind::Sync;
            sync.started = sync.ended = start;
            for (const Plan& plan : plans) {
                if (std::string(plan.name) == "new" && d < 11) continue;
                BoardRunRecord board{"G", plan.name, "10.0.0.1", unreachable, unreachable};
                if (std::string(plan.name) == "listed twice") sync.boards.push_back(board);
                if (plan.setOn(d)) board.sync = set(start + 1);
                if (plan.difference) board.check = checked(start + 3600, plan.difference(d));
                sync.boards.push_back(board);
            }
            for (int n = 0; n < 100; ++n)
                sync.boards.push_back({"crowd", std::to_string(n), "10.0.1.1", set(start + 1), checked(start + 3600, n % 3)});
            history.Record(sync);
        }
    }
    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    const std::vector<BoardDrift> drifts = history.BoardDrifts();
    const std::vector<BoardIdentity> boards = history.Boards();
    ASSERT_EQ(drifts.size(), boards.size());
    ASSERT_EQ(boards.size(), plans.size() + 100);
    int figures = 0;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(boards[i].name);
        EXPECT_EQ(drifts[i].board.id, boards[i].id);
        EXPECT_EQ(drifts[i].board.name, boards[i].name);
        const std::optional<Drift> whole = DriftPerDay(history.BoardHistory(boards[i].id));
        ASSERT_EQ(drifts[i].drift.has_value(), whole.has_value());
        if (whole) {
            ++figures;
            EXPECT_EQ(drifts[i].drift->perDay, whole->perDay);
            EXPECT_EQ(drifts[i].drift->uncertainty, whole->uncertainty);
        }
        for (const Plan& plan : plans) {
            if (boards[i].name != plan.name) continue;
            EXPECT_EQ(DriftText(drifts[i].drift).substr(0, 4), plan.expected ? plan.expected : "");
        }
    }
    EXPECT_EQ(figures, 4);
}

}  // namespace
